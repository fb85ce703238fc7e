// The table writer: rows and cells of a table sim, with horizontal spans as grid spans and
// vertical spans as merged cells tracked by per-column counters.
#include <algorithm>

#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren::docx {
namespace {

// No word processor lays out more columns or rows for one cell than this; larger spans are
// cut so that one absurd value cannot blow the grid up.
constexpr std::uint64_t kMaxSpan = 1000;

// One cell as the first pass of write_docx_table reads it. The blocks are borrowed from the
// document tree, so that tree must outlive the rows. read_cell sets the pointer before anything
// else, which is why the second pass dereferences it without a null check.
struct TableCell {
    std::uint64_t colspan = 1;
    std::uint64_t rowspan = 1;
    const Blocks* blocks = nullptr;
};

struct TableRow {
    bool header = false;
    std::vector<TableCell> cells;
};

// Reads a span count, falling back to 1 for empty text, a zero or a character that is not a digit.
// "+3" and "3" both give 3, "2x" gives 1, and "5000" is cut to 1000.
std::uint64_t span_value(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 1;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Cutting inside the loop keeps n at 10009 or less before each cut, so a long run of
        // digits cannot overflow.
        if (n > kMaxSpan) n = kMaxSpan;
    }
    return n == 0 ? 1 : n;
}

// Spans come from the run of monosims that opens the cell's first paragraph: "+>" sets the columns
// and "+_" the rows. Another monosim is passed over, while any other inline ends the search. A
// cell that does not begin with a paragraph keeps spans of 1.
TableCell read_cell(const blocks::ParaSimmere& cell) {
    TableCell out;
    out.blocks = &cell.grammata;
    if (cell.grammata.empty()) return out;
    const auto* first = cell.grammata.front().as<blocks::Paragraph>();
    if (!first) return out;
    for (const Inline& node : first->inlines) {
        const auto* monosim = node.as<inlines::Monosim>();
        if (!monosim) break;
        if (monosim->symbol == "+>") out.colspan = span_value(monosim->param);
        else if (monosim->symbol == "+_") out.rowspan = span_value(monosim->param);
    }
    return out;
}

void drop_span_monosims(Inlines& inlines) {
    erase_if(inlines, [](const Inline& node) {
        const auto* monosim = node.as<inlines::Monosim>();
        return monosim && (monosim->symbol == "+>" || monosim->symbol == "+_");
    });
}

// The cell's blocks without its span markers; every cell holds at least one paragraph.
void write_cell_content(DocxWriter& writer, const Blocks& blocks) {
    std::size_t before = writer.body.size();
    std::size_t rest = 0;
    if (!blocks.empty()) {
        if (const auto* first = blocks.front().as<blocks::Paragraph>()) {
            rest = 1;
            // The source tree is const, so markers and leading white space are removed from a
            // copy.
            blocks::Paragraph copy = *first;
            drop_span_monosims(copy.inlines);
            if (!copy.inlines.empty()) {
                if (auto* text = copy.inlines.front().as<inlines::Text>()) {
                    std::string_view trimmed = text->text;
                    std::size_t i = 0;
                    while (i < trimmed.size()) {
                        std::size_t at = i;
                        // decode_utf8 moves i past the character it reads, so i is set back to the
                        // start of the first character that is not white space. The erase below
                        // then removes just the white space that stood between the markers and the
                        // text.
                        if (!is_white_space(decode_utf8(trimmed, i))) {
                            i = at;
                            break;
                        }
                    }
                    text->text.erase(0, i);
                    if (text->text.empty()) copy.inlines.erase(copy.inlines.begin());
                }
            }
            if (!copy.inlines.empty()) write_docx_block(writer, Block(std::move(copy)), std::nullopt);
        }
    }
    // Starts at 1 when the first paragraph was dealt with above, and at 0 when the first block is
    // of another kind and still has to be written.
    for (std::size_t i = rest; i < blocks.size(); ++i)
        write_docx_block(writer, blocks[i], std::nullopt);
    // Comparing lengths catches an empty cell, a cell of markers alone and blocks that wrote
    // nothing. WordprocessingML requires a paragraph in a cell.
    if (writer.body.size() == before) writer.body += "<w:p/>";
}

}  // namespace

