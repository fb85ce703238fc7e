// Splitting oversized coordinates of a zygoma: all witnesses' slices are halved together,
// each near its own midpoint, until the largest fits the ceiling or some slice cannot be
// halved.
#include <cstdlib>

#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// The larger value comes first because unsigned subtraction would otherwise wrap round to a huge
// distance.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Copies both sides and leaves the input untouched. The boundary must come from the same inlines,
// as its index is used unchecked. Gives nothing when the inline is not text or when one side would
// be empty.
std::optional<std::pair<Blocks, Blocks>> cut_paragraph(const Inlines& inlines,
                                                       const CutBoundary& at) {
    const auto* text = inlines[at.inline_index].as<inlines::Text>();
    if (text == nullptr) return std::nullopt;
    // The boundary counts characters while substr counts bytes: in "é. b" a cut at character 2 is
    // byte 3, since "é" takes two bytes in UTF-8.
    std::size_t split = byte_offset_of(text->text, at.char_index);
    Inlines first(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(at.inline_index));
    // The guards here and below keep empty text inlines out of both halves, so the emptiness test
    // further down sees a cut at the very edge of the paragraph.
    if (split > 0) first.push_back(inlines::Text{text->text.substr(0, split)});
    Inlines second;
    if (split < text->text.size()) second.push_back(inlines::Text{text->text.substr(split)});
    second.insert(second.end(), inlines.begin() + static_cast<std::ptrdiff_t>(at.inline_index) + 1,
                  inlines.end());
    if (first.empty() || second.empty()) return std::nullopt;
    Blocks a, b;
    a.push_back(blocks::Paragraph{std::move(first)});
    b.push_back(blocks::Paragraph{std::move(second)});
    return std::make_pair(std::move(a), std::move(b));
}

// A usable sentence index decides the cut, however far it lies from the middle. Otherwise the
// boundary nearest the middle is taken from the strongest kind present: commas are looked at only
// when there is no sentence end, spaces only when there is neither.
std::optional<std::pair<Blocks, Blocks>> halve_paragraph(const Inlines& inlines,
                                                         std::optional<std::size_t> sentence_index) {
    std::uint64_t half = inlines_text_chars(inlines) / 2;
    std::vector<CutBoundary> sentences = find_cut_boundaries(inlines, SENTENCE_END_CHARS);
    if (sentence_index && *sentence_index < sentences.size())
        return cut_paragraph(inlines, sentences[*sentence_index]);
    std::vector<CutBoundary> list = std::move(sentences);
    if (list.empty()) list = find_cut_boundaries(inlines, COMMA_CHARS);
    if (list.empty()) list = find_cut_boundaries(inlines, SPACE_CHARS);
    if (list.empty()) return std::nullopt;
    std::size_t best = 0;
    // The strict comparison gives a tie to the earlier boundary: with half at 50, offsets 40 and
    // 60 yield 40.
    for (std::size_t k = 1; k < list.size(); ++k)
        if (distance(list[k].offset, half) < distance(list[best].offset, half)) best = k;
    return cut_paragraph(inlines, list[best]);
}

