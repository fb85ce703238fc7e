// FictionBook 2: the importer (a FictionBook file into a zaduvovodi document and its embedded
// binaries) and the exporter (a document into one FictionBook text).
//
// Elements are recognised by their names exactly as written (prefix kept); namespaces are
// not checked. Attribute names are compared in lower case, as the XML reader delivers them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// One embedded file of an imported FictionBook file.
struct Fb2Binary {
    std::string id;            // a plain file name made by fb2_binary_file_name
    std::string content_type;  // "application/octet-stream" when the file names none
    std::string data;          // the decoded bytes
    friend bool operator==(const Fb2Binary&, const Fb2Binary&) = default;
};

struct Fb2Import {
    Document document;  // dialektos "zaduvovodi", no version
    std::vector<Fb2Binary> binaries;  // document order
};

// The nesting limit of the reader: elements converted inside one another.
inline constexpr std::size_t MAX_FB2_DEPTH = 64;
// The largest base64 text of one binary that the reader decodes; a larger binary fails the
// import rather than being dropped silently.
inline constexpr std::size_t MAX_FB2_BINARY_TEXT = std::size_t{256} << 20;

// The whole import. Failures: the XML reader's ("tei import: ..."), an element skipped whole
// without its end tag, "fb2 import: elements nested deeper than 64 levels" and an oversized
// binary.
Result<Fb2Import> import_fictionbook(std::string_view text);

// The bytes of base64 text: tab, line feed, carriage return and space skipped, the first
// "=" ends the text, bits that fill no byte dropped; nothing when another character occurs.
std::optional<std::string> decode_base64(std::string_view text);
// Standard base64 with padding, on one line.
std::string encode_base64(std::string_view bytes);
// A binary identifier as a file name: "/" and "\" made "-"; nothing for "", "." and "..".
std::optional<std::string> fb2_binary_file_name(std::string_view id);
// The onym of a note identifier: the identifier when it is a valid onym, else "fb2" followed
// by "-" and each run of letters and digits; nothing when it holds no letter or digit.
std::optional<std::string> fb2_onym(std::string_view id);
// The plain text of an inline list (Text and Enlexis, through EndoSimmere and Diaphane
// content), appended to `out`.
void inline_plain_text(const Inlines& inlines, std::string& out);

// Reads a media file as the document names its target; nothing when it cannot be read.
using MediaReader = std::function<std::optional<std::string>(std::string_view target)>;

// The document as one FictionBook 2 text. Never fails: constructs without a FictionBook
// counterpart are flattened or dropped, and media the reader cannot supply are left out.
std::string export_fictionbook(const Document& document, const MediaReader& media_reader);
// The text with "&", "<", ">" and double quotes escaped.
std::string escape_fb2_text(std::string_view text);

}  // namespace ovren
