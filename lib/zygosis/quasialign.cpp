// The quasialign driver: reads every document into segments, refuses repeated coordinates,
// cuts each coordinate that is too long in some document by bisection, and inserts the
// named cuts as quasi-milestones, from the last place in each document to the first.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ident/ident.hpp"
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// The text split by the last cut applied: cuts come last first, so the next cut in the same
// text finds it ending at that cut, and its own place is found by stepping back from there
// instead of counting from the start of the text.
struct LastSplit {
    const QuasiCut* cut = nullptr;
    std::size_t bytes = 0;  // the text's length after the split
};

// The byte offset of the character `chars` in a text known to hold `total` characters.
std::size_t byte_offset_back(std::string_view text, std::uint64_t total, std::uint64_t chars) {
    std::size_t pos = text.size();
    for (std::uint64_t k = chars; k < total && pos > 0; ++k) {
        --pos;
        while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0U) == 0x80U) --pos;
    }
    return pos;
}

// Inserts one cut into the document; a cut whose path or place does not fit the tree is
// skipped.
void apply_cut(Document& document, const QuasiCut& cut, const inlines::Milestone& milestone,
               LastSplit& last) {
    const QuasiCut* previous = last.cut;
    std::size_t previous_bytes = last.bytes;
    last.cut = nullptr;
    if (cut.path.empty()) return;
    Blocks* list = &document.blocks;
    for (std::size_t k = 0; k + 1 < cut.path.size(); ++k) {
        if (cut.path[k] >= list->size()) return;
        Block& b = (*list)[cut.path[k]];
        if (auto* s = b.as<blocks::ParaSimmere>())
            list = &s->grammata;
        else if (auto* d = b.as<blocks::Paradiaphane>())
            list = &d->blocks;
        else
            return;
    }
    std::size_t at = cut.path.back();
    if (at >= list->size()) return;
    auto position = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };

    switch (cut.place.kind) {
    case CutPlace::Kind::BeforeBlock:
        list->insert(list->begin() + position(at),
                     Block(blocks::Paragraph{Inlines{Inline(milestone)}}));
        return;
    case CutPlace::Kind::InStichoi: {
        auto* v = (*list)[at].as<blocks::Stichoi>();
        if (v == nullptr || cut.place.first >= v->strophes.size()) return;
        Strophe& strophe = v->strophes[cut.place.first];
        if (cut.place.second >= strophe.size()) return;
        StichosLine& line = strophe[cut.place.second];
        line.insert(line.begin(), Inline(milestone));
        return;
    }
    case CutPlace::Kind::InParagraph: break;
    }

    auto* p = (*list)[at].as<blocks::Paragraph>();
    if (p == nullptr) return;
    std::size_t k = cut.place.first;
    std::uint64_t c = cut.place.second;
    if (k == 0 && c == 0) {
        p->inlines.insert(p->inlines.begin(), Inline(milestone));
        return;
    }
    if (k > p->inlines.size() || (c > 0 && k == p->inlines.size())) return;
    Inlines rest;
    rest.push_back(Inline(milestone));
    std::size_t keep = k;
    if (c > 0) {
        auto* t = p->inlines[k].as<inlines::Text>();
        if (t == nullptr) return;
        bool same_text = previous != nullptr && previous->path == cut.path &&
                         previous->place.kind == CutPlace::Kind::InParagraph &&
                         previous->place.first == k && previous->place.second > c &&
                         previous_bytes == t->text.size();
        std::size_t split = same_text ? byte_offset_back(t->text, previous->place.second, c)
                                      : byte_offset_of(t->text, c);
        if (split < t->text.size()) {
            rest.push_back(inlines::Text{t->text.substr(split)});
            // The text now holds exactly c characters.
            last.cut = &cut;
            last.bytes = split;
        }
        t->text.resize(split);
        keep = k + 1;
    }
    for (std::size_t i = keep; i < p->inlines.size(); ++i) rest.push_back(std::move(p->inlines[i]));
    p->inlines.erase(p->inlines.begin() + position(keep), p->inlines.end());
    list->insert(list->begin() + position(at) + 1, Block(blocks::Paragraph{std::move(rest)}));
}

}  // namespace