// Works in two passes, because the grid must be written before the first row and its width is
// known only once all rows are read. Children that are not sims are skipped, both as rows and as
// cells.
void write_docx_table(DocxWriter& writer, const Blocks& children) {
    std::vector<TableRow> rows;
    std::uint64_t width = 0;
    for (const Block& child : children) {
        const auto* row = child.as<blocks::ParaSimmere>();
        if (!row) continue;
        TableRow out;
        out.header = row->symbol == "+=";
        std::uint64_t sum = 0;
        for (const Block& cell : row->grammata) {
            const auto* sim = cell.as<blocks::ParaSimmere>();
            if (!sim) continue;
            out.cells.push_back(read_cell(*sim));
            sum += out.cells.back().colspan;
        }
        // The widest row sets the grid: cells spanning 2 and 1 columns make a width of 3.
        width = std::max(width, sum);
        rows.push_back(std::move(out));
    }

    std::string& body = writer.body;
    body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
            "w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    for (std::uint64_t c = 0; c < std::max<std::uint64_t>(width, 1); ++c) body += "<w:gridCol/>";
    body += "</w:tblGrid>";

    // For each column, how many of the coming rows are still filled by a cell from above. A cell
    // with rowspan 3 leaves 2 here once its own row is done.
    std::vector<std::uint64_t> covered(width, 0);
    struct Placed {
        std::uint64_t column;
        std::uint64_t colspan;
        std::uint64_t rowspan;
    };
    // The cells begun in the current row. Their spans are entered in the counters after the row
    // ends, so that the countdown does not take the current row off them.
    std::vector<Placed> placed;
    for (const TableRow& row : rows) {
        writer.body += "<w:tr>";
        if (row.header) writer.body += "<w:trPr><w:tblHeader/></w:trPr>";
        placed.clear();
        std::size_t next = 0;
        std::uint64_t c = 0;
        while (c < width) {
            if (covered[c] > 0) {
                // A vMerge without a value continues the merged cell above. It uses up a column
                // but no source cell: after a row A (rowspan 2), B, a row holding just C gets a
                // merged cell in column 0 and C in column 1.
                writer.body += "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>";
                ++c;
            } else if (next < row.cells.size()) {
                const TableCell& cell = row.cells[next++];
                std::string properties;
                // The schema fixes the order inside tcPr, with gridSpan ahead of vMerge.
                if (cell.colspan > 1)
                    properties += "<w:gridSpan w:val=\"" + std::to_string(cell.colspan) + "\"/>";
                if (cell.rowspan > 1) properties += "<w:vMerge w:val=\"restart\"/>";
                writer.body += "<w:tc>";
                if (!properties.empty()) writer.body += "<w:tcPr>" + properties + "</w:tcPr>";
                write_cell_content(writer, *cell.blocks);
                writer.body += "</w:tc>";
                placed.push_back(Placed{c, cell.colspan, cell.rowspan});
                c += cell.colspan;
            } else {
                // A row that runs out of cells is filled up to the grid width with empty ones.
                writer.body += "<w:tc><w:p/></w:tc>";
                ++c;
            }
        }
        writer.body += "</w:tr>";
        // Count this row down first, then enter the new spans; in the other order a rowspan of 2
        // would be set to 1 and drop to 0 before the next row could see it.
        for (std::uint64_t& count : covered)
            if (count > 0) --count;
        for (const Placed& p : placed) {
            if (p.rowspan <= 1) continue;
            for (std::uint64_t col = p.column; col < std::min(p.column + p.colspan, width); ++col)
                covered[col] = p.rowspan - 1;
        }
    }
    // The empty paragraph keeps Word from joining this table to one that follows directly, and
    // gives an enclosing table cell the closing paragraph it needs.
    writer.body += "</w:tbl><w:p/>";
}

}  // namespace ovren::docx
