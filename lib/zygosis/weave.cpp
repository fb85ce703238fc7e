// Weaving witnesses into a zygoma: per coordinate of the merged order, a milestone paragraph
// followed by each witness's text for it in a paradiaphane tagged "zyg-<id>".
#include <unordered_map>
#include <unordered_set>

#include "ident/ident.hpp"
#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// Every slice of one witness gets the same genos, so when a coordinate is split several
// paradiaphanes under it carry an identical "zyg-<id>" tag.
Block witness_paradiaphane(const std::string& id, Blocks content) {
    blocks::Paradiaphane d;
    d.blocks = std::move(content);
    d.episim.genoses.push_back("zyg-" + id);
    return d;
}

// Reports the first fault in list order; within one witness the dialektos is compared before the
// id is tested. The size test must stay first, because front() on an empty vector is undefined.
Status check_witnesses(const std::vector<Witness>& witnesses) {
    if (witnesses.size() < 2) return zygosis_error("at least two witnesses are required");
    const std::string& expected = witnesses.front().kanon.dialektos;
    // Holds views into the ids of `witnesses`, which outlives the set, so no id is copied.
    std::unordered_set<std::string_view> ids;
    for (const Witness& w : witnesses) {
        if (w.kanon.dialektos != expected)
            return zygosis_error("witness `" + w.id + "` is `" + w.kanon.dialektos +
                                 "`, expected `" + expected + "` (one dialektos per weave)");
        if (!is_valid_genos(w.id))
            return zygosis_error("witness id `" + w.id + "` is not a valid identifier");
        if (!ids.insert(w.id).second)
            return zygosis_error("duplicate witness id `" + w.id + "`");
    }
    return {};
}

}  // namespace

Result<Document> weave_zygoma(const std::vector<Witness>& witnesses, std::string_view scheme,
                              std::optional<std::uint64_t> split) {
    OVREN_TRY_STATUS(check_witnesses(witnesses));

    std::vector<WitnessStream> streams;
    std::vector<std::vector<std::string>> sequences;
    streams.reserve(witnesses.size());
    for (const Witness& w : witnesses) {
        WitnessStream stream = open_witness_stream(scheme);
        // The witnesses are const, so each block is copied into the stream, which then owns it;
        // that is what lets the weaving below move blocks out.
        for (const Block& block : w.kanon.blocks) segment_block(stream, block);
        // Must run before the stream is moved away on the next line.
        sequences.push_back(stream_coordinates(stream));
        streams.push_back(std::move(stream));
    }
    // Uniqueness has to hold before the index is built: emplace keeps the first segment of a
    // repeated coordinate, and the text of a second one would be dropped without notice.
    for (std::size_t k = 0; k < witnesses.size(); ++k)
        OVREN_TRY_STATUS(
            check_unique_milestones("witness `" + witnesses[k].id + "`", scheme, sequences[k]));
    OVREN_TRY(std::vector<std::string> order, merge_coordinate_order(sequences));

    // Each stream indexed once by coordinate.
    std::vector<std::unordered_map<std::string_view, std::size_t>> index(streams.size());
    // The keys are views into the coordinate strings held by `streams`, so no stream may gain,
    // lose or reorder segments from here on. The weaving moves only the blocks out and leaves the
    // openings alone.
    for (std::size_t k = 0; k < streams.size(); ++k) {
        index[k].reserve(streams[k].segments.size());
        for (std::size_t s = 0; s < streams[k].segments.size(); ++s)
            if (streams[k].segments[s].opening)
                index[k].emplace(streams[k].segments[s].opening->coordinate, s);
    }

    Document zygoma;
    zygoma.dialektos = witnesses.front().kanon.dialektos;
    zygoma.version = witnesses.front().kanon.version;

    // Text before a witness's first milestone goes ahead of all coordinates, under no milestone,
    // and the split ceiling is not applied to it.
    for (std::size_t k = 0; k < streams.size(); ++k) {
        Blocks& opening = streams[k].segments.front().blocks;
        if (!opening.empty())
            zygoma.blocks.push_back(witness_paradiaphane(witnesses[k].id, std::move(opening)));
    }

    // With the order 1, 2, witness A holding both and B only 2, the output is milestone 1, zyg-A,
    // milestone 2, zyg-A, zyg-B.
    for (const std::string& coordinate : order) {
        std::vector<WitnessSlice> slices;
        const EpisimSuffix* suffix = nullptr;
        for (std::size_t k = 0; k < streams.size(); ++k) {
            auto it = index[k].find(coordinate);
            if (it == index[k].end()) continue;
            Segment& seg = streams[k].segments[it->second];
            // The first witness that has the coordinate supplies the suffix, even if its segment
            // there is empty.
            if (suffix == nullptr) suffix = &seg.opening->suffix;
            // An empty segment yields no slice, which keeps the rule that a slice's blocks are
            // never empty; the milestone is still written.
            if (!seg.blocks.empty())
                slices.push_back(WitnessSlice{witnesses[k].id, std::move(seg.blocks)});
        }
        inlines::Milestone milestone{std::string(scheme), coordinate,
                                     suffix != nullptr ? *suffix : EpisimSuffix{}};
        zygoma.blocks.push_back(blocks::Paragraph{Inlines{Inline(std::move(milestone))}});

        std::vector<std::vector<WitnessSlice>> groups;
        // Tests whether a ceiling was given, not its value, so a ceiling of 0 also takes the
        // splitting path. Groups are written one after another: two halves of A and B come out as
        // A1, B1, A2, B2.
        if (split)
            groups = split_zygoma_slices(std::move(slices), *split);
        else
            groups.push_back(std::move(slices));
        for (std::vector<WitnessSlice>& group : groups)
            for (WitnessSlice& slice : group)
                zygoma.blocks.push_back(
                    witness_paradiaphane(slice.witness_id, std::move(slice.blocks)));
    }
    return zygoma;
}

}  // namespace ovren
