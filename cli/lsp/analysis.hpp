// What the language server knows about one document text: the analysis model built afresh
// for each request, the position rules shared by every feature (client lines from 0 and
// UTF-16 columns of the received text; outline lines from 1 on the NFC text), the path a
// document URI stands for, diagnostics, and the semantic-token scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "outline/outline.hpp"
#include "scan/scan.hpp"

namespace ovren::lsp {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;  // UTF-16 code units
    friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
    Position start;
    Position end;
    friend bool operator==(const Range&, const Range&) = default;
};

struct DocumentModel {
    DocumentOutline outline;         // lines from 1, of the NFC-normalised text
    Dialektos dialektos;             // the dialektos the parse resolved
    std::vector<std::string> lines;  // the received text's lines, not normalised
};

// The received text's lines: cut after every LF, a CR LF pair or a LF removed, a lone CR
// kept; no line after a final LF; an empty text has none.
std::vector<std::string> client_lines(std::string_view text);

// UTF-16 code units of a text (two for each character beyond U+FFFF), capped at 2^32 - 1.
std::uint32_t utf16_units(std::string_view text);
// The characters of `line` whose first UTF-16 unit lies before `column`.
std::size_t column_to_char_index(std::string_view line, std::uint32_t column);
// UTF-16 units of the first `chars` characters of `line` (all of it when shorter).
std::uint32_t utf16_units_of_chars(std::string_view line, std::size_t chars);

// The client range of the first occurrence of `needle` on the 1-based outline line; the
// whole line when it is not there; an empty range at column 0 on an empty or missing line.
Range text_range_on_line(const std::vector<std::string>& lines, std::uint64_t line_number,
                         std::string_view needle);
// The line's text, or empty when there is no such line.
std::string_view line_or_empty(const std::vector<std::string>& lines, std::uint64_t index);

// Nothing for a definition text or a document that does not parse.
std::optional<DocumentModel> analyze_document(std::string_view text, const std::string& path);

// The file path of a "file://" URI (host dropped, percent escapes but "%00" decoded, invalid
// UTF-8 replaced); "untitled.ovd" for any other URI.
std::string uri_to_path(std::string_view uri);

// The dialektos name on the first content line of a text, when that line is a declaration.
std::optional<std::string> read_declared_dialektos(std::string_view text);

struct Diagnostic {
    Range range;
    std::string message;  // severity 1 and source "ovren" are implied
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Parses the text as `check` does: empty when it parses, one diagnostic when it does not,
// on the error's line, or at the start when the error lies in another file or nowhere.
std::vector<Diagnostic> compute_diagnostics(std::string_view text, const std::string& path);

// One version of a document, parsed once: its diagnostics at once, and the model every
// request reads built from that same parse on first use. Both are what compute_diagnostics
// and analyze_document give for the text.
class DocumentAnalysis {
public:
    DocumentAnalysis(std::string_view text, std::string path);

    const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
    // `text` is the text the analysis was made from. Null for a definition text or a
    // document that does not parse.
    const DocumentModel* model(std::string_view text);

private:
    std::string path_;
    std::vector<Diagnostic> diagnostics_;
    // The parse, kept until the model is built from it; without it the model comes from
    // analyze_document (a text with a byte-order mark or a definition text).
    std::optional<ParseResult> parsed_;
    std::string normalised_;  // the parsed text when it differs from the received one
    bool reparse_ = false;
    bool built_ = false;
    std::optional<DocumentModel> model_;
};

// The dialektos the scanner colours a text with: the declared one resolved beside the path,
// or nothing for a definition, an undeclared or an unresolvable one.
std::optional<Dialektos> prepare_semantic_scan(std::string_view text, const std::string& path);

// Five integers per token in position order: delta line, delta start, length, kind, 0.
std::vector<std::uint32_t> encode_semantic_tokens(std::vector<ScanToken> tokens);

}  // namespace ovren::lsp
