// Cutting a witness into coordinate segments at the milestones of a scheme. A milestone deep
// inside a sim splits the sim; the pieces are re-wrapped so that every segment holds
// well-formed blocks of its own.
#include <unordered_set>

#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// Later calls to place fill this new last segment until the next opening, so an opening must be
// applied before the blocks that follow its milestone.
void open_segment(WitnessStream& stream, SegmentOpening opening) {
    stream.segments.push_back(Segment{{}, std::move(opening)});
}

// The list of segments must not be empty here; open_witness_stream sees to that by seeding each
// stream with one segment.
void place(WitnessStream& stream, Block block) {
    stream.segments.back().blocks.push_back(std::move(block));
}

// Moves the value and episim out of the milestone, which is spent afterwards; the callers drop the
// node instead of keeping it in the text. The scheme is not carried over, since the stream already
// holds it.
SegmentOpening opening_of(inlines::Milestone& m) {
    return SegmentOpening{std::move(m.value), std::move(m.episim)};
}

// The first piece has no opening, so text before the first milestone continues the segment that is
// already open. A blank piece adds no paragraph, yet its opening is still applied: "a [1] b [2]"
// puts "a" in the current segment, "b" in segment 1, and leaves segment 2 open without blocks.
void segment_paragraph(WitnessStream& stream, blocks::Paragraph& paragraph) {
    std::vector<InlinePiece> pieces = segment_inlines(std::move(paragraph.inlines), stream.scheme);
    for (InlinePiece& piece : pieces) {
        if (piece.opening) open_segment(stream, std::move(*piece.opening));
        if (!is_blank(piece.inlines)) place(stream, blocks::Paragraph{std::move(piece.inlines)});
    }
}

// The children are segmented into a stream of their own, because the wrapper can be built only
// once it is known where the milestones fall. The first remaining sub-segment keeps the sim around
// it; the blocks of later ones are placed bare in the outer stream.
void segment_para_simmere(WitnessStream& stream, blocks::ParaSimmere& sim) {
    WitnessStream sub = open_witness_stream(stream.scheme);
    for (Block& child : sim.grammata) segment_block(sub, std::move(child));

    // Leading empty sub-segments are hoisted out: their milestones open segments outside.
    std::size_t first = 0;
    // At least one sub-segment is left over, so the index `first` stays valid after the loop. With
    // sub-segments (no opening, empty), (1, empty), (2, blocks), the loop opens segment 1 outside
    // and stops at the third; segment 2 is then opened below and takes the whole sim.
    while (sub.segments.size() - first >= 2 && sub.segments[first].blocks.empty()) {
        if (sub.segments[first].opening)
            open_segment(stream, std::move(*sub.segments[first].opening));
        ++first;
    }
    // A sim whose content begins with a milestone stands whole in that milestone's segment.
    if (sub.segments[first].opening) open_segment(stream, std::move(*sub.segments[first].opening));

    std::size_t n = sub.segments.size() - first;
    for (std::size_t i = 0; i < n; ++i) {
        Segment& seg = sub.segments[first + i];
        // Symbol, lemma and episim go with the first remaining sub-segment even if it holds no
        // blocks, which happens when a single empty one is left.
        if (i == 0) {
            blocks::ParaSimmere wrapper;
            wrapper.symbol = sim.symbol;
            wrapper.mirrored = sim.mirrored;
            wrapper.taxis = sim.taxis;
            wrapper.lemma = std::move(sim.lemma);
            wrapper.grammata = std::move(seg.blocks);
            // The hypograph closes the sim, so it stays in the wrapper only when nothing was split
            // off. Otherwise it follows the blocks of the last sub-segment as a plain paragraph.
            if (n == 1) wrapper.hypograph = std::move(sim.hypograph);
            wrapper.episim = std::move(sim.episim);
            place(stream, std::move(wrapper));
            continue;
        }
        // The dereference holds because only the seeded segment of a stream lacks an opening, and
        // that one can only be at i == 0.
        open_segment(stream, std::move(*seg.opening));
        for (Block& b : seg.blocks) place(stream, std::move(b));
        if (i == n - 1 && !sim.hypograph.empty())
            place(stream, blocks::Paragraph{std::move(sim.hypograph)});
    }
}

// One run of verse between two milestones of the scheme.
struct VersePiece {
    // Empty only for the first piece, whose lines belong to the segment already open.
    std::optional<SegmentOpening> opening;
    std::vector<Strophe> strophes;
};

