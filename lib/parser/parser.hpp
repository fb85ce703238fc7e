// The document parser: the parse entries, the declaration line, the block, sim-block and
// inline parsers. It never normalises Unicode; callers that want NFC normalise first.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"

namespace ovren {

// A leading UTF-8 byte-order mark removed, lines parsed against the dialektos resolved
// beside `path` (its parent directory, or ".").
Result<ParseResult> parse_document_text(std::string_view text, const std::string& path);
Result<Document> parse_document(std::string_view text, const std::string& path);
Result<ParseResult> parse_document_full(std::string_view text, const std::string& path);

// What a streamed read hands over: the declaration once, then each top-level block as soon
// as it is read. A block is let go once `block` returns, so the tree is never held whole.
struct BlockStream {
    std::function<void(const std::string& dialektos, const std::optional<std::string>& version)>
        declaration;
    std::function<void(const Block&)> block;
};
// parse_document handing its blocks to `stream` as it reads them.
Status parse_document_streamed(std::string_view text, const std::string& path,
                               const BlockStream& stream);

// Reads a document file: its bytes must be UTF-8 ("input is not valid UTF-8"), a leading
// byte-order mark is removed and the text normalised to NFC before it is parsed.
Result<Document> parse_document_file(const std::string& path);

// True when the first content line declares the meta-dialektos `ovren`.
bool is_definition_text(std::string_view text);

// A text that is either a definition or a document (documents normalised to NFC first).
using ParsedSource = std::variant<Dialektos, Document>;
Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path);
// The file read as parse_source_text reads a text; its bytes must be UTF-8. The tree copies
// what it keeps, so the bytes are only mapped for the parse.
Result<ParsedSource> parse_source_file(const std::string& path);

// Every space written as a backslash and a space, as the writers spell monosim parameters.
std::string escape_spaces(std::string_view text);

// The text cut at line feeds, trailing carriage returns removed from each line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace ovren
