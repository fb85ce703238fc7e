// Card conversion: one dictionary card as a dovevovodu entry with its forms, media, numbered
// senses and sub-entries; the abbreviation file's cards as definition items.
#include <algorithm>
#include <memory>

#include "dsl_internal.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

struct DslSense {
    Blocks blocks;
    std::vector<std::unique_ptr<DslSense>> children;
    bool lettered = false;
    std::uint8_t margin = 0;
};

blocks::ParaSimmere para(std::string symbol, Taxis taxis, Inlines lemma, Blocks grammata) {
    blocks::ParaSimmere p;
    p.symbol = std::move(symbol);
    p.mirrored = false;
    p.taxis = taxis;
    p.lemma = std::move(lemma);
    p.grammata = std::move(grammata);
    return p;
}

Block dsl_sense_block(DslSense& sense, std::uint64_t number) {
    Blocks grammata = std::move(sense.blocks);
    grammata.reserve(grammata.size() + sense.children.size());
    std::uint64_t child_number = 0;
    for (auto& child : sense.children) grammata.push_back(dsl_sense_block(*child, ++child_number));
    return para(":", Taxis::of(number), {}, std::move(grammata));
}

bool is_blank_text(const Inline& inl) {
    const auto* t = inl.as<inlines::Text>();
    return t && trim_white_space(t->text).empty();
}

const inlines::EndoSimmere* sim_of(const Inline& inl, std::string_view symbol) {
    const auto* e = inl.as<inlines::EndoSimmere>();
    return e && e->symbol == symbol ? e : nullptr;
}

bool is_sim_paragraph(const Block& block, std::string_view symbol) {
    const auto* p = block.as<blocks::Paragraph>();
    return p && p->inlines.size() == 1 && sim_of(p->inlines.front(), symbol);
}

// A leading run of usage labels as the grammar, and the rest of the line behind it.
std::optional<std::pair<Inlines, Inlines>> split_dsl_grammar_labels(const Inlines& line) {
    Inlines grammar;
    std::size_t k = 0;
    for (; k < line.size(); ++k) {
        if (const auto* label = sim_of(line[k], "[")) {
            if (!grammar.empty()) grammar.push_back(inlines::Text{" "});
            for (const Inline& inl : label->content) grammar.push_back(inl);
            continue;
        }
        if (is_blank_text(line[k])) {
            if (grammar.empty()) return std::nullopt;
            continue;
        }
        break;
    }
    if (grammar.empty() || k == line.size()) return std::nullopt;
    Inlines rest(line.begin() + static_cast<std::ptrdiff_t>(k), line.end());
    trim_dsl_inlines(rest);
    return std::make_pair(std::move(grammar), std::move(rest));
}

