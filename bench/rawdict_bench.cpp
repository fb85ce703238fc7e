// Times the raw-source compiler and the dictionary import on pathological inputs at two
// sizes; a ratio far above the size ratio points at super-linear work.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "dededodez/dededodez.hpp"
#include "dsl/dsl.hpp"

namespace {

// Reserving the full length first means the appends never reallocate; n = 0 gives an empty string.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t k = 0; k < n; ++k) out += unit;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument picks the cases whose name contains it.
    std::string only = argc > 1 ? argv[1] : "";
    // `make` turns a repeat count into an input, and `dictionary` sends that input to import_dsl
    // instead of compile_raw_source.
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> make;
        bool dictionary;
    };
    // n counts repetitions, not bytes: the 7-byte " *a /b " at 20000 makes 140000 bytes. Times
    // therefore compare within a case rather than between cases.
    std::vector<Case> cases = {
        {"emphasis openers", [](std::size_t n) { return repeat(" *a /b ", n); }, false},
        {"backquote runs", [](std::size_t n) { return std::string(n, '`') + repeat("x ` ", n); }, false},
        {"unclosed verbatim", [](std::size_t n) { return repeat("@* @/ @$ ", n); }, false},
        {"autolink candidates", [](std::size_t n) { return repeat("<a:", n) + ">"; }, false},
        {"link brackets", [](std::size_t n) { return repeat("[", n) + "]"; }, false},
        {"note openers", [](std::size_t n) { return repeat("@^ x ", n); }, false},
        {"list blank lines", [](std::size_t n) { return "- a\n" + repeat("\n", n) + "  b\n"; }, false},
        {"paragraph lines", [](std::size_t n) { return repeat("word *and* word\n", n); }, false},
        {"dsl tags", [](std::size_t n) { return "w\n\t" + repeat("[b]x[/b][", n) + "\n"; }, true},
        {"dsl cards", [](std::size_t n) { return repeat("head\n\t<<head>> [p]n[/p] 1. x\n", n); }, true},
        {"dsl comments", [](std::size_t n) { return repeat("{{", n) + repeat("}}", n); }, true},
    };
    // The size is the second argument, so setting it for all cases takes an empty first argument,
    // which filters nothing out.
    const std::size_t base = argc > 2 ? std::stoul(argv[2]) : 20000;
    for (const Case& c : cases) {
        // A substring is enough: "dsl" runs the tags, cards and comments cases.
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        double t[2];
        for (int k = 0; k < 2; ++k) {
            // The sizes are base and four times base, 20000 and 80000 by default, and the input is
            // built before the clock starts.
            std::string input = c.make(base * (k == 0 ? 1 : 4));
            // One round per size, with the result discarded, so a rejected input is timed like an
            // accepted one.
            t[k] = ovren::bench::best_of(1, [&] {
                if (c.dictionary)
                    (void)ovren::import_dsl(input);
                else
                    (void)ovren::compile_raw_source(input);
            });
        }
        // Quadratic work would show about 16, as 0.01 s growing to 0.16 s does. The test on t[0]
        // avoids dividing by a zero time.
        std::printf("%-22s %8.4fs %8.4fs  ratio %.1f (4 is linear)\n", c.name, t[0], t[1],
                    t[0] > 0 ? t[1] / t[0] : 0.0);
    }
    return 0;
}
