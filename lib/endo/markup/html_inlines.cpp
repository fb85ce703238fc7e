// HTML inline converter (emphasis, strong, spans, inline code, links, line breaks where
// allowed) and the verse and table divisions, whose strophes are split at line breaks.
#include "endo/markup/html.hpp"

namespace ovren::markup {
namespace {

// A white-space run holding a blank line would end the paragraph (or split the strophe)
// when the deltos is read back, so it becomes one line feed.
std::string without_blank_lines(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!space(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t j = i;
        std::size_t line_feeds = 0;
        for (; j < text.size() && space(text[j]); ++j) line_feeds += text[j] == '\n';
        // Only the number of line feeds in the run matters: "a \n \n b" becomes "a\nb", while "a
        // \n b" keeps its spaces and its single line feed.
        if (line_feeds >= 2) out += '\n';
        else out.append(text.substr(i, j - i));
        i = j;
    }
    return out;
}

Error unsupported_in_verse() { return html_import_error("unsupported content inside a verse"); }

// Reads text tokens only, so an element inside "code" ends the loop and is refused. White space is
// kept as decoded, without the blank-line folding of ordinary text, and nothing is appended to out
// until the end tag is found.
Result<std::size_t> code_text(const XmlTokens& tokens, std::size_t i, Inlines& out) {
    std::string text;
    for (; i < tokens.size(); ++i) {
        const xml::Text* t = tokens[i].as<xml::Text>();
        if (!t) break;
        text += decode_entities(t->text);
    }
    if (i >= tokens.size() || !tokens[i].is_close("code")) return html_import_error("unclosed `<code>`");
    out.push_back(inlines::Enlexis{std::move(text), {}});
    return i + 1;
}

void append_link(const xml::Open& tag, std::string target, Inlines content, Inlines& out) {
    // Without a target there is nothing to link to, so only the content remains. A missing "href"
    // arrives here as an empty target.
    if (target.empty()) {
        for (Inline& node : content) out.push_back(std::move(node));
        return;
    }
    // A fragment target with the class word "pointer" becomes a reference to the name after "#",
    // and the content is dropped. The size test keeps a lone "#" out, since its name would be
    // empty.
    if (target.size() > 1 && target.front() == '#') {
        std::vector<std::string> words = class_words(tag);
        for (const std::string& word : words)
            if (word == "pointer") {
                out.push_back(inlines::Deixis{"_", target.substr(1), {}});
                return;
            }
    }
    // A link with no content, or whose only content is its own target as text, is written as the
    // bare link so that the target does not appear twice.
    bool plain = content.empty();
    if (content.size() == 1)
        if (const inlines::Text* t = content.front().as<inlines::Text>()) plain = trim_white_space(t->text) == target;
    if (plain) {
        out.push_back(link_inline(std::move(target)));
        return;
    }
    // Otherwise the target follows the content in parentheses: the text "t" with the target "u"
    // reads as "t (u)".
    for (Inline& node : content) out.push_back(std::move(node));
    out.push_back(text_inline(" ("));
    out.push_back(link_inline(std::move(target)));
    out.push_back(text_inline(")"));
}

// One inline element starting at the start tag at `i`; returns the position after it.
Result<std::size_t> inline_element(const XmlTokens& tokens, std::size_t i, const xml::Open& tag,
                                   bool breaks, Inlines& out) {
    std::string_view name = tag.name;
    // A self-closed container ("<em/>") holds nothing and adds nothing.
    if (tag.self_closing && name != "br" &&
        (name == "em" || name == "strong" || name == "span" || name == "code" || name == "a"))
        return i + 1;
    if (name == "em" || name == "strong") {
        // The breaks flag is passed down, so inside a strophe a "br" may also stand within
        // emphasis; split_at_breaks() later divides the element there.
        OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, name, breaks));
        out.push_back(endo_simmere(name == "em" ? "/" : "!", std::move(run.inlines)));
        return run.next;
    }
    if (name == "span") {
        std::vector<std::string> words = class_words(tag);
        OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, "span", breaks));
        std::optional<std::string_view> id = find_attribute(tag.attrs, "id");
        // Only an empty span with no class words and a non-empty "id" is an anchor. With content
        // or a class it is an ordinary span that carries the words.
        if (run.inlines.empty() && words.empty() && id && !id->empty()) {
            out.push_back(inlines::OnymAnchor{std::string(*id)});
        } else {
            out.push_back(endo_simmere(",", std::move(run.inlines), std::move(words)));
        }
        return run.next;
    }
    if (name == "code") return code_text(tokens, i + 1, out);
    if (name == "a") {
        std::optional<std::string_view> href = find_attribute(tag.attrs, "href");
        std::string target(href ? trim_white_space(*href) : std::string_view());
        OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, "a", breaks));
        append_link(tag, std::move(target), std::move(run.inlines), out);
        return run.next;
    }
    if (name == "br" && breaks) {
        out.push_back(line_break_marker());
        std::size_t next = i + 1;
        // A "br" written with a separate end tag has it consumed here, since html_inlines() would
        // refuse it as an unexpected end tag.
        if (!tag.self_closing && next < tokens.size() && tokens[next].is_close("br")) ++next;
        return next;
    }
    // Where breaks are not allowed, "br" ends up here too and is refused like any unknown element.
    return html_import_error("unsupported inline element: `<" + std::string(name) + ">`");
}

