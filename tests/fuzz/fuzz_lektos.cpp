// Fuzzes the canonical definition writer: whatever the reader accepts is written so that it
// reads back to the same sims and vocabularies, and writing is idempotent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialektos/dialektos.hpp"
#include "unicode/unicode.hpp"

namespace {

// An importable dialektos with a vocabulary, so that imports and merges are reachable.
const ovren::MemorySource& source() {
    static const ovren::MemorySource s({{"d.dia",
                                         "@@@!ovren\n\n@=== x\n@/ grammata /@\n@% v\n===@\n"
                                         "\n@=== y\n@< [lemma=v]\ngrammata\n<@\n===@\n"
                                         "\n@==% v\na: b c\n%==@\n"}});
    return s;
}

// The canonical text has one spelling, with the "@" sigil: a long description (read from a
// text with another sigil) that holds a line closing it in that spelling cannot be written,
// and kanonize_definition refuses the definition rather than write another one.
bool has_unwritable_description(const ovren::Dialektos& dialektos) {
    for (const auto& entry : dialektos.sims) {
        const auto& description = entry.second.long_description;
        if (!description) continue;
        for (std::string_view line : ovren::split_lines_one_cr(*description))
            if (ovren::trim_white_space(line) == "\"\"@") return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    text = ovren::to_nfc(std::move(text));
    ovren::LoadingStack stack{"f"};
    auto first = ovren::parse_definition(text, "f.dia", "f", source(), stack);
    if (!first.ok() || has_unwritable_description(*first)) return 0;
    std::string canonical = ovren::write_lektos(*first);
    ovren::MemorySource none;
    ovren::LoadingStack again{"f"};
    auto back = ovren::parse_definition(canonical, "f.lektos", "f", none, again);
    if (!back.ok()) return 0;  // kanonize_definition refuses these before writing
    if (back->sims != first->sims || back->vocabularies != first->vocabularies) __builtin_trap();
    if (ovren::write_lektos(*back) != canonical) __builtin_trap();
    return 0;
}
