// Placing quasi cuts by bisection: every file holding a coordinate is cut once per level,
// each near its own midpoint, and the halves are cut again while the largest part exceeds
// the ceiling. Also the naming of the cuts and the order in which they are applied.
#include <algorithm>
#include <unordered_set>

#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// The candidates of a list lying strictly inside a slice. Lists are in document order, so
// their offsets never decrease.
struct Range {
    const CutCandidate* begin = nullptr;
    const CutCandidate* end = nullptr;
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    bool empty() const { return begin == end; }
};

// Both ends are excluded: for a slice from 10 to 50, candidates at 10, 20 and 50 leave only 20. A
// cut therefore leaves two non-empty halves, each shorter than the slice, which is what makes the
// bisection end.
Range inside(const std::vector<CutCandidate>& list, const QuasiSlice& slice) {
    const CutCandidate* first = list.data();
    const CutCandidate* last = list.data() + list.size();
    const CutCandidate* lo = std::upper_bound(
        first, last, slice.start,
        [](std::uint64_t v, const CutCandidate& c) { return v < c.offset; });
    const CutCandidate* hi = std::lower_bound(
        lo, last, slice.end, [](const CutCandidate& c, std::uint64_t v) { return c.offset < v; });
    return Range{lo, hi};
}

const CutCandidate* lower_offset(const CutCandidate* first, const CutCandidate* last,
                                 std::uint64_t v) {
    return std::lower_bound(first, last, v,
                            [](const CutCandidate& c, std::uint64_t x) { return c.offset < x; });
}

// The candidate nearest to `mid`; the earlier one wins a tie.
const CutCandidate* nearest(const Range& r, std::uint64_t mid) {
    // An empty range yields null. Among candidates with equal offsets the first is taken on either
    // side: with offsets 10, 20, 20, 40 and `mid` 30, both distances are 10 and the first 20 wins.
    const CutCandidate* after = lower_offset(r.begin, r.end, mid);
    const CutCandidate* before = nullptr;
    if (after != r.begin) before = lower_offset(r.begin, after, (after - 1)->offset);
    if (after == r.end) return before;
    if (before == nullptr) return after;
    // Here `before` lies below `mid` and `after` at or above it, so neither unsigned subtraction
    // can wrap.
    return mid - before->offset <= after->offset - mid ? before : after;
}

// One step of the bisection: a slice for each file, in the order of the segments, and the 0/1 path
// that led here, empty at the root.
struct Region {
    std::vector<QuasiSlice> slices;
    std::string path;
};

}  // namespace

// `segments`, `slices` and `cuts` run parallel, one element per file, and new cuts are appended to
// the lists in `cuts`. A part exactly as long as `max_segment` is not cut.
void bisect_segments(const std::vector<const QuasiSegment*>& segments,
                     const std::vector<QuasiSlice>& slices, std::uint64_t max_segment,
                     const std::string& path, std::vector<std::vector<QuasiCut>>& cuts) {
    // Depth first with an explicit stack: a level's cuts, then those of its first half, then
    // those of its second half.
    std::vector<Region> stack;
    stack.push_back(Region{slices, path});
    std::size_t files = segments.size();
    while (!stack.empty()) {
        Region region = std::move(stack.back());
        stack.pop_back();
        if (region.slices.empty()) continue;
        std::uint64_t largest = 0;
        // The largest slice of any file decides, so one oversized file makes all files be cut, and
        // each cut name exists in every file.
        for (const QuasiSlice& s : region.slices) largest = std::max(largest, s.end - s.start);
        if (largest <= max_segment) continue;

        std::vector<Range> leaf(files), sentence(files);
        std::optional<std::size_t> leaf_count, sentence_count;
        bool leaf_equal = true, sentence_equal = true;
        for (std::size_t f = 0; f < files; ++f) {
            leaf[f] = inside(segments[f]->leaf_block_cuts, region.slices[f]);
            sentence[f] = inside(segments[f]->sentence_cuts, region.slices[f]);
            // Each count is compared with that of the file before it, which suffices to prove them
            // all equal. Afterwards the variable holds the last file's count, used only when the
            // counts agree.
            if (leaf_count && *leaf_count != leaf[f].size()) leaf_equal = false;
            if (sentence_count && *sentence_count != sentence[f].size()) sentence_equal = false;
            leaf_count = leaf[f].size();
            sentence_count = sentence[f].size();
        }
        // A zero count must not pass: the pick by index would then point at the end of an empty
        // range.
        bool leaf_rule = leaf_equal && leaf_count.value_or(0) != 0;
        bool sentence_rule = sentence_equal && sentence_count.value_or(0) != 0;
        // A cut is named after the half it opens: the root cut is "1", the cut within the first
        // half "0.1", the one within the second "1.1".
        std::string name = region.path.empty() ? "1" : region.path + ".1";

        std::vector<const CutCandidate*> chosen(files, nullptr);
        bool abandoned = false;
        for (std::size_t f = 0; f < files && !abandoned; ++f) {
            const QuasiSlice& s = region.slices[f];
            std::uint64_t mid = s.start + (s.end - s.start) / 2;
            const CutCandidate* pick = nullptr;
            if (leaf_rule) {
                // Equal counts allow the same ordinal in every file, which keeps the cuts in step
                // even where the lengths differ. Both four and five candidates give index 2.
                pick = leaf[f].begin + *leaf_count / 2;
            } else if (!leaf[f].empty()) {
                pick = nearest(leaf[f], mid);
            } else if (sentence_rule) {
                pick = sentence[f].begin + *sentence_count / 2;
            } else {
                const QuasiSegment& seg = *segments[f];
                // The lists are tried in this order and the first with a candidate inside wins,
                // even if a later list has one closer to the midpoint.
                for (const std::vector<CutCandidate>* list :
                     {&seg.paragraph_cuts, &seg.sentence_cuts, &seg.comma_cuts, &seg.space_cuts}) {
                    Range r = inside(*list, s);
                    if (r.empty()) continue;
                    pick = nearest(r, mid);
                    break;
                }
            }
            // One file without a candidate gives up the region for all, leaving it above the
            // ceiling. That is why the picks are collected before any cut is recorded.
            if (pick == nullptr) abandoned = true;
            chosen[f] = pick;
        }
        if (abandoned) continue;

        Region first{{}, region.path.empty() ? "0" : region.path + ".0"};
        Region second{{}, region.path.empty() ? "1" : region.path + ".1"};
        for (std::size_t f = 0; f < files; ++f) {
            const CutCandidate& c = *chosen[f];
            cuts[f].push_back(QuasiCut{name, c.place, segments[f]->path_of(c), c.offset});
            first.slices.push_back(QuasiSlice{region.slices[f].start, c.offset});
            second.slices.push_back(QuasiSlice{c.offset, region.slices[f].end});
        }
        // The stack is last in, first out, so the second half goes on first. The lists in `cuts`
        // thus follow the depth-first order, not the order of offsets.
        stack.push_back(std::move(second));
        stack.push_back(std::move(first));
    }
}

