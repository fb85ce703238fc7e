// Reading documents into quasialign segments: each segment's size in characters and every
// place where a quasi cut could go, by kind, with the block path that leads to it. The
// reading never changes the document.
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// Walks a document's blocks once and splits its text into segments at the milestones of one
// scheme, counting characters and noting possible cuts on the way. All state sits in a QuasiScan:
// the open segment, the segments so far and the path of the block being read. A cut's offset is
// the open segment's count at that moment, so a cut must be recorded before the text after it is
// added. segment_document runs one such walk, and segment_all_documents repeats it with a start
// anchor for a document that yields no segment.
enum class CutList : std::uint8_t { Leaf, Paragraph, Sentence, Comma, Space };

struct QuasiScan {
    // An index and not a pointer, because growing `segments` can move its elements. Empty until
    // the first segment opens.
    std::optional<std::size_t> current;
    std::vector<QuasiSegment> segments;
    std::string_view scheme;
    bool refine = false;
    BlockPath path;  // indexes of the enclosing blocks, restored after each walk

    // The pointer holds only until the next segment is pushed, so callers fetch it again after
    // reading inlines.
    QuasiSegment* open_segment() { return current ? &segments[*current] : nullptr; }

    // Text that comes before the first segment is not counted anywhere.
    void add_chars(std::uint64_t n) {
        if (QuasiSegment* seg = open_segment()) seg->chars += n;
    }

    std::vector<CutCandidate>& list_of(QuasiSegment& seg, CutList list) {
        switch (list) {
        case CutList::Leaf: return seg.leaf_block_cuts;
        case CutList::Paragraph: return seg.paragraph_cuts;
        case CutList::Sentence: return seg.sentence_cuts;
        case CutList::Comma: return seg.comma_cuts;
        case CutList::Space: break;
        }
        return seg.space_cuts;
    }

    // The index of the current path in the segment's path table; the candidates of one
    // paragraph share one entry.
    std::uint32_t path_index(QuasiSegment& seg) {
        // Comparing with the last entry is enough, because the cuts of one block are recorded one
        // after another while the path stays the same.
        if (seg.paths.empty() || seg.paths.back() != path) seg.paths.push_back(path);
        return static_cast<std::uint32_t>(seg.paths.size() - 1);
    }

    void record(QuasiSegment& seg, CutList list, CutPlace place, std::uint64_t offset) {
        std::uint32_t p = path_index(seg);
        list_of(seg, list).push_back(CutCandidate{place, offset, p});
    }

    // A block-level candidate: never at the very start of a segment.
    void record_block_level(CutList list, CutPlace place) {
        QuasiSegment* seg = open_segment();
        if (seg == nullptr || seg->chars == 0) return;
        record(*seg, list, place, seg->chars);
    }

    void record_paragraph_head() {
        record_block_level(CutList::Paragraph, CutPlace::in_paragraph(0, 0));
    }
    void record_leaf_block() { record_block_level(CutList::Leaf, CutPlace::before_block()); }

    bool is_scheme_milestone(const inlines::Milestone& m) const {
        // The size test comes first so that value[scheme.size()] exists. With scheme "a", the
        // value "a:x|2" passes even under another milestone scheme, while "a:x" does not.
        if (m.scheme == scheme) return true;
        // A quasi cut written under a cut prefix: "<scheme>:<name>" with a "|" in it.
        std::string_view value = m.value;
        return value.size() > scheme.size() && value.substr(0, scheme.size()) == scheme &&
               value[scheme.size()] == ':' && value.find('|') != std::string_view::npos;
    }

    // A value without "|" starts a new segment, and so does one with "|" when refine is on.
    // Otherwise a quasi cut marks the open segment as locked and its text goes on counting there;
    // with no segment open it has no effect.
    void open_quasi_segment(const std::string& value) {
        bool quasi = value.find('|') != std::string::npos;
        if (!quasi || refine) {
            QuasiSegment seg;
            seg.coordinate = value;
            segments.push_back(std::move(seg));
            current = segments.size() - 1;
        } else if (QuasiSegment* seg = open_segment()) {
            seg->locked = true;
        }
    }

