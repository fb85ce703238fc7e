// Table normalisation: shorthand rows, header rows, padding, spans and the grid checks.
#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

// A table as "H[a|b] R[1|2]": H for a header row, R for a row, each cell's text.
std::string layout(const Block& table) {
    std::string out;
    // The table and its rows must be ParaSimmere blocks, since the pointers from as are used
    // unchecked. Call this after normalisation has turned shorthand paragraphs into rows.
    for (const Block& row : table.as<blocks::ParaSimmere>()->grammata) {
        const auto* r = row.as<blocks::ParaSimmere>();
        if (!out.empty()) out += ' ';
        out += r->symbol == "+=" ? "H[" : "R[";
        bool first = true;
        for (const Block& cell : r->grammata) {
            // The bar goes before each cell but the first, so an empty cell shows as nothing
            // between two bars: `R[a||b]` is a row of three cells.
            if (!first) out += '|';
            first = false;
            const auto* c = cell.as<blocks::ParaSimmere>();
            // A row child with another symbol than `+:` leaves a `?` in the layout, so the
            // comparison fails even when the text is right.
            if (c->symbol != "+:") out += "?";
            out += blocks_to_text(c->grammata);
        }
        out += ']';
    }
    // Drop the line feeds the writer puts after each cell's paragraph.
    std::erase(out, '\n');
    return out;
}

// The layout of the first block of the body after normalisation, or the error.
std::string normalized(const std::string& body) {
    Blocks blocks = probe_blocks(body);
    // Normalisation changes the blocks in place. Errors come back as text too, so one string
    // comparison serves both good and failing bodies.
    Status status = normalize_tables(blocks, probe_dialektos());
    if (!status.ok()) return status.error().display();
    return layout(blocks.at(0));
}

