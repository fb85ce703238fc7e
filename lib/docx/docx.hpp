// DOCX packages: the importer turns a WordprocessingML package into a zaduvovodi document
// and the media files it refers to; the exporter writes a document as the bytes of a package.
//
// Every importer failure is a missing-resource Error "docx import: {}" without location or
// include chain (failures of the shared XML reader keep that reader's own words). The
// exporter fails only when the ZIP writer fails, in the same form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// One media file of a package: a plain file name (never a path) and its bytes.
struct DocxMedia {
    std::string name;
    std::string data;
    friend bool operator==(const DocxMedia&, const DocxMedia&) = default;
};

// Fetches a media file by the target a document writes for it; nothing when it cannot be
// read (the reason is not reported).
using MediaReader = std::function<std::optional<std::string>(std::string_view target)>;

// What an import hands back: the document and its media, in the order first met.
struct DocxImport {
    Document document;
    std::vector<DocxMedia> media;
};

// Bounds on what a package may inflate to; a package beyond them is refused. The inflated
// parts are held whole and their XML becomes a tree several times their size, so the bound
// is kept to what one process can hold.
struct DocxLimits {
    std::size_t max_entries = 10000;
    std::uint64_t max_inflated_bytes = std::uint64_t{128} * 1024 * 1024;
};

// The package's file entries by name, exactly as stored (a later duplicate wins).
using DocxParts = std::unordered_map<std::string, std::string>;

Result<DocxImport> import_docx(std::string_view bytes, const DocxLimits& limits = {});
Result<std::string> export_docx(const Document& document, const MediaReader& media_reader);

// Reads every file entry of a ZIP archive held in memory.
Result<DocxParts> read_docx_parts(std::string_view bytes, const DocxLimits& limits = {});

// ---- Building blocks of the reader and writer, exposed for tests ---------------------------

// "docx import: {}" of the missing-resource kind.
Error docx_import_error(std::string_view sentence);

// A paragraph's role, from its numbering, outline level or style.
enum class DocxParagraphKind : std::uint8_t {
    ListItem,
    Normal,
    Heading,
    Title,
    Subtitle,
    Author,
    Abstract,
    Quote,
    SourceCode,
    Caption,
};

// One paragraph as read, before assembly.
struct DocxParagraph {
    Inlines inlines;  // trimmed
    Blocks blocks;    // media and other blocks met in its runs
    DocxParagraphKind kind = DocxParagraphKind::Normal;
    bool ordered = false;     // ListItem
    std::uint8_t level = 0;   // ListItem: list level; Heading: outline level
};

// One item of a body walk: a finished block (a table) or a paragraph record.
using DocxBodyItem = std::variant<Block, DocxParagraph>;

// The nested block list of one flow: sections by heading level, lists, quotations, figures
// and captions, front matter. Never fails.
Blocks assemble_docx_blocks(std::vector<DocxBodyItem> items);

// "&", "<", ">" and the double quote escaped; characters that XML cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF) dropped.
std::string escape_docx_text(std::string_view text);
// A name that may be written under a media directory: not empty, not "." or "..", and
// without "/", "\\" or ":".
bool is_plain_file_name(std::string_view name);
// An optional "+" then ASCII digits, at most 255.
std::optional<std::uint8_t> parse_level_number(std::string_view text);
// The argument of a field instruction: the first quoted text, trimmed, else the second word.
std::string field_argument(std::string_view instruction);
// Alphanumeric characters kept, runs of others between them written "-", when that is an onym.
std::optional<std::string> docx_onym_from_text(std::string_view text);
// The text of Text and Enlexis inlines, descending into EndoSimmere and Diaphane.
std::string docx_inline_text(const Inlines& inlines);
// The style followed along its "based on" links: at most 17 ids, a cycle cut.
std::vector<std::string> style_chain(const std::unordered_map<std::string, std::string>& based_on,
                                     std::string_view style_id);

}  // namespace ovren