// A milestone inside a line breaks the line, its strophe and the verse block at once. For a
// strophe of L1, "ab [5] cd", L3, the first piece gets the strophe L1, "ab" and the piece opened
// by 5 gets "cd", L3. The pieces are collected first because the hypograph can be assigned only
// when the last one is known.
void segment_stichoi(WitnessStream& stream, blocks::Stichoi& verse) {
    std::vector<VersePiece> pieces(1);
    for (Strophe& strophe : verse.strophes) {
        Strophe current_strophe;
        for (StichosLine& line : strophe) {
            StichosLine current_line;
            for (Inline& node : line) {
                auto* m = node.as<inlines::Milestone>();
                // Milestones of other schemes are ordinary inlines here and stay in their line.
                if (m == nullptr || m->scheme != stream.scheme) {
                    current_line.push_back(std::move(node));
                    continue;
                }
                // What is pending is closed from the inside out, line, then strophe, then piece,
                // so that all text before the milestone stays with the piece before it. Blank line
                // fragments are dropped.
                if (!is_blank(current_line)) current_strophe.push_back(std::move(current_line));
                // This also clears a blank fragment that was not moved away, which would otherwise
                // run on into the text after the milestone.
                current_line = StichosLine{};
                if (!current_strophe.empty())
                    pieces.back().strophes.push_back(std::move(current_strophe));
                current_strophe = Strophe{};
                pieces.push_back(VersePiece{opening_of(*m), {}});
            }
            if (!is_blank(current_line)) current_strophe.push_back(std::move(current_line));
        }
        if (!current_strophe.empty()) pieces.back().strophes.push_back(std::move(current_strophe));
    }

    // Lemma and onym go to the first verse block made, the hypograph to the last piece's.
    // When the last piece has no lines, a verse block without strophes still carries the
    // hypograph there (and the lemma and onym when no verse block was made), so that
    // nothing of the block is lost.
    bool placed = false;
    std::size_t n = pieces.size();
    for (std::size_t i = 0; i < n; ++i) {
        VersePiece& piece = pieces[i];
        // The segment is opened even when no verse block follows, so a milestone without lines
        // still yields its coordinate.
        if (piece.opening) open_segment(stream, std::move(*piece.opening));
        bool last = i == n - 1;
        bool make = !piece.strophes.empty();
        if (!make && last) {
            make = !verse.hypograph.empty() ||
                   (!placed && (!verse.lemma.empty() || verse.episim.onym.has_value()));
        }
        if (!make) continue;
        blocks::Stichoi wrapper;
        wrapper.symbol = verse.symbol;
        wrapper.mirrored = verse.mirrored;
        wrapper.taxis = verse.taxis;
        wrapper.strophes = std::move(piece.strophes);
        if (!placed) {
            wrapper.lemma = std::move(verse.lemma);
            // The onym is set on one block only, while the genoses below are copied to every block
            // made from the verse.
            wrapper.episim.onym = verse.episim.onym;
        }
        if (last) wrapper.hypograph = std::move(verse.hypograph);
        wrapper.episim.genoses = verse.episim.genoses;
        place(stream, std::move(wrapper));
        placed = true;
    }
}

// In contrast to a sim, each segment that has blocks gets its own copy of the wrapper, with the
// same genoses.
void segment_paradiaphane(WitnessStream& stream, blocks::Paradiaphane& diaphane) {
    WitnessStream sub = open_witness_stream(stream.scheme);
    for (Block& child : diaphane.blocks) segment_block(sub, std::move(child));
    // The onym goes to the first copy made; when the content is all milestones, an empty
    // copy keeps the onym after the last of them.
    bool onym_given = false;
    for (Segment& seg : sub.segments) {
        if (seg.opening) open_segment(stream, std::move(*seg.opening));
        if (seg.blocks.empty()) continue;
        blocks::Paradiaphane copy;
        copy.blocks = std::move(seg.blocks);
        copy.episim.genoses = diaphane.episim.genoses;
        if (!onym_given) copy.episim.onym = diaphane.episim.onym;
        onym_given = true;
        place(stream, std::move(copy));
    }
    // A diaphane without blocks also comes here: with an onym it survives as an empty copy,
    // without one it leaves no block.
    if (!onym_given && diaphane.episim.onym) {
        blocks::Paradiaphane copy;
        copy.episim = std::move(diaphane.episim);
        place(stream, std::move(copy));
    }
}

}  // namespace

// The seeded segment has no opening. It takes whatever comes before the first milestone and makes
// the last segment valid to access from the start.
WitnessStream open_witness_stream(std::string_view scheme) {
    WitnessStream stream;
    stream.scheme = std::string(scheme);
    stream.segments.emplace_back();
    return stream;
}

// The block is taken by value because the handlers move its content out. Sims and diaphanes call
// back into this function with a sub-stream, so nesting of any depth is cut. Other kinds go whole
// into the current segment.
void segment_block(WitnessStream& stream, Block block) {
    switch (block.kind()) {
    case BlockKind::Paragraph: segment_paragraph(stream, *block.as<blocks::Paragraph>()); break;
    case BlockKind::ParaSimmere:
        segment_para_simmere(stream, *block.as<blocks::ParaSimmere>());
        break;
    case BlockKind::Stichoi: segment_stichoi(stream, *block.as<blocks::Stichoi>()); break;
    case BlockKind::Paradiaphane:
        segment_paradiaphane(stream, *block.as<blocks::Paradiaphane>());
        break;
    default: place(stream, std::move(block)); break;
    }
}

