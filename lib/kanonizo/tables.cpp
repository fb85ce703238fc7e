// Table normalisation: shorthand paragraphs become rows of cells, every row holds only
// cells, cells are laid out on a grid with column and row spans, short rows are padded.
// Which sims play table, row, header row, cell and span is read from the dialektos.
#include <algorithm>
#include <limits>

#include "kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

using Sims = std::map<std::string, SimDef>;

// A table's grid (columns times rows) may not exceed this many cells: padding makes one cell
// per uncovered column of every row, so an oversized span would otherwise turn a few bytes of
// input into millions of nodes.
constexpr std::uint64_t kMaxTableGridCells = 1'048'576;

// The sims that play each part for one table sim. The pointers are borrowed from the dialektos
// map, so they hold only while that map lives and keeps its entries. Once find_table_sims succeeds
// the three pointers are non-null; an empty hspan or vspan means the dialektos defines no such
// span, and read_cell_spans then never matches it.
struct TableSims {
    const SimDef* row = nullptr;
    const SimDef* header_row = nullptr;
    const SimDef* cell = nullptr;
    std::optional<std::string> hspan;
    std::optional<std::string> vspan;
};

// Grid extent of one cell. The defaults stand for a cell without span markers; a parsed span is at
// least 2.
struct CellSpans {
    std::uint64_t colspan = 1;
    std::uint64_t rowspan = 1;
};

bool is_table_sim(const SimDef& sim) {
    const simform::Para* para = sim.para();
    return para && para->rows;
}

// Returns the first match in symbol order, since the map is sorted by key. If several sims fit a
// role, the one with the smallest symbol wins, whatever order they were declared in.
template <typename Pred>
const SimDef* first_sim(const Sims& sims, Pred pred) {
    for (const auto& [symbol, sim] : sims)
        if (pred(sim)) return &sim;
    return nullptr;
}

bool has_parent(const SimDef& sim, const std::string& parent) {
    return sim.parent && *sim.parent == parent;
}

// Walks the parent links downwards: row and header row must name the table as parent, the cell
// must name the row, and the spans must name the cell. A missing row, header row or cell is an
// error, even for a table that uses no header.
Result<TableSims> find_table_sims(const Sims& sims, const std::string& table) {
    TableSims found;
    found.row = first_sim(sims, [&](const SimDef& s) {
        const simform::Para* p = s.para();
        return p && p->cells && !p->header && has_parent(s, table);
    });
    if (!found.row)
        return Error::message("table sim `" + table +
                              "` declares no row sim (a `cells`-form sim with parent `" + table +
                              "`)");
    found.header_row = first_sim(sims, [&](const SimDef& s) {
        const simform::Para* p = s.para();
        return p && p->cells && p->header && has_parent(s, table);
    });
    if (!found.header_row)
        return Error::message("table sim `" + table +
                              "` declares no header-row sim (a `header` `cells`-form sim with "
                              "parent `" + table + "`)");
    const std::string& row = found.row->symbol;
    // The cell is looked up under the plain row sim alone; header rows share this same cell sim.
    found.cell = first_sim(sims, [&](const SimDef& s) {
        const simform::Para* p = s.para();
        return p && !p->stichos && !p->rows && !p->cells && has_parent(s, row);
    });
    if (!found.cell)
        return Error::message("row sim `" + row +
                              "` declares no cell sim (a grammata-form sim with parent `" + row +
                              "`)");
    const std::string& cell = found.cell->symbol;
    auto span_sim = [&](std::string_view param) -> std::optional<std::string> {
        const SimDef* sim = first_sim(sims, [&](const SimDef& s) {
            const simform::Monosim* m = s.monosim();
            return m && m->param == param && has_parent(s, cell);
        });
        // Spans are optional, so a missing one is passed on as empty instead of failing the table.
        if (!sim) return std::nullopt;
        return sim->symbol;
    };
    found.hspan = span_sim("columns");
    found.vspan = span_sim("rows");
    return found;
}

// Wording for error messages only. A symbol without a definition is shown in backquotes, as there
// is no name to print.
std::string describe_block(const Block& block, const Sims& sims) {
    switch (block.kind()) {
    case BlockKind::Paragraph: return "a paragraph";
    case BlockKind::ParaSimmere: {
        const std::string& symbol = block.as<blocks::ParaSimmere>()->symbol;
        auto it = sims.find(symbol);
        if (it != sims.end()) return it->second.name;
        return "`" + symbol + "`";
    }
    case BlockKind::Stichoi: return "stichoi";
    default: return "a core form";
    }
}