// A dashed line makes a header of the row above it. One with no row above it vanishes, and a
// second one is plain text, hence `R[--|]` in a table of two columns. Short rows are padded to the
// header's width: `x` under three names becomes `R[x||]`.
TEST(TableNormalization, Shorthand) {
    const std::pair<const char*, const char*> cases[] = {
        {"@+\n| a | b |\n|---|---|\n| 1 | 2 |\n+@\n", "H[a|b] R[1|2]"},
        {"@+\na | b\n---\n1 | 2\n+@\n", "H[a|b] R[1|2]"},
        {"@+\na || b\n+@\n", "R[a||b]"},
        {"@+\na | b\n--\nc | d\n--\n+@\n", "H[a|b] R[c|d] R[--|]"},
        {"@+\n---\na | b\n+@\n", "R[a|b]"},
        {"@+\nh1 | h2 | h3\n-|-|-\nx\ny | z | w\n+@\n", "H[h1|h2|h3] R[x||] R[y|z|w]"},
        {"@+\n+@\n", ""},
        // Without a header the widest row sets the width.
        {"@+\na\nb | c\n+@\n", "R[a|] R[b|c]"},
        // Written rows pass unchanged next to shorthand ones.
        {"@+\n@+=\n@+:\nh\n:+@\n=+@\nv\n+@\n", "H[h] R[v]"},
        {"@+\nx | @*y*@ z\n+@\n", "R[x|@*y*@ z]"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(normalized(body), expected) << body;
}

// Spans count towards the width: `@+>(2) x | y` fills three columns and gets no padding. In the
// second case x also covers column one of the next row, so `z` alone completes it. A span mark
// after other text, as in `w @+>(2) x`, stays inside the cell, and that row is padded as usual.
TEST(TableNormalization, Spans) {
    const std::pair<const char*, const char*> cases[] = {
        {"@+\na | b | c\n---\n@+>(2) x | y\n+@\n", "H[a|b|c] R[@+>(2) x|y]"},
        {"@+\na | b\n---\n@+_(2) x | y\nz\n+@\n", "H[a|b] R[@+_(2) x|y] R[z]"},
        {"@+\na | b\n---\n@+_(+2) x | y\n| z\n+@\n", "H[a|b] R[@+_(+2) x|y] R[z]"},
        {"@+\na | b\n---\nw @+>(2) x\n+@\n", "H[a|b] R[w @+>(2) x|]"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(normalized(body), expected) << body;
}

// Row numbers count the header as row 1 and leave out the dashed line. In the third case x still
// covers one column of row 3 and p wants two, which makes 3 of 2. In the fourth the sum 1 + 2 fits
// three columns, but p starts in column 1 and runs into column 2, which y still covers.
TEST(TableNormalization, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {"@+\na | b | c\n---\n1 | 2 | 3 | 4\n+@\n",
         "table `+`, row 2: cells exceed the 3 column(s) the header names"},
        {"@+\na | b\n---\n@+_(2) x | y\n+@\n", "table `+`: a vspan reaches past the last row"},
        {"@+\na | b\n---\n@+_(2) x | y\n@+>(2) p\n+@\n",
         "table `+`, row 3: cells exceed the 2 column(s) the header names"},
        {"@+\na | b | c\n---\nx | @+_(2) y | z\n@+>(2) p\n+@\n",
         "table `+`, row 3: a cell spans into a column a vspan above still covers"},
        {"@+\n@#\nx\n#@\n+@\n",
         "table `+` holds a block that is neither a row nor a shorthand paragraph: section"},
        {"@+\n@+-\nx\n-+@\n+@\n",
         "row of table `+` holds a block that is not a cell: a paragraph"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(normalized(body), expected) << body;
    // These fail for different reasons (too small, empty, not a number, or beyond 64 bits), yet
    // they share one message that quotes the argument as written.
    for (const char* span : {"1", "0", "-2", "", "x2", "99999999999999999999"}) {
        std::string body = std::string("@+\n@+>(") + span + ") x\n+@\n";
        EXPECT_EQ(normalized(body), std::string("cell span `@+>(") + span +
                                        ")`: a span is an integer of at least 2")
            << span;
    }
}

TEST(TableNormalization, OversizedGridIsRefused) {
    // A single span sets the width here, so a tiny source asks for 2 × 10^12 cells. The dashed
    // line is not counted among the 2 rows.
    EXPECT_EQ(normalized("@+\n@+>(1000000000000) a\n---\nb\n+@\n"),
              "table `+`: 1000000000000 columns by 2 rows exceed the limit of 1048576 cells");
}

TEST(TableNormalization, NestedTablesAndOtherDialektoi) {
    Blocks blocks = probe_blocks("@#\n@+\n@+-\n@+:\n@+\ninner | cell\n+@\n:+@\n-+@\n+@\n#@\n");
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_TRUE(normalize_tables(blocks, probe_dialektos()).ok());
    // The path down is section, table, row `+-`, cell `+:`, inner table. Each at(0) takes one
    // step, and the inner table must have been normalised although it sits inside a written cell.
    const auto& outer = blocks[0].as<blocks::ParaSimmere>()->grammata.at(0);
    const auto& cell = outer.as<blocks::ParaSimmere>()->grammata.at(0).as<blocks::ParaSimmere>()
                           ->grammata.at(0);
    EXPECT_EQ(layout(cell.as<blocks::ParaSimmere>()->grammata.at(0)), "R[inner|cell]");
    // A dialektos without a table sim changes nothing; tables inside englossis blocks are
    // not entered.
    Blocks plain = probe_blocks("@@@!(probe)\n@+\na | b\n+@\n!@@@\n");
    Blocks before = plain;
    ASSERT_TRUE(normalize_tables(plain, probe_dialektos()).ok());
    EXPECT_EQ(plain, before);
    Result<Dialektos> koine = resolve_dialektos_near(kanonizo_data(), "koine");
    ASSERT_TRUE(koine.ok());
    // parse_probe is called directly because probe_blocks would put the probe dialektos in front.
    // The bar in the paragraph must stay plain text.
    Blocks k = parse_probe("@@@!koine\n\nplain | text\n").blocks;
    Blocks k_before = k;
    ASSERT_TRUE(normalize_tables(k, *koine).ok());
    EXPECT_EQ(k, k_before);
}

TEST(TableNormalization, MissingRowSimsFailEvenForAnEmptyTable) {
    TempDir dir;
    dir.write("tabula.dia",
              "@@@!ovren\n\n@=== table\n@+\nrows\n+@\n===@\n\n@=== row\n@+-\ncells\n-+@\n@^(+)\n===@\n");
    // No d.ovd is written. Its path tells the parser in which directory to look for tabula.dia.
    // The table has no rows, so the error can come from the declarations alone.
    Result<Document> doc = parse_document("@@@!tabula\n\n@+\n+@\n", dir.at("d.ovd"));
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    Result<Dialektos> tabula = resolve_dialektos_near(dir.path(), "tabula");
    ASSERT_TRUE(tabula.ok());
    EXPECT_EQ(error_text(normalize_tables(doc->blocks, *tabula)),
              "table sim `+` declares no header-row sim (a `header` `cells`-form sim with parent `+`)");
}

}  // namespace
}  // namespace ovren::test
