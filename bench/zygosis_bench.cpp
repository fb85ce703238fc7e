// Times witness alignment on parsed documents:
//   zygosis_bench SCHEME WITNESS_A WITNESS_B [ROUNDS]
// Prints one tab-separated line per stage: name, best time over the rounds, MB/s of the two
// witnesses' text, and a count (blocks of the result, or quasi-milestones inserted).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "zygosis/zygosis.hpp"

namespace {

using ovren::bench::best_of;
using ovren::bench::report;

// Reads, normalizes and parses one witness. On failure it prints the error and returns false,
// leaving `out` untouched.
bool load(const std::string& path, ovren::Document& out, std::size_t& bytes) {
    ovren::Result<std::string> read = ovren::read_input_text(path);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().display().c_str());
        return false;
    }
    // Added rather than assigned, so two calls sum both witnesses: 300000 and 200000 bytes give
    // 500000. It has to come before the move below, and it counts the text as read, before NFC.
    bytes += read->size();
    ovren::Result<ovren::Document> parsed =
        ovren::parse_document(ovren::to_nfc(std::move(read).value()), path);
    if (!parsed) {
        std::fprintf(stderr, "%s\n", parsed.error().display().c_str());
        return false;
    }
    out = std::move(parsed).value();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SCHEME WITNESS_A WITNESS_B [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::string scheme = argv[1];
    int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    std::vector<ovren::Witness> witnesses(2);
    std::size_t bytes = 0;
    // The id "a" is also what collate_witnesses is given below, so the two must change together.
    witnesses[0].id = "a";
    witnesses[1].id = "b";
    if (!load(argv[2], witnesses[0].kanon, bytes) || !load(argv[3], witnesses[1].kanon, bytes))
        return 1;

    // Times one weave under a given split setting and reports the block count of the last round. A
    // failure exits from inside the lambda, since best_of ignores what its callable returns.
    auto weave = [&](const char* stage, std::optional<std::uint64_t> split) {
        std::size_t count = 0;
        double t = best_of(rounds, [&] {
            ovren::Result<ovren::Document> z = ovren::weave_zygoma(witnesses, scheme, split);
            if (!z) {
                std::fprintf(stderr, "%s\n", z.error().display().c_str());
                std::exit(1);
            }
            count = z->blocks.size();
        });
        report(stage, t, bytes, count);
    };
    // The same witnesses are woven without a split value and then with 200, so the two lines
    // differ only in that setting.
    weave("zygo", std::nullopt);
    weave("zygo-split-200", 200);

    // Despite its name, this holds the number of top-level blocks in the collated document.
    std::size_t notes = 0;
    double t = best_of(rounds, [&] {
        ovren::Result<ovren::Document> c = ovren::collate_witnesses(witnesses, scheme, "a");
        if (!c) {
            std::fprintf(stderr, "%s\n", c.error().display().c_str());
            std::exit(1);
        }
        notes = c->blocks.size();
    });
    report("collate", t, bytes, notes);

    // Timed by hand instead of with best_of, because each round needs fresh copies of both
    // documents and the copying must stay outside the clock.
    for (std::uint64_t ceiling : {1000, 100}) {
        std::size_t inserted = 0;
        // Larger than any real duration, so the first round always replaces it.
        double best = 1e300;
        for (int i = 0; i < rounds; ++i) {
            std::vector<ovren::Document> docs{witnesses[0].kanon, witnesses[1].kanon};
            auto t0 = std::chrono::steady_clock::now();
            ovren::Result<ovren::QuasialignOutcome> o = ovren::quasialign_documents(
                docs, scheme, ceiling, std::nullopt, std::nullopt, false);
            // The clock stops before the result is checked, which keeps error handling and
            // counting out of the time.
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            if (!o) {
                std::fprintf(stderr, "%s\n", o.error().display().c_str());
                return 1;
            }
            // Sums the counts of both documents; each round overwrites it, so the last round's
            // total is reported.
            inserted = o->inserted[0] + o->inserted[1];
            if (d.count() < best) best = d.count();
        }
        // The ceiling becomes part of the stage name, giving "quasialign-1000" and then
        // "quasialign-100".
        std::string stage = "quasialign-" + std::to_string(ceiling);
        report(stage.c_str(), best, bytes, inserted);
    }
    return 0;
}
