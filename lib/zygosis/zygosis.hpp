// Witness alignment: cutting witnesses of one text into coordinate segments along a
// milestone scheme, weaving them side by side into a zygoma, collating them against a base
// witness into an apparatus of manuscript notes, and inserting quasi-milestones so that no
// segment of milestone-aligned documents exceeds a ceiling of characters.
//
// Everything here works in memory on the values it is given; nothing reads or writes files.
// Every failure is a Message error whose text begins "zygosis: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// One input kanon of `zygo` or `collate`: its identifier (the siglum of `collate`) and its
// parsed document. Witness lists keep command-line order; the first is the primary witness.
struct Witness {
    std::string id;
    Document kanon;
};

// The witness kanons read from `files`, each under the id at the same place in `ids`.
Result<std::vector<Witness>> load_witnesses(const std::vector<std::string>& files,
                                            const std::vector<std::string>& ids);

// ---------------------------------------------------------------------------------------
// Segmentation

// The data of the milestone that opens a segment (the milestone itself is consumed).
struct SegmentOpening {
    std::string coordinate;  // the milestone's value, exactly as stored
    EpisimSuffix suffix;
    friend bool operator==(const SegmentOpening&, const SegmentOpening&) = default;
};

// The blocks from one milestone of the scheme up to the next.
struct Segment {
    Blocks blocks;
    std::optional<SegmentOpening> opening;  // absent only for the first segment of a stream
};

// One witness (or one sim's content) cut into segments; never empty.
struct WitnessStream {
    std::string scheme;
    std::vector<Segment> segments;
};

struct InlinePiece {
    std::optional<SegmentOpening> opening;  // absent for the first piece
    Inlines inlines;
};

using CharTable = std::span<const char32_t>;
// Characters after which a sentence ends, a comma, and the one space character that the cut
// finders of `zygo --split` and `quasialign` search for.
inline constexpr char32_t SENTENCE_END_CHARS[] = {U'.', U'!', U'?', U'\u2026',
                                                  U';', U'\u00B7', U'\u0387', U'\u037E'};
inline constexpr char32_t COMMA_CHARS[] = {U','};
inline constexpr char32_t SPACE_CHARS[] = {U' '};

WitnessStream open_witness_stream(std::string_view scheme);
// Distributes one block into the stream: into its last segment, opening new segments at the
// milestones of the scheme. Callers feed a document's top-level blocks in order.
void segment_block(WitnessStream& stream, Block block);
// The inlines cut at the milestones of the scheme; at least one piece.
std::vector<InlinePiece> segment_inlines(Inlines inlines, std::string_view scheme);
// The coordinates of the stream's segments that have an opening, in order.
std::vector<std::string> stream_coordinates(const WitnessStream& stream);
// Fails on the first coordinate that occurs twice, naming the witness by `label`.
Status check_unique_milestones(std::string_view label, std::string_view scheme,
                               const std::vector<std::string>& coordinates);

// Text lengths in Unicode scalar values: Text inlines count, EndoSimmere and Diaphane count
// their content, sim blocks their lemma, content and hypograph; nothing else counts.
std::uint64_t block_text_chars(const Blocks& blocks);
std::uint64_t inline_text_chars(const Inline& node);
std::uint64_t inlines_text_chars(const Inlines& inlines);

// ---------------------------------------------------------------------------------------
// Coordinate-order merge

// One order of all coordinates that respects every witness's own order, taken greedily in
// witness order; fails when the witnesses contradict each other.
Result<std::vector<std::string>> merge_coordinate_order(
    const std::vector<std::vector<std::string>>& sequences);

// ---------------------------------------------------------------------------------------
// Zygoma weaving and splitting oversized coordinates

// The witnesses woven along the scheme: per coordinate a milestone paragraph and one
// paradiaphane "zyg-<id>" per witness with text there. With a split ceiling, coordinates
// whose largest slice is longer are halved in all witnesses at once.
Result<Document> weave_zygoma(const std::vector<Witness>& witnesses, std::string_view scheme,
                              std::optional<std::uint64_t> split);

// One witness's share of one coordinate; `blocks` is never empty.
struct WitnessSlice {
    std::string witness_id;
    Blocks blocks;
};

// A place where a paragraph may be cut: before character `char_index` of the Text inline
// at `inline_index`, `offset` characters from the start of the inline list.
struct CutBoundary {
    std::size_t inline_index = 0;
    std::size_t char_index = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const CutBoundary&, const CutBoundary&) = default;
};

