// The block level of a WordprocessingML flow: paragraphs with their properties and roles,
// tables with their spans, bookmarks, and the containers read through or skipped.
#include <algorithm>
#include <array>

#include "reader.hpp"
#include "unicode/unicode.hpp"

namespace ovren::docx {
namespace {

struct KnownStyle {
    std::string_view id;
    DocxParagraphKind kind;
};

// These are style ids, compared exactly, so "Block Text" with a space would not match "BlockText".
// Headings are not listed because they are found by outline level.
constexpr std::array<KnownStyle, 12> KNOWN_STYLE_NAMES{{
    {"Title", DocxParagraphKind::Title},
    {"Subtitle", DocxParagraphKind::Subtitle},
    {"Author", DocxParagraphKind::Author},
    {"Abstract", DocxParagraphKind::Abstract},
    {"SourceCode", DocxParagraphKind::SourceCode},
    {"Caption", DocxParagraphKind::Caption},
    {"ImageCaption", DocxParagraphKind::Caption},
    {"TableCaption", DocxParagraphKind::Caption},
    {"Quote", DocxParagraphKind::Quote},
    {"IntenseQuote", DocxParagraphKind::Quote},
    {"BlockText", DocxParagraphKind::Quote},
    {"Quotations", DocxParagraphKind::Quote},
}};

bool is_blank_text(const XmlToken& token) {
    const xml::Text* text = token.as<xml::Text>();
    return text && trim_white_space(text->text).empty();
}

// Asked only about elements that have an end tag. One not named here is entered instead of
// skipped, so paragraphs inside "w:ins" or "w:sdtContent" still join the flow. A self-closing
// "w:bookmarkStart" never gets this far, as read_docx_body turns it into a record first.
bool skipped_at_block_level(std::string_view name) {
    static constexpr std::array<std::string_view, 11> names{
        "w:del",   "w:moveFrom", "w:sectPr",  "w:sdtPr", "w:sdtEndPr",         "w:tblPr",
        "w:tblGrid", "w:trPr",   "w:tcPr",    "mc:AlternateContent", "w:bookmarkStart"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An unsigned decimal with one optional leading "+"; anything unusable, and 0, give 1.
std::uint64_t parse_span(std::optional<std::string_view> value) {
    if (!value) return 1;
    std::string_view text = *value;
    // Only one sign is taken off: "+3" gives 3, while "++3" meets a non-digit and gives 1.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 1;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 1;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With n at
        // 1844674407370955161 a next digit of 5 just fits in 64 bits, while 6 makes the span fall
        // back to 1.
        if (n > (UINT64_MAX - digit) / 10) return 1;
        n = n * 10 + digit;
    }
    return n == 0 ? 1 : n;
}

// "w:val" absent: on; "false" or "0": off; anything else: on.
bool toggle_value(const xml::Open& open) {
    std::optional<std::string_view> value = docx_w_val(open);
    return !value || (*value != "false" && *value != "0");
}

// A bookmark's anchor record, when its name makes an onym.
std::optional<DocxParagraph> bookmark_record(const xml::Open& open) {
    std::optional<std::string_view> name = attribute(open, "w:name");
    // "_GoBack" is the bookmark Word keeps for the last editing position, not one that a writer
    // placed.
    if (!name || *name == "_GoBack") return std::nullopt;
    std::optional<std::string> onym = docx_onym_from_text(*name);
    if (!onym) return std::nullopt;
    DocxParagraph record;
    // The anchor is wrapped in a paragraph of its own so that it can sit in the same item list as
    // real paragraphs and keep its place among them.
    record.inlines.push_back(inlines::OnymAnchor{std::move(*onym)});
    return record;
}

struct ParagraphRead {
    DocxParagraph paragraph;
    std::size_t next = 0;
};

// `start` is the token after the "w:p" start tag.
Result<ParagraphRead> read_paragraph(DocxReadContext& context, const XmlTokens& tokens,
                                     std::size_t start) {
    // The properties are only collected here. Which of them decides the paragraph's kind is
    // settled after the runs are read, so their order inside "w:pPr" does not matter.
    std::optional<std::string> style;
    std::optional<std::uint8_t> outline_level;
    std::optional<std::string> num_id;
    std::uint8_t list_level = 0;

    // Moves only when a "w:pPr" with content is found. Otherwise the blank text stepped over below
    // is still handed to the run reader.
    std::size_t content = start;
    std::size_t j = start;
    while (j < tokens.size() && is_blank_text(tokens[j])) ++j;
    const xml::Open* ppr = j < tokens.size() ? tokens[j].as<xml::Open>() : nullptr;
    if (ppr && ppr->name == "w:pPr" && !ppr->self_closing) {
        // "w:numId" and "w:ilvl" count only between the start and end tags of "w:numPr".
        bool in_numpr = false;
        std::size_t k = j + 1;
        while (k < tokens.size() && !tokens[k].is_close("w:pPr")) {
            if (const xml::Open* open = tokens[k].as<xml::Open>()) {
                std::string_view name = open->name;
                if (name == "w:pStyle") {
                    std::optional<std::string_view> value = docx_w_val(*open);
                    // A later element replaces an earlier one, and one without "w:val" clears the
                    // value again.
                    style = value ? std::optional<std::string>(*value) : std::nullopt;
                } else if (name == "w:outlineLvl") {
                    std::optional<std::string_view> value = docx_w_val(*open);
                    outline_level = value ? parse_level_number(*value) : std::nullopt;
                } else if (name == "w:numPr") {
                    if (!open->self_closing) in_numpr = true;
                } else if (name == "w:numId" && in_numpr) {
                    std::optional<std::string_view> value = docx_w_val(*open);
                    num_id = value ? std::optional<std::string>(*value) : std::nullopt;
                } else if (name == "w:ilvl" && in_numpr) {
                    std::optional<std::string_view> value = docx_w_val(*open);
                    list_level = value ? parse_level_number(*value).value_or(0) : 0;
                } else if (name == "w:rPr" && !open->self_closing) {
                    // The skip already leaves `k` on the next token to look at, so `continue` must
                    // bypass the increment below; otherwise a token would be lost, possibly the
                    // end tag of "w:pPr".
                    OVREN_TRY(k, skip_docx_element(tokens, k + 1, "w:rPr"));
                    continue;
                }
            } else if (tokens[k].is_close("w:numPr")) {
                in_numpr = false;
            }
            ++k;
        }
        content = k < tokens.size() ? k + 1 : tokens.size();
    }

    ParagraphRead out;
    DocxParagraph& paragraph = out.paragraph;
    OVREN_TRY(out.next, read_docx_runs(context, tokens, content, "w:p", paragraph.inlines,
                                       paragraph.blocks));
    // Trimming comes second so that it works on the inlines as end_open_field leaves them.
    end_open_field(context, paragraph.inlines);
    trim_inline_run(paragraph.inlines);

    // The order of precedence is direct numbering, then a direct outline level, then the style. A
    // numbered paragraph with an outline level is therefore a list item. A "w:numId" of "0" means
    // no numbering and falls through to the later tests.
    if (num_id && !num_id->empty() && *num_id != "0") {
        paragraph.kind = DocxParagraphKind::ListItem;
        paragraph.level = list_level;
        const NumberingTable& numbering = context.numbering;
        // Goes from the number id to its abstract numbering, then to the format of this level. If
        // a link is missing, `ordered` keeps its default. "decimal" gives an ordered list;
        // "bullet" and "none" do not.
        if (auto abstract = numbering.num_to_abstract.find(*num_id);
            abstract != numbering.num_to_abstract.end()) {
            if (auto levels = numbering.formats.find(abstract->second);
                levels != numbering.formats.end()) {
                if (auto format = levels->second.find(list_level); format != levels->second.end())
                    paragraph.ordered = format->second != "bullet" && format->second != "none";
            }
        }
        return out;
    }
    if (outline_level) {
        paragraph.kind = DocxParagraphKind::Heading;
        paragraph.level = *outline_level;
        return out;
    }
    if (style) {
        std::vector<std::string> chain = style_chain(context.styles.based_on, *style);
        // The whole chain is searched for an outline level before any style id is compared. A
        // style called "Quote" that is based on one with an outline level thus becomes a heading.
        for (const std::string& id : chain) {
            auto level = context.styles.outline_levels.find(id);
            if (level == context.styles.outline_levels.end()) continue;
            paragraph.kind = DocxParagraphKind::Heading;
            paragraph.level = level->second;
            return out;
        }
        // Reached only when no style in the chain has an outline level. The first id found in the
        // table decides, and with no match the paragraph keeps its default kind.
        for (const std::string& id : chain) {
            auto known = std::find_if(KNOWN_STYLE_NAMES.begin(), KNOWN_STYLE_NAMES.end(),
                                      [&id](const KnownStyle& k) { return k.id == id; });
            if (known != KNOWN_STYLE_NAMES.end()) {
                paragraph.kind = known->kind;
                return out;
            }
        }
    }
    return out;
}

// Restart opens a vertically merged cell, and Continue marks a cell covered by the one above it.
enum class VerticalMerge : std::uint8_t { None, Restart, Continue };

// Continue cells are kept here although they are not written out: build_table needs their spans to
// work out columns and their marks to count merged rows.
struct SourceCell {
    Blocks blocks;
    std::uint64_t grid_span = 1;
    VerticalMerge vertical_merge = VerticalMerge::None;
};

struct SourceRow {
    bool header = false;
    std::vector<SourceCell> cells;
};

struct CellRead {
    SourceCell cell;
    std::size_t next = 0;
};

// `start` is the token after the "w:tc" start tag.
Result<CellRead> read_cell(DocxReadContext& context, const XmlTokens& tokens, std::size_t start) {
    CellRead out;
    std::size_t j = start;
    while (j < tokens.size() && is_blank_text(tokens[j])) ++j;
    std::size_t content = j;
    const xml::Open* tcpr = j < tokens.size() ? tokens[j].as<xml::Open>() : nullptr;
    if (tcpr && tcpr->name == "w:tcPr" && !tcpr->self_closing) {
        OVREN_TRY(std::size_t end, skip_docx_element(tokens, j + 1, "w:tcPr"));
        for (std::size_t k = j + 1; k < end; ++k) {
            const xml::Open* open = tokens[k].as<xml::Open>();
            if (!open) continue;
            if (open->name == "w:gridSpan") {
                out.cell.grid_span = parse_span(docx_w_val(*open));
            } else if (open->name == "w:vMerge") {
                std::optional<std::string_view> value = docx_w_val(*open);
                // Only "restart" opens a merge. A bare "w:vMerge" has no value and means that the
                // cell continues the one above.
                out.cell.vertical_merge = value && *value == "restart" ? VerticalMerge::Restart
                                                                       : VerticalMerge::Continue;
            }
        }
        content = end;
    }
    // This call makes the readers recursive: a cell's body may hold a table, whose cells come back
    // here. Each cell's items are assembled on their own, apart from those of its neighbours.
    OVREN_TRY(BodyRead body, read_docx_body(context, tokens, content, "w:tc"));
    out.cell.blocks = assemble_docx_blocks(std::move(body.items));
    out.next = body.next;
    return out;
}

struct RowRead {
    SourceRow row;
    std::size_t next = 0;
};

// `start` is the token after the "w:tr" start tag. The end of the tokens ends the row.
Result<RowRead> read_row(DocxReadContext& context, const XmlTokens& tokens, std::size_t start) {
    RowRead out;
    std::size_t k = start;
    while (k < tokens.size()) {
        if (tokens[k].is_close("w:tr")) {
            ++k;
            break;
        }
        const xml::Open* open = tokens[k].as<xml::Open>();
        // Text, end tags and self-closing elements are stepped over. Wrappers such as "w:sdt" are
        // entered by the last branch, so the cells inside them are still found.
        if (!open || open->self_closing) {
            ++k;
            continue;
        }
        if (open->name == "w:trPr") {
            OVREN_TRY(std::size_t end, skip_docx_element(tokens, k + 1, "w:trPr"));
            for (std::size_t m = k + 1; m < end; ++m) {
                const xml::Open* inner = tokens[m].as<xml::Open>();
                if (inner && inner->name == "w:tblHeader") out.row.header = toggle_value(*inner);
            }
            k = end;
        } else if (open->name == "w:tc") {
            OVREN_TRY(CellRead cell, read_cell(context, tokens, k + 1));
            out.row.cells.push_back(std::move(cell.cell));
            k = cell.next;
        } else if (open->name == "w:del" || open->name == "w:sdtPr" || open->name == "w:tblPrEx") {
            // Cells under "w:del" never reach the row, so they take up no columns either.
            OVREN_TRY(k, skip_docx_element(tokens, k + 1, open->name));
        } else {
            ++k;
        }
    }
    out.next = k;
    return out;
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// The table block of the rows read: merged cells dropped, their spans written as monosims.
Block build_table(std::vector<SourceRow> rows) {
    // Start columns per row, ascending, for finding the continuation below a cell.
    std::vector<std::vector<std::uint64_t>> starts(rows.size());
    // Grid spans of 2, 1 and 3 give the start columns 0, 2 and 3.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::uint64_t column = 0;
        for (const SourceCell& cell : rows[r].cells) {
            starts[r].push_back(column);
            // The sum stops at the maximum instead of wrapping to a low column, which would break
            // the ascending order that the binary search below relies on.
            column = cell.grid_span > UINT64_MAX - column ? UINT64_MAX : column + cell.grid_span;
        }
    }
    // True if row `r` has a Continue cell starting exactly at `column`; widths are not compared.
    // The loop matters because cells past the capped maximum share one start column.
    auto continues_below = [&](std::size_t r, std::uint64_t column) {
        const std::vector<std::uint64_t>& s = starts[r];
        auto it = std::lower_bound(s.begin(), s.end(), column);
        for (; it != s.end() && *it == column; ++it) {
            std::size_t c = static_cast<std::size_t>(it - s.begin());
            if (rows[r].cells[c].vertical_merge == VerticalMerge::Continue) return true;
        }
        return false;
    };

    // The result is nested three deep: the table "+" holds rows, "+=" for a header and "+-"
    // otherwise, and each row holds its cells as "+:".
    blocks::ParaSimmere table;
    table.symbol = "+";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        blocks::ParaSimmere row;
        row.symbol = rows[r].header ? "+=" : "+-";
        for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
            SourceCell& cell = rows[r].cells[c];
            // Leaves out the covered cell together with its content.
            if (cell.vertical_merge == VerticalMerge::Continue) continue;
            std::uint64_t row_span = 1;
            if (cell.vertical_merge == VerticalMerge::Restart) {
                // Counts downwards until the first row that does not continue the merge. A Restart
                // in row 0 with Continue cells at the same column in rows 1 and 2, but not in row
                // 3, gives a span of 3.
                for (std::size_t below = r + 1; below < rows.size(); ++below) {
                    if (!continues_below(below, starts[r][c])) break;
                    ++row_span;
                }
            }
            Inlines spans;
            // A span of 1 is the normal case and is not written. A cell two columns wide and three
            // rows high gets "+>" with 2, then "+_" with 3.
            if (cell.grid_span >= 2) spans.push_back(docx_monosim("+>", decimal(cell.grid_span)));
            if (row_span >= 2) spans.push_back(docx_monosim("+_", decimal(row_span)));
            if (!spans.empty()) {
                blocks::Paragraph* first =
                    cell.blocks.empty() ? nullptr : cell.blocks.front().as<blocks::Paragraph>();
                // The marks must open the cell. They go in front of the first paragraph's text,
                // parted from it by a space; if the cell is empty or starts with another kind of
                // block, they get a new paragraph at the front.
                if (first) {
                    spans.push_back(inlines::Text{" "});
                    for (Inline& node : first->inlines) spans.push_back(std::move(node));
                    first->inlines = std::move(spans);
                } else {
                    cell.blocks.insert(cell.blocks.begin(), blocks::Paragraph{std::move(spans)});
                }
            }
            blocks::ParaSimmere cell_block;
            cell_block.symbol = "+:";
            cell_block.grammata = std::move(cell.blocks);
            row.grammata.push_back(std::move(cell_block));
        }
        table.grammata.push_back(std::move(row));
    }
    return table;
}

struct TableRead {
    Block table;
    std::size_t next = 0;
};

// `start` is the token after the "w:tbl" start tag.
Result<TableRead> read_table(DocxReadContext& context, const XmlTokens& tokens, std::size_t start) {
    std::vector<SourceRow> rows;
    std::size_t k = start;
    while (true) {
        // read_row accepts the end of the tokens as the end of a row, so a table cut off inside a
        // row is reported here.
        if (k >= tokens.size()) return docx_import_error("unterminated <w:tbl>");
        if (tokens[k].is_close("w:tbl")) break;
        const xml::Open* open = tokens[k].as<xml::Open>();
        if (!open || open->self_closing) {
            ++k;
            continue;
        }
        if (open->name == "w:tblPr" || open->name == "w:tblGrid" || open->name == "w:sdtPr") {
            OVREN_TRY(k, skip_docx_element(tokens, k + 1, open->name));
        } else if (open->name == "w:tr") {
            OVREN_TRY(RowRead row, read_row(context, tokens, k + 1));
            rows.push_back(std::move(row.row));
            k = row.next;
        } else {
            ++k;
        }
    }
    // `k` stands on the end tag of the table, so reading resumes one token later.
    return TableRead{build_table(std::move(rows)), k + 1};
}

}  // namespace