blocks::ParaSimmere bare_simmere(const SimDef& sim) {
    blocks::ParaSimmere block;
    block.symbol = sim.symbol;
    block.mirrored = sim.mirrored;
    block.taxis = Taxis::absent();
    return block;
}

// Empty inlines give a cell with no blocks at all, not one holding an empty paragraph. Grid
// padding relies on this form, and read_cell_spans reads it as 1 by 1.
Block make_cell(const SimDef& cell, Inlines inlines) {
    blocks::ParaSimmere block = bare_simmere(cell);
    if (!inlines.empty()) block.grammata.push_back(Block(blocks::Paragraph{std::move(inlines)}));
    return Block(std::move(block));
}

// A span parameter: decimal digits, optionally after "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_span(std::string_view text) {
    // One sign at most is dropped: "+3" gives 3, while "+" and "++3" are rejected below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value never wraps. With 1844674407370955161 read so
        // far, a next digit of 5 still fits (it gives the 64-bit maximum), but 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Spans come from the run of monosims that opens the cell's first paragraph. The markers are read,
// not removed, so they stay in the cell's content.
Result<CellSpans> read_cell_spans(const Block& cell, const TableSims& sims) {
    CellSpans spans;
    const auto* s = cell.as<blocks::ParaSimmere>();
    if (!s || s->grammata.empty()) return spans;
    const auto* p = s->grammata.front().as<blocks::Paragraph>();
    if (!p) return spans;
    for (const Inline& node : p->inlines) {
        const auto* m = node.as<inlines::Monosim>();
        // The first inline that is not a monosim ends the search, so a span marker after text has
        // no effect.
        if (!m) break;
        bool h = sims.hspan && m->symbol == *sims.hspan;
        bool v = sims.vspan && m->symbol == *sims.vspan;
        // Other monosims may stand before or between the span markers without ending the search.
        if (!h && !v) continue;
        std::optional<std::uint64_t> value = parse_span(m->param);
        // 0 and 1 are refused as well as malformed numbers. If a marker is repeated, the later
        // value overwrites the earlier one.
        if (!value || *value < 2)
            return Error::message("cell span `@" + m->symbol + "(" + m->param +
                                  ")`: a span is an integer of at least 2");
        if (h) spans.colspan = *value;
        else spans.rowspan = *value;
    }
    return spans;
}

// Cuts a list of inlines at every occurrence of `separator` inside its texts; the pieces of
// text become texts of the successive parts (empty pieces are not added), every other inline
// goes whole into the current part.
std::vector<Inlines> cut_inlines(const Inlines& inlines, char separator) {
    // Starts with one part, so n separators give n + 1 parts: "a||b" cut at '|' yields "a", an
    // empty part and "b". Empty input yields one empty part.
    std::vector<Inlines> parts(1);
    for (const Inline& node : inlines) {
        const auto* t = node.as<inlines::Text>();
        if (!t) {
            parts.back().push_back(node);
            continue;
        }
        std::string_view rest = t->text;
        while (true) {
            std::size_t cut = rest.find(separator);
            std::string_view piece = rest.substr(0, cut);
            if (!piece.empty()) parts.back().push_back(Inline(inlines::Text{std::string(piece)}));
            if (cut == std::string_view::npos) break;
            parts.emplace_back();
            rest.remove_prefix(cut + 1);
        }
    }
    return parts;
}

// True for a line with no inlines too, which lets expand_shorthand call front() and back() on the
// lines that remain. Any inline other than text makes the line non-blank.
bool is_blank_line(const Inlines& line) {
    return std::all_of(line.begin(), line.end(), [](const Inline& node) {
        const auto* t = node.as<inlines::Text>();
        return t && trim_white_space(t->text).empty();
    });
}

// At least one dash is required, so "| |" is not a separator while "|:--|--:|" is. Colons are
// accepted but nothing is recorded from them.
bool is_separator_line(const Inlines& line) {
    bool dash = false;
    for (const Inline& node : line) {
        const auto* t = node.as<inlines::Text>();
        if (!t) return false;
        for (char c : t->text) {
            if (c == '-') dash = true;
            else if (c != '\t' && c != ' ' && c != '+' && c != ':' && c != '|') return false;
        }
    }
    return dash;
}

