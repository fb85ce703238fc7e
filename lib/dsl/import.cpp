// Document assembly and the import entries: title, languages, abbreviations and one entry
// per card, with homograph numbers and the link map that cross-references look up.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "dsl_internal.hpp"
#include "endo/endo.hpp"

namespace ovren {

namespace {

// Whether the text holds a reference ("<<...>>" or a [ref] tag) that looks a headword up.
bool may_refer(std::string_view text) {
    return text.find("<<") != std::string_view::npos || text.find("[ref") != std::string_view::npos;
}

// The bytes of a card's body lines.
std::size_t text_bytes(const DslCardView& card) {
    std::size_t bytes = 0;
    for (std::string_view line : card.body) bytes += line.size();
    return bytes;
}

// The dictionary from its decoded text, which it takes over: the comments are removed in
// place and the cards stay views into it while the blocks are built. Each top-level block
// goes to `sink` as soon as it is made.
Status parse_dsl_cards(std::string text, const DslCompanion& companion, BlockEvents& events,
                       std::size_t part_bytes) {
    auto sink = [&events](Block block) { return events.block(std::move(block)); };
    remove_dsl_comments(text);
    const DslFile file = DslCardReader(text).header();
    std::optional<std::string> included;
    if (companion) {
        OVREN_TRY(std::optional<std::string> bytes, companion(file.include));
        if (bytes) {
            OVREN_TRY(std::string decoded, decode_dsl_text(*bytes));
            included = std::move(decoded);
        }
    }
    std::string contents_code = file.contents_language ? dsl_language_code(*file.contents_language) : "";

    // The cards are read again for each step below rather than held: nothing is kept of a
    // card in between but its homograph number and its links, so that a dictionary of many
    // small cards holds little beside its text. Cards without headwords take no part.
    auto each_card = [&text](auto&& step) -> Status {
        DslCardReader reader(text);
        std::size_t k = 0;
        while (std::optional<DslCardView> card = reader.next())
            if (!card->headwords.empty()) OVREN_TRY_STATUS(step(*card, k++));
        return {};
    };
    if (!file.name && !DslCardReader(text).next()) return dsl_import_error("no cards and no #NAME header");

    // Homographs are the cards whose headwords make one onym ("att" and "att."), so that
    // their numbers keep every entry's onym distinct; a headword that makes no onym is
    // grouped by its text. Every "~" of a body line stands for the headword (a sub-entry's
    // for its own name), so a long headword and many "~" multiply: what would grow beyond
    // any dictionary is refused before anything is converted.
    std::vector<std::uint32_t> homographs;  // per card, 0 for none; empty when no card has one
    {
        std::string group_bytes;
        std::vector<std::size_t> group_ends;  // per card, where its group ends in group_bytes
        std::size_t substituted = 0;
        OVREN_TRY_STATUS(each_card([&](const DslCardView& card, std::size_t) -> Status {
            std::string display = dsl_headword_forms(card.headwords.front()).first;
            std::size_t key = display.size();
            std::size_t tildes = 0;
            for (std::string_view line : card.body) {
                if (line.starts_with('@')) key = std::max(key, line.size());
                tildes += static_cast<std::size_t>(std::count(line.begin(), line.end(), '~'));
            }
            substituted += tildes * key;
            if (substituted > kMaxDslInflatedBytes)
                return dsl_import_error("headword substitutions (\"~\") would exceed " +
                                        std::to_string(kMaxDslInflatedBytes) + " bytes");
            std::string group = dsl_onym(display, std::nullopt);
            if (group.empty()) group = "\n" + display;
            group_bytes += group;
            group_ends.push_back(group_bytes.size());
            return {};
        }));
        auto group_of = [&](std::uint32_t k) {
            std::size_t begin = k == 0 ? 0 : group_ends[k - 1];
            return std::string_view(group_bytes).substr(begin, group_ends[k] - begin);
        };
        // The cards by group, each group in the order of its cards.
        std::vector<std::uint32_t> order(group_ends.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            int by = group_of(a).compare(group_of(b));
            return by != 0 ? by < 0 : a < b;
        });
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i + 1;
            while (j < order.size() && group_of(order[j]) == group_of(order[i])) ++j;
            if (j - i >= 2) {
                if (homographs.empty()) homographs.assign(order.size(), 0);
                for (std::size_t n = i; n < j; ++n) homographs[order[n]] = static_cast<std::uint32_t>(n - i + 1);
            }
            i = j;
        }
    }
    auto homograph_of = [&homographs](std::size_t k) {
        return k < homographs.size() && homographs[k] ? std::optional<std::uint64_t>(homographs[k])
                                                       : std::nullopt;
    };