// The slices of one coordinate as groups (slices in witness order), halved while the
// largest slice exceeds the ceiling and every slice can be halved.
std::vector<std::vector<WitnessSlice>> split_zygoma_slices(std::vector<WitnessSlice> slices,
                                                           std::uint64_t ceiling);
// Two non-empty halves made of copies, or nothing when the blocks cannot be halved.
std::optional<std::pair<Blocks, Blocks>> halve_slice(const Blocks& blocks,
                                                     std::optional<std::size_t> sentence_index);
// The places after a table character and the white space that follows it, in text order.
std::vector<CutBoundary> find_cut_boundaries(const Inlines& inlines, CharTable table);

// ---------------------------------------------------------------------------------------
// Collation

// A stretch between two matched words: base words [base_start, base_end) and the witness
// words that stand there.
struct VariantStretch {
    std::size_t base_start = 0;
    std::size_t base_end = 0;
    std::vector<std::string> words;
    friend bool operator==(const VariantStretch&, const VariantStretch&) = default;
};

// Words are runs of non-White_Space characters inside one Text inline.
void collect_block_words(const Blocks& blocks, std::vector<std::string>& words);
void collect_inline_words(const Inlines& inlines, std::vector<std::string>& words);
// Every character that is neither alphabetic nor numeric becomes "-"; nothing else changes.
std::string sanitize_coordinate(std::string_view coordinate);
// The stretches where the witness words differ from the base words, in text order.
std::vector<VariantStretch> align_words(const std::vector<std::string>& base,
                                        const std::vector<std::string>& witness);

// The base witness's document with an apparatus of manuscript notes ("^!") anchored in it.
Result<Document> collate_witnesses(const std::vector<Witness>& witnesses,
                                   std::string_view scheme, std::string_view base);

// One note of the apparatus: its onym, the number of base words of its coordinate before
// the callout (at least 1) and its text.
struct ApparatusEntry {
    std::string id;
    std::uint64_t position = 0;
    std::string text;
    friend bool operator==(const ApparatusEntry&, const ApparatusEntry&) = default;
};

// Per coordinate, the entries still to place, sorted by position.
using Apparatus = std::map<std::string, std::deque<ApparatusEntry>, std::less<>>;

// The state of the walk that writes the apparatus into the base text.
struct AnchorState {
    std::string scheme;
    Blocks pending;                              // definitions waiting for a block boundary
    std::optional<std::string> coordinate;       // of the last milestone met
    std::optional<std::string> lemma_coordinate;  // entered early by a sim block's lemma
    std::uint64_t lemma_word_count = 0;
    Apparatus apparatus;
    std::uint64_t word_count = 0;
};

// The callout and the definition of a manuscript note.
Inline manuscript_note_callout(const std::string& id);
Block manuscript_note_definition(const std::string& id, const std::string& text);

// Rewrites one block, placing callouts after the words their entries count; definitions of
// notes placed inside nested block lists follow their block there, the rest stay pending.
Block anchor_apparatus(AnchorState& state, Block block);
// Where milestones of the scheme switch the coordinate: exactly where the segmentation
// finds them, so that words are counted in the coordinate collation counted them in.
enum class MilestoneReach : std::uint8_t {
    None,      // lemmas, hypographs, diaphanes, inline sims inside verse lines
    TopLevel,  // verse lines: the line's own inlines only
    Nested,    // paragraphs: also inside their inline sims
};
// Rewrites an inline list, placing callouts after the words their entries count.
Inlines insert_apparatus_notes(AnchorState& state, Inlines inlines,
                               MilestoneReach reach = MilestoneReach::Nested);
// The top level: each block rewritten and followed by the definitions it produced.
Blocks anchor_apparatus_blocks(AnchorState& state, Blocks blocks);

// ---------------------------------------------------------------------------------------
// Quasialign

// Where a quasi cut may go inside the block at a candidate's path.
struct CutPlace {
    enum class Kind : std::uint8_t { InParagraph, BeforeBlock, InStichoi };
    Kind kind = Kind::BeforeBlock;
    std::uint32_t first = 0;   // InParagraph: inline index; InStichoi: strophe
    std::uint64_t second = 0;  // InParagraph: character index; InStichoi: line

