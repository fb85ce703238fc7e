// Collation: the words of every witness are aligned with the base witness's words
// coordinate by coordinate; each place where they differ becomes one apparatus note.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ident/ident.hpp"
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// Hands every run of non-White_Space characters of the text to the sink.
template <typename Sink>
void each_text_word(std::string_view text, Sink& sink) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t next = pos;
        bool space = is_white_space(decode_utf8(text, next));
        if (space && start != std::string_view::npos) {
            sink(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos = next;
    }
    if (start != std::string_view::npos) sink(text.substr(start));
}

template <typename Sink>
void each_inline_word(const Inlines& inlines, Sink& sink) {
    for (const Inline& node : inlines) {
        if (const auto* t = node.as<inlines::Text>())
            each_text_word(t->text, sink);
        else if (const auto* e = node.as<inlines::EndoSimmere>())
            each_inline_word(e->content, sink);
        else if (const auto* d = node.as<inlines::Diaphane>())
            each_inline_word(d->content, sink);
    }
}

template <typename Sink>
void each_block_word(const Blocks& blocks, Sink& sink) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            each_inline_word(p->inlines, sink);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            each_inline_word(s->lemma, sink);
            each_block_word(s->grammata, sink);
            each_inline_word(s->hypograph, sink);
        } else if (const auto* v = block.as<blocks::Stichoi>()) {
            each_inline_word(v->lemma, sink);
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) each_inline_word(line, sink);
            each_inline_word(v->hypograph, sink);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            each_block_word(d->blocks, sink);
        }
    }
}

// Words as small integers, one per distinct spelling, so that alignment compares numbers
// and a long coordinate holds four bytes a word.
class WordTable {
public:
    std::uint32_t id(std::string_view word) {
        auto found = ids_.find(word);
        if (found != ids_.end()) return found->second;
        const std::string& kept = spellings_.emplace_back(word);
        auto id = static_cast<std::uint32_t>(ids_.size());
        ids_.emplace(kept, id);
        by_id_.push_back(&kept);
        return id;
    }
    const std::string& spelling(std::uint32_t id) const { return *by_id_[id]; }

private:
    std::deque<std::string> spellings_;  // stable addresses for the views below
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<const std::string*> by_id_;
};

using WordIds = std::vector<std::uint32_t>;

std::string join_words(const WordTable& word_table, const WordIds& words) {
    std::string out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0) out += ' ';
        out += word_table.spelling(words[k]);
    }
    return out;
}

bool has_white_space(std::string_view text) { return contains_white_space(text); }

// The id stems of the notes, one per base coordinate: the sanitised coordinate. A stem that
// would not make a valid onym (the "^|" of coordinates under the document-start anchor) has
// its runs of "-" collapsed and its ends trimmed; a stem that an earlier coordinate already
// uses gets "-2", "-3" ... appended, skipping every stem in use, so that no two notes share
// an id and every other id stays as it is.
std::vector<std::string> note_stems(const std::vector<std::string>& coordinates) {
    std::vector<std::string> stems;
    stems.reserve(coordinates.size());
    for (const std::string& c : coordinates) {
        std::string stem = sanitize_coordinate(c);
        if (!is_valid_onym("app-" + stem + "-1")) {
            std::string collapsed;
            for (char ch : stem) {
                if (ch == '-' && (collapsed.empty() || collapsed.back() == '-')) continue;
                collapsed += ch;
            }
            while (!collapsed.empty() && collapsed.back() == '-') collapsed.pop_back();
            stem = collapsed.empty() ? "0" : collapsed;
        }
        stems.push_back(std::move(stem));
    }
    std::unordered_set<std::string> taken(stems.begin(), stems.end());
    std::unordered_set<std::string> assigned;
    for (std::string& stem : stems) {
        if (assigned.insert(stem).second) continue;
        for (std::uint64_t k = 2;; ++k) {
            std::string candidate = stem + "-" + std::to_string(k);
            if (taken.count(candidate) != 0) continue;
            taken.insert(candidate);
            assigned.insert(candidate);
            stem = std::move(candidate);
            break;
        }
    }
    return stems;
}

struct UnitKey {
    std::size_t coordinate_index = 0;
    std::size_t base_start = 0;
    std::size_t base_end = 0;
    auto operator<=>(const UnitKey&) const = default;
};

struct Reading {
    std::string siglum;
    WordIds words;
};