// Reads blocks from `from` up to the end tag `end_name` and returns them in document order, with
// the index of the token after that tag. Paragraphs and tables go to their own readers, which
// report where to resume. Running out of tokens is an error unless `open_end` is set.
Result<BodyRead> read_docx_body(DocxReadContext& context, const XmlTokens& tokens,
                                std::size_t from, std::string_view end_name, bool open_end) {
    // The guard is held until this call returns, so tables nested in cells stack up one guard per
    // level.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(docx_import_error));
    BodyRead out;
    std::size_t i = from;
    while (true) {
        if (i >= tokens.size()) {
            if (open_end) break;
            return docx_import_error("unterminated <" + std::string(end_name) + ">");
        }
        const XmlToken& token = tokens[i];
        if (const xml::Close* close = token.as<xml::Close>()) {
            ++i;
            // The end tags of nested cells are consumed by the readers called below, so the first
            // match seen here closes this flow. Other end tags belong to containers that were read
            // through.
            if (close->name == end_name) break;
            continue;
        }
        const xml::Open* open = token.as<xml::Open>();
        if (!open) {
            ++i;
            continue;
        }
        // Handled before the branches below because those look for an end tag, which a
        // self-closing element lacks. Of these elements only a bookmark leaves anything; an empty
        // "w:p" gives no paragraph.
        if (open->self_closing) {
            if (open->name == "w:bookmarkStart") {
                if (std::optional<DocxParagraph> record = bookmark_record(*open))
                    out.items.emplace_back(std::move(*record));
            }
            ++i;
        } else if (open->name == "w:p") {
            OVREN_TRY(ParagraphRead paragraph, read_paragraph(context, tokens, i + 1));
            out.items.emplace_back(std::move(paragraph.paragraph));
            i = paragraph.next;
        } else if (open->name == "w:tbl") {
            OVREN_TRY(TableRead table, read_table(context, tokens, i + 1));
            out.items.emplace_back(std::move(table.table));
            i = table.next;
        } else if (skipped_at_block_level(open->name)) {
            OVREN_TRY(i, skip_docx_element(tokens, i + 1, open->name));
        } else {
            ++i;
        }
    }
    out.next = i;
    return out;
}

}  // namespace ovren::docx