    void open_anchor() {
        QuasiSegment seg;
        seg.coordinate = "^";
        segments.push_back(std::move(seg));
        // Index 0 is right only because the anchor is opened before the walk, while `segments` is
        // still empty.
        current = 0;
    }

    void record_text_candidates(QuasiSegment& seg, std::uint32_t k, const std::string& text) {
        // Positions from the scan count from the start of this Text, while offsets count from the
        // start of the segment. With 10 characters before "ab. cd" and "." in the table, the cut
        // falls at character 4 and offset 14.
        std::uint64_t before = seg.chars;
        auto scan = [&](CharTable table, CutList list) {
            scan_table_cuts(text, table, [&](std::uint64_t j) {
                record(seg, list, CutPlace::in_paragraph(k, j), before + j);
            });
        };
        // The three scans are independent, so one place can be listed under more than one kind.
        scan(SENTENCE_END_CHARS, CutList::Sentence);
        scan(COMMA_CHARS, CutList::Comma);
        scan(SPACE_CHARS, CutList::Space);
    }

    // Reads an inline list: milestones of the scheme open segments and, with `count` on,
    // text lengths go to the current segment. With `candidates` on (a paragraph's own
    // inlines) its Text inlines also offer their cut places; the content of inline sims and
    // diaphanes, and verse lines, only count.
    void scan_inlines(const Inlines& inlines, bool count, bool candidates) {
        for (std::size_t k = 0; k < inlines.size(); ++k) {
            const Inline& node = inlines[k];
            if (const auto* t = node.as<inlines::Text>()) {
                QuasiSegment* seg = open_segment();
                if (!count || seg == nullptr) continue;
                // Cuts are recorded before the length is added, since their offsets build on the
                // count up to this Text.
                if (candidates)
                    record_text_candidates(*seg, static_cast<std::uint32_t>(k), t->text);
                seg->chars += count_chars(t->text);
            } else if (const auto* e = node.as<inlines::EndoSimmere>()) {
                // Nested text offers no cuts because k in a cut place is an index into the
                // paragraph's own inlines. Milestones inside can still open a segment.
                scan_inlines(e->content, count, false);
            } else if (const auto* d = node.as<inlines::Diaphane>()) {
                scan_inlines(d->content, count, false);
            } else if (const auto* m = node.as<inlines::Milestone>();
                       m != nullptr && is_scheme_milestone(*m)) {
                // This runs even with `count` off, and the milestone itself adds no characters.
                // Milestones of other schemes fall to the next branch and are counted like other
                // inlines.
                open_quasi_segment(m->value);
            } else if (count) {
                add_chars(inline_text_chars(node));
            }
        }
    }

    void scan_stichoi(const blocks::Stichoi& verse) {
        // Recorded before the lemma is counted, so the cut lies in front of the whole block.
        record_leaf_block();
        add_chars(inlines_text_chars(verse.lemma));
        for (std::size_t s = 0; s < verse.strophes.size(); ++s) {
            const Strophe& strophe = verse.strophes[s];
            if (strophe.empty()) continue;
            auto si = static_cast<std::uint32_t>(s);
            // The first strophe needs no cut of its own, as the one before the block stands for
            // it.
            if (s != 0) record_block_level(CutList::Leaf, CutPlace::in_stichoi(si, 0));
            scan_inlines(strophe[0], true, false);
            for (std::size_t l = 1; l < strophe.size(); ++l) {
                // A line start inside a strophe ranks with sentence cuts, a strophe start with
                // leaf block cuts.
                record_block_level(CutList::Sentence, CutPlace::in_stichoi(si, l));
                scan_inlines(strophe[l], true, false);
            }
        }
        add_chars(inlines_text_chars(verse.hypograph));
    }