std::unordered_set<std::string> existing_cut_names(const std::vector<QuasiSegment>& segments,
                                                   std::string_view scheme) {
    std::unordered_set<std::string> names;
    // Only coordinates containing "|" are collected, the form that name_quasi_cuts gives its
    // names.
    for (const QuasiSegment& seg : segments)
        if (seg.coordinate.find('|') != std::string::npos)
            names.emplace(value_after_scheme(seg.coordinate, scheme));
    return names;
}

void name_quasi_cuts(std::string_view coordinate, std::string_view scheme,
                     const std::vector<const std::unordered_set<std::string>*>& holder_names,
                     std::vector<std::vector<QuasiCut>>& cuts) {
    std::string parent(value_after_scheme(coordinate, scheme));
    // The bar is used once per name: parent "5" and cut "0.1" give "5|0.1", while parent "5|1"
    // gives "5|1.0.1".
    std::string_view joiner = parent.find('|') != std::string::npos ? "." : "|";
    auto exists = [&](const std::string& name) {
        for (const std::unordered_set<std::string>* names : holder_names)
            if (names->count(name) != 0) return true;
        return false;
    };

    auto full_name = [&](std::size_t depth, const std::string& binary) {
        std::string out = parent;
        out += joiner;
        for (std::size_t k = 0; k < depth; ++k) out += "0.";
        out += binary;
        return out;
    };
    // The smallest depth at which no cut of any holder repeats an existing name.
    std::size_t depth = 0;
    bool collision = true;
    // All cuts share one depth, so a single clash moves them all: "5|1" and "5|0.1" become "5|0.1"
    // and "5|0.0.1". Every round lengthens the names, so a finite set of existing ones is outrun.
    while (collision) {
        collision = false;
        for (const std::vector<QuasiCut>& list : cuts) {
            for (const QuasiCut& cut : list)
                if (exists(full_name(depth, cut.name))) {
                    collision = true;
                    break;
                }
            if (collision) break;
        }
        if (collision) ++depth;
    }
    // Renaming waits until the depth is settled, because the check builds on the bare binary
    // names.
    for (std::vector<QuasiCut>& list : cuts)
        for (QuasiCut& cut : list) cut.name = full_name(depth, cut.name);
}

// Sorts the later cut first. On the same path, a cut inside the block precedes one before the
// block, then the larger `first` and the larger `second` win. Equal cuts compare false both ways,
// as a sort requires.
bool is_later_cut(const QuasiCut& a, const QuasiCut& b) {
    if (a.path != b.path) return b.path < a.path;
    bool a_place = a.place.kind != CutPlace::Kind::BeforeBlock;
    bool b_place = b.place.kind != CutPlace::Kind::BeforeBlock;
    if (a_place != b_place) return a_place;
    std::uint64_t a1 = a_place ? a.place.first : 0, b1 = b_place ? b.place.first : 0;
    if (a1 != b1) return a1 > b1;
    std::uint64_t a2 = a_place ? a.place.second : 0, b2 = b_place ? b.place.second : 0;
    return a2 > b2;
}

}  // namespace ovren
