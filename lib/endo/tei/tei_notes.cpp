// TEI notes, the phrase-level critical apparatus, verse written as ab, and epigraphs.
#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {

// Reads a note in two modes. As long as p, span and lg elements follow one another directly, each
// becomes a block of its own. The first token of another kind, even white space between two
// paragraphs, hands the whole rest to tei_inlines, which reads through the end tag and so ends the
// loop. Both ways out leave at least one block, so the footnote built from it is not empty.
Result<BlockRun> tei_note(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    BlockRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("note");
        const XmlToken& t = tokens[i];
        const xml::Open* o = t.as<xml::Open>();
        if (o && (o->name == "p" || o->name == "span")) {
            // An empty-element tag has no end tag, so reading from it would take the content that
            // follows as its own.
            if (o->self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o->name, ctx));
            trim_inline_run(run.inlines);
            out.blocks.push_back(blocks::Paragraph{std::move(run.inlines)});
            append_blocks(out.blocks, std::move(run.blocks));
            i = run.next;
            continue;
        }
        if (o && o->name == "lg") {
            if (o->self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(LineGroup group, tei_line_group(tokens, i + 1, ctx));
            out.blocks.push_back(std::move(group.verse));
            append_blocks(out.blocks, std::move(group.lifted));
            i = group.next;
            continue;
        }
        // Reached when nothing but p, span and lg came before, or at once for a note without
        // content, which then gets one empty paragraph.
        if (t.is_close("note")) {
            if (out.blocks.empty()) out.blocks.push_back(blocks::Paragraph{});
            out.next = i + 1;
            return out;
        }
        // From the first other token to the end, the note is phrase content.
        OVREN_TRY(InlineRun run, tei_inlines(tokens, i, "note", ctx));
        append_blocks(out.blocks, std::move(run.blocks));
        trim_inline_run(run.inlines);
        // Phrase content that trims to nothing adds no paragraph here; the check after it still
        // supplies an empty one when the note has no block at all.
        if (!run.inlines.empty()) out.blocks.push_back(blocks::Paragraph{std::move(run.inlines)});
        if (out.blocks.empty()) out.blocks.push_back(blocks::Paragraph{});
        out.next = run.next;
        return out;
    }
}

// Reduces an apparatus entry to the content of its lem: `<app><lem>a</lem><rdg>b</rdg></app>`
// yields just "a". Several lem elements are joined in order with nothing put between them, and an
// entry without one yields an empty run rather than an error.
Result<InlineRun> tei_apparatus(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    InlineRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("app");
        const XmlToken& t = tokens[i];
        if (t.is_close("app")) {
            out.next = i + 1;
            return out;
        }
        const xml::Open* o = t.as<xml::Open>();
        // Text, end tags and empty-element tags are passed one token at a time. A rdgGrp is
        // entered the same way, so a lem inside it is found, and its end tag is later passed like
        // any other.
        if (!o || o->self_closing || o->name == "rdgGrp") {
            ++i;
            continue;
        }
        // Jumps over the whole element. Stepping through it instead would keep the lem of an app
        // nested in a reading, and that inner app's end tag would end this entry too early.
        if (o->name != "lem") {
            OVREN_TRY(i, find_end_tag(tokens, i + 1, o->name));
            continue;
        }
        OVREN_TRY(InlineRun lem, tei_inlines(tokens, i + 1, "lem", ctx));
        for (Inline& x : lem.inlines) out.inlines.push_back(std::move(x));
        append_blocks(out.blocks, std::move(lem.blocks));
        i = lem.next;
    }
}

