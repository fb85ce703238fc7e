// TEI lists (items, labelled items, heads) and tables (rows, header rows, cells with spans).
#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {
namespace {

// Makes one paragraph even from empty inlines, so an item without text still has a body.
Blocks one_paragraph(Inlines inlines) {
    Blocks out;
    out.push_back(blocks::Paragraph{std::move(inlines)});
    return out;
}

}  // namespace

// `start` is the token after the list's start tag. Heads, labels and items are all read as phrase
// runs, and the blocks lifted from each are placed directly after the entry they came from, or at
// once for a label, whose entry is built only when its item arrives.
Result<BlockRun> tei_list(const XmlTokens& tokens, std::size_t start, bool ordered,
                          TeiContext& ctx) {
    BlockRun out;
    // Carries a label over to the item that follows; that item uses it and clears it.
    std::optional<Inlines> pending_label;
    std::uint64_t item_number = 0;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("list");
        const XmlToken& t = tokens[i];
        if (t.is_close("list")) {
            out.next = i + 1;
            return out;
        }
        if (is_blank_token(t)) {
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        // A null `o` here means an end tag other than the list's own or text that is not blank,
        // neither of which may stand directly in a list.
        if (!o || (o->name != "head" && o->name != "label" && o->name != "item"))
            return unsupported_in(t, "list");
        // An empty-element head, label or item has no content and changes nothing.
        if (o->self_closing) {
            ++i;
            continue;
        }
        OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o->name, ctx));
        i = run.next;
        if (o->name == "head") {
            out.blocks.push_back(sim_paragraph("#_", std::move(run.inlines)));
            append_blocks(out.blocks, std::move(run.blocks));
        } else if (o->name == "label") {
            trim_inline_run(run.inlines);
            // A label that is empty after trimming clears the pending one, so the next item is
            // built as a plain item.
            pending_label.reset();
            if (!run.inlines.empty()) pending_label = std::move(run.inlines);
            append_blocks(out.blocks, std::move(run.blocks));
        } else if (pending_label) {
            // The item's text becomes the ";" definition inside a "::" block that has the label as
            // its heading. Labelled items do not advance item_number.
            blocks::ParaSimmere definition = para(";", one_paragraph(std::move(run.inlines)));
            Blocks grammata;
            grammata.push_back(std::move(definition));
            out.blocks.push_back(para("::", std::move(grammata), std::move(*pending_label)));
            pending_label.reset();
            append_blocks(out.blocks, std::move(run.blocks));
        } else {
            ++item_number;
            blocks::ParaSimmere item = para(ordered ? ".-" : "-", one_paragraph(std::move(run.inlines)));
            // Only ordered lists get a number. With a plain, a labelled and another plain item,
            // the plain ones are numbered 1 and 2.
            if (ordered) item.taxis = Taxis::of(item_number);
            out.blocks.push_back(std::move(item));
            append_blocks(out.blocks, std::move(run.blocks));
        }
    }
}

namespace {

// A span attribute of 2 or more becomes a span monosim holding the value as written.
void push_span(const xml::Open& cell, std::string_view name, std::string_view symbol,
               Inlines& spans) {
    auto value = attr(cell, name);
    if (!value) return;
    // A value that does not parse, or is below 2, adds nothing: cols="1" leaves the cell as it is,
    // cols="3" adds a monosim with "3".
    std::optional<std::uint64_t> n = parse_unsigned(*value, UINT64_MAX);
    if (n && *n >= 2) spans.push_back(inlines::Monosim{std::string(symbol), std::string(*value), {}});
}

}  // namespace

// Reads rows in an outer loop and their cells in an inner one. Blocks lifted from the head or the
// cells gather in `extra` in reading order and are returned beside the table, not inside it.
Result<TableRun> tei_table(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    Inlines head;
    Blocks rows, extra;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("table");
        const XmlToken& t = tokens[i];
        if (is_blank_token(t)) {
            ++i;
            continue;
        }
        if (t.is_close("table")) break;
        const xml::Open* o = t.as<xml::Open>();
        if (!o || (o->name != "head" && o->name != "row")) return unsupported_in(t, "table");
        // An empty-element head or row has no content.
        if (o->self_closing) {
            ++i;
            continue;
        }
        if (o->name == "head") {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "head", ctx));
            // A later head replaces the text of an earlier one, while the blocks of both stay in
            // `extra`.
            head = std::move(run.inlines);
            append_blocks(extra, std::move(run.blocks));
            i = run.next;
            continue;
        }
        auto role = attr(*o, "role");
        // Only role="label" on the row makes a header row; a role on a single cell is not looked
        // at.
        std::string_view row_symbol = role && *role == "label" ? "+=" : "+-";
        Blocks cells;
        ++i;
        while (true) {
            if (i >= tokens.size()) return unterminated("row");
            const XmlToken& c = tokens[i];
            if (is_blank_token(c)) {
                ++i;
                continue;
            }
            if (c.is_close("row")) break;
            const xml::Open* cell = c.as<xml::Open>();
            if (!cell || cell->name != "cell") return unsupported_in(c, "row");
            // Starts with the span monosims, columns before rows, and then takes in the content,
            // so it ends up as the whole cell.
            Inlines spans;
            push_span(*cell, "cols", "+>", spans);
            push_span(*cell, "rows", "+_", spans);
            Inlines content;
            // Unlike an empty head or row, an empty cell is still added, since dropping it would
            // shift the cells after it to the left.
            if (cell->self_closing) {
                ++i;
            } else {
                OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "cell", ctx));
                content = std::move(run.inlines);
                append_blocks(extra, std::move(run.blocks));
                i = run.next;
            }
            trim_inline_run(content);
            // The space is needed only between spans and text; content is trimmed first so that a
            // cell of mere white space counts as empty.
            if (!spans.empty() && !content.empty()) spans.push_back(text_inline(" "));
            for (Inline& x : content) spans.push_back(std::move(x));
            cells.push_back(para("+:", spans.empty() ? Blocks{} : one_paragraph(std::move(spans))));
        }
        rows.push_back(para(row_symbol, std::move(cells)));
        ++i;
    }
    // `i` stands on the table's end tag, so the caller goes on at the token after it.
    return TableRun{para("+", std::move(rows), std::move(head)), std::move(extra), i + 1};
}

}  // namespace ovren::tei
