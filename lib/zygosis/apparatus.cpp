// Writing the apparatus into the base text: the walk follows the milestones of the scheme,
// counts each coordinate's words as collation counted them, and puts a callout after the
// word an entry belongs to; the note's definition follows the block that holds the callout.
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// The coordinate that segmentation gives a sim block's lemma: the opening of the first
// segment that holds a block when the block is segmented on its own.
std::optional<std::string> lemma_coordinate_of(const std::string& scheme, const Block& block) {
    // The block is segmented alone on a fresh stream, so milestones met earlier in the document
    // have no say in the answer.
    WitnessStream stream = open_witness_stream(scheme);
    segment_block(stream, block);
    for (const Segment& seg : stream.segments) {
        if (seg.blocks.empty()) continue;
        if (seg.opening) return seg.opening->coordinate;
        // The first segment with content has no opening, so the lemma gets no coordinate and its
        // words go on counting wherever the state stands.
        return std::nullopt;
    }
    return std::nullopt;
}

// The lemma rule: a lemma counts in the coordinate that segmentation places it in; when
// the milestone of that coordinate is met later inside the block, counting continues.
Inlines anchor_lemma(AnchorState& state, std::optional<std::string> c, Inlines lemma) {
    // A repeated lemma coordinate keeps the running count; only a different one restarts it at
    // zero.
    if (c && state.lemma_coordinate != c) {
        state.coordinate = *c;
        state.word_count = 0;
    }
    Inlines out = insert_apparatus_notes(state, std::move(lemma), MilestoneReach::None);
    if (c) {
        state.lemma_coordinate = std::move(c);
        // Saved so that the milestone can resume the count: after a three-word lemma that opened
        // the coordinate, the first word behind the milestone is word 4.
        state.lemma_word_count = state.word_count;
    }
    return out;
}

Blocks anchor_block_list(AnchorState& state, Blocks blocks) {
    Blocks out;
    out.reserve(blocks.size());
    for (Block& b : blocks) {
        out.push_back(anchor_apparatus(state, std::move(b)));
        // Definitions go straight to the output without being walked, so their words do not
        // disturb the count. A nested list drains `pending` itself, which keeps the definition of
        // a callout in one of its blocks inside that list.
        for (Block& d : state.pending) out.push_back(std::move(d));
        state.pending.clear();
    }
    return out;
}

void anchor_text(AnchorState& state, inlines::Text& text, Inlines& out) {
    // Collation skips the text ahead of the first milestone, so nothing is counted here either.
    if (!state.coordinate) {
        out.push_back(std::move(text));
        return;
    }
    auto queue_it = state.apparatus.find(*state.coordinate);
    // A coordinate without entries gives a null queue, yet its words are still counted, because a
    // lemma's count may be resumed later.
    std::deque<ApparatusEntry>* queue =
        queue_it == state.apparatus.end() ? nullptr : &queue_it->second;
    const std::string& s = text.text;
    std::size_t cut = 0;
    bool placed = false;
    bool in_word = false;
    std::size_t pos = 0;
    // `end` is the byte offset just past the word. Only the front entry is compared, so the queue
    // must be sorted by position; an entry whose position was missed would block those behind it.
    // For "alpha beta gamma" counted from zero with an entry at position 2, the output is "alpha
    // beta", the callout, then " gamma".
    auto word_end = [&](std::size_t end) {
        ++state.word_count;
        bool first_here = true;
        while (queue != nullptr && !queue->empty() &&
               queue->front().position == state.word_count) {
            ApparatusEntry entry = std::move(queue->front());
            queue->pop_front();
            // Entries can share a position, such as a replacement ending at a word and an addition
            // after it; the text is written once and the callouts follow one another.
            if (first_here) {
                out.push_back(inlines::Text{s.substr(cut, end - cut)});
                cut = end;
                first_here = false;
            }
            out.push_back(manuscript_note_callout(entry.id));
            state.pending.push_back(manuscript_note_definition(entry.id, entry.text));
            placed = true;
        }
    };
    while (pos < s.size()) {
        std::size_t next = pos;
        bool space = is_white_space(decode_utf8(s, next));
        if (space && in_word) word_end(pos);
        in_word = !space;
        pos = next;
    }
    // A word ends with its text node even if the next node continues without a space. Collation
    // splits words the same way, and positions would drift otherwise.
    if (in_word) word_end(s.size());
    if (!placed) {
        out.push_back(std::move(text));
    } else if (cut < s.size()) {
        out.push_back(inlines::Text{s.substr(cut)});
    }
}

}  // namespace