// Collects the lines of an ab into strophes. A strophe ends at an end tag lg or at the end of the
// ab, and the start tag lg is only passed. Text outside the lines must be blank, and an element
// other than lg, l and note is refused.
Result<VerseRun> tei_ab_verse(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    VerseRun out;
    Strophe current;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("ab");
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            if (!is_blank_token(t)) return unsupported_token(t, "in an <ab> verse");
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name != "lg" && c->name != "ab") return unsupported_token(t, "in an <ab> verse");
            // Only strophes with lines are stored, which is what lets a later note use the last
            // line of the last strophe without a check.
            if (!current.empty()) out.strophes.push_back(std::move(current));
            // A moved-from container may hold anything, so it is cleared before it takes the next
            // lines.
            current.clear();
            if (c->name == "ab") {
                out.next = i + 1;
                return out;
            }
            ++i;
            continue;
        }
        // Text and end tags were handled above, so the token can only be a start tag.
        const xml::Open& o = *t.as<xml::Open>();
        if (o.name == "lg") {
            ++i;
        } else if (o.name == "l") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "l", ctx));
            trim_inline_run(run.inlines);
            // A blank line is dropped, but the blocks lifted out of it are still kept below.
            if (!is_blank_line(run.inlines)) current.push_back(std::move(run.inlines));
            append_blocks(out.blocks, std::move(run.blocks));
            i = run.next;
        } else if (o.name == "note") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            // The label is taken before the note is read, so a note nested in it gets a later
            // number.
            std::string onym = fresh_label("n", ctx.note_counter, ctx.input_ids);
            OVREN_TRY(BlockRun note, tei_note(tokens, i + 1, ctx));
            // The callout joins the last line read, even when an end tag lg has already closed its
            // strophe. Before the first line there is nothing to join, so it becomes a line that
            // opens the strophe.
            if (!current.empty()) current.back().push_back(footnote_callout(onym));
            else if (!out.strophes.empty()) out.strophes.back().back().push_back(footnote_callout(onym));
            else current.push_back({footnote_callout(onym)});
            out.blocks.push_back(footnote_block(onym, std::move(note.blocks)));
            i = note.next;
        } else {
            return unsupported_token(t, "in an <ab> verse");
        }
    }
}

// Gathers everything quoted into one mirrored block and keeps the bibl apart as its hypograph. A
// cit is transparent: both of its tags are passed and its children are read as if they stood
// directly in the epigraph.
Result<BlockRun> tei_epigraph(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    Blocks grammata;
    Inlines attribution;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("epigraph");
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            if (!is_blank_token(t)) return unsupported_in(t, "epigraph");
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == "cit") {
                ++i;
                continue;
            }
            if (c->name != "epigraph") return unsupported_in(t, "epigraph");
            // Leaves `i` on the end tag itself, which is why `next` is set to `i + 1` after the
            // loop.
            break;
        }
        const xml::Open& o = *t.as<xml::Open>();
        if (o.name == "cit") {
            ++i;
        } else if (o.name == "pb" || o.name == "gap") {
            // Passes both tokens of a pair such as `<pb></pb>`. A gap with content is not skipped:
            // its content or its end tag is refused on a later turn.
            i = skip_empty_pair(tokens, i);
        } else if (o.name == "p" || o.name == "bibl" || o.name == "q" || o.name == "quote" ||
                   o.name == "lg") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            if (o.name == "p" || o.name == "bibl") {
                OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o.name, ctx));
                // Paragraphs and quotations pile up in reading order, while a later bibl replaces
                // the attribution of an earlier one.
                if (o.name == "p") grammata.push_back(blocks::Paragraph{std::move(run.inlines)});
                else attribution = std::move(run.inlines);
                append_blocks(grammata, std::move(run.blocks));
                i = run.next;
            } else if (o.name == "lg") {
                OVREN_TRY(LineGroup group, tei_line_group(tokens, i + 1, ctx));
                grammata.push_back(std::move(group.verse));
                append_blocks(grammata, std::move(group.lifted));
                i = group.next;
            } else {
                // The name is handed on because q and quote share this branch and each must be
                // read up to its own end tag.
                OVREN_TRY(BlockRun quote, tei_quote_content(tokens, i + 1, o.name, ctx));
                append_blocks(grammata, std::move(quote.blocks));
                i = quote.next;
            }
        } else {
            return unsupported_in(t, "epigraph");
        }
    }
    blocks::ParaSimmere block = para("\"/", std::move(grammata));
    block.hypograph = std::move(attribution);
    BlockRun out;
    out.blocks.push_back(std::move(block));
    out.next = i + 1;
    return out;
}

}  // namespace ovren::tei