    static CutPlace in_paragraph(std::uint32_t inline_index, std::uint64_t char_index) {
        return {Kind::InParagraph, inline_index, char_index};
    }
    static CutPlace before_block() { return {Kind::BeforeBlock, 0, 0}; }
    static CutPlace in_stichoi(std::uint32_t strophe, std::uint64_t line) {
        return {Kind::InStichoi, strophe, line};
    }
    friend bool operator==(const CutPlace&, const CutPlace&) = default;
};

using BlockPath = std::vector<std::size_t>;

// One place where a quasi cut may go. Its block path is `paths[path]` of its segment (the
// candidates of one paragraph share one entry).
struct CutCandidate {
    CutPlace place;
    std::uint64_t offset = 0;  // characters of the segment before the place
    std::uint32_t path = 0;
};

// One segment of one document as quasialign reads it.
struct QuasiSegment {
    std::string coordinate;  // the opening milestone's value as stored; "^" at document start
    std::vector<CutCandidate> leaf_block_cuts;
    std::vector<CutCandidate> paragraph_cuts;
    std::vector<CutCandidate> sentence_cuts;
    std::vector<CutCandidate> comma_cuts;
    std::vector<CutCandidate> space_cuts;
    std::vector<BlockPath> paths;
    std::uint64_t chars = 0;
    bool locked = false;  // already carries a quasi cut and refinement is off

    const BlockPath& path_of(const CutCandidate& candidate) const {
        return paths[candidate.path];
    }
};

// One segment list per document, in document order. A document without any milestone that
// opens a segment is read again as one segment "^" from its start.
std::vector<std::vector<QuasiSegment>> segment_all_documents(
    const std::vector<Document>& documents, std::string_view scheme,
    const std::optional<std::string>& prefix, bool refine);
std::vector<QuasiSegment> segment_document(const Document& document, std::string_view scheme,
                                           const std::optional<std::string>& prefix,
                                           bool refine, bool start_anchor);

// A range of character offsets [start, end] within one document's segment.
struct QuasiSlice {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// A chosen cut of one document: its binary path while bisecting, its full coordinate once
// named.
struct QuasiCut {
    std::string name;
    CutPlace place;
    BlockPath path;
    std::uint64_t offset = 0;
    friend bool operator==(const QuasiCut&, const QuasiCut&) = default;
};

// Cuts every holder's segment once per level, each near its own midpoint, while the largest
// slice exceeds the ceiling; a level where some holder offers no place cuts nothing.
// Appends to `cuts` (one list per holder) depth first.
void bisect_segments(const std::vector<const QuasiSegment*>& segments,
                     const std::vector<QuasiSlice>& slices, std::uint64_t max_segment,
                     const std::string& path, std::vector<std::vector<QuasiCut>>& cuts);
// The names of the quasi cuts a document already carries: the coordinates of its segments
// that hold "|", without a leading "<scheme>:".
std::unordered_set<std::string> existing_cut_names(const std::vector<QuasiSegment>& segments,
                                                   std::string_view scheme);
// Turns the binary paths of one coordinate's cuts into full coordinates, deep enough that no
// name repeats an existing quasi cut of any holder (`holder_names`, one set per holder).
void name_quasi_cuts(std::string_view coordinate, std::string_view scheme,
                     const std::vector<const std::unordered_set<std::string>*>& holder_names,
                     std::vector<std::vector<QuasiCut>>& cuts);
// True when `a` is to be applied before `b`: later places in the document first.
bool is_later_cut(const QuasiCut& a, const QuasiCut& b);

// The one milestone scheme of running text and verse lines (not of lemmas, hypographs,
// verbatim or englossis blocks) in the documents; none, or several, is refused.
Result<std::string> sole_milestone_scheme(const std::vector<Document>& documents);

struct QuasialignOutcome {
    std::vector<std::uint64_t> inserted;  // per document, in order
    std::vector<std::string> untouched;   // coordinates left alone: they carry quasi cuts
};

// Inserts quasi-milestones so that no segment of any document exceeds `max_segment`
// characters. The documents change in place only on success.
Result<QuasialignOutcome> quasialign_documents(std::vector<Document>& documents,
                                               std::string_view scheme,
                                               std::uint64_t max_segment,
                                               const std::optional<std::string>& prefix,
                                               const std::optional<std::string>& cut_prefix,
                                               bool refine);

}  // namespace ovren