struct ApparatusUnit {
    WordIds lemma;
    std::vector<Reading> readings;
};

using WordsByCoordinate = std::unordered_map<std::string, WordIds>;

Status check_sigla(const std::vector<Witness>& witnesses, std::string_view base) {
    if (witnesses.size() < 2) return zygosis_error("at least two witnesses are required");
    const std::string& expected = witnesses.front().kanon.dialektos;
    std::unordered_set<std::string_view> seen;
    for (const Witness& w : witnesses) {
        if (w.id.empty() || has_white_space(w.id))
            return zygosis_error("witness siglum `" + w.id + "` is not a valid siglum");
        if (!seen.insert(w.id).second)
            return zygosis_error("duplicate witness siglum `" + w.id + "`");
        if (w.kanon.dialektos != expected)
            return zygosis_error("witness `" + w.id + "` is `" + w.kanon.dialektos +
                                 "`, expected `" + expected + "` (one dialektos per collation)");
    }
    if (seen.count(base) == 0)
        return zygosis_error("base `" + std::string(base) + "` is not among the witness ids");
    return {};
}

}  // namespace

void collect_inline_words(const Inlines& inlines, std::vector<std::string>& words) {
    auto sink = [&](std::string_view word) { words.emplace_back(word); };
    each_inline_word(inlines, sink);
}

void collect_block_words(const Blocks& blocks, std::vector<std::string>& words) {
    auto sink = [&](std::string_view word) { words.emplace_back(word); };
    each_block_word(blocks, sink);
}

std::string sanitize_coordinate(std::string_view coordinate) {
    std::string out;
    out.reserve(coordinate.size());
    std::size_t i = 0;
    while (i < coordinate.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(coordinate, i);
        if (is_alphanumeric(c))
            out.append(coordinate.substr(start, i - start));
        else
            out += '-';
    }
    return out;
}

namespace {

// Suffix distances for the alignment walk, found by the greedy furthest-reaching method run
// backwards from the end of both word lists. d(i, j), the number of words that the shortest
// alignment of b[i..] with w[j..] leaves unmatched, never falls as (i, j) moves back along a
// diagonal k = i - j, so the cells with d <= D form one run at the diagonal's end; x_D(k) is
// where that run starts. Time grows with the word count times the number of differences, not
// with the product of the lengths. The walk asks for x_D with D falling and the computation
// yields it with D rising, so every c-th row is kept and the rows between two kept ones are
// computed again when the walk reaches them: a few times D^1.5 entries in all.
//
// A cell on diagonal k is at least |k| from the start of both lists, so with a bound U on the
// whole distance, the entries with d + |k| > U lie on no shortest alignment and are never
// computed: every entry that one of them could feed has a larger d + |k| itself, and the walk
// only asks about cells on a shortest alignment. U comes from a cheap first pass that follows
// only the diagonals near the one that has come furthest; it finds some alignment, so its
// length is a bound, and on long lists with scattered differences it is close to the
// distance, which halves the rows.
class SuffixDistances {
public:
    // Gives up (complete() is false) once the distance exceeds limit.
    SuffixDistances(const std::uint32_t* b, std::int64_t n, const std::uint32_t* w, std::int64_t m,
                    std::int64_t limit)
        : b_(b), w_(w), n_(n), m_(m), delta_(n - m) {
        std::int64_t bound = std::min(banded_bound(limit), limit);
        // The bound is the length of an alignment found, so the search below ends within it;
        // should it not, the search runs again with no bound but the limit.
        if (!search(bound, limit) && bound < limit) search(limit, limit);
    }

    bool complete() const { return complete_; }
    std::int64_t total() const { return total_; }

    // Whether d(i, j) <= d; the walk asks with d falling, one step at a time.
    bool within(std::int64_t i, std::int64_t j, std::int64_t d) {
        std::int64_t k = i - j;
        if (d < 0 || k < -m_ || k > n_ || !in_row(d, k)) return false;
        if (d < window_first_) load_window(d);
        const Row& row = window_[static_cast<std::size_t>(d - window_first_)];
        std::int64_t t = (k - delta_ + d) / 2;
        if (t < row.first || t >= row.first + static_cast<std::int64_t>(row.x.size())) return false;
        return row.x[static_cast<std::size_t>(t - row.first)] <= i;
    }

private:
    // Row d holds diagonals delta - d, delta - d + 2, ..., delta + d as entries t = 0 ... d;
    // of those only the entries first ... first + x.size() - 1 are kept.
    struct Row {
        std::int64_t first = 0;
        std::vector<std::int32_t> x;
    };

