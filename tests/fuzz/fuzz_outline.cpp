// Fuzzes the outline over whatever the parser accepts: blocks come sorted with sane lines,
// every found mark names a line of the text, and the tesk text is well formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "outline/outline.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    text = ovren::to_nfc(std::move(text));
    // A bare file name: dialektoi resolve beside the working directory, then built in.
    ovren::Result<ovren::ParseResult> parsed = ovren::parse_document_full(text, "fuzz.ovd");
    if (!parsed) return 0;
    std::uint64_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;

    ovren::DocumentOutline o = ovren::build_document_outline(
        parsed->document, parsed->spans, text, parsed->dialektos);
    if (o.blocks.size() != parsed->spans.size()) __builtin_trap();
    for (std::size_t i = 0; i < o.blocks.size(); ++i) {
        const ovren::OutlineBlock& b = o.blocks[i];
        if (b.start == 0 || b.end < b.start || b.end > lines) __builtin_trap();
        if (i > 0) {
            const ovren::OutlineBlock& p = o.blocks[i - 1];
            if (p.start > b.start || (p.start == b.start && p.end < b.end)) __builtin_trap();
        }
    }
    for (const auto* list : {&o.milestones, &o.onyms, &o.deixes})
        for (const ovren::OutlineEntry& e : *list)
            if (e.line > lines) __builtin_trap();
    std::string tesk = ovren::write_tesk_outline(o);
    if (tesk.rfind(".!tesk\n\ndialektos=", 0) != 0 || tesk.back() != '\n') __builtin_trap();
    return 0;
}