    // A key of several entries names the first: every display form first, then every sort
    // key, then the other headwords of each card. The onyms are numbered as the cards. Only
    // a text that can refer to an entry needs the keys.
    DslLinkMap links;
    if (may_refer(text) || (included && may_refer(*included))) {
        auto link = [&links](const std::string& form, std::size_t onym) {
            for (std::string& key : dsl_lookup_keys(form)) links.add_key(key, onym);
        };
        OVREN_TRY_STATUS(each_card([&](const DslCardView& card, std::size_t k) -> Status {
            std::string display = dsl_headword_forms(card.headwords.front()).first;
            link(display, links.add_onym(dsl_onym(display, homograph_of(k))));
            return {};
        }));
        OVREN_TRY_STATUS(each_card([&](const DslCardView& card, std::size_t k) -> Status {
            auto [display, sort] = dsl_headword_forms(card.headwords.front());
            if (sort != display) link(sort, k);
            return {};
        }));
        OVREN_TRY_STATUS(each_card([&](const DslCardView& card, std::size_t k) -> Status {
            for (std::size_t h = 1; h < card.headwords.size(); ++h) {
                auto [display, sort] = dsl_headword_forms(card.headwords[h]);
                link(display, k);
                link(sort, k);
            }
            return {};
        }));
        links.seal();
    }

    if (file.name) OVREN_TRY_STATUS(sink(dsl_sim_paragraph("=", {inlines::Text{*file.name}}, {})));
    if (file.index_language || file.contents_language) {
        std::string line;
        if (file.index_language) line = dsl_language_code(*file.index_language);
        if (file.contents_language) {
            if (file.index_language) line += ' ';
            line += contents_code;
        }
        OVREN_TRY_STATUS(sink(dsl_sim_paragraph("=/", {inlines::Text{std::move(line)}}, {})));
    }
    if (included) {
        remove_dsl_comments(*included);
        Blocks items = convert_dsl_abbreviations(scan_dsl_lines(*included), contents_code, links);
        if (!items.empty()) {
            blocks::ParaSimmere list;
            list.symbol = "::;";
            list.mirrored = false;
            list.taxis = Taxis::absent();
            list.grammata = std::move(items);
            list.episim.genoses.push_back("abbreviations");
            OVREN_TRY_STATUS(sink(std::move(list)));
        }
    }
    // Each card substitutes its own headword for "~".
    const DslCardContext context{std::string(), contents_code, &links};
    return each_card([&](const DslCardView& card, std::size_t k) -> Status {
        if (text_bytes(card) >= part_bytes && dsl_card_settles_in_parts(card))
            return send_dsl_card_parts(card, homograph_of(k), context, events);
        return sink(parse_dsl_card(card, homograph_of(k), context));
    });
}

}  // namespace

Result<std::optional<std::string>> find_dsl_include(std::string_view bytes) {
    OVREN_TRY(std::string text, decode_dsl_text(bytes));
    remove_dsl_comments(text);
    return DslCardReader(text).header().include;
}

Result<Document> import_dsl_text(std::string text, const DslCompanion& companion) {
    Document document;
    document.dialektos = kDslDialektos;
    const ImportBlockSink add = [&document](Block block) -> Status {
        document.blocks.push_back(std::move(block));
        return {};
    };
    WholeBlocks to_document(add);
    OVREN_TRY_STATUS(parse_dsl_cards(std::move(text), companion, to_document, SIZE_MAX));
    return settle_import(std::move(document));
}

Status import_dsl_text_blocks(std::string text, const DslCompanion& companion, const ImportBlockSink& sink) {
    return settle_streamed(
        std::string(kDslDialektos),
        [&](const ImportBlockSink& handle) {
            WholeBlocks to_handle(handle);
            return parse_dsl_cards(std::move(text), companion, to_handle, SIZE_MAX);
        },
        sink);
}

Status import_dsl_text_parts(std::string text, const DslCompanion& companion, BlockEvents& sink,
                             std::size_t part_bytes) {
    return settle_streamed(
        std::string(kDslDialektos),
        std::function<Status(BlockEvents&)>([&](BlockEvents& events) {
            return parse_dsl_cards(std::move(text), companion, events, part_bytes);
        }),
        sink);
}

Result<Document> import_dsl(std::string_view bytes) {
    OVREN_TRY(std::string text, decode_dsl_text(bytes));
    return import_dsl_text(std::move(text), nullptr);
}

Result<Document> import_dsl_with_include(std::string_view bytes, std::string_view include_bytes) {
    OVREN_TRY(std::string text, decode_dsl_text(bytes));
    return import_dsl_text(std::move(text), [include_bytes](const std::optional<std::string>&) {
        return Result<std::optional<std::string>>(std::optional<std::string>(include_bytes));
    });
}

}  // namespace ovren