    bool in_row(std::int64_t d, std::int64_t k) const {
        return k >= delta_ - d && k <= delta_ + d && ((k - delta_ + d) % 2 == 0);
    }

    std::int64_t slide(std::int64_t x, std::int64_t k) const {
        std::int64_t y = x - k;
        while (x > 0 && y > 0 && b_[x - 1] == w_[y - 1]) {
            --x;
            --y;
        }
        return x;
    }
    Row first_row() const { return Row{0, {static_cast<std::int32_t>(slide(n_, delta_))}}; }

    // The entries of row e that lie on diagonals [-m, n] with |k| <= e's share of the bound.
    std::pair<std::int64_t, std::int64_t> row_span(std::int64_t e, std::int64_t bound) const {
        std::int64_t low = std::max({delta_ - e, -m_, e - bound});
        std::int64_t high = std::min({delta_ + e, n_, bound - e});
        // Entry t is diagonal delta - e + 2t.
        std::int64_t first = low - (delta_ - e);
        first = (first + 1) / 2;
        std::int64_t last = high - (delta_ - e);
        last = last < 0 ? -1 : last / 2;
        return {first, last};
    }

    // Entry t of row e = d + 1, from row d (previous); every entry of row e is on a diagonal
    // in [-m, n]. `Placed` says that entries t - 1 and t lie in row d, on diagonals k - 1 >= -m
    // and k + 1 <= n, so that only their values are looked at.
    template <bool Placed = false>
    std::int64_t entry(const Row& previous, std::int64_t d, std::int64_t t) const {
        std::int64_t k = delta_ - (d + 1) + 2 * t;
        std::int64_t end = previous.first + static_cast<std::int64_t>(previous.x.size());
        std::int64_t best = -1;
        // From diagonal k + 1 by skipping one base word: entry t of row d. Its run may start
        // at x = 0, where no base word is left to skip; the cell after it serves.
        if ((Placed || (t >= previous.first && t < end && k + 1 <= n_)) &&
            previous.x[static_cast<std::size_t>(t - previous.first)] >= 0) {
            std::int64_t x =
                std::max<std::int64_t>(previous.x[static_cast<std::size_t>(t - previous.first)], 1);
            if (x <= std::min(n_, m_ + k + 1)) best = x - 1;
        }
        // From diagonal k - 1 by taking one witness word: entry t - 1 of row d, from a cell
        // with a witness word before it.
        if ((Placed || (t - 1 >= previous.first && t - 1 < end && k - 1 >= -m_)) &&
            previous.x[static_cast<std::size_t>(t - 1 - previous.first)] >= 0) {
            std::int64_t x = std::max<std::int64_t>(
                previous.x[static_cast<std::size_t>(t - 1 - previous.first)], k);
            if (x <= std::min(n_, m_ + k - 1) && (best < 0 || x < best)) best = x;
        }
        return slide(best, k);
    }

