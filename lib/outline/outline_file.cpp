// The outline of a document file, as `ovren outline` prints it.
#include "io/io.hpp"
#include "outline/outline.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Runs the path-to-text pipeline: the input is normalised to NFC first, and that same string feeds
// both the parser and the mark search, so the two agree on spelling.
Result<std::string> outline_document_file(const std::string& path) {
    OVREN_TRY(std::string text, read_input_text(path));
    text = to_nfc(std::move(text));
    OVREN_TRY(ParseResult parsed, parse_document_full(text, path));
    // Has to read the spans before the next call moves them away.
    EnglossisDialektoi englossis = resolve_englossis_dialektoi(parsed.spans, parent_dir_of(path));
    DocumentOutline outline = build_document_outline(parsed.document, std::move(parsed.spans),
                                                     text, parsed.dialektos, englossis);
    return write_tesk_outline(outline);
}

}  // namespace ovren