Result<QuasialignOutcome> quasialign_documents(std::vector<Document>& documents,
                                               std::string_view scheme,
                                               std::uint64_t max_segment,
                                               const std::optional<std::string>& prefix,
                                               const std::optional<std::string>& cut_prefix,
                                               bool refine) {
    if (max_segment == 0) return zygosis_error("--max-segment must be positive");
    // Quasi-milestones are written under the scheme (or the cut prefix); one that is no
    // milestone scheme would make documents that no longer read back.
    if (!is_valid_genos(scheme))
        return zygosis_error("milestone scheme `" + std::string(scheme) +
                             "` is not a valid identifier");
    std::optional<std::string> namespace_scheme;
    if (cut_prefix) {
        std::string stripped = *cut_prefix;
        while (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
        if (stripped != scheme) {
            if (!is_valid_genos(stripped))
                return zygosis_error("cut prefix `" + *cut_prefix +
                                     "` is not a valid milestone scheme");
            namespace_scheme = std::move(stripped);
        }
    }

    std::vector<std::vector<QuasiSegment>> segments =
        segment_all_documents(documents, scheme, prefix, refine);

    // Coordinates in order of first appearance, and which documents hold each.
    std::vector<std::string> order;
    std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, std::size_t>>> holders;
    for (std::size_t d = 0; d < segments.size(); ++d) {
        std::unordered_set<std::string_view> seen;
        for (std::size_t s = 0; s < segments[d].size(); ++s) {
            const std::string& c = segments[d][s].coordinate;
            if (!seen.insert(c).second)
                return zygosis_error("document " + std::to_string(d + 1) +
                                     " carries milestone `" + std::string(scheme) + ":" +
                                     std::string(value_after_scheme(c, scheme)) +
                                     "` more than once");
            auto [it, fresh] = holders.try_emplace(c);
            if (fresh) order.push_back(c);
            it->second.emplace_back(d, s);
        }
    }

    std::vector<std::unordered_set<std::string>> names;
    names.reserve(segments.size());
    for (const std::vector<QuasiSegment>& list : segments)
        names.push_back(refine ? existing_cut_names(list, scheme) : std::unordered_set<std::string>{});

    QuasialignOutcome outcome;
    std::vector<std::vector<QuasiCut>> document_cuts(documents.size());
    for (const std::string& coordinate : order) {
        const auto& held = holders.at(coordinate);
        bool locked = std::any_of(held.begin(), held.end(), [&](const auto& h) {
            return segments[h.first][h.second].locked;
        });
        if (locked) {
            outcome.untouched.push_back(coordinate);
            continue;
        }
        std::vector<const QuasiSegment*> held_segments;
        std::vector<QuasiSlice> slices;
        std::vector<const std::unordered_set<std::string>*> held_names;
        for (const auto& [d, s] : held) {
            held_segments.push_back(&segments[d][s]);
            slices.push_back(QuasiSlice{0, segments[d][s].chars});
            held_names.push_back(&names[d]);
        }
        std::vector<std::vector<QuasiCut>> cuts(held.size());
        bisect_segments(held_segments, slices, max_segment, "", cuts);
        if (std::all_of(cuts.begin(), cuts.end(), [](const auto& c) { return c.empty(); }))
            continue;
        name_quasi_cuts(coordinate, scheme, held_names, cuts);
        for (std::size_t h = 0; h < held.size(); ++h)
            for (QuasiCut& cut : cuts[h]) document_cuts[held[h].first].push_back(std::move(cut));
    }

    for (const std::vector<QuasiCut>& cuts : document_cuts) outcome.inserted.push_back(cuts.size());

    for (std::size_t d = 0; d < documents.size(); ++d) {
        std::vector<QuasiCut>& cuts = document_cuts[d];
        std::stable_sort(cuts.begin(), cuts.end(), is_later_cut);
        LastSplit last;
        for (const QuasiCut& cut : cuts) {
            inlines::Milestone milestone;
            // Names under the document-start anchor ("^|...") stay in the scheme itself: the
            // cut prefix's "<scheme>:" before them would not make a milestone value.
            if (namespace_scheme && cut.name.rfind("^|", 0) != 0) {
                milestone.scheme = *namespace_scheme;
                milestone.value = std::string(scheme) + ":" + cut.name;
            } else {
                milestone.scheme = std::string(scheme);
                milestone.value = cut.name;
            }
            apply_cut(documents[d], cut, milestone, last);
        }
    }
    return outcome;
}

}  // namespace ovren
