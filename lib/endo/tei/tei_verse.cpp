// TEI line groups (verse blocks with strophes) and verse quoted inside running text.
#include "endo/tei/tei_readers.hpp"
#include "unicode/unicode.hpp"

namespace ovren::tei {
namespace {

// Stores the open strophe, if it has lines, and leaves `current` empty for the next. The early
// return keeps empty strophes out when one group ends right after another.
void close_strophe(Strophe& current, std::vector<Strophe>& strophes) {
    if (current.empty()) return;
    strophes.push_back(std::move(current));
    current.clear();
}

}  // namespace

// Reads a line group into one verse block. Nested groups are read by recursion and flattened, so
// their strophes are added to this group's list in reading order. Lifted blocks and footnotes are
// gathered apart for the caller to place after the verse.
Result<LineGroup> tei_line_group(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    // Counts one level for each nested lg, so deep input fails with an error rather than
    // exhausting the stack.
    TEI_ENTER(ctx);
    LineGroup out;
    out.verse.symbol = "~";
    Strophe current;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("lg");
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            if (!is_blank_token(t)) return unsupported_in(t, "lg");
            ++i;
            continue;
        }
        if (t.as<xml::Close>()) {
            if (!t.is_close("lg")) return unsupported_in(t, "lg");
            close_strophe(current, out.verse.strophes);
            out.next = i + 1;
            return out;
        }
        const xml::Open& o = *t.as<xml::Open>();
        if (o.name == "l" || o.name == "lg" || o.name == "head") {
            // An empty-element tag has no content to read.
            if (o.self_closing) {
                ++i;
                continue;
            }
            if (o.name == "l") {
                OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "l", ctx));
                // An empty line is no line: it would end the strophe when read back.
                if (!is_blank_line(run.inlines)) current.push_back(std::move(run.inlines));
                append_blocks(out.lifted, std::move(run.blocks));
                i = run.next;
            } else if (o.name == "head") {
                OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "head", ctx));
                // The group's own head becomes the lemma of the verse block; when there are
                // several, the last one read stays.
                out.verse.lemma = std::move(run.inlines);
                append_blocks(out.lifted, std::move(run.blocks));
                i = run.next;
            } else {
                // The lines read so far must be stored before the nested strophes are added, or
                // they would come out after them. It also keeps lines before and after the nested
                // group in separate strophes.
                close_strophe(current, out.verse.strophes);
                OVREN_TRY(LineGroup nested, tei_line_group(tokens, i + 1, ctx));
                std::vector<Strophe>& inner = nested.verse.strophes;
                if (!nested.verse.lemma.empty()) {
                    // The nested group's head becomes a line of its own.
                    StichosLine head;
                    head.push_back(endo_simmere(",", std::move(nested.verse.lemma), {"head"}));
                    // A nested group with a head but no lines still needs a strophe to hold that
                    // head.
                    if (inner.empty()) inner.emplace_back();
                    inner.front().insert(inner.front().begin(), std::move(head));
                }
                for (Strophe& s : inner) out.verse.strophes.push_back(std::move(s));
                append_blocks(out.lifted, std::move(nested.lifted));
                i = nested.next;
            }
        } else if (o.name == "note") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            std::string onym = fresh_label("n", ctx.note_counter, ctx.input_ids);
            OVREN_TRY(BlockRun note, tei_note(tokens, i + 1, ctx));
            std::vector<Strophe>& closed = out.verse.strophes;
            // A note that stands after a nested group finds no open strophe: in
            // `<lg><lg><l>a</l></lg><note>b</note></lg>` its callout goes to the end of line "a".
            // Only when no line has been read does the callout form one of its own.
            if (!current.empty()) current.back().push_back(footnote_callout(onym));
            else if (!closed.empty() && !closed.back().empty())
                closed.back().back().push_back(footnote_callout(onym));
            else current.push_back({footnote_callout(onym)});
            out.lifted.push_back(footnote_block(onym, std::move(note.blocks)));
            i = note.next;
        } else if (o.name == "gap") {
            // The mark takes a line of its own, and whatever the gap element contains is skipped
            // with it.
            current.push_back({text_inline("[\u2026]")});
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (o.name == "milestone") {
            // A valid milestone also stands as a line of its own; one that yields nothing adds no
            // line, yet its element is still skipped.
            if (std::optional<Inline> m = milestone_of(o)) current.push_back({std::move(*m)});
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (o.name == "lb" || o.name == "pb") {
            // Line and page breaks leave nothing in the verse, and skip_element drops any content
            // they have.
            OVREN_TRY(i, skip_element(tokens, i));
        } else {
            return unsupported_in(t, "lg");
        }
    }
}

