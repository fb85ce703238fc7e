// The TEI importer's own interface: the import context, what the readers hand back, and the
// readers and conversions that call one another. Private to lib/endo/tei.
//
// Every reader takes the token list and the index just past the start tag of the element it
// reads, and returns what it built, the blocks lifted out of its phrase content (placed by
// the caller right after the block it builds), and the index just past the element's end tag.
// Every failure is the missing-resource error "tei import: {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "endo/endo.hpp"
#include "endo/tei/tei.hpp"
#include "endo/xml/xml.hpp"

namespace ovren::tei {

// The reserved symbol that wraps a head until its division takes it as lemma. It begins with
// U+0000, so no written document can hold it; the import replaces every one left over.
inline constexpr std::string_view HEAD_MARKER{"\0head", 5};

// Levels of the recursive readers open at once. The written document must read back within
// the parser's own nesting limit, and the stack must not run out, so deeper input is refused.
inline constexpr std::size_t MAX_TEI_DEPTH = 128;

// Numbers the sentence elements that carry no identifier; reset by every import.
extern thread_local std::uint64_t SENTENCE_COUNTER;

// The state that every reader of one import shares.
struct TeiContext {
    // Ids of the bibliography entries; pointers to them become citations.
    std::unordered_set<std::string> bibliography_ids;
    // Numbers the footnotes of the whole import: "n1", "n2", ..., skipping the input's ids.
    std::uint64_t note_counter = 0;
    std::unordered_set<std::string> input_ids;
    // Recursive reader levels open now.
    std::size_t depth = 0;
    // The last search for the end tag of a pointer element: from `from`, the first end tag
    // of that name stands at `found` (npos: none). Reused while later searches start inside
    // the same stretch, so nested or repeated pointers cost one scan.
    struct EndSearch {
        std::size_t from = 0;
        std::size_t found = 0;
        bool valid = false;
    };
    EndSearch ref_end;
    EndSearch ptr_end;
    // The token list of the document, for the body's reader to let go of each part of the
    // body once it is converted; taken (and cleared) by the first block reader that runs on it.
    XmlTokens* releasable = nullptr;
};

// One level of a recursive reader; fails once MAX_TEI_DEPTH levels are open.
class [[nodiscard]] DepthGuard {
public:
    static Result<DepthGuard> enter(TeiContext& ctx);
    DepthGuard(DepthGuard&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}
    DepthGuard& operator=(DepthGuard&&) = delete;
    DepthGuard(const DepthGuard&) = delete;
    ~DepthGuard() {
        if (ctx_) --ctx_->depth;
    }

private:
    explicit DepthGuard(TeiContext* ctx) : ctx_(ctx) {}
    TeiContext* ctx_;
};

#define TEI_ENTER(ctx)                                               \
    OVREN_TRY(auto tei_depth_guard_, ::ovren::tei::DepthGuard::enter(ctx)); \
    (void)tei_depth_guard_

// What the readers hand back.
struct InlineRun {
    Inlines inlines;
    Blocks blocks;  // lifted out of the phrase content
    std::size_t next = 0;
};
struct BlockRun {
    Blocks blocks;
    std::size_t next = 0;
};
struct LineGroup {
    blocks::Stichoi verse;
    Blocks lifted;
    std::size_t next = 0;
};
struct VerseRun {
    std::vector<Strophe> strophes;
    Blocks blocks;
    std::size_t next = 0;
};
struct TableRun {
    blocks::ParaSimmere table;
    Blocks extra;
    std::size_t next = 0;
};

// Moves `more` to the end of `out`, in order.
inline void append_blocks(Blocks& out, Blocks&& more) {
    for (Block& b : more) out.push_back(std::move(b));
}

// --- Token helpers ------------------------------------------------------------------------

// The start tag at `i`, or nullptr.
inline const xml::Open* open_at(const XmlTokens& tokens, std::size_t i) {
    return i < tokens.size() ? tokens[i].as<xml::Open>() : nullptr;
}
// A text token that holds only White_Space.
bool is_blank_token(const XmlToken& token);
// The first index at or after `i` that is not a blank text token.
std::size_t skip_blank(const XmlTokens& tokens, std::size_t i);
// The first attribute of that name.
std::optional<std::string_view> attr(const xml::Open& open, std::string_view name);
// After a start tag at `i` that is not self-closing, the index past a directly following end
// tag of the same name; otherwise `i + 1`.
std::size_t skip_empty_pair(const XmlTokens& tokens, std::size_t i);
// The index just past the element whose start tag stands at `i`: `i + 1` for an empty-element
// tag, else past its end tag.
Result<std::size_t> skip_element(const XmlTokens& tokens, std::size_t i);

Error unterminated(std::string_view name);
// "unsupported {} in <{}>" with the token's debug rendering.
Error unsupported_in(const XmlToken& token, std::string_view where);
// "unsupported {} {}" with the token's debug rendering and a fixed tail ("in a verse quote").
Error unsupported_token(const XmlToken& token, std::string_view tail);

// --- Small conversions --------------------------------------------------------------------

// Each character mapped to an identifier character ("-" for anything foreign).
void push_identifier_chars(std::string_view text, std::string& out);
// Every non-overlapping occurrence of the two-character pattern replaced by "-".
std::string replace_pair_with_hyphen(std::string_view text, std::string_view pair);
// A free text as a genos identifier: letters and digits lower-cased, other runs made "-".
std::optional<std::string> tei_identifier(std::string_view text);
// The words of a pointer list without their first character; one-character words left out.
std::vector<std::string> collect_pointers(std::string_view value);
// ">[" for a citation (typed "bibr" or a bibliography id), else ">"; the target unchanged.
Inline pointer_monosim(bool bibr, const TeiContext& ctx, std::string target);
Inlines pointer_monosim_list(const std::vector<std::string>& pointers, bool bibr,
                             const TeiContext& ctx);
// The xml:id (else id) of every bibl and biblStruct start tag.
std::unordered_set<std::string> collect_bibl_ids(const XmlTokens& tokens);
// One eidos monosim "?%" per white-space separated word.
Inlines ana_monosims(std::string_view value);
// The character data of an element, markup dropped, white-space runs made one space.
struct FlatText {
    std::string text;
    std::size_t next = 0;
};
Result<FlatText> flattened_element_text(const XmlTokens& tokens, std::size_t start,
                                        std::string_view name);
// The first xml:id when it is a valid onym.
std::optional<std::string> xml_id_onym(XmlAttrs attrs);
// An attribute value as genos: ASCII lower-cased; nothing when it is no valid genos.
std::vector<std::string> lowercase_genos_list(std::string_view value);
// The text of every Text inline, looking into endo-simmeres and diaphanes.
void append_inline_text(const Inlines& inlines, std::string& out);
// An unsigned decimal number, optionally after one "+"; nothing on any other character,
// on no digit, or on overflow of `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
// The genos kept only when it is a valid genos.
void push_genos(std::vector<std::string>& genoses, std::string genos);

// A milestone element as a Milestone inline, or nothing when no valid one results.
std::optional<Inline> tei_milestone(std::string_view n, XmlAttrs attrs);
// A milestone start tag: its first "n" must be at most 24 characters once trimmed.
std::optional<Inline> milestone_of(const xml::Open& open);

// The annotation genos and monosims of a name or date element, when there are monosims.
struct NameAnnotation {
    std::string genos;
    Inlines monosims;
};
std::optional<NameAnnotation> tei_name_monosims(std::string_view name,
                                                XmlAttrs attrs);
// The prosopon of "who" and the eidos monosims of "ana" of a said or q.
Inlines said_annotation_monosims(XmlAttrs attrs);
// "indirect" for direct="false", "thought" for aloud="false".
std::vector<std::string> tei_said_genoses(XmlAttrs attrs);

// A Paragraph holding one mirrored endo-simmere.
Block dict_sim_paragraph(std::string_view symbol, Inlines content,
                         std::vector<std::string> genoses = {});
// A mirrored ParaSimmere with the defaults of the importer.
blocks::ParaSimmere para(std::string_view symbol, Blocks grammata = {}, Inlines lemma = {});
// The footnote definition "^" with the note's blocks.
Block footnote_block(const std::string& onym, Blocks note_blocks);
// The footnote callout "^".
Inline footnote_callout(const std::string& onym);

// --- Whole-document passes ----------------------------------------------------------------

struct MilestonePassState {
    std::string page;
    std::string page_scheme;
    std::unordered_set<std::string> seen;
};
void normalize_milestones(Blocks& blocks, MilestonePassState& state);
void resolve_head_markers(Blocks& blocks);
void rewrite_entry_refs(Blocks& blocks,
                        const std::unordered_map<std::string, std::string>& entry_onyms);

// --- Readers ------------------------------------------------------------------------------

// Phrase content up to the end tag `end_name`.
Result<InlineRun> tei_inlines(const XmlTokens& tokens, std::size_t start,
                              std::string_view end_name, TeiContext& ctx);
// Block content up to the end tag `end_name`; `depth` indexes the division symbols.
Result<BlockRun> tei_blocks(const XmlTokens& tokens, std::size_t start,
                            std::string_view end_name, std::size_t depth, TeiContext& ctx);
// A quote or q read as blocks, or as one paragraph.
Result<BlockRun> tei_quote_content(const XmlTokens& tokens, std::size_t start,
                                   std::string_view name, TeiContext& ctx);

Result<std::size_t> tei_header(const XmlTokens& tokens, std::size_t start, Blocks& out,
                               TeiContext& ctx);
Result<BlockRun> tei_list_person(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
Result<BlockRun> tei_cast_list(const XmlTokens& tokens, std::size_t start,
                               std::string_view end_name, TeiContext& ctx);
Result<BlockRun> tei_speech(const XmlTokens& tokens, std::size_t start,
                            std::optional<std::string_view> who, std::size_t depth,
                            TeiContext& ctx);
// Takes the index of the said start tag itself; yields one block.
Result<BlockRun> tei_said_label(const XmlTokens& tokens, std::size_t said, TeiContext& ctx);
// True when the said at `said` is followed, after blank text only, by the end tag "p".
bool said_fills_paragraph(const XmlTokens& tokens, std::size_t said);

Result<BlockRun> tei_note(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
// The inlines of the element `name` whose start tag is at `i`; the blocks read inside it are
// lifted to the end of `lifted`, and `i` moves past its end tag.
Result<Inlines> lifted_inlines(const XmlTokens& tokens, std::size_t& i, std::string_view name,
                               TeiContext& ctx, Blocks& lifted);
// The note whose start tag is at `i`, inside verse: its callout ends the last line (of the
// open strophe, else of the last closed one when there is one, else a line of its own) and
// its footnote block goes to `lifted`; `i` moves past the note. An empty note is skipped.
Status verse_note(const XmlTokens& tokens, std::size_t& i, TeiContext& ctx, Strophe& current,
                  std::vector<Strophe>* closed, Blocks& lifted);
Result<InlineRun> tei_apparatus(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
Result<VerseRun> tei_ab_verse(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
// Yields one block.
Result<BlockRun> tei_epigraph(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);

Result<LineGroup> tei_line_group(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
Result<InlineRun> tei_verse_quote(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);
Result<BlockRun> tei_list(const XmlTokens& tokens, std::size_t start, bool ordered,
                          TeiContext& ctx);
Result<TableRun> tei_table(const XmlTokens& tokens, std::size_t start, TeiContext& ctx);

// Dictionary readers.
struct EntryRead {
    blocks::ParaSimmere entry;
    std::size_t next = 0;
};
Result<EntryRead> tei_entry(const XmlTokens& tokens, std::size_t start,
                            std::string_view end_name, std::optional<std::uint64_t> number,
                            TeiContext& ctx);
// The element whose start tag stands at `index`, as dictionary inline content.
Result<InlineRun> tei_xr(const XmlTokens& tokens, std::size_t index, TeiContext& ctx);
Result<InlineRun> tei_dict_content(const XmlTokens& tokens, std::size_t start,
                                   std::string_view name, TeiContext& ctx);

// Front matter and bibliography.
Result<std::size_t> front_matter(const XmlTokens& tokens, std::size_t start, Blocks& out,
                                 TeiContext& ctx);
Result<Blocks> bibliography_pass(const XmlTokens& tokens,
                                 const std::unordered_set<std::string>& bibl_ids);

}  // namespace ovren::tei