    static std::int64_t floor_half(std::int64_t a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

    // Row d + 1 from row d, entries first ... last. Most entries have both neighbours placed
    // (see `entry`), and are worked out without checking where they lie.
    void next_row(const Row& previous, std::int64_t d, std::int64_t first, std::int64_t last,
                  Row& out) const {
        out.first = first;
        out.x.resize(static_cast<std::size_t>(std::max<std::int64_t>(last - first + 1, 0)));
        const std::int64_t k0 = delta_ - (d + 1);  // entry t is diagonal k0 + 2t
        const std::int64_t end = previous.first + static_cast<std::int64_t>(previous.x.size());
        const std::int64_t placed_first = std::max({first, previous.first + 1, -floor_half(m_ + k0 - 1)});
        const std::int64_t placed_last = std::min({last, end - 1, floor_half(n_ - 1 - k0)});
        std::int64_t t = first;
        for (; t <= last && t < placed_first; ++t)
            out.x[static_cast<std::size_t>(t - first)] = static_cast<std::int32_t>(entry(previous, d, t));
        for (; t <= placed_last; ++t)
            out.x[static_cast<std::size_t>(t - first)] = static_cast<std::int32_t>(entry<true>(previous, d, t));
        for (; t <= last; ++t)
            out.x[static_cast<std::size_t>(t - first)] = static_cast<std::int32_t>(entry(previous, d, t));
    }

    // The length of some alignment, from rows that keep only the entries within a few
    // diagonals of the one that has reached furthest; from any entry, dropping every word
    // before it completes an alignment. Past the limit it stops: the limit then bounds.
    std::int64_t banded_bound(std::int64_t limit) const {
        constexpr std::int64_t half_width = 32;
        Row row = first_row(), next;
        std::int64_t best = n_ + m_;
        for (std::int64_t d = 0; d < best && d <= limit; ++d) {
            std::int64_t lead = row.first, lead_progress = -1;
            for (std::size_t s = 0; s < row.x.size(); ++s) {
                std::int64_t t = row.first + static_cast<std::int64_t>(s);
                std::int64_t x = row.x[s], y = x - (delta_ - d + 2 * t);
                if (x < 0 || y < 0 || x > n_ || y > m_) continue;
                best = std::min(best, d + x + y);
                if (n_ + m_ - x - y > lead_progress) {
                    lead_progress = n_ + m_ - x - y;
                    lead = t;
                }
            }
            // Every entry of the next row has a neighbour in this one.
            auto [first, last] = row_span(d + 1, std::numeric_limits<std::int64_t>::max() / 4);
            first = std::max({first, lead - half_width, row.first});
            last = std::min({last, lead + 1 + half_width,
                             row.first + static_cast<std::int64_t>(row.x.size())});
            if (first > last) break;
            next_row(row, d, first, last, next);
            std::swap(row, next);
        }
        return best;
    }

    // The rows up to the distance within the bound, every step_-th kept, step_ near the
    // square root of the rows so far; false when the rows run out first.
    bool search(std::int64_t bound, std::int64_t limit) {
        checkpoints_.clear();
        step_ = 1;
        Row row = first_row(), next;
        checkpoints_.push_back(row);
        std::int64_t d = 0;
        auto reached = [&] {
            std::int64_t t = (0 - delta_ + d) / 2;
            return in_row(d, 0) && t >= row.first &&
                   t < row.first + static_cast<std::int64_t>(row.x.size()) &&
                   row.x[static_cast<std::size_t>(t - row.first)] == 0;
        };
        while (!reached()) {
            if (d >= limit) return true;
            auto [first, last] = row_span(d + 1, bound);
            if (first > last) return false;
            next_row(row, d, first, last, next);
            std::swap(row, next);
            ++d;
            if (step_ * step_ < d + 1) {
                step_ *= 2;
                std::size_t kept = 1;
                for (std::size_t c = 2; c < checkpoints_.size(); c += 2)
                    checkpoints_[kept++] = std::move(checkpoints_[c]);
                checkpoints_.resize(kept);
            }
            if (d % step_ == 0) checkpoints_.push_back(row);
        }
        bound_ = bound;
        total_ = d;
        window_first_ = total_ + 1;
        complete_ = true;
        return true;
    }

    void load_window(std::int64_t d) {
        window_first_ = (d / step_) * step_;
        std::int64_t last = std::min(total_, window_first_ + step_ - 1);
        auto rows = static_cast<std::size_t>(last - window_first_ + 1);
        if (window_.size() < rows) window_.resize(rows);
        window_[0] = checkpoints_[static_cast<std::size_t>(window_first_ / step_)];
        for (std::int64_t k = window_first_; k < last; ++k) {
            auto [first, end] = row_span(k + 1, bound_);
            auto s = static_cast<std::size_t>(k - window_first_);
            next_row(window_[s], k, first, end, window_[s + 1]);
        }
    }

    const std::uint32_t* b_;
    const std::uint32_t* w_;
    std::int64_t n_, m_, delta_;
    std::int64_t total_ = 0, step_ = 1, bound_ = 0;
    std::vector<Row> checkpoints_;
    std::vector<Row> window_;
    std::int64_t window_first_ = 0;
    bool complete_ = false;
};

// The same decisions from a table: one bit per pair of words, set when skipping base word i
// would shorten the longest common subsequence of the suffixes b[i..] and w[j..]. Its time
// and memory grow with the product of the lengths; it serves word lists with so many
// differences that the search above would be slower.
class DecisionTable {
public:
    DecisionTable(const std::uint32_t* b, std::size_t n, const std::uint32_t* w, std::size_t m)
        : cols_(m), bits_((n * m + 63) / 64, 0) {
        std::vector<std::uint64_t> previous(m + 1, 0), current(m + 1, 0);
        for (std::size_t i = n; i-- > 0;) {
            current[m] = 0;
            for (std::size_t j = m; j-- > 0;) {
                if (b[i] == w[j])
                    current[j] = previous[j + 1] + 1;
                else
                    current[j] = std::max(previous[j], current[j + 1]);
                if (current[j] != previous[j]) {
                    std::size_t bit = i * m + j;
                    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
                }
            }
            std::swap(previous, current);
        }
    }
    bool take_witness(std::size_t i, std::size_t j) const {
        std::size_t bit = i * cols_ + j;
        return ((bits_[bit / 64] >> (bit % 64)) & 1U) != 0;
    }

private:
    std::size_t cols_;
    std::vector<std::uint64_t> bits_;
};

// A stretch between two matched words: base words [base_start, base_end) and witness words
// [witness_start, witness_end).
struct IdStretch {
    std::size_t base_start, base_end, witness_start, witness_end;
};

std::vector<IdStretch> align_ids(const WordIds& b, const WordIds& w) {
    std::size_t n = b.size(), m = w.size();

    // The walk matches a common beginning word by word before it asks anything, so the
    // distances cover only what follows it.
    std::size_t p = 0;
    while (p < n && p < m && b[p] == w[p]) ++p;
    auto rows = static_cast<std::int64_t>(n - p), cols = static_cast<std::int64_t>(m - p);
    // The search costs about 25 ns times the square of the distance, the table about 4 ns a
    // cell and an eighth of a byte: the table takes over when the distance is large against
    // the lengths and the table stays within 128 MiB.
    auto cells = static_cast<double>(rows) * static_cast<double>(cols);
    auto limit = cells <= double(std::uint64_t{1} << 30)
                     ? static_cast<std::int64_t>(std::sqrt(cells) / 3)
                     : std::numeric_limits<std::int64_t>::max();
    SuffixDistances distances(b.data() + p, rows, w.data() + p, cols, limit);
    std::optional<DecisionTable> table;
    if (!distances.complete())
        table.emplace(b.data() + p, n - p, w.data() + p, m - p);
    std::int64_t d = distances.total();

    // At a difference the walk skips the base word when that keeps the alignment shortest
    // (the common subsequence longest), and takes the witness word otherwise.
    std::vector<IdStretch> out;
    std::size_t i = p, j = p;
    while (i < n || j < m) {
        while (i < n && j < m && b[i] == w[j]) {
            ++i;
            ++j;
        }
        if (i >= n && j >= m) break;
        IdStretch stretch{i, i, j, j};
        do {
            if (i < n && j < m) {
                auto li = static_cast<std::int64_t>(i - p), lj = static_cast<std::int64_t>(j - p);
                if (table ? !table->take_witness(i - p, j - p)
                          : distances.within(li + 1, lj, d - 1))
                    ++i;
                else
                    ++j;
            } else if (i < n) {
                ++i;
            } else {
                ++j;
            }
            --d;
        } while (!((i == n && j == m) || (i < n && j < m && b[i] == w[j])));
        stretch.base_end = i;
        stretch.witness_end = j;
        out.push_back(stretch);
    }
    return out;
}

}  // namespace

std::vector<VariantStretch> align_words(const std::vector<std::string>& base,
                                        const std::vector<std::string>& witness) {
    WordTable word_table;
    WordIds b, w;
    b.reserve(base.size());
    w.reserve(witness.size());
    for (const std::string& word : base) b.push_back(word_table.id(word));
    for (const std::string& word : witness) w.push_back(word_table.id(word));
    std::vector<VariantStretch> out;
    for (const IdStretch& s : align_ids(b, w))
        out.push_back(VariantStretch{
            s.base_start, s.base_end,
            std::vector<std::string>(witness.begin() + static_cast<std::ptrdiff_t>(s.witness_start),
                                     witness.begin() + static_cast<std::ptrdiff_t>(s.witness_end))});
    return out;
}

Result<Document> collate_witnesses(const std::vector<Witness>& witnesses,
                                   std::string_view scheme, std::string_view base) {
    OVREN_TRY_STATUS(check_sigla(witnesses, base));

    std::size_t base_index = 0;
    while (witnesses[base_index].id != base) ++base_index;
    Document result;
    result.dialektos = witnesses[base_index].kanon.dialektos;
    result.version = witnesses[base_index].kanon.version;
    Blocks base_blocks = witnesses[base_index].kanon.blocks;

    // Words per coordinate of every witness; the text before the first milestone is skipped.
    WordTable word_table;
    std::vector<WordsByCoordinate> words(witnesses.size());
    std::vector<std::vector<std::string>> sequences(witnesses.size());
    std::vector<std::string> base_coordinates;
    for (std::size_t k = 0; k < witnesses.size(); ++k) {
        WitnessStream stream = open_witness_stream(scheme);
        for (const Block& block : witnesses[k].kanon.blocks) segment_block(stream, block);
        for (Segment& seg : stream.segments) {
            if (!seg.opening) continue;
            const std::string& c = seg.opening->coordinate;
            WordIds& list = words[k][c];
            auto sink = [&](std::string_view word) { list.push_back(word_table.id(word)); };
            each_block_word(seg.blocks, sink);
            sequences[k].push_back(c);
            if (k == base_index) base_coordinates.push_back(c);
        }
    }
    for (std::size_t k = 0; k < witnesses.size(); ++k)
        OVREN_TRY_STATUS(
            check_unique_milestones("witness `" + witnesses[k].id + "`", scheme, sequences[k]));
    OVREN_TRY_STATUS(merge_coordinate_order(sequences));

    std::map<UnitKey, ApparatusUnit> units;
    const WordsByCoordinate& base_words = words[base_index];
    for (std::size_t k = 0; k < witnesses.size(); ++k) {
        if (k == base_index) continue;
        for (std::size_t ci = 0; ci < base_coordinates.size(); ++ci) {
            auto it = words[k].find(base_coordinates[ci]);
            if (it == words[k].end()) continue;
            const WordIds& bw = base_words.at(base_coordinates[ci]);
            const WordIds& ww = it->second;
            for (const IdStretch& stretch : align_ids(bw, ww)) {
                if (stretch.base_start == 0 && stretch.base_end == 0) continue;
                UnitKey key{ci, stretch.base_start, stretch.base_end};
                auto [unit, fresh] = units.try_emplace(key);
                if (fresh)
                    unit->second.lemma.assign(bw.begin() + static_cast<std::ptrdiff_t>(key.base_start),
                                              bw.begin() + static_cast<std::ptrdiff_t>(key.base_end));
                unit->second.readings.push_back(Reading{
                    witnesses[k].id,
                    WordIds(ww.begin() + static_cast<std::ptrdiff_t>(stretch.witness_start),
                            ww.begin() + static_cast<std::ptrdiff_t>(stretch.witness_end))});
            }
        }
    }

    std::vector<std::string> stems = note_stems(base_coordinates);
    std::vector<std::uint64_t> counters(base_coordinates.size(), 0);
    AnchorState state;
    state.scheme = std::string(scheme);
    for (auto& [key, unit] : units) {
        const std::string& coordinate = base_coordinates[key.coordinate_index];
        std::uint64_t n = ++counters[key.coordinate_index];
        ApparatusEntry entry;
        entry.id = "app-" + stems[key.coordinate_index] + "-" + std::to_string(n);
        if (!unit.lemma.empty()) {
            entry.text = coordinate + " " + join_words(word_table, unit.lemma) + " " + std::string(base);
            for (const Reading& r : unit.readings) {
                if (r.words.empty())
                    entry.text += " : om. " + r.siglum;
                else
                    entry.text += " : " + join_words(word_table, r.words) + " " + r.siglum;
            }
            entry.position = key.base_end;
        } else {
            const WordIds& bw = base_words.at(coordinate);
            const Reading& first = unit.readings.front();
            entry.text = coordinate + " post " + word_table.spelling(bw[key.base_start - 1]) +
                         " add. " +
                         join_words(word_table, first.words) + " " + first.siglum;
            for (std::size_t r = 1; r < unit.readings.size(); ++r)
                entry.text += " : add. " + join_words(word_table, unit.readings[r].words) + " " +
                              unit.readings[r].siglum;
            entry.position = key.base_start;
        }
        state.apparatus[coordinate].push_back(std::move(entry));
    }
    for (auto& [coordinate, queue] : state.apparatus)
        std::stable_sort(queue.begin(), queue.end(),
                         [](const ApparatusEntry& a, const ApparatusEntry& b) {
                             return a.position < b.position;
                         });

    result.blocks = anchor_apparatus_blocks(state, std::move(base_blocks));
    return result;
}

}  // namespace ovren