// Cuts between lines, not inside one, so a verse with fewer than two lines cannot be halved. The
// midpoint is measured on the lines alone, without lemma and hypograph.
std::optional<std::pair<Blocks, Blocks>> halve_stichoi(const blocks::Stichoi& verse) {
    std::uint64_t total = 0;
    for (const Strophe& strophe : verse.strophes)
        for (const StichosLine& line : strophe) total += inlines_text_chars(line);
    std::uint64_t half = total / 2;

    struct Position {
        std::size_t strophe, line;
        std::uint64_t dist;
    };
    std::optional<Position> best_strophe, best_line;
    std::uint64_t before = 0;
    bool first_line = true;
    for (std::size_t s = 0; s < verse.strophes.size(); ++s) {
        for (std::size_t l = 0; l < verse.strophes[s].size(); ++l) {
            // A cut before the very first line would leave the first half without lines, so that
            // place is no candidate.
            if (!first_line) {
                Position p{s, l, distance(half, before)};
                // At l == 0 the cut falls between two strophes; any other line would break a
                // strophe apart. The best of each sort is kept separately.
                std::optional<Position>& best = l == 0 ? best_strophe : best_line;
                if (!best || p.dist < best->dist) best = p;
            }
            first_line = false;
            before += inlines_text_chars(verse.strophes[s][l]);
        }
    }
    // A strophe break wins over a line break even when it is further from the middle. With a
    // strophe of 10 characters and one with lines of 40 and 50, half is 50: the break at 10 is
    // taken, although the line break at 50 is exact.
    std::optional<Position> cut = best_strophe ? best_strophe : best_line;
    if (!cut) return std::nullopt;

    std::vector<Strophe> first_strophes(verse.strophes.begin(),
                                        verse.strophes.begin() + static_cast<std::ptrdiff_t>(cut->strophe));
    std::vector<Strophe> second_strophes;
    const Strophe& at = verse.strophes[cut->strophe];
    // A cut inside a strophe shares it out: its lines before the cut end the first half, the rest
    // begin the second.
    if (cut->line > 0) {
        first_strophes.emplace_back(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(cut->line));
        second_strophes.emplace_back(at.begin() + static_cast<std::ptrdiff_t>(cut->line), at.end());
    } else {
        second_strophes.push_back(at);
    }
    second_strophes.insert(second_strophes.end(),
                           verse.strophes.begin() + static_cast<std::ptrdiff_t>(cut->strophe) + 1,
                           verse.strophes.end());

    // The first half takes the lemma and the full episim, the second the hypograph and the genoses
    // alone, so the onym is not repeated.
    blocks::Stichoi a;
    a.symbol = verse.symbol;
    a.mirrored = verse.mirrored;
    a.taxis = verse.taxis;
    a.lemma = verse.lemma;
    a.strophes = std::move(first_strophes);
    a.episim = verse.episim;
    blocks::Stichoi b;
    b.symbol = verse.symbol;
    b.mirrored = verse.mirrored;
    b.taxis = verse.taxis;
    b.strophes = std::move(second_strophes);
    b.hypograph = verse.hypograph;
    b.episim.genoses = verse.episim.genoses;
    Blocks first, second;
    first.push_back(std::move(a));
    second.push_back(std::move(b));
    return std::make_pair(std::move(first), std::move(second));
}

// The sentence index shared by all slices: when each is one paragraph with the same number
// n > 0 of sentence boundaries, n / 2.
std::optional<std::size_t> shared_sentence_index(const std::vector<WitnessSlice>& slices) {
    std::optional<std::size_t> count;
    for (const WitnessSlice& slice : slices) {
        if (slice.blocks.size() != 1) return std::nullopt;
        const auto* p = slice.blocks.front().as<blocks::Paragraph>();
        if (p == nullptr) return std::nullopt;
        std::size_t n = find_cut_boundaries(p->inlines, SENTENCE_END_CHARS).size();
        // Slices with different counts have no common index, and each is then halved by its own
        // midpoint.
        if (n == 0 || (count && *count != n)) return std::nullopt;
        count = n;
    }
    if (!count) return std::nullopt;
    // For n > 0 this is a valid zero-based index: 1 gives 0, 3 gives 1, 4 gives 2.
    return *count / 2;
}

}  // namespace

// Each boundary carries two positions: char_index within its own text inline, and offset from the
// start of the list. After an inline of 5 characters, a cut at 3 in the next text has char_index 3
// and offset 8.
std::vector<CutBoundary> find_cut_boundaries(const Inlines& inlines, CharTable table) {
    std::vector<CutBoundary> out;
    std::uint64_t passed = 0;
    for (std::size_t k = 0; k < inlines.size(); ++k) {
        const auto* text = inlines[k].as<inlines::Text>();
        // Inlines other than text offer no boundary, but their characters still move the offsets
        // of what follows.
        if (text == nullptr) {
            passed += inline_text_chars(inlines[k]);
            continue;
        }
        scan_table_cuts(text->text, table, [&](std::uint64_t j) {
            out.push_back(CutBoundary{k, static_cast<std::size_t>(j), passed + j});
        });
        passed += count_chars(text->text);
    }
    return out;
}

