// Card conversion: one dictionary card as a dovevovodu entry with its forms, media, numbered
// senses and sub-entries; the abbreviation file's cards as definition items.
#include <algorithm>
#include <memory>

#include "dsl_internal.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// A node of the sense tree that parse_dsl_card builds. The lettered flag and margin serve to place
// later senses and do not reach the output. Children are held by pointer so that a node keeps its
// address while the vectors around it grow; the path of open senses relies on that.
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

// Turns a sense and its descendants into nested ":" blocks, its own text first and then its
// children, numbered from 1 under each parent. The text is moved out, so a sense can be converted
// just once.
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

// The result points into the given inline and is valid only as long as that inline stays in place.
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
    // Label contents are joined by single spaces and blank text between labels is dropped, so
    // labels "n" and "pl" before "forms" give the grammar "n pl" and the rest "forms". The line
    // itself is not changed, so the caller can still try it as something else after a refusal.
    Inlines grammar;
    std::size_t k = 0;
    for (; k < line.size(); ++k) {
        if (const auto* label = sim_of(line[k], "[")) {
            if (!grammar.empty()) grammar.push_back(inlines::Text{" "});
            for (const Inline& inl : label->content) grammar.push_back(inl);
            continue;
        }
        if (is_blank_text(line[k])) {
            // Blank text ahead of the first label refuses the split.
            if (grammar.empty()) return std::nullopt;
            continue;
        }
        break;
    }
    // A line that ends with its labels has no rest to split off; add_form hands it to form_line
    // instead.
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
            // Between labels or pronunciations, nothing but white space or a single comma may
            // stand; any other text makes this an ordinary line.
            if (!trimmed.empty() && trimmed != ",") return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // The two flags are equal when the line has neither kind or mixes both, and in both cases it
    // is not a form line.
    if (labels == pronunciations) return std::nullopt;
    Inlines content;
    if (labels) {
        for (const Inline& inl : line) {
            if (const auto* label = sim_of(inl, "[")) {
                // The space goes before each label after the first, while blank text from the line
                // is dropped. Labels "n" and "pl" with "," between them come out as "n, pl".
                if (!content.empty()) content.push_back(inlines::Text{" "});
                for (const Inline& x : label->content) content.push_back(x);
            } else if (!is_blank_text(inl)) {
                content.push_back(inl);
            }
        }
        return dsl_sim_paragraph("=&", std::move(content), {});
    }
    // Pronunciations keep the text between them as it stands, blanks included, since no separator
    // is added here.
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
    // A number may be closed by ")" or ".", a letter by ")" alone. "12. run" gives "run" and
    // false, "a) run" gives "run" and true, while "a. run" and "1.5 kg" are not markers. The
    // returned view points into the given text.
    text = trim_white_space_start(text);
    std::size_t i = 0;
    bool lettered;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > 0) {
        if (i == text.size() || (text[i] != ')' && text[i] != '.')) return std::nullopt;
        lettered = false;
    } else {
        if (text.empty()) return std::nullopt;
        // Decoding moves i past the whole character, so a lowercase letter of several bytes works
        // as well as "a".
        char32_t c = decode_utf8(text, i);
        if (!is_alphabetic(c) || !is_lowercase(c)) return std::nullopt;
        if (i == text.size() || text[i] != ')') return std::nullopt;
        lettered = true;
    }
    ++i;
    // White space must follow the marker unless the text ends there; a bare "2)" is a sense whose
    // rest is empty.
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
    // This shortcut must refuse whatever the slow path in dsl_headword_forms would change. A
    // character that gains a meaning in the markup has to be added to the test below, or it would
    // reach the display form and sort key raw.
    if (headword.empty() || headword.front() == ' ' || headword.back() == ' ') return false;
    bool after_space = false;
    for (std::size_t i = 0; i < headword.size();) {
        const auto c = static_cast<unsigned char>(headword[i]);
        if (c >= 0x80) {
            after_space = false;
            // White space outside ASCII, such as a no-break space, sends the headword to the slow
            // path; other characters outside ASCII are plain.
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

// The card's own lines in order, converted, each with its index in the body; a line "@ name"
// and the lines up to the next "@" line are a sub-entry, handed to `sub` instead.
template <class Sub, class Line>
void walk_card(const DslCardView& card, const DslCardContext& own, Sub&& sub, Line&& line) {
    // Both readings in send_dsl_card_parts and the one in parse_dsl_card go through here, so they
    // agree on which lines belong to a sub-entry and on the line indexes.
    for (std::size_t l = 0; l < card.body.size();) {
        std::string_view text = card.body[l];
        if (text.starts_with('@')) {
            std::string_view name = trim_white_space(text.substr(1));
            std::size_t end = l + 1;
            while (end < card.body.size() && !card.body[end].starts_with('@')) ++end;
            if (!name.empty()) {
                sub(DslCardView{std::span(&name, 1), card.body.subspan(l + 1, end - l - 1)});
                l = end;
            } else {
                // An "@" without a name is dropped. It still ends the sub-entry before it, so the
                // lines after it belong to the card again.
                ++l;
            }
            continue;
        }
        DslLine converted = convert_dsl_markup(own, text);
        // The converted line is passed as a mutable object, and callbacks move its contents out.
        line(l++, converted);
    }
}

// A converted line that opens a sense: its marker taken off the line.
struct SenseStart {
    bool lettered;
    std::uint8_t margin;
    // Whether the sense nests in an open sense of this kind and margin.
    bool nests_in(bool open_lettered, std::uint8_t open_margin) const {
        // A lettered sense nests in any numbered one, whatever the margins, and in a lettered one
        // with a smaller margin. A numbered sense nests only in a numbered one with a smaller
        // margin. So at equal margins "a)" goes under "1)", "b)" stands beside "a)", and "2)"
        // closes both letters and "1)".
        return lettered ? (!open_lettered || open_margin < margin) : (!open_lettered && open_margin < margin);
    }
};
// The line must hold at least one inline, which callers check first. Without a marker the line is
// left untouched. With one, it may come back empty, so callers check again before making a
// paragraph of it.
std::optional<SenseStart> sense_start(DslLine& converted) {
    Inlines& inl = converted.inlines;
    std::optional<std::pair<std::string_view, bool>> marker;
    if (const auto* first = inl.front().as<inlines::Text>()) marker = sense_marker(first->text);
    if (!marker) return std::nullopt;
    const bool lettered = marker->second;
    // The marker's rest is a view into the text being replaced; the string is built before the
    // assignment destroys that text.
    inl.front() = inlines::Text{std::string(marker->first)};
    trim_dsl_inlines(inl);
    return SenseStart{lettered, converted.margin};
}

// A line before the card's first sense and first line of text: added to the forms when it is
// one (or a grammar line before the rest of the line). Returns whether it was.
bool add_form(Blocks& forms, Inlines& inl) {
    // This is also true when there are no forms yet. Once a grammar line has been added it turns
    // false, so a card gets its grammar split from running text at most once, after nothing but
    // pronunciations.
    bool forms_are_pronunciations =
        std::all_of(forms.begin(), forms.end(), [](const Block& b) { return is_sim_paragraph(b, "=%"); });
    if (forms_are_pronunciations) {
        if (auto split = split_dsl_grammar_labels(inl)) {
            forms.push_back(dsl_sim_paragraph("=&", std::move(split->first), {}));
            forms.push_back(blocks::Paragraph{std::move(split->second)});
            return true;
        }
    }
    if (auto form = form_line(inl)) {
        forms.push_back(std::move(*form));
        return true;
    }
    return false;
}

}  // namespace

// The sort key, when it differs from the display form, and the other headwords of a card.
Blocks card_names(const DslCardView& card, const std::string& display, const std::string& sort) {
    Blocks names;
    if (!sort.empty() && sort != display)
        names.push_back(dsl_sim_paragraph("=*", {inlines::Text{sort}}, {"sort"}));
    // Starts at 1 because the first headword is the entry's own lemma.
    for (std::size_t h = 1; h < card.headwords.size(); ++h)
        names.push_back(dsl_sim_paragraph("=~", {inlines::Text{dsl_headword_forms(card.headwords[h]).first}},
                                          {"spelling"}));
    return names;
}

// Gives the display form and the sort key. Text in braces is shown but not sorted by: "{to }run"
// displays as "to run" and sorts as "run".
std::pair<std::string, std::string> dsl_headword_forms(std::string_view headword) {
    if (is_plain_headword(headword)) return {std::string(headword), std::string(headword)};
    DslCardContext empty;
    std::string text = dsl_plain_text(convert_dsl_markup(empty, headword).inlines);
    std::string display, sort;
    display.reserve(text.size());
    sort.reserve(text.size());
    bool skipping = false;
    // Going byte by byte is enough, since a brace byte never occurs inside a longer UTF-8
    // character.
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

// Builds the entry whole, in the order names, forms, media, text or senses, sub-entries.
// send_dsl_card_parts sends the same parts in the same order, so a change to the rules here has to
// be made there too.
Block parse_dsl_card(const DslCardView& card, std::optional<std::uint64_t> homograph,
                     const DslCardContext& context) {
    std::string display, sort;
    if (!card.headwords.empty()) std::tie(display, sort) = dsl_headword_forms(card.headwords.front());
    // The card's lines are converted with its own display form in the context. Sub-entries get the
    // outer context instead and put their own headword in.
    DslCardContext own{display, context.contents_code, context.links};

    Blocks names = card_names(card, display, sort), forms, head, subentries;
    std::vector<std::unique_ptr<DslSense>> senses;
    // The open senses from outermost to innermost. After the first sense it is never empty again,
    // so later lines of text go into a sense and not into the head.
    std::vector<DslSense*> path;
    std::vector<std::string> media;

    walk_card(
        card, own,
        [&](const DslCardView& sub) { subentries.push_back(parse_dsl_card(sub, std::nullopt, context)); },
        [&](std::size_t, DslLine& converted) {
            // Media are collected before the test for an empty line, as a line may hold nothing
            // else.
            for (std::string& m : converted.media) media.push_back(std::move(m));
            Inlines& inl = converted.inlines;
            if (inl.empty()) return;
            if (std::optional<SenseStart> start = sense_start(converted)) {
                auto sense = std::make_unique<DslSense>();
                if (!inl.empty()) sense->blocks.push_back(blocks::Paragraph{std::move(inl)});
                sense->lettered = start->lettered;
                sense->margin = start->margin;
                // Close senses until one is left that the new sense nests in; if none is, it
                // becomes a top-level sense.
                while (!path.empty() && !start->nests_in(path.back()->lettered, path.back()->margin))
                    path.pop_back();
                // The plain pointer is taken before ownership moves into the tree, and goes on the
                // path afterwards.
                DslSense* added = sense.get();
                if (path.empty())
                    senses.push_back(std::move(sense));
                else
                    path.back()->children.push_back(std::move(sense));
                path.push_back(added);
                return;
            }
            if (!path.empty()) {
                // Text goes to the innermost open sense. A parent therefore gets no more text once
                // a child has begun, and writing its blocks before its children keeps the order of
                // the source.
                path.back()->blocks.push_back(blocks::Paragraph{std::move(inl)});
                return;
            }
            // Forms are taken only until the first line of ordinary text; a similar line after
            // that is text.
            if (head.empty() && add_form(forms, inl)) return;
            head.push_back(blocks::Paragraph{std::move(inl)});
        });

    Blocks grammata;
    grammata.reserve(names.size() + forms.size() + media.size() + (senses.empty() ? std::size_t{head.empty() ? 0u : 1u} : head.size()) +
                     senses.size() + subentries.size());
    for (Block& b : names) grammata.push_back(std::move(b));
    for (Block& b : forms) grammata.push_back(std::move(b));
    for (std::string& m : media) grammata.push_back(blocks::Enmedia{std::move(m)});
    // With senses present, the text ahead of them stands directly in the entry. Without any, that
    // text becomes a single sense numbered 1, and a card with no text gets no sense at all.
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

// Refuses a card whose first headword is absent or displays as blank, or that has a named
// sub-entry whose name displays as blank, as "@ {}" does. A bare "@" passes, because walk_card
// drops it. send_dsl_card_parts reads the first headword without a check, so a card must have one
// before it gets there.
bool dsl_card_settles_in_parts(const DslCardView& card) {
    if (card.headwords.empty() || is_blank(dsl_headword_forms(card.headwords.front()).first)) return false;
    for (std::string_view line : card.body) {
        if (!line.starts_with('@')) continue;
        std::string_view name = trim_white_space(line.substr(1));
        if (!name.empty() && is_blank(dsl_headword_forms(name).first)) return false;
    }
    return true;
}

// Sends the entry piece by piece instead of building it whole, at the price of converting each of
// the card's own lines twice. Forms, media and the presence of senses must be known before the
// first text goes out, hence the separate first reading.
Status send_dsl_card_parts(const DslCardView& card, std::optional<std::uint64_t> homograph,
                           const DslCardContext& context, BlockEvents& sink) {
    auto [display, sort] = dsl_headword_forms(card.headwords.front());
    const DslCardContext own{display, context.contents_code, context.links};

    // A first reading finds what comes before the card's lines of text: its forms and the
    // media of every line, and whether it has senses (else its text is one sense).
    Blocks forms;
    std::vector<std::string> media;
    bool senses = false, before_text = true;
    // With lines "form", "text", "1) sense" this ends as 1 and `senses` as true. If it keeps its
    // starting value, the second reading sends no text.
    std::size_t text_from = card.body.size();  // the first line of text or sense
    walk_card(card, own, [](const DslCardView&) {}, [&](std::size_t l, DslLine& converted) {
        for (std::string& m : converted.media) media.push_back(std::move(m));
        // Once the text has begun and a sense is found, just the media of the remaining lines
        // matter.
        if (converted.inlines.empty() || (!before_text && senses)) return;
        // Taking the marker off does no harm here, since this converted line is thrown away and
        // the second reading converts it afresh.
        if (sense_start(converted)) senses = true;
        else if (!before_text || add_form(forms, converted.inlines)) return;
        if (before_text) text_from = l;
        before_text = false;
    });

    const Block entry = para("!", homograph ? Taxis::of(*homograph) : Taxis::absent(), {inlines::Text{display}}, {});
    OVREN_TRY_STATUS(sink.open(entry));
    for (Block& b : card_names(card, display, sort)) OVREN_TRY_STATUS(sink.block(std::move(b)));
    for (Block& b : forms) OVREN_TRY_STATUS(sink.block(std::move(b)));
    { Blocks released = std::move(forms); }
    for (std::string& m : media) OVREN_TRY_STATUS(sink.block(blocks::Enmedia{std::move(m)}));
    // Swapping with an empty vector gives the memory back before the second reading, which clear()
    // need not do.
    std::vector<std::string>().swap(media);

    // The second reading hands the text over: each sense opened at its marker and closed when
    // a sense that does not nest in it begins.
    struct Open {
        // The shell is kept because closing takes the same block as opening. The child count
        // replaces the tree of parse_dsl_card, where numbers come from positions.
        Block shell;
        bool lettered;
        std::uint8_t margin;
        std::uint64_t children = 0;
    };
    std::vector<Open> path;
    std::uint64_t top_senses = 0;
    std::optional<Block> one_sense;  // the sense around the text of a card without senses
    // Sub-entries met along the way wait here, as they come after all the senses. The name is
    // stored as a copy of the view, because walk_card's headword span does not outlive the
    // callback.
    std::vector<std::pair<std::string_view, std::span<const std::string_view>>> subentries;
    Status status;
    // A callback cannot return from the enclosing function, so the first failure is recorded here
    // and later steps are skipped. It is returned after the walk.
    auto send = [&status](auto&& step) {
        if (status.ok()) status = step();
    };
    walk_card(
        card, own, [&](const DslCardView& sub) { subentries.emplace_back(sub.headwords.front(), sub.body); },
        [&](std::size_t l, DslLine& converted) {
            Inlines& inl = converted.inlines;
            // Lines before text_from have already gone out as forms.
            if (l < text_from || inl.empty() || !status.ok()) return;
            if (std::optional<SenseStart> start = sense_start(converted)) {
                while (!path.empty() && !start->nests_in(path.back().lettered, path.back().margin)) {
                    send([&] { return sink.close(path.back().shell); });
                    path.pop_back();
                }
                // Taken after the closing loop and before the push, while the back of the path is
                // still the parent. Top-level senses count separately.
                const std::uint64_t number = path.empty() ? ++top_senses : ++path.back().children;
                path.push_back(Open{para(":", Taxis::of(number), {}, {}), start->lettered, start->margin});
                send([&] { return sink.open(path.back().shell); });
                if (!inl.empty()) send([&] { return sink.block(blocks::Paragraph{std::move(inl)}); });
                return;
            }
            // Opened at the first line of text, so a card without text gets no empty sense. When
            // the card has senses, text before the first one goes straight into the entry.
            if (path.empty() && !senses && !one_sense) {
                one_sense = para(":", Taxis::of(1), {}, {});
                send([&] { return sink.open(*one_sense); });
            }
            send([&] { return sink.block(blocks::Paragraph{std::move(inl)}); });
        });
    OVREN_TRY_STATUS(status);
    // Senses still open at the end are closed from the innermost outwards, before the sub-entries
    // are sent.
    for (; !path.empty(); path.pop_back()) OVREN_TRY_STATUS(sink.close(path.back().shell));
    if (one_sense) OVREN_TRY_STATUS(sink.close(*one_sense));
    // Each sub-entry is built whole and sent as one block.
    for (auto& [name, body] : subentries)
        OVREN_TRY_STATUS(sink.block(parse_dsl_card(DslCardView{std::span(&name, 1), body}, std::nullopt, context)));
    return sink.close(entry);
}

// Each card becomes one "::" item, with its headwords joined in the lemma, as in "adj, adjective",
// and a ";" definition for each line that converts to something. Lines are not run through
// walk_card, so "@" lines and sense markers get no special treatment. A card without headwords is
// skipped, while one without definitions still gives an item.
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