// Looks through nested elements at any depth, which lets split_at_breaks() move an element without
// a break as a whole.
bool holds_line_break(const Inlines& nodes) {
    for (const Inline& node : nodes) {
        if (is_line_break_marker(node)) return true;
        if (const inlines::EndoSimmere* e = node.as<inlines::EndoSimmere>())
            if (holds_line_break(e->content)) return true;
    }
    return false;
}

// Splits inlines into lines at line-break markers. A marker inside an element splits the
// element too: each line gets a copy of it holding that line's share of the content, and
// a share that is empty (a break at the element's edge) is left out.
void split_at_breaks(Inlines nodes, std::vector<Inlines>& lines) {
    // The caller must pass lines with at least one entry, because content goes to lines.back().
    // Both callers start with one empty line.
    for (Inline& node : nodes) {
        if (is_line_break_marker(node)) {
            lines.emplace_back();
            continue;
        }
        inlines::EndoSimmere* element = node.as<inlines::EndoSimmere>();
        if (!element || !holds_line_break(element->content)) {
            lines.back().push_back(std::move(node));
            continue;
        }
        // The shares of "b, break, c" inside an element are b and c. With "a" before the element
        // and "d" after it, the lines become a with the element holding b, then the element
        // holding c with d.
        std::vector<Inlines> shares(1);
        split_at_breaks(std::move(element->content), shares);
        for (std::size_t k = 0; k < shares.size(); ++k) {
            // The new line is opened before the empty-share test, so a break at the edge of an
            // element still separates what stands on either side of it.
            if (k > 0) lines.emplace_back();
            if (shares[k].empty()) continue;
            lines.back().push_back(inlines::EndoSimmere{element->symbol, std::move(shares[k]), element->episim,
                                                        element->mirrored});
        }
    }
}

Strophe strophe_lines(Inlines nodes) {
    std::vector<Inlines> lines(1);
    split_at_breaks(std::move(nodes), lines);
    for (Inlines& line : lines) {
        if (line.empty()) continue;
        inlines::Text* t = line.front().as<inlines::Text>();
        if (!t) continue;
        // A line feed in the source right after a "br" would otherwise begin the new line. Only
        // line feeds at the start of a leading text are removed; spaces stay.
        std::size_t lf = t->text.find_first_not_of('\n');
        if (lf == std::string::npos) {
            // The text was empty or held only line feeds, so the whole node goes.
            line.erase(line.begin());
        } else {
            t->text.erase(0, lf);
        }
    }
    // Empty lines ("<br/><br/>") are dropped: read back, they would split the strophe.
    std::erase_if(lines, [](const Inlines& line) { return is_blank_line(line); });
    return lines;
}

}  // namespace