// Appends one row per non-blank line of the paragraph. For "| a | b |", then "|---|---|", then "|
// c |", it adds a header row with two cells and a plain row with one; padding comes later in
// rewrite_table.
void expand_shorthand(const blocks::Paragraph& paragraph, const TableSims& sims, Blocks& rows) {
    // Marks where this paragraph's rows begin, so its separator does not turn rows from earlier
    // blocks into headers.
    std::size_t first_row = rows.size();
    bool had_separator = false;
    for (Inlines& line : cut_inlines(paragraph.inlines, '\n')) {
        if (is_blank_line(line)) continue;
        // Only the first separator in a paragraph counts; a later line of dashes becomes an
        // ordinary row. A separator with no lines above it creates no header.
        if (!had_separator && is_separator_line(line)) {
            had_separator = true;
            // Rows are built as plain ones and changed afterwards, because a line is known to be a
            // header only once the separator below it is met. All lines above it are changed, not
            // just the nearest.
            for (std::size_t i = first_row; i < rows.size(); ++i) {
                auto* row = rows[i].as<blocks::ParaSimmere>();
                row->symbol = sims.header_row->symbol;
                row->mirrored = sims.header_row->mirrored;
            }
            continue;
        }
        std::vector<Inlines> cells = cut_inlines(line, '|');
        // Must run before the emptiness tests below, which decide whether an outer pipe left a
        // cell to drop.
        for (Inlines& cell : cells) normalize_inlines(cell);
        const auto* first = line.front().as<inlines::Text>();
        // A leading pipe is a border, not the end of an empty first cell. Empty cells further in,
        // as in "a||b", are kept.
        if (first && !cells.empty() && cells.front().empty() &&
            trim_white_space(first->text).starts_with('|'))
            cells.erase(cells.begin());
        const auto* last = line.back().as<inlines::Text>();
        // The size test keeps at least one cell: a line holding just "|" splits into two empty
        // parts, loses the first above and keeps the second.
        if (last && cells.size() >= 2 && cells.back().empty() &&
            trim_white_space(last->text).ends_with('|'))
            cells.pop_back();
        blocks::ParaSimmere row = bare_simmere(*sims.row);
        row.grammata.reserve(cells.size());
        for (Inlines& cell : cells) row.grammata.push_back(make_cell(*sims.cell, std::move(cell)));
        rows.push_back(Block(std::move(row)));
    }
}

