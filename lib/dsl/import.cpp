// Document assembly and the import entries: title, languages, abbreviations and one entry
// per card, with homograph numbers and the link map that cross-references look up.
#include <algorithm>
#include <unordered_map>

#include "dsl_internal.hpp"
#include "endo/endo.hpp"

namespace ovren {

namespace {

// The dictionary from its decoded text, which it takes over: the comments are removed in
// place and the cards stay views into it while the tree is built.
Result<Document> parse_dsl_cards(std::string text, const DslCompanion& companion) {
    remove_dsl_comments(text);
    const DslScan scan = scan_dsl_lines(text);
    const DslFile& file = scan.header;
    std::optional<std::string> included;
    if (companion) {
        OVREN_TRY(std::optional<std::string> bytes, companion(file.include));
        if (bytes) {
            OVREN_TRY(std::string decoded, decode_dsl_text(*bytes));
            included = std::move(decoded);
        }
    }
    if (scan.cards.empty() && !file.name) return dsl_import_error("no cards and no #NAME header");
    std::string contents_code = file.contents_language ? dsl_language_code(*file.contents_language) : "";

    // Headword forms of every card's first headword; cards without headwords take no part.
    // Homographs are the cards whose headwords make one onym ("att" and "att."), so that
    // their numbers keep every entry's onym distinct; a headword that makes no onym is
    // grouped by its text.
    struct Keyed {
        DslCardView card;
        std::string display, sort, onym, group;
        std::optional<std::uint64_t> homograph;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(scan.cards.size());
    std::unordered_map<std::string, std::uint64_t> counts;
    for (std::size_t c = 0; c < scan.cards.size(); ++c) {
        DslCardView card = scan.card(c);
        if (card.headwords.empty()) continue;
        auto [display, sort] = dsl_headword_forms(card.headwords.front());
        std::string group = dsl_onym(display, std::nullopt);
        if (group.empty()) group = "\n" + display;
        ++counts[group];
        keyed.push_back({card, std::move(display), std::move(sort), {}, std::move(group), std::nullopt});
    }
    // Every "~" of a body line stands for the headword (a sub-entry's for its own name), so
    // a long headword and many "~" multiply: refuse what would grow beyond any dictionary
    // before anything is converted.
    std::size_t substituted = 0;
    for (const Keyed& k : keyed) {
        std::size_t key = k.display.size();
        std::size_t tildes = 0;
        for (std::string_view line : k.card.body) {
            if (line.starts_with('@')) key = std::max(key, line.size());
            tildes += static_cast<std::size_t>(std::count(line.begin(), line.end(), '~'));
        }
        substituted += tildes * key;
        if (substituted > kMaxDslInflatedBytes)
            return dsl_import_error("headword substitutions (\"~\") would exceed " +
                                    std::to_string(kMaxDslInflatedBytes) + " bytes");
    }
    std::unordered_map<std::string, std::uint64_t> positions;
    for (Keyed& k : keyed) {
        if (counts[k.group] >= 2) k.homograph = ++positions[k.group];
        k.onym = dsl_onym(k.display, k.homograph);
    }
    counts = {};
    positions = {};
    for (Keyed& k : keyed) std::string().swap(k.group);
    DslLinkMap links;
    auto link = [&](const std::string& form, const std::string& onym) {
        for (std::string& key : dsl_lookup_keys(form)) links.try_emplace(std::move(key), onym);
    };
    for (const Keyed& k : keyed) link(k.display, k.onym);
    for (const Keyed& k : keyed) link(k.sort, k.onym);
    for (const Keyed& k : keyed) {
        for (std::size_t h = 1; h < k.card.headwords.size(); ++h) {
            auto [display, sort] = dsl_headword_forms(k.card.headwords[h]);
            link(display, k.onym);
            link(sort, k.onym);
        }
    }

    Document document;
    document.dialektos = "dovevovodu";
    document.blocks.reserve(keyed.size() + 3);
    if (file.name) document.blocks.push_back(dsl_sim_paragraph("=", {inlines::Text{*file.name}}, {}));
    if (file.index_language || file.contents_language) {
        std::string line;
        if (file.index_language) line = dsl_language_code(*file.index_language);
        if (file.contents_language) {
            if (file.index_language) line += ' ';
            line += contents_code;
        }
        document.blocks.push_back(dsl_sim_paragraph("=/", {inlines::Text{std::move(line)}}, {}));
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
            document.blocks.push_back(std::move(list));
        }
    }
    for (const Keyed& k : keyed) {
        DslCardContext context{k.display, contents_code, &links};
        document.blocks.push_back(parse_dsl_card(k.card, k.homograph, context));
    }
    return document;
}

}  // namespace

Result<std::optional<std::string>> find_dsl_include(std::string_view bytes) {
    OVREN_TRY(std::string text, decode_dsl_text(bytes));
    remove_dsl_comments(text);
    return scan_dsl_lines(text).header.include;
}

Result<Document> import_dsl_text(std::string text, const DslCompanion& companion) {
    OVREN_TRY(Document document, parse_dsl_cards(std::move(text), companion));
    return settle_import(std::move(document));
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
