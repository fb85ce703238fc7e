// Placeholder until the document parser lands.
#include "parser.hpp"

namespace ovren {

// None of the three entries here reads its text or path: the other two forward to this one, so
// each call ends in the same error result.
Result<ParseResult> parse_document_text(std::string_view, const std::string&) {
    return Error::message("document parsing is not available in this build");
}
Result<Document> parse_document(std::string_view text, const std::string& path) {
    OVREN_TRY(ParseResult r, parse_document_text(text, path));
    return std::move(r.document);
}
Result<ParseResult> parse_document_full(std::string_view text, const std::string& path) {
    return parse_document_text(text, path);
}

}  // namespace ovren