// A line made only of usage labels (with commas) or only of pronunciations.
std::optional<Block> form_line(const Inlines& line) {
    bool labels = false, pronunciations = false;
    for (const Inline& inl : line) {
        if (sim_of(inl, "[")) {
            labels = true;
        } else if (sim_of(inl, "=%")) {
            pronunciations = true;
        } else if (const auto* t = inl.as<inlines::Text>()) {
            std::string_view trimmed = trim_white_space(t->text);
            if (!trimmed.empty() && trimmed != ",") return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (labels == pronunciations) return std::nullopt;
    Inlines content;
    if (labels) {
        for (const Inline& inl : line) {
            if (const auto* label = sim_of(inl, "[")) {
                if (!content.empty()) content.push_back(inlines::Text{" "});
                for (const Inline& x : label->content) content.push_back(x);
            } else if (!is_blank_text(inl)) {
                content.push_back(inl);
            }
        }
        return dsl_sim_paragraph("=&", std::move(content), {});
    }
    for (const Inline& inl : line) {
        if (const auto* p = sim_of(inl, "=%"))
            for (const Inline& x : p->content) content.push_back(x);
        else
            content.push_back(inl);
    }
    return dsl_sim_paragraph("=%", std::move(content), {});
}

// Does the text open a sense? Returns the rest after the marker and whether it is a letter.
std::optional<std::pair<std::string_view, bool>> sense_marker(std::string_view text) {
    text = trim_white_space_start(text);
    std::size_t i = 0;
    bool lettered;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > 0) {
        if (i == text.size() || (text[i] != ')' && text[i] != '.')) return std::nullopt;
        lettered = false;
    } else {
        if (text.empty()) return std::nullopt;
        char32_t c = decode_utf8(text, i);
        if (!is_alphabetic(c) || !is_lowercase(c)) return std::nullopt;
        if (i == text.size() || text[i] != ')') return std::nullopt;
        lettered = true;
    }
    ++i;
    if (i < text.size()) {
        std::size_t j = i;
        if (!is_white_space(decode_utf8(text, j))) return std::nullopt;
    }
    return std::make_pair(trim_white_space_start(text.substr(i)), lettered);
}

// Whether the headword is its own display form and sort key: no markup, braces, escapes or
// "~", and no white space but single spaces between words. Most headwords are, and they
// skip the markup conversion.
bool is_plain_headword(std::string_view headword) {
    if (headword.empty() || headword.front() == ' ' || headword.back() == ' ') return false;
    bool after_space = false;
    for (std::size_t i = 0; i < headword.size();) {
        const auto c = static_cast<unsigned char>(headword[i]);
        if (c >= 0x80) {
            after_space = false;
            if (is_white_space(decode_utf8(headword, i))) return false;
            continue;
        }
        ++i;
        if (c == ' ') {
            if (after_space) return false;
            after_space = true;
            continue;
        }
        after_space = false;
        if (c < 0x20 || c == '\\' || c == '~' || c == '<' || c == '[' || c == '{' || c == '}') return false;
    }
    return true;
}

}  // namespace

std::pair<std::string, std::string> dsl_headword_forms(std::string_view headword) {
    if (is_plain_headword(headword)) return {std::string(headword), std::string(headword)};
    DslCardContext empty;
    std::string text = dsl_plain_text(convert_dsl_markup(empty, headword).inlines);
    std::string display, sort;
    display.reserve(text.size());
    sort.reserve(text.size());
    bool skipping = false;
    for (char ch : text) {
        if (ch == '{') {
            skipping = true;
            continue;
        }
        if (ch == '}') {
            skipping = false;
            continue;
        }
        display += ch;
        if (!skipping) sort += ch;
    }
    return {collapse_dsl_whitespace(display), collapse_dsl_whitespace(sort)};
}