// Whole blocks are kept together as long as there are two or more; only a single block is cut
// inside. The sentence index matters only for a single paragraph.
std::optional<std::pair<Blocks, Blocks>> halve_slice(const Blocks& blocks,
                                                     std::optional<std::size_t> sentence_index) {
    if (blocks.size() >= 2) {
        // With two blocks there is just one place to cut, so no sizes are needed.
        std::size_t cut = 1;
        if (blocks.size() > 2) {
            std::vector<std::uint64_t> sizes;
            std::uint64_t total = 0;
            for (const Block& b : blocks) {
                sizes.push_back(single_block_text_chars(b));
                total += sizes.back();
            }
            std::uint64_t half = total / 2;
            std::uint64_t before = sizes[0];
            std::uint64_t best = distance(before, half);
            // Here `before` is the size of the first k blocks. Sizes 10, 20, 70 give half 50: a
            // cut after one block is 40 away, after two blocks 20 away, so cut becomes 2. Ties
            // keep the earlier place.
            for (std::size_t k = 2; k < blocks.size(); ++k) {
                before += sizes[k - 1];
                if (distance(before, half) < best) {
                    best = distance(before, half);
                    cut = k;
                }
            }
        }
        return std::make_pair(Blocks(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(cut)),
                              Blocks(blocks.begin() + static_cast<std::ptrdiff_t>(cut), blocks.end()));
    }
    if (blocks.size() != 1) return std::nullopt;
    if (const auto* p = blocks.front().as<blocks::Paragraph>())
        return halve_paragraph(p->inlines, sentence_index);
    if (const auto* v = blocks.front().as<blocks::Stichoi>(); v != nullptr && !v->strophes.empty())
        return halve_stichoi(*v);
    return std::nullopt;
}

// Each group holds one slice per witness in the input order, because a halving applies to all of
// them or to none. A group may still exceed the ceiling when some slice cannot be halved. Empty
// input comes back as one empty group.
std::vector<std::vector<WitnessSlice>> split_zygoma_slices(std::vector<WitnessSlice> slices,
                                                           std::uint64_t ceiling) {
    // Depth first with an explicit stack, so that groups come out in text order: the groups
    // of the first halves, then those of the second halves.
    std::vector<std::vector<WitnessSlice>> groups;
    std::vector<std::vector<WitnessSlice>> stack;
    stack.push_back(std::move(slices));
    while (!stack.empty()) {
        std::vector<WitnessSlice> current = std::move(stack.back());
        stack.pop_back();
        std::uint64_t largest = 0;
        // The largest slice decides for the whole group: with a ceiling of 100 and slices of 150
        // and 20 characters, the short one is halved too.
        for (const WitnessSlice& s : current) largest = std::max(largest, block_text_chars(s.blocks));
        if (current.empty() || largest <= ceiling) {
            groups.push_back(std::move(current));
            continue;
        }
        std::optional<std::size_t> sentence_index = shared_sentence_index(current);
        std::vector<WitnessSlice> firsts, seconds;
        bool halved = true;
        for (const WitnessSlice& s : current) {
            auto halves = halve_slice(s.blocks, sentence_index);
            // One failure discards the halves made so far; `current` is still intact, since
            // halving only copies, and it goes out whole.
            if (!halves) {
                halved = false;
                break;
            }
            firsts.push_back(WitnessSlice{s.witness_id, std::move(halves->first)});
            seconds.push_back(WitnessSlice{s.witness_id, std::move(halves->second)});
        }
        if (!halved) {
            groups.push_back(std::move(current));
            continue;
        }
        // The stack returns the last entry first, so the second halves are pushed before the first
        // ones to keep text order.
        stack.push_back(std::move(seconds));
        stack.push_back(std::move(firsts));
    }
    return groups;
}

}  // namespace ovren