Inline line_break_marker() { return inlines::AxiomaRef{}; }

bool is_line_break_marker(const Inline& node) {
    const inlines::AxiomaRef* r = node.as<inlines::AxiomaRef>();
    return r && r->name.empty();
}

Result<HtmlInlineRun> html_inlines(const XmlTokens& tokens, std::size_t start,
                                   std::string_view closing, bool breaks) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(html_import_error));
    (void)guard;
    Inlines out;
    std::size_t i = start;
    while (true) {
        // Unlike html_blocks(), this reader has a closing name in every call, so running out of
        // tokens is always an error.
        if (i >= tokens.size()) return html_import_error("unclosed `<" + std::string(closing) + ">`");
        const XmlToken& token = tokens[i];
        if (const xml::Close* c = token.as<xml::Close>()) {
            // Only the innermost open element may be closed: with "strong" open inside "em", an
            // end tag for "em" is refused.
            if (c->name == closing) return HtmlInlineRun{std::move(out), i + 1};
            return html_import_error("unexpected `</" + std::string(c->name) + ">`");
        }
        if (const xml::Text* t = token.as<xml::Text>()) {
            // Entities are decoded before the folding, so line feeds written as entities are
            // folded as well.
            out.push_back(text_inline(without_blank_lines(decode_entities(t->text))));
            ++i;
            continue;
        }
        // The element appends its own inlines to out and hands back the position after it.
        OVREN_TRY(i, inline_element(tokens, i, *token.as<xml::Open>(), breaks, out));
    }
}

// Starts after the division's start tag and accepts only "p" children and blank text up to the
// "div" end tag. The first class word of each "p" decides whether it is a strophe, a heading line
// or the attribution.
Result<HtmlBlockRun> html_verse_division(const XmlTokens& tokens, std::size_t start, bool table,
                                         Taxis taxis, std::vector<std::string> words) {
    blocks::Stichoi verse;
    verse.symbol = "~";
    verse.mirrored = true;
    verse.taxis = taxis;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return html_import_error("unterminated verse division");
        const XmlToken& token = tokens[i];
        if (const xml::Text* t = token.as<xml::Text>()) {
            if (!trim_white_space(t->text).empty()) return unsupported_in_verse();
            ++i;
            continue;
        }
        if (token.is_close("div")) {
            ++i;
            break;
        }
        const xml::Open* p = token.as<xml::Open>();
        // The pointer is null for an end tag other than that of "div", which is refused together
        // with foreign elements.
        if (!p || p->name != "p") return unsupported_in_verse();
        std::vector<std::string> p_words = class_words(*p);
        if (p_words.empty()) return html_import_error("unsupported paragraph inside a verse");
        const std::string& kind = p_words.front();
        if (kind == "strophe") {
            // Only strophes are read with breaks allowed; the title, caption and attribution below
            // refuse "br".
            OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, "p", true));
            Strophe strophe = strophe_lines(std::move(run.inlines));
            // A strophe whose lines were all blank is left out.
            if (!strophe.empty()) verse.strophes.push_back(std::move(strophe));
            i = run.next;
        } else if (kind == "verse-title" || kind == "table-caption" || kind == "verse-attribution") {
            // Title and caption share the lemma, and the attribution goes to the hypograph. Each
            // assignment replaces the previous value, so the last such paragraph wins, wherever it
            // stands among the strophes.
            OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, "p", false));
            (kind == "verse-attribution" ? verse.hypograph : verse.lemma) = std::move(run.inlines);
            i = run.next;
        } else {
            return html_import_error("unsupported paragraph inside a verse");
        }
    }
    // division() removed the selecting word. For tables it returns to the front, so "table x" ends
    // as "table", "x"; for verses only the remaining words are kept.
    if (table) words.insert(words.begin(), "table");
    verse.episim.genoses = std::move(words);
    Blocks one;
    one.push_back(std::move(verse));
    return HtmlBlockRun{std::move(one), i};
}

}  // namespace ovren::markup