// Returns at least one piece, and the first has no opening. A milestone inside a sim splits the
// outer list too: "a", sim("b [1] c"), "d" gives "a", sim("b") in the first piece and sim("c"),
// "d" in the piece opened by 1.
std::vector<InlinePiece> segment_inlines(Inlines inlines, std::string_view scheme) {
    std::vector<InlinePiece> pieces(1);
    for (Inline& node : inlines) {
        if (auto* sim = node.as<inlines::EndoSimmere>()) {
            std::vector<InlinePiece> sub = segment_inlines(std::move(sim->content), scheme);
            std::size_t m = sub.size();
            bool onym_given = false;
            for (InlinePiece& piece : sub) {
                // The outer piece must start before the copy is made, since the copy is appended
                // to the last piece.
                if (piece.opening) pieces.push_back(InlinePiece{std::move(piece.opening), {}});
                // An unsplit sim is kept even when empty; from a split one, the fragments without
                // content are dropped.
                if (m != 1 && piece.inlines.empty()) continue;
                inlines::EndoSimmere copy;
                copy.symbol = sim->symbol;
                copy.mirrored = sim->mirrored;
                copy.content = std::move(piece.inlines);
                copy.episim.genoses = sim->episim.genoses;
                if (!onym_given) copy.episim.onym = sim->episim.onym;
                onym_given = true;
                pieces.back().inlines.push_back(std::move(copy));
            }
            // A split sim of nothing but milestones keeps its onym on an empty copy.
            if (!onym_given && sim->episim.onym) {
                inlines::EndoSimmere copy;
                copy.symbol = std::move(sim->symbol);
                copy.mirrored = sim->mirrored;
                copy.episim = std::move(sim->episim);
                pieces.back().inlines.push_back(std::move(copy));
            }
            continue;
        }
        // The matching milestone leaves the text here and lives on only as the opening of the new
        // piece.
        if (auto* m = node.as<inlines::Milestone>(); m != nullptr && m->scheme == scheme) {
            pieces.push_back(InlinePiece{opening_of(*m), {}});
            continue;
        }
        pieces.back().inlines.push_back(std::move(node));
    }
    return pieces;
}

// Coordinates come in segment order with repeats kept, the form in which check_unique_milestones
// can detect them. The leading segment without an opening is skipped.
std::vector<std::string> stream_coordinates(const WitnessStream& stream) {
    std::vector<std::string> out;
    for (const Segment& seg : stream.segments)
        if (seg.opening) out.push_back(seg.opening->coordinate);
    return out;
}

Status check_unique_milestones(std::string_view label, std::string_view scheme,
                               const std::vector<std::string>& coordinates) {
    // The views point into `coordinates`, which stays unchanged for as long as the set lives.
    std::unordered_set<std::string_view> seen;
    seen.reserve(coordinates.size());
    for (const std::string& c : coordinates) {
        if (seen.insert(c).second) continue;
        std::string sentence(label);
        sentence += " carries milestone `";
        sentence += scheme;
        sentence += ':';
        sentence += value_after_scheme(c, scheme);
        sentence += "` more than once";
        return zygosis_error(sentence);
    }
    return {};
}

// Counts characters, not bytes, and looks inside sims and diaphanes. Other inlines, milestones
// among them, count as zero, so they add nothing to a segment's size.
std::uint64_t inline_text_chars(const Inline& node) {
    if (const auto* t = node.as<inlines::Text>()) return count_chars(t->text);
    if (const auto* e = node.as<inlines::EndoSimmere>()) return inlines_text_chars(e->content);
    if (const auto* d = node.as<inlines::Diaphane>()) return inlines_text_chars(d->content);
    return 0;
}

std::uint64_t inlines_text_chars(const Inlines& inlines) {
    std::uint64_t n = 0;
    for (const Inline& node : inlines) n += inline_text_chars(node);
    return n;
}

// Lemma and hypograph count towards the size. Block kinds not listed count as zero.
std::uint64_t zygosis_detail::single_block_text_chars(const Block& block) {
    if (const auto* p = block.as<blocks::Paragraph>()) return inlines_text_chars(p->inlines);
    if (const auto* s = block.as<blocks::ParaSimmere>())
        return inlines_text_chars(s->lemma) + block_text_chars(s->grammata) +
               inlines_text_chars(s->hypograph);
    if (const auto* v = block.as<blocks::Stichoi>()) {
        std::uint64_t n = inlines_text_chars(v->lemma) + inlines_text_chars(v->hypograph);
        for (const Strophe& strophe : v->strophes)
            for (const StichosLine& line : strophe) n += inlines_text_chars(line);
        return n;
    }
    if (const auto* d = block.as<blocks::Paradiaphane>()) return block_text_chars(d->blocks);
    return 0;
}

// Recurses with single_block_text_chars through nested blocks; an empty list gives zero.
std::uint64_t block_text_chars(const Blocks& blocks) {
    std::uint64_t n = 0;
    for (const Block& block : blocks) n += single_block_text_chars(block);
    return n;
}

}  // namespace ovren