// Sticks at the maximum instead of wrapping. Otherwise two huge colspans could sum to a small
// width and slip past the grid limit.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Builds the new rows, checks their cells, fixes the column count, then places cells on the grid.
// The steps depend on this order. Blocks are moved out of grammata early, so after an error its
// content must not be relied on.
Status rewrite_table(const std::string& table, Blocks& grammata, const TableSims& sims,
                     const Sims& all_sims) {
    // Rows.
    Blocks rows;
    rows.reserve(grammata.size());
    for (Block& block : grammata) {
        if (auto* s = block.as<blocks::ParaSimmere>();
            s && (s->symbol == sims.row->symbol || s->symbol == sims.header_row->symbol)) {
            rows.push_back(std::move(block));
        } else if (auto* p = block.as<blocks::Paragraph>()) {
            expand_shorthand(*p, sims, rows);
        } else {
            return Error::message("table `" + table +
                                  "` holds a block that is neither a row nor a shorthand "
                                  "paragraph: " + describe_block(block, all_sims));
        }
    }
    // Cells.
    for (const Block& row : rows) {
        // The dereference needs no null test, because the step above lets nothing but row simmeres
        // into rows.
        for (const Block& cell : row.as<blocks::ParaSimmere>()->grammata) {
            const auto* s = cell.as<blocks::ParaSimmere>();
            if (!s || s->symbol != sims.cell->symbol)
                return Error::message("row of table `" + table +
                                      "` holds a block that is not a cell: " +
                                      describe_block(cell, all_sims));
        }
    }
    // Widths.
    std::vector<std::vector<CellSpans>> spans(rows.size());
    std::optional<std::uint64_t> header_width;
    std::uint64_t widest = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto* row = rows[r].as<blocks::ParaSimmere>();
        std::uint64_t width = 0;
        spans[r].reserve(row->grammata.size());
        for (const Block& cell : row->grammata) {
            OVREN_TRY(CellSpans cs, read_cell_spans(cell, sims));
            width = add_saturating(width, cs.colspan);
            spans[r].push_back(cs);
        }
        // The first header row sets the width; later header rows are held to it like any other
        // row.
        if (!header_width && row->symbol == sims.header_row->symbol) header_width = width;
        widest = std::max(widest, width);
    }
    // A header wins even when it is narrower than the body, so a two-column header makes a
    // three-cell row fail below. Without a header the widest row decides.
    const std::uint64_t columns = header_width ? *header_width : widest;
    // Dividing avoids overflow in columns times rows: three rows allow up to 349525 columns. The
    // check has to precede the vspan vector and the padding, both sized by columns.
    if (!rows.empty() && columns > kMaxTableGridCells / rows.size())
        return Error::message("table `" + table + "`: " + std::to_string(columns) +
                              " columns by " + std::to_string(rows.size()) +
                              " rows exceed the limit of " + std::to_string(kMaxTableGridCells) +
                              " cells");
    // Grid.
    std::vector<std::uint64_t> vspan(columns, 0);
    // vspan[c] counts how many rows, from the current one on, are still covered in column c by a
    // cell above. In three columns, a row with A (rowspan 2) and B puts them in columns 0 and 1
    // and pads column 2, leaving the counters at 1, 0, 0. The next row's first cell then starts in
    // column 1.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto* row = rows[r].as<blocks::ParaSimmere>();
        std::uint64_t position = 0;
        struct Placed {
            std::uint64_t start, colspan, rowspan;
        };
        std::vector<Placed> placed;
        placed.reserve(spans[r].size());
        for (const CellSpans& cs : spans[r]) {
            while (position < columns && vspan[position] != 0) ++position;
            // If the skip ran off the right edge, position equals columns and the sum exceeds it,
            // so a cell with no free column left is reported here.
            std::uint64_t end = add_saturating(position, cs.colspan);
            if (end > columns)
                return Error::message("table `" + table + "`, row " + std::to_string(r + 1) +
                                      ": cells exceed the " + std::to_string(columns) +
                                      " column(s) the header names");
            // The start column is free, but a wide cell can still run into a covered one: with
            // counters 0, 1, 0 a colspan of 2 at column 0 collides. Since end is at most columns,
            // the index stays in range.
            for (std::uint64_t c = position; c < end; ++c)
                if (vspan[c] != 0)
                    return Error::message("table `" + table + "`, row " + std::to_string(r + 1) +
                                          ": a cell spans into a column a vspan above still covers");
            placed.push_back({position, cs.colspan, cs.rowspan});
            position = end;
        }
        // Free columns before position are already filled, because placement skips only covered
        // ones. Padding can therefore simply be appended, and covered columns get no cell.
        for (std::uint64_t c = position; c < columns; ++c)
            if (vspan[c] == 0) row->grammata.push_back(make_cell(*sims.cell, {}));
        // Count this row off before recording its own spans. The other way round, a new rowspan
        // would lose one row at once. A rowspan of 3 is stored as 2, for the two rows below.
        for (std::uint64_t& counter : vspan)
            if (counter != 0) --counter;
        for (const Placed& p : placed)
            if (p.rowspan >= 2)
                for (std::uint64_t c = p.start; c < p.start + p.colspan; ++c) vspan[c] = p.rowspan - 1;
    }
    // A counter left over means rows were promised that do not exist, such as a rowspan of 2 in
    // the last row.
    if (std::any_of(vspan.begin(), vspan.end(), [](std::uint64_t c) { return c != 0; }))
        return Error::message("table `" + table + "`: a vspan reaches past the last row");
    grammata = std::move(rows);
    return {};
}

// Depth-first walk that edits blocks in place and stops at the first error. It descends into
// simmeres and paradiaphanes; other block kinds are left as they are.
Status normalize_table_blocks(Blocks& blocks, const Sims& sims) {
    for (Block& block : blocks) {
        if (auto* s = block.as<blocks::ParaSimmere>()) {
            auto it = sims.find(s->symbol);
            if (it != sims.end() && is_table_sim(it->second)) {
                OVREN_TRY(TableSims table_sims, find_table_sims(sims, s->symbol));
                OVREN_TRY_STATUS(rewrite_table(s->symbol, s->grammata, table_sims, sims));
            }
            // Runs after the rewrite, so it visits the finished rows and cells and also reaches
            // tables nested inside a cell.
            OVREN_TRY_STATUS(normalize_table_blocks(s->grammata, sims));
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(normalize_table_blocks(d->blocks, sims));
        }
    }
    return {};
}

}  // namespace

// On error, tables earlier in the document may already have been rewritten.
Status normalize_tables(Blocks& blocks, const Dialektos& dialektos) {
    // With no sims defined no symbol can resolve to a table, so the walk would change nothing.
    if (dialektos.sims.empty()) return {};
    return normalize_table_blocks(blocks, dialektos.sims);
}

}  // namespace ovren