    void collect_quasi_segments(const Blocks& blocks) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            path.push_back(i);
            const Block& block = blocks[i];
            if (const auto* p = block.as<blocks::Paragraph>()) {
                record_paragraph_head();
                scan_inlines(p->inlines, true, true);
            } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
                add_chars(inlines_text_chars(s->lemma));
                collect_quasi_segments(s->grammata);
                // Counted after the inner blocks, so it goes to whichever segment they left open.
                add_chars(inlines_text_chars(s->hypograph));
            } else if (const auto* v = block.as<blocks::Stichoi>()) {
                scan_stichoi(*v);
            } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
                collect_quasi_segments(d->blocks);
            } else {
                // Other blocks offer a cut in front of them but add nothing to the character
                // count.
                record_leaf_block();
            }
            path.pop_back();
        }
    }

    // One witness among several in one file: only its paradiaphanes are read for text;
    // top-level paragraphs only open segments.
    void collect_prefixed(const Blocks& blocks, std::string_view prefix) {
        for (std::size_t t = 0; t < blocks.size(); ++t) {
            path.push_back(t);
            if (const auto* p = blocks[t].as<blocks::Paragraph>()) {
                // With counting off, these milestones only choose the segment that receives the
                // text of the matching paradiaphanes after them.
                scan_inlines(p->inlines, false, false);
            } else if (const auto* d = blocks[t].as<blocks::Paradiaphane>();
                       d != nullptr && has_prefixed_genos(d->episim, prefix)) {
                for (std::size_t k = 0; k < d->blocks.size(); ++k) {
                    path.push_back(k);
                    if (const auto* cp = d->blocks[k].as<blocks::Paragraph>()) {
                        record_paragraph_head();
                        scan_inlines(cp->inlines, true, true);
                    } else {
                        // A child that is not a paragraph is counted whole: it offers no cuts and
                        // its milestones are not read.
                        add_chars(single_block_text_chars(d->blocks[k]));
                    }
                    path.pop_back();
                }
            }
            path.pop_back();
        }
    }

    // One matching genos is enough, and the prefix must stand at its start: "w-" matches "w-a" but
    // not "a-w-".
    static bool has_prefixed_genos(const EpisimSuffix& episim, std::string_view prefix) {
        for (const std::string& g : episim.genoses)
            if (g.size() >= prefix.size() && std::string_view(g).substr(0, prefix.size()) == prefix)
                return true;
        return false;
    }
};

}  // namespace

std::vector<QuasiSegment> segment_document(const Document& document, std::string_view scheme,
                                           const std::optional<std::string>& prefix,
                                           bool refine, bool start_anchor) {
    QuasiScan scan;
    scan.scheme = scheme;
    scan.refine = refine;
    // The anchor has to be open before the walk so that text from the very start is counted.
    if (start_anchor) scan.open_anchor();
    if (prefix)
        scan.collect_prefixed(document.blocks, *prefix);
    else
        scan.collect_quasi_segments(document.blocks);
    // A member of a local is not moved on return by itself; without std::move the whole vector
    // would be copied.
    return std::move(scan.segments);
}

std::vector<std::vector<QuasiSegment>> segment_all_documents(
    const std::vector<Document>& documents, std::string_view scheme,
    const std::optional<std::string>& prefix, bool refine) {
    std::vector<std::vector<QuasiSegment>> out;
    out.reserve(documents.size());
    for (const Document& document : documents) {
        std::vector<QuasiSegment> segments =
            segment_document(document, scheme, prefix, refine, false);
        // The second pass gives exactly one segment, "^", holding all the counted text. This also
        // covers a document whose only milestones are quasi cuts while refine is off; they then
        // lock the anchor. Each entry of the result thus has at least one segment.
        if (segments.empty()) segments = segment_document(document, scheme, prefix, refine, true);
        out.push_back(std::move(segments));
    }
    return out;
}

}  // namespace ovren
