// USX into ov-usfm: the book level (books, chapters, paragraphs, poetry) and the inline
// content of paragraphs and notes (verses, character styles, references, quotations).
#include "endo/endo.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/scripture/scripture_tables.hpp"
#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Walks a flat list of USX tokens once, front to back, and builds the ov-usfm document from it.
// Position is an index handed from function to function: each content reader starts just after an
// opening tag and returns the index just after the matching end tag, so callers resume from that
// value. Inline content is read by mutual recursion, while the book level keeps its state in a
// reader object that holds the current book's blocks and any poem still being gathered. That poem
// must be flushed before a prose block, a chapter mark or the end of a book is added, or the order
// of the text changes. The finished tree goes through settle_import.
Error usx_import_error(std::string_view message) { return import_error("usx", message); }

namespace {

// Quotation markers live only inside a run until its end tag pairs them; no dialektos
// symbol can begin with NUL.
const std::string QUOTE_START("\0qt-s", 5);
// The length is given because a constructor taking only the pointer would stop at the leading NUL
// and yield an empty string.
const std::string QUOTE_END("\0qt-e", 5);

struct Run {
    Inlines inlines;
    // Index of the first token after the end tag that closed the run; the caller continues there.
    std::size_t next = 0;
};

// Quotation markers are Monosim nodes too, so they also answer true here until pair_quotes has
// taken them out.
bool ends_in_monosim(const Inlines& run) {
    return !run.empty() && run.back().kind() == InlineKind::Monosim;
}

void splice(Inlines& to, Inlines from) {
    to.reserve(to.size() + from.size());
    for (Inline& i : from) to.push_back(std::move(i));
}

Inline phrase(std::string genos, Inlines content) {
    return endo_simmere(",", std::move(content), {std::move(genos)});
}

// Trimming comes before the emptiness test, so a quotation with nothing left after it adds no
// phrase and its speaker is dropped too. Otherwise the speaker, if any, goes first as a "?:"
// monosim.
void close_quote_span(Inlines& out, const std::string& speaker, Inlines inlines) {
    trim_inline_run(inlines);
    if (inlines.empty()) return;
    Inlines content;
    content.reserve(inlines.size() + 1);
    if (!speaker.empty()) content.push_back(inlines::Monosim{"?:", speaker, {}});
    splice(content, std::move(inlines));
    out.push_back(phrase("said", std::move(content)));
}

// Pairs the quotation markers of a finished run into "said" phrases.
Inlines pair_quotes(Inlines run) {
    bool any = false;
    for (const Inline& i : run)
        if (const auto* m = i.as<inlines::Monosim>())
            if (m->symbol == QUOTE_START || m->symbol == QUOTE_END) any = true;
    // A run without markers goes back untouched, which spares the rebuild below.
    if (!any) return run;
    Inlines out;
    // The speaker and the inlines gathered since the last start marker; empty while outside a
    // quotation.
    std::optional<std::pair<std::string, Inlines>> open;
    for (Inline& i : run) {
        const auto* m = i.as<inlines::Monosim>();
        if (m && m->symbol == QUOTE_START) {
            // Quotations do not nest: a new start closes the one still open. The run a, start X,
            // b, start Y, c, end, d becomes a, said(X, b), said(Y, c), d.
            if (open) close_quote_span(out, open->first, std::move(open->second));
            open.emplace(m->param, Inlines());
        } else if (m && m->symbol == QUOTE_END) {
            // An end marker with no open quotation simply disappears.
            if (open) close_quote_span(out, open->first, std::move(open->second));
            open.reset();
        } else if (open) {
            open->second.push_back(std::move(i));
        } else {
            out.push_back(std::move(i));
        }
    }
    // A quotation still open when the run ends is closed here, so none reaches into the next
    // paragraph; an end marker found there has no partner and is dropped.
    if (open) close_quote_span(out, open->first, std::move(open->second));
    return out;
}

// Without a target the content joins the run unwrapped and untrimmed; with one it becomes a "ref"
// phrase whose first node carries the target.
void append_reference_span(Inlines& run, const std::optional<std::string>& target, Inlines content) {
    if (!target) {
        splice(run, std::move(content));
        return;
    }
    trim_inline_run(content);
    Inlines inner;
    inner.reserve(content.size() + 1);
    inner.push_back(inlines::Monosim{"?>", *target, {}});
    splice(inner, std::move(content));
    run.push_back(phrase("ref", std::move(inner)));
}

Inline decoded_text(std::string_view raw) { return inlines::Text{collapse_whitespace(decode_entities(raw))}; }

// Declared ahead because reference and para_content call each other. Here i is the first token
// inside the element and end is the name of the tag that closes it.
Result<Run> para_content(const XmlTokens& tokens, std::size_t i, std::string_view end);

// A ref (or optbreak) element with content: its target from "loc", its content a run.
Result<std::size_t> reference(const XmlTokens& tokens, std::size_t i, std::string_view name,
                              Inlines& run) {
    // The caller must have checked that token i is an opening tag, since the result is
    // dereferenced untested.
    const xml::Open& open = *tokens[i].as<xml::Open>();
    std::optional<std::string> target;
    if (auto loc = find_attribute(open.attrs, "loc")) target = usx_reference_list(*loc);
    OVREN_TRY(Run content, para_content(tokens, i + 1, name));
    append_reference_span(run, target, std::move(content.inlines));
    return content.next;
}

Result<Run> note_content(const XmlTokens& tokens, std::size_t i) {
    // Nested elements cost one level of recursion each, so the guard is taken before any token is
    // read and its refusal is returned as a usx error.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(usx_import_error));
    Inlines run;
    for (;;) {
        if (i >= tokens.size()) return usx_import_error("unterminated <note>");
        const XmlToken& t = tokens[i];
        if (const auto* text = t.as<xml::Text>()) {
            run.push_back(decoded_text(text->text));
            ++i;
            continue;
        }
        if (t.kind() == XmlToken::Kind::Close) {
            if (t.is_close("note")) return Run{std::move(run), i + 1};
            return usx_import_error("unexpected " + xml_token_debug(t) + " in a note");
        }
        const xml::Open& open = *t.as<xml::Open>();
        if (open.name == "ref") {
            if (open.self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(i, reference(tokens, i, "ref", run));
            continue;
        }
        if (open.name != "char")
            return usx_import_error("unexpected " + xml_token_debug(t) + " in a note");
        std::string style(find_attribute(open.attrs, "style").value_or(""));
        if (open.self_closing) {
            ++i;
            continue;
        }
        OVREN_TRY(Run content, para_content(tokens, i + 1, "char"));
        i = content.next;
        // Note styles fall three ways: "fr" and "xo" become trimmed phrases, the styles listed
        // next add only their content, and any other style becomes a phrase with its edge spaces
        // kept. So "ft" text lands bare in the note, while "fr" text sits in a phrase of genos
        // "fr".
        if (style == "fr" || style == "xo") {
            trim_inline_run(content.inlines);
            run.push_back(phrase(std::move(style), std::move(content.inlines)));
        } else if (style.empty() || style == "ft" || style == "xt" || style == "fk" || style == "fq" ||
                   style == "fl" || style == "xq" || style == "fqa" || style == "w" || style == "wh") {
            splice(run, std::move(content.inlines));
        } else {
            run.push_back(phrase(std::move(style), std::move(content.inlines)));
        }
    }
}

Result<Run> para_content(const XmlTokens& tokens, std::size_t i, std::string_view end) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(usx_import_error));
    Inlines run;
    for (;;) {
        if (i >= tokens.size()) return usx_import_error("unterminated <" + std::string(end) + ">");
        const XmlToken& t = tokens[i];
        if (const auto* close = t.as<xml::Close>()) {
            // Pairing at every end tag means a quotation opened inside a nested element is closed
            // there, and no marker leaves this function in its result.
            if (close->name == end) return Run{pair_quotes(std::move(run)), i + 1};
            // A stray ref end tag is passed over here, while any other unmatched end tag fails the
            // import.
            if (close->name == "ref") {
                ++i;
                continue;
            }
            return usx_import_error("unexpected " + xml_token_debug(t) + " in inline content");
        }
        if (const auto* text = t.as<xml::Text>()) {
            std::string s = collapse_whitespace(decode_entities(text->text));
            // Keeps text apart from a verse number or other monosim before it: verse 3 followed by
            // "In the" gives the monosim, " ", "In the". Text that already starts with a space
            // gets no second one.
            if (ends_in_monosim(run) && (s.empty() || s[0] != ' ')) run.push_back(inlines::Text{" "});
            run.push_back(inlines::Text{std::move(s)});
            ++i;
            continue;
        }
        const xml::Open& open = *t.as<xml::Open>();
        if (open.name == "verse") {
            // A verse element without a number, such as one that only marks a verse's end, adds
            // nothing.
            if (auto number = find_attribute(open.attrs, "number"))
                append_verse_monosim(run, std::string(*number));
            ++i;
        } else if (open.name == "char") {
            if (open.self_closing) {
                ++i;
                continue;
            }
            // A <char> without a style is its plain text.
            std::string style(find_attribute(open.attrs, "style").value_or(""));
            // The nested call starts with an empty run and cannot see the monosim that ends this
            // one, so the space is added before it.
            if (ends_in_monosim(run)) run.push_back(inlines::Text{" "});
            OVREN_TRY(Run content, para_content(tokens, i + 1, "char"));
            i = content.next;
            if (style.empty() || style == "w" || style == "wh" || style == "wg" || style == "wa" ||
                style == "rb") {
                splice(run, std::move(content.inlines));
                continue;
            }
            trim_inline_run(content.inlines);
            if (style == "wj") {
                Inlines inner;
                inner.reserve(content.inlines.size() + 1);
                inner.push_back(monosim_inline("?:", WJ_SPEAKER));
                splice(inner, std::move(content.inlines));
                run.push_back(phrase("wj", std::move(inner)));
            } else {
                run.push_back(phrase(std::move(style), std::move(content.inlines)));
            }
        } else if (open.name == "note") {
            std::string_view style = find_attribute(open.attrs, "style").value_or("f");
            if (open.self_closing) {
                ++i;
                continue;
            }
            // Any style not named here counts as a footnote: "ex" gives "x", "fe" stays "fe", and
            // "ef" gives "f".
            std::string genos = style == "x" || style == "ex" ? "x" : style == "fe" ? "fe" : "f";
            OVREN_TRY(Run content, note_content(tokens, i + 1));
            i = content.next;
            run.push_back(endo_simmere("^", std::move(content.inlines), {std::move(genos)}));
        } else if (open.name == "ref") {
            if (open.self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(i, reference(tokens, i, "ref", run));
        } else if (open.name == "optbreak") {
            // The break itself becomes a space, also when the element has content, which then
            // follows it.
            run.push_back(inlines::Text{" "});
            if (open.self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(i, reference(tokens, i, "optbreak", run));
        } else if (open.name == "ms") {
            std::string_view style = find_attribute(open.attrs, "style").value_or("");
            // Levels are not told apart: "qt-s" and "qt1-s" both start a quotation. Other
            // milestones leave no trace.
            if (style.size() >= 2 && style.starts_with("qt")) {
                if (style.ends_with("-s"))
                    run.push_back(inlines::Monosim{
                        QUOTE_START, monosim_parameter(find_attribute(open.attrs, "who").value_or("")), {}});
                else if (style.ends_with("-e"))
                    run.push_back(inlines::Monosim{QUOTE_END, "", {}});
            }
            if (open.self_closing) {
                ++i;
            } else {
                OVREN_TRY(i, find_end_tag(tokens, i + 1, "ms"));
            }
        } else {
            return usx_import_error("unexpected " + xml_token_debug(t) + " in inline content");
        }
    }
}

struct UsxReader {
    Blocks books;
    // Code of the book being read; unset until the first book element, which is how a missing one
    // is noticed at the end.
    std::optional<std::string> code;
    Blocks blocks;
    // Lines of the stanza in progress; strophes holds the finished stanzas of the same poem.
    Strophe strophe;
    std::vector<Strophe> strophes;

    void flush_poetry() { flush_poetry_block(strophe, strophes, blocks); }
    void strophe_break() {
        // Repeated blank lines, or one before any verse, must not add an empty stanza.
        if (strophe.empty()) return;
        strophes.push_back(std::move(strophe));
        // A moved-from vector has no guaranteed content, so it is cleared before reuse.
        strophe.clear();
    }

    Result<std::size_t> paragraph(const XmlTokens& tokens, std::size_t i) {
        const xml::Open& open = *tokens[i].as<xml::Open>();
        auto style_attr = find_attribute(open.attrs, "style");
        if (!style_attr) return usx_import_error("<para> without a style");
        std::string style(*style_attr);
        // An empty paragraph element adds no block or line, and unless its style is "b" it does
        // not interrupt a poem either.
        if (open.self_closing) {
            if (style == "b") strophe_break();
            return i + 1;
        }
        OVREN_TRY(Run content, para_content(tokens, i + 1, "para"));
        if (style == "b") {
            for (const Inline& in : content.inlines) {
                const auto* t = in.as<inlines::Text>();
                if (!t || !is_blank(t->text))
                    return usx_import_error("<para style=\"b\"> with content");
            }
            strophe_break();
            return content.next;
        }
        // Poetry lines return before the flush below, so successive ones gather into one poem.
        if (std::optional<std::string> level = poetry_level(style)) {
            StichosLine line;
            line.push_back(phrase(std::move(*level), std::move(content.inlines)));
            strophe.push_back(std::move(line));
            return content.next;
        }
        // Every style that gets this far ends the poem, even the identification lines that add no
        // block.
        flush_poetry();
        std::string_view marker = numbered_marker(style);
        if (marker == "p") {
            blocks.push_back(blocks::Paragraph{std::move(content.inlines)});
        } else if (marker == "usfm" || marker == "ide" || marker == "rem" || marker == "sts") {
            // Identification lines carry nothing of the text.
        } else if (is_paragraph_style(marker) || is_typed_line_marker(marker)) {
            Inlines one;
            one.push_back(endo_simmere("_", std::move(content.inlines), {std::string(marker)}));
            blocks.push_back(blocks::Paragraph{std::move(one)});
        } else {
            // An unknown style fails the whole import, so its text is not lost silently.
            return usx_import_error("unsupported para style `" + std::string(marker) + "`");
        }
        return content.next;
    }
};

}  // namespace

Result<Document> import_usx(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    UsxReader r;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (t.is_open("usx") || t.is_close("usx")) {
            ++i;
        } else if (const auto* x = t.as<xml::Text>()) {
            if (!is_blank(x->text))
                return usx_import_error("unexpected " + xml_token_debug(t) + " at book level");
            ++i;
        } else if (t.is_open("book")) {
            const xml::Open& open = *t.as<xml::Open>();
            auto code = find_attribute(open.attrs, "code");
            if (!code) return usx_import_error("<book> without a code");
            // Another book element closes the previous book. Before the first one there is nothing
            // to close, and blocks already read stay and join that first book.
            if (r.code) {
                r.flush_poetry();
                r.books.push_back(book_block(std::move(*r.code), std::move(r.blocks)));
                r.blocks.clear();
            }
            r.code = to_lowercase(*code);
            if (open.self_closing) {
                ++i;
            } else {
                // Text inside the book element is skipped; only the code attribute is used.
                OVREN_TRY(i, find_end_tag(tokens, i + 1, "book"));
            }
        } else if (t.is_open("para")) {
            OVREN_TRY(i, r.paragraph(tokens, i));
        } else if (t.is_open("chapter")) {
            // A chapter element without a number adds no block and leaves a running poem whole.
            if (auto number = find_attribute(t, "number")) {
                r.flush_poetry();
                Inlines one;
                one.push_back(inlines::Monosim{"##", std::string(*number), {}});
                r.blocks.push_back(blocks::Paragraph{std::move(one)});
            }
            ++i;
        } else {
            return usx_import_error("unexpected " + xml_token_debug(t) + " at book level");
        }
    }
    // No later book element closes the last book, so its poem and blocks are finished here.
    r.flush_poetry();
    if (!r.code) return usx_import_error("missing <book code>");
    r.books.push_back(book_block(std::move(*r.code), std::move(r.blocks)));
    // Settling removes phrases left without content and genoses that are not valid, so the readers
    // above can wrap any style without checking it.
    return settle_import(Document{"ov-usfm", std::move(r.books), std::nullopt});
}

}  // namespace ovren