Inline manuscript_note_callout(const std::string& id) {
    return inlines::Deixis{"^!", id, EpisimSuffix{}};
}

Block manuscript_note_definition(const std::string& id, const std::string& text) {
    blocks::ParaSimmere note;
    note.symbol = "^!";
    note.mirrored = true;
    note.taxis = Taxis::absent();
    note.grammata.push_back(blocks::Paragraph{Inlines{Inline(inlines::Text{text})}});
    note.episim.onym = id;
    return note;
}

Inlines insert_apparatus_notes(AnchorState& state, Inlines inlines, MilestoneReach reach) {
    Inlines out;
    out.reserve(inlines.size());
    for (Inline& node : inlines) {
        // With reach None a milestone falls through to the branches below and leaves the
        // coordinate alone.
        if (const auto* m = scheme_milestone(node, state.scheme);
            m != nullptr && reach != MilestoneReach::None) {
            state.coordinate = m->value;
            if (state.lemma_coordinate == m->value) {
                state.lemma_coordinate.reset();
                state.word_count = state.lemma_word_count;
            } else {
                state.word_count = 0;
            }
            out.push_back(std::move(node));
        } else if (auto* e = node.as<inlines::EndoSimmere>()) {
            // Only Nested is handed down: under TopLevel, a milestone wrapped in an EndoSimmere
            // opens no coordinate.
            MilestoneReach inner =
                reach == MilestoneReach::Nested ? MilestoneReach::Nested : MilestoneReach::None;
            e->content = insert_apparatus_notes(state, std::move(e->content), inner);
            out.push_back(std::move(node));
        } else if (auto* d = node.as<inlines::Diaphane>()) {
            d->content = insert_apparatus_notes(state, std::move(d->content), MilestoneReach::None);
            out.push_back(std::move(node));
        } else if (auto* t = node.as<inlines::Text>()) {
            anchor_text(state, *t, out);
        } else {
            out.push_back(std::move(node));
        }
    }
    return out;
}

Block anchor_apparatus(AnchorState& state, Block block) {
    if (auto* p = block.as<blocks::Paragraph>()) {
        p->inlines = insert_apparatus_notes(state, std::move(p->inlines), MilestoneReach::Nested);
    } else if (auto* s = block.as<blocks::ParaSimmere>()) {
        if (!s->lemma.empty()) {
            // This has to precede the move of the lemma, since the whole block, lemma included, is
            // segmented.
            std::optional<std::string> c = lemma_coordinate_of(state.scheme, block);
            s->lemma = anchor_lemma(state, std::move(c), std::move(s->lemma));
        }
        // Lemma, grammata, hypograph is the order in which collation gathers words; walking them
        // differently would shift the positions.
        s->grammata = anchor_block_list(state, std::move(s->grammata));
        s->hypograph = insert_apparatus_notes(state, std::move(s->hypograph), MilestoneReach::None);
    } else if (auto* v = block.as<blocks::Stichoi>()) {
        if (!v->lemma.empty()) {
            std::optional<std::string> c = lemma_coordinate_of(state.scheme, block);
            v->lemma = anchor_lemma(state, std::move(c), std::move(v->lemma));
        }
        // `pending` is not drained between lines, so definitions wait until the whole block is
        // done.
        for (Strophe& strophe : v->strophes)
            for (StichosLine& line : strophe)
                line = insert_apparatus_notes(state, std::move(line), MilestoneReach::TopLevel);
        v->hypograph = insert_apparatus_notes(state, std::move(v->hypograph), MilestoneReach::None);
    } else if (auto* d = block.as<blocks::Paradiaphane>()) {
        d->blocks = anchor_block_list(state, std::move(d->blocks));
    }
    return block;
}

Blocks anchor_apparatus_blocks(AnchorState& state, Blocks blocks) {
    return anchor_block_list(state, std::move(blocks));
}

}  // namespace ovren
