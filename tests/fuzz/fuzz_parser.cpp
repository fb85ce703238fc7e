// Fuzzes the parse entry that tells a definition from a document, on valid UTF-8 only (the
// callers check the bytes first). Errors must carry sane locations; successful document
// parses must record well-formed spans; a check, which keeps nothing of the tree, must give
// the same verdict and error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace {
// A directory that does not exist: only the built-in library answers.
const std::string kPath = "/nonexistent-ovren-fuzz/doc.ovd";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    auto parsed = ovren::parse_source_text(text, kPath);
    ovren::Status checked = ovren::check_source_text(text, kPath);
    if (checked.ok() != parsed.ok()) __builtin_trap();
    if (!parsed.ok() && checked.error().display() != parsed.error().display()) __builtin_trap();
    if (!parsed.ok()) {
        const auto& loc = parsed.error().location();
        if (loc && (loc->line == 0 || loc->column == 0)) __builtin_trap();
        (void)parsed.error().display();
        return 0;
    }
    if (!ovren::is_definition_text(text)) {
        auto full = ovren::parse_document_full(ovren::to_nfc(text), kPath);
        if (!full.ok()) __builtin_trap();  // the same text parsed a moment ago
        for (const auto& span : full->spans)
            if (span.start_line == 0 || span.end_line < span.start_line) __builtin_trap();
    }
    return 0;
}
