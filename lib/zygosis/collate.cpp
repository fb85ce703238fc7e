// Collation: the words of every witness are aligned with the base witness's words
// coordinate by coordinate; each place where they differ becomes one apparatus note.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ident/ident.hpp"
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

void collect_text_words(std::string_view text, std::vector<std::string>& words) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t next = pos;
        bool space = is_white_space(decode_utf8(text, next));
        if (space && start != std::string_view::npos) {
            words.emplace_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos = next;
    }
    if (start != std::string_view::npos) words.emplace_back(text.substr(start));
}

std::string join_words(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) out += ' ';
        out += words[k];
    }
    return out;
}

std::string join_words(const std::vector<std::string>& words) {
    return join_words(words, 0, words.size());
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
    std::vector<std::string> words;
};

struct ApparatusUnit {
    std::vector<std::string> lemma;
    std::vector<Reading> readings;
};

using WordsByCoordinate = std::unordered_map<std::string, std::vector<std::string>>;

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
    for (const Inline& node : inlines) {
        if (const auto* t = node.as<inlines::Text>())
            collect_text_words(t->text, words);
        else if (const auto* e = node.as<inlines::EndoSimmere>())
            collect_inline_words(e->content, words);
        else if (const auto* d = node.as<inlines::Diaphane>())
            collect_inline_words(d->content, words);
    }
}

void collect_block_words(const Blocks& blocks, std::vector<std::string>& words) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            collect_inline_words(p->inlines, words);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            collect_inline_words(s->lemma, words);
            collect_block_words(s->grammata, words);
            collect_inline_words(s->hypograph, words);
        } else if (const auto* v = block.as<blocks::Stichoi>()) {
            collect_inline_words(v->lemma, words);
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) collect_inline_words(line, words);
            collect_inline_words(v->hypograph, words);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            collect_block_words(d->blocks, words);
        }
    }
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

std::vector<VariantStretch> align_words(const std::vector<std::string>& base,
                                        const std::vector<std::string>& witness) {
    // Words as small integers, so that the table compares numbers.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::uint32_t> b, w;
    b.reserve(base.size());
    w.reserve(witness.size());
    for (const std::string& word : base)
        b.push_back(ids.emplace(word, static_cast<std::uint32_t>(ids.size())).first->second);
    for (const std::string& word : witness)
        w.push_back(ids.emplace(word, static_cast<std::uint32_t>(ids.size())).first->second);
    std::size_t n = b.size(), m = w.size();

    // The walk matches a common beginning word by word before it consults the table, so the
    // table covers only what follows it.
    std::size_t p = 0;
    while (p < n && p < m && b[p] == w[p]) ++p;
    std::size_t rows = n - p, cols = m - p;

    // L(i, j): the longest common subsequence of the suffixes; the decision bit of (i, j) is
    // set when skipping base word i would shorten it, so the witness word is taken instead.
    std::vector<std::uint64_t> bits((rows * cols + 63) / 64, 0);
    std::vector<std::uint64_t> previous(cols + 1, 0), current(cols + 1, 0);
    for (std::size_t i = rows; i-- > 0;) {
        current[cols] = 0;
        for (std::size_t j = cols; j-- > 0;) {
            if (b[p + i] == w[p + j])
                current[j] = previous[j + 1] + 1;
            else
                current[j] = std::max(previous[j], current[j + 1]);
            if (current[j] != previous[j]) {
                std::size_t bit = i * cols + j;
                bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
        std::swap(previous, current);
    }
    auto take_witness = [&](std::size_t i, std::size_t j) {
        std::size_t bit = (i - p) * cols + (j - p);
        return (bits[bit / 64] >> (bit % 64)) & 1U;
    };

    std::vector<VariantStretch> out;
    std::size_t i = p, j = p;
    while (i < n || j < m) {
        while (i < n && j < m && b[i] == w[j]) {
            ++i;
            ++j;
        }
        if (i >= n && j >= m) break;
        VariantStretch stretch;
        stretch.base_start = i;
        do {
            if (i < n && j < m) {
                if (take_witness(i, j)) {
                    stretch.words.push_back(witness[j]);
                    ++j;
                } else {
                    ++i;
                }
            } else if (i < n) {
                ++i;
            } else {
                stretch.words.push_back(witness[j]);
                ++j;
            }
        } while (!((i == n && j == m) || (i < n && j < m && b[i] == w[j])));
        stretch.base_end = i;
        out.push_back(std::move(stretch));
    }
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
    std::vector<WordsByCoordinate> words(witnesses.size());
    std::vector<std::vector<std::string>> sequences(witnesses.size());
    std::vector<std::string> base_coordinates;
    for (std::size_t k = 0; k < witnesses.size(); ++k) {
        WitnessStream stream = open_witness_stream(scheme);
        for (const Block& block : witnesses[k].kanon.blocks) segment_block(stream, block);
        for (Segment& seg : stream.segments) {
            if (!seg.opening) continue;
            const std::string& c = seg.opening->coordinate;
            std::vector<std::string>& list = words[k][c];
            collect_block_words(seg.blocks, list);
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
            const std::vector<std::string>& bw = base_words.at(base_coordinates[ci]);
            for (VariantStretch& stretch : align_words(bw, it->second)) {
                if (stretch.base_start == 0 && stretch.base_end == 0) continue;
                UnitKey key{ci, stretch.base_start, stretch.base_end};
                auto [unit, fresh] = units.try_emplace(key);
                if (fresh)
                    unit->second.lemma.assign(bw.begin() + static_cast<std::ptrdiff_t>(key.base_start),
                                              bw.begin() + static_cast<std::ptrdiff_t>(key.base_end));
                unit->second.readings.push_back(Reading{witnesses[k].id, std::move(stretch.words)});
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
            entry.text = coordinate + " " + join_words(unit.lemma) + " " + std::string(base);
            for (const Reading& r : unit.readings) {
                if (r.words.empty())
                    entry.text += " : om. " + r.siglum;
                else
                    entry.text += " : " + join_words(r.words) + " " + r.siglum;
            }
            entry.position = key.base_end;
        } else {
            const std::vector<std::string>& bw = base_words.at(coordinate);
            const Reading& first = unit.readings.front();
            entry.text = coordinate + " post " + bw[key.base_start - 1] + " add. " +
                         join_words(first.words) + " " + first.siglum;
            for (std::size_t r = 1; r < unit.readings.size(); ++r)
                entry.text += " : add. " + join_words(unit.readings[r].words) + " " +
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