// Flattens quoted verse into a single run of inlines, with strophes and speeches dissolved and
// lines joined by a slash: `<l>a</l><l>b</l>` becomes "a / b". Each element decides its own
// separator, so the order of the branches below matters.
Result<InlineRun> tei_verse_quote(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    TEI_ENTER(ctx);
    InlineRun out;
    Inlines& run = out.inlines;
    // Nothing is written at the start of the run, so the quotation never opens with a separator.
    auto separate = [&run](const char* separator) {
        if (!run.empty()) run.push_back(text_inline(separator));
    };
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return tei_import_error("unterminated verse <quote>");
        const XmlToken& t = tokens[i];
        if (const xml::Text* x = t.as<xml::Text>()) {
            if (!is_blank(x->text)) {
                separate(" ");
                // Entities are decoded first, so that white space written as a character reference
                // is collapsed and trimmed too.
                std::string text = collapse_whitespace(decode_entities(x->text));
                run.push_back(text_inline(std::string(trim_white_space(text))));
            }
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            // This is the end of the quote being read, because a nested quote consumes its own end
            // tag in the recursive call.
            if (c->name == "quote") {
                out.next = i + 1;
                return out;
            }
            if (c->name != "lg" && c->name != "sp") return unsupported_token(t, "in a verse quote");
            ++i;
            continue;
        }
        const xml::Open& o = *t.as<xml::Open>();
        std::string_view name = o.name;
        if (name == "lg" || name == "sp") {
            ++i;
            continue;
        }
        if (name == "gap") {
            run.push_back(text_inline("\u2026"));
            i = skip_empty_pair(tokens, i);
            continue;
        }
        if (name == "milestone") {
            if (std::optional<Inline> m = milestone_of(o)) run.push_back(std::move(*m));
            else run.push_back(text_inline(" "));
            // Both forms, `<milestone/>` and `<milestone></milestone>`, are passed here, or the
            // second would leave an end tag that is refused.
            i = skip_empty_pair(tokens, i);
            continue;
        }
        if (name == "pb") {
            i = skip_empty_pair(tokens, i);
            continue;
        }
        bool known = name == "l" || name == "speaker" || name == "quote" || name == "q" ||
                     name == "bibl" || name == "placeName" || name == "app" || name == "note";
        if (!known) return unsupported_token(t, "in a verse quote");
        // An empty-element tag has no content to read.
        if (o.self_closing) {
            ++i;
            continue;
        }
        if (name == "note") {
            // A note inside a verse quotation leaves no trace.
            OVREN_TRY(i, find_end_tag(tokens, i + 1, "note"));
            continue;
        }
        if (name == "quote") {
            OVREN_TRY(InlineRun nested, tei_verse_quote(tokens, i + 1, ctx));
            trim_inline_run(nested.inlines);
            separate(" / ");
            run.push_back(endo_simmere("\"\"", std::move(nested.inlines)));
            append_blocks(out.blocks, std::move(nested.blocks));
            i = nested.next;
            continue;
        }
        if (name == "app") {
            OVREN_TRY(InlineRun app, tei_apparatus(tokens, i + 1, ctx));
            trim_inline_run(app.inlines);
            // The separator depends on the content, so an entry without a lem leaves no stray
            // space behind.
            if (!app.inlines.empty()) separate(" ");
            for (Inline& x : app.inlines) run.push_back(std::move(x));
            append_blocks(out.blocks, std::move(app.blocks));
            i = app.next;
            continue;
        }
        OVREN_TRY(InlineRun inner, tei_inlines(tokens, i + 1, name, ctx));
        append_blocks(out.blocks, std::move(inner.blocks));
        // Set before the branches because the one for q leaves the turn early; without it that
        // element would be read again forever.
        i = inner.next;
        if (name == "l") {
            // What is left here is l, speaker, q, bibl and placeName. A placeName takes no
            // separator and joins the run directly, while a bibl gets a space on both sides.
            trim_inline_run(inner.inlines);
            separate(" / ");
        } else if (name == "speaker") {
            separate(" / ");
        } else if (name == "q") {
            trim_inline_run(inner.inlines);
            run.push_back(endo_simmere("\"\"", std::move(inner.inlines)));
            continue;
        } else if (name == "bibl") {
            separate(" ");
        }
        for (Inline& x : inner.inlines) run.push_back(std::move(x));
        if (name == "bibl") run.push_back(text_inline(" "));
    }
}

}  // namespace ovren::tei
