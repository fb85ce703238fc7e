// Fuzzes the definition reader, with two importable texts beside it and the built-in
// library behind them, and the glossa reader against the dialektos it produced.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialektos/dialektos.hpp"
#include "unicode/unicode.hpp"

namespace {

const ovren::MemorySource& library() {
    static const ovren::MemorySource source({
        {"base.dia",
         "@@@!ovren\n\n@=== item\n@- lemma=v\ngrammata\n-@\n@\"item\"@\n@% g\n===@\n"
         "@=== mark\n@/ grammata /@\n===@\n@==% v\na: b c\n%==@\n@==% g\nx:\n%==@\n"},
        {"base.en.glossa", "@@@!ovren-glossa\n@=base=>en\n@- entry\n@/ slant\n"},
        {"loop.dia", "@@@!ovren\n@@::fuzz\n"},
    });
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every import of a built-in reads its text again; long inputs only repeat that work.
    if (size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    ovren::LoadingStack stack{"fuzz"};
    auto d = ovren::parse_definition(text, "fuzz.dia", "fuzz", library(), stack);
    if (stack.size() != 1) __builtin_trap();
    if (d.ok()) {
        for (const auto& [symbol, sim] : d->sims) {
            if (symbol != sim.symbol || symbol.empty()) __builtin_trap();
            if (ovren::find_sim_by_symbol(*d, symbol) == nullptr) __builtin_trap();
        }
        (void)ovren::parse_glossa(text, *d, "en");
    } else if (d.error().location() && d.error().location()->line == 0) {
        __builtin_trap();
    }
    return 0;
}
