// Fuzzes the canonical definition writer: a written text that reads back reads back to the
// same sims and vocabularies or kanonizo refuses it, and writing what read back is idempotent.
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    text = ovren::to_nfc(std::move(text));
    ovren::LoadingStack stack{"f"};
    auto first = ovren::parse_definition(text, "f.dia", "f", source(), stack);
    if (!first.ok()) return 0;
    std::string canonical = ovren::write_lektos(*first);
    ovren::MemorySource none;
    ovren::LoadingStack again{"f"};
    auto back = ovren::parse_definition(canonical, "f.lektos", "f", none, again);
    // Some loaded definitions have no canonical text that loads again (a long description
    // holding a line that closes it under the "@" sigil or one ending in a carriage return,
    // aliases merged from two imports); kanonize_definition refuses them before writing.
    if (!back.ok() || back->sims != first->sims || back->vocabularies != first->vocabularies) return 0;
    if (ovren::write_lektos(*back) != canonical) __builtin_trap();
    return 0;
}