Block parse_dsl_card(const DslCardView& card, std::optional<std::uint64_t> homograph,
                     const DslCardContext& context) {
    std::string display, sort;
    if (!card.headwords.empty()) std::tie(display, sort) = dsl_headword_forms(card.headwords.front());
    DslCardContext own{display, context.contents_code, context.links};

    Blocks names, forms, head, subentries;
    std::vector<std::unique_ptr<DslSense>> senses;
    std::vector<DslSense*> path;
    std::vector<std::string> media;

    if (!sort.empty() && sort != display)
        names.push_back(dsl_sim_paragraph("=*", {inlines::Text{sort}}, {"sort"}));
    for (std::size_t h = 1; h < card.headwords.size(); ++h)
        names.push_back(dsl_sim_paragraph("=~", {inlines::Text{dsl_headword_forms(card.headwords[h]).first}},
                                          {"spelling"}));

    for (std::size_t l = 0; l < card.body.size();) {
        std::string_view line = card.body[l];
        if (line.starts_with('@')) {
            std::string_view name = trim_white_space(line.substr(1));
            std::size_t end = l + 1;
            while (end < card.body.size() && !card.body[end].starts_with('@')) ++end;
            if (!name.empty()) {
                DslCardView sub{std::span(&name, 1), card.body.subspan(l + 1, end - l - 1)};
                subentries.push_back(parse_dsl_card(sub, std::nullopt, context));
                l = end;
            } else {
                ++l;
            }
            continue;
        }
        ++l;
        DslLine converted = convert_dsl_markup(own, line);
        for (std::string& m : converted.media) media.push_back(std::move(m));
        Inlines& inl = converted.inlines;
        if (inl.empty()) continue;

        std::optional<std::pair<std::string_view, bool>> marker;
        if (const auto* first = inl.front().as<inlines::Text>()) marker = sense_marker(first->text);
        if (marker) {
            inl.front() = inlines::Text{std::string(marker->first)};
            trim_dsl_inlines(inl);
            auto sense = std::make_unique<DslSense>();
            if (!inl.empty()) sense->blocks.push_back(blocks::Paragraph{std::move(inl)});
            sense->lettered = marker->second;
            sense->margin = converted.margin;
            while (!path.empty()) {
                const DslSense* candidate = path.back();
                bool qualifies = sense->lettered
                                     ? (!candidate->lettered || candidate->margin < sense->margin)
                                     : (!candidate->lettered && candidate->margin < sense->margin);
                if (qualifies) break;
                path.pop_back();
            }
            DslSense* added = sense.get();
            if (path.empty())
                senses.push_back(std::move(sense));
            else
                path.back()->children.push_back(std::move(sense));
            path.push_back(added);
            continue;
        }
        if (!path.empty()) {
            path.back()->blocks.push_back(blocks::Paragraph{std::move(inl)});
            continue;
        }
        if (!head.empty()) {
            head.push_back(blocks::Paragraph{std::move(inl)});
            continue;
        }
        bool forms_are_pronunciations = std::all_of(
            forms.begin(), forms.end(), [](const Block& b) { return is_sim_paragraph(b, "=%"); });
        if (forms_are_pronunciations) {
            if (auto split = split_dsl_grammar_labels(inl)) {
                forms.push_back(dsl_sim_paragraph("=&", std::move(split->first), {}));
                forms.push_back(blocks::Paragraph{std::move(split->second)});
                continue;
            }
        }
        if (auto form = form_line(inl)) {
            forms.push_back(std::move(*form));
            continue;
        }
        head.push_back(blocks::Paragraph{std::move(inl)});
    }

    Blocks grammata;
    grammata.reserve(names.size() + forms.size() + media.size() + (senses.empty() ? std::size_t{head.empty() ? 0u : 1u} : head.size()) +
                     senses.size() + subentries.size());
    for (Block& b : names) grammata.push_back(std::move(b));
    for (Block& b : forms) grammata.push_back(std::move(b));
    for (std::string& m : media) grammata.push_back(blocks::Enmedia{std::move(m)});
    if (!senses.empty()) {
        for (Block& b : head) grammata.push_back(std::move(b));
        std::uint64_t number = 0;
        for (auto& sense : senses) grammata.push_back(dsl_sense_block(*sense, ++number));
    } else if (!head.empty()) {
        grammata.push_back(para(":", Taxis::of(1), {}, std::move(head)));
    }
    for (Block& b : subentries) grammata.push_back(std::move(b));
    return para("!", homograph ? Taxis::of(*homograph) : Taxis::absent(), {inlines::Text{display}},
                std::move(grammata));
}

Blocks convert_dsl_abbreviations(const DslScan& scan, const std::string& contents_code, const DslLinkMap& links) {
    Blocks items;
    DslCardContext context{std::string(), contents_code, &links};
    for (std::size_t k = 0; k < scan.cards.size(); ++k) {
        DslCardView card = scan.card(k);
        if (card.headwords.empty()) continue;
        Blocks definitions;
        for (std::string_view line : card.body) {
            DslLine converted = convert_dsl_markup(context, line);
            if (converted.inlines.empty()) continue;
            Blocks grammata;
            grammata.push_back(blocks::Paragraph{std::move(converted.inlines)});
            definitions.push_back(para(";", Taxis::absent(), {}, std::move(grammata)));
        }
        Inlines lemma;
        for (std::size_t h = 0; h < card.headwords.size(); ++h) {
            if (h > 0) lemma.push_back(inlines::Text{", "});
            lemma.push_back(inlines::Text{dsl_headword_forms(card.headwords[h]).first});
        }
        items.push_back(para("::", Taxis::absent(), std::move(lemma), std::move(definitions)));
    }
    return items;
}

}  // namespace ovren
