// Private to the DOCX importer: the state of one import and the readers that share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "docx.hpp"
#include "endo/xml/xml.hpp"

namespace ovren::docx {

struct StyleTable {
    std::unordered_map<std::string, std::uint8_t> outline_levels;
    std::unordered_map<std::string, std::string> based_on;
    std::unordered_set<std::string> ids;
};

struct NumberingTable {
    std::unordered_map<std::string, std::string> num_to_abstract;
    std::unordered_map<std::string, std::map<std::uint8_t, std::string>> formats;
};

struct RelationshipTarget {
    std::string target;
    bool external = false;
};

// A footnote, endnote or comment as it will stand after the body.
struct NoteDefinition {
    std::string symbol;
    std::string onym;
    Blocks blocks;
};

// The complex field being read; it may span runs, paragraphs and cells.
struct OpenField {
    std::string instruction;
    Inlines result;
    bool in_result = false;
};

// One notes part: its notes by id, loaded at the first reference of its kind.
struct NotesPart {
    std::unordered_map<std::string, Blocks> notes;
    bool loaded = false;
    bool loading = false;  // a reference met while the part itself is read finds nothing
    std::uint64_t definitions = 0;  // definitions of this kind made so far
};

struct DocxReadContext {
    const DocxParts& parts;
    StyleTable styles;
    NumberingTable numbering;
    std::unordered_map<std::string, RelationshipTarget> relationships;
    std::vector<NoteDefinition> notes;
    std::vector<DocxMedia> media;
    std::unordered_set<std::string> media_names;
    std::array<NotesPart, 3> note_parts;
    std::unordered_map<std::string, std::string> note_onyms;
    std::optional<OpenField> open_field;
    bool in_bibliography = false;
};

// ---- Utilities -------------------------------------------------------------------------

// The part's bytes as UTF-8 (invalid sequences replaced), or nothing when it is absent.
std::optional<std::string> part_text(const DocxParts& parts, std::string_view name);
// The part's tokens; an absent part gives none.
Result<XmlTokens> part_tokens(const DocxParts& parts, std::string_view name);
// The part's text taken out of the package, as part_tokens reads it; nothing when it is absent.
Result<std::optional<std::string>> take_part_text(DocxParts& parts, std::string_view name);
// The trimmed text of the first element of that name, when not empty.
std::optional<std::string> element_text(const XmlTokens& tokens, std::string_view name);
// Index just past the Close matching the element opened before `start`.
Result<std::size_t> skip_docx_element(const XmlTokens& tokens, std::size_t start,
                                      std::string_view name);
struct TextUntil {
    std::string text;
    std::size_t next = 0;
};
// Decoded character data up to the first Close of that name (or the end of the list).
TextUntil docx_text_until(const XmlTokens& tokens, std::size_t start, std::string_view name);
std::optional<std::string_view> docx_w_val(const xml::Open& open);
std::optional<std::string_view> attribute(const xml::Open& open, std::string_view name);

struct RunFormat {
    bool bold = false;
    bool italic = false;
    bool verbatim = false;
};
// Appends run text, joining it to a preceding inline of the same formatting.
void push_docx_run(Inlines& inlines, RunFormat format, std::string_view text);
Inline docx_monosim(std::string_view symbol, std::string_view param);
Blocks docx_paragraph_blocks(Inlines inlines, Blocks blocks);

// ---- Readers -----------------------------------------------------------------------------

struct BodyRead {
    std::vector<DocxBodyItem> items;
    std::size_t next = 0;
};
// With `open_end`, the end of the tokens ends the flow as its end tag would.
Result<BodyRead> read_docx_body(DocxReadContext& context, const XmlTokens& tokens,
                                std::size_t from, std::string_view end_name, bool open_end = false);
Result<std::size_t> read_docx_runs(DocxReadContext& context, const XmlTokens& tokens,
                                   std::size_t start, std::string_view end_name,
                                   Inlines& inlines, Blocks& blocks);
void interpret_docx_field(std::string_view instruction, Inlines result, Inlines& inlines);
// A field still open at a paragraph's end ends there, so that a field whose end mark is
// missing cannot take in the rest of the document; a bibliography, which spans
// paragraphs, stays open until its end mark.
void end_open_field(DocxReadContext& context, Inlines& inlines);
// The Word bibliography of the package's custom XML parts, as dezovadorora entries.
Result<Blocks> read_docx_bibliography(const DocxParts& parts);

}  // namespace ovren::docx
