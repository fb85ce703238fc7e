// The language server's navigation features over analysed documents and hand-made outlines.
#include <gtest/gtest.h>

#include "lsp/structure.hpp"

namespace ovren::lsp {
namespace {

Range range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return {{l1, c1}, {l2, c2}};
}

// A koine document with nested blocks, milestones, onyms, deixes, a monosim and a comment.
const std::string kDoc =
    "@@@!koine@1.0\n"                                              // 0
    "\n"                                                           // 1
    "@=The Title=@\n"                                              // 2
    "\n"                                                           // 3
    "@#(1) Intro\n"                                                // 4
    "@(\"p:1\") See @/it/@ and @(spot) and @#(intro) here.\n"      // 5
    "\n"                                                           // 6
    "@-\n"                                                         // 7
    "Item @(\"p:2\") at @>(intro).\n"                              // 8
    "-@\n"                                                         // 9
    "#@(intro)\n"                                                  // 10
    "\n"                                                           // 11
    "See @#(intro) and @^(intro-note).\n"                          // 12
    "\n"                                                           // 13
    "@^\n"                                                         // 14
    "A note.\n"                                                    // 15
    "^@(intro-note)\n"                                             // 16
    "\n"                                                           // 17
    "@@/ a remark\n";                                              // 18

DocumentModel analysed(const std::string& text) {
    std::optional<DocumentModel> model = analyze_document(text, "doc.ovd");
    EXPECT_TRUE(model) << text;
    return model ? std::move(*model) : DocumentModel{};
}

OutlineBlock block(std::uint64_t depth, std::uint64_t start, std::uint64_t end,
                   std::string symbol = "#") {
    OutlineBlock b;
    b.kind = "para";
    b.symbol = std::move(symbol);
    b.depth = depth;
    b.start = start;
    b.end = end;
    return b;
}

// A model over the text's lines with a hand-made outline.
DocumentModel model_of(const std::string& text, std::vector<OutlineBlock> blocks) {
    DocumentModel m;
    m.lines = client_lines(text);
    m.outline.blocks = std::move(blocks);
    return m;
}

// The symbol tree as "name[detail]{kind}(children...)".
std::string shape(const std::vector<DocumentSymbol>& symbols) {
    std::string out;
    for (const DocumentSymbol& s : symbols) {
        if (!out.empty()) out += " ";
        out += s.name;
        if (s.detail) out += "[" + *s.detail + "]";
        out += "{" + std::to_string(static_cast<int>(s.kind)) + "}";
        if (!s.children.empty()) out += "(" + shape(s.children) + ")";
    }
    return out;
}

TEST(LspSymbols, TreeOfBlocksWithMilestonesAndFreeOnyms) {
    DocumentModel model = analysed(kDoc);
    std::vector<DocumentSymbol> symbols = document_symbols(model);
    // The section's own onym shows in its detail; the anchored onym is a child; the
    // milestone inside the item belongs to the item; entries precede child blocks.
    EXPECT_EQ(shape(symbols),
              "section Intro[@# (intro)]{3}(p:1{20} spot{14} unordered-item[@-]{3}(p:2{20})) "
              "footnote[@^ (intro-note)]{3}");
    ASSERT_EQ(symbols.size(), 2u);
    const DocumentSymbol& section = symbols[0];
    EXPECT_EQ(section.range, range(4, 0, 10, 9));
    EXPECT_EQ(section.selection_range, range(4, 0, 4, 11));
    ASSERT_EQ(section.children.size(), 3u);
    EXPECT_EQ(section.children[0].range, range(5, 2, 5, 7));  // "p:1" with its quotes
    EXPECT_EQ(section.children[0].selection_range, section.children[0].range);
    EXPECT_EQ(section.children[1].range, range(5, 25, 5, 31));  // "(spot)"
    EXPECT_EQ(section.children[2].range, range(7, 0, 9, 2));
    EXPECT_EQ(symbols[1].range, range(14, 0, 16, 14));
}

TEST(LspSymbols, EntriesOutsideBlocksAtTopLevelInPositionOrder) {
    DocumentModel model = analysed("@@@!koine@1.0\n\nA @(b) then @(\"v:2\") x.\n\n@(\"v:1\") @(a)\n");
    EXPECT_EQ(shape(document_symbols(model)), "b{14} v:2{20} v:1{20} a{14}");

    // Around blocks: before the first, between two, after the last, each by its line.
    model = analysed(
        "@@@!koine@1.0\n\n@(\"v:0\") x\n\n@#(1) S\n@(b) y\n#@\n\n@(c) z\n\n@-\nI\n-@\n\n@(d)\n");
    EXPECT_EQ(shape(document_symbols(model)),
              "v:0{20} section S[@#]{3}(b{14}) c{14} unordered-item[@-]{3} d{14}");

    model = analysed("@@@!koine@1.0\n\nNothing here.\n");
    EXPECT_TRUE(document_symbols(model).empty());
}

TEST(LspSymbols, ManyMarksOnOneLineAreFoundWhereASearchFindsThem) {
    // Keys that also occur earlier in other forms, keys with parentheses or quotes, keys that
    // are absent, and characters beyond the BMP that count twice in columns.
    std::string line = "\xF0\x9D\x84\x9E (k3 \"k3 (k3\") ";
    std::vector<OutlineEntry> milestones, onyms;
    for (int i = 0; i < 40; ++i) {
        std::string k = "k" + std::to_string(i);
        line += i % 3 == 0 ? "@(\"" + k + "\") \xC3\xA9 " : "@(" + k + ") ";
        (i % 3 == 0 ? milestones : onyms).push_back({k, 1});
    }
    line += "@(\"q\"x\") @(p(q)) (\"lone";
    for (const char* k : {"q\"x", "missing", "", "lone"}) milestones.push_back({k, 1});
    for (const char* k : {"p(q)", "missing", "", "k3 \"k3"}) onyms.push_back({k, 1});
    DocumentModel model = model_of(line + "\n", {});
    model.outline.milestones = milestones;
    model.outline.onyms = onyms;

    std::vector<DocumentSymbol> symbols = document_symbols(model);
    ASSERT_EQ(symbols.size(), milestones.size() + onyms.size());
    std::size_t found = 0;
    for (const DocumentSymbol& s : symbols) {
        std::string needle = s.kind == SymbolKind::Key ? "\"" + s.name + "\"" : "(" + s.name + ")";
        EXPECT_EQ(s.range, text_range_on_line(model.lines, 1, needle)) << s.name;
        found += s.range.start.character > 0;
    }
    EXPECT_EQ(found, 42u);  // the generated keys and the two with brackets or quotes in them
}

TEST(LspSymbols, NestingByDepthAndEntryPlacement) {
    // Depths 0, 2, 1: both later blocks become children of the first, in order.
    DocumentModel m = model_of("a\nb\nc\nd\ne\nf\n", {block(0, 1, 6), block(2, 2, 3, "-"),
                                                      block(1, 4, 5, "%")});
    m.outline.milestones = {{"s:1", 5}, {"s:2", 2}, {"s:0", 0}, {"s:3", 6}};
    m.outline.onyms = {{"x", 6}};
    m.outline.blocks[0].onym = "x";
    m.outline.blocks[0].genoses = {"a", "b"};
    std::vector<DocumentSymbol> symbols = document_symbols(m);
    // s:2 belongs to the depth-2 block, s:1 to the depth-1 block, s:3 to the outer one;
    // s:0 (line 0) is nowhere; x is the outer block's own onym.
    EXPECT_EQ(shape(symbols), "#[@#.a.b (x)]{3}(s:3{20} -[@-]{3}(s:2{20}) %[@%]{3}(s:1{20}))");
    // A milestone whose quoted key is not on its line spans the whole line.
    EXPECT_EQ(symbols[0].children[0].range, range(5, 0, 5, 1));
}

TEST(LspSymbols, NamesKindsAndDetails) {
    OutlineBlock named = block(0, 1, 1);
    named.name = "section";
    named.lemma = "Intro";
    OutlineBlock englossis;
    englossis.kind = "englossis";
    englossis.start = englossis.end = 2;
    OutlineBlock stichoi;
    stichoi.kind = "stichoi";
    stichoi.start = stichoi.end = 3;
    OutlineBlock diaphane;
    diaphane.kind = "diaphane";
    diaphane.start = diaphane.end = 4;
    DocumentModel m = model_of("a\nb\nc\nd\n", {named, englossis, stichoi, diaphane});
    EXPECT_EQ(shape(document_symbols(m)),
              "section Intro[@#]{3} englossis{2} stichoi{18} diaphane{4}");
}

TEST(LspHover, SimTokensUnderTheCursor) {
    DocumentModel model = analysed(kDoc);
    const std::string section =
        "**section** \u2014 para-simmere  \n`@# \u2026 #@`\n\nsection\n\n*koine*";
    std::optional<Hover> h = hover_at(model, kDoc, {4, 1});  // last unit of "@#"
    ASSERT_TRUE(h);
    EXPECT_EQ(h->markdown, section);
    EXPECT_EQ(h->range, range(4, 0, 4, 2));
    h = hover_at(model, kDoc, {10, 0});  // the closing symbol
    ASSERT_TRUE(h);
    EXPECT_EQ(h->markdown, section);
    h = hover_at(model, kDoc, {8, 18});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->markdown,
              "**ref** \u2014 monosim  \n`@>(\u2026)`\n\ncross-reference to an onym; renders the "
              "target's lemma\n\n*koine*");
    // Just after the token, the declaration, a number, a parameter, a comment: nothing.
    for (Position p : {Position{4, 2}, Position{0, 1}, Position{4, 3}, Position{8, 21},
                       Position{18, 4}, Position{40, 0}})
        EXPECT_FALSE(hover_at(model, kDoc, p)) << p.line << ":" << p.character;
}

TEST(LspHover, DescriptionsAndSigil) {
    Dialektos d;
    d.name = "d";
    SimDef mono;
    mono.name = "n";
    mono.symbol = "%";
    mono.form = simform::Monosim{"p"};
    d.sims.emplace("%", mono);
    SimDef endo;
    endo.name = "pair";
    endo.symbol = "<~";
    endo.form = simform::Endo{};
    endo.short_description = "Short one.";
    endo.long_description = "\n  Long one.\n\n";
    d.sims.emplace("<~", endo);

    const std::string text = "\\\\\\!d\n\nx \\%(p) and \\<~y~>\\ z\n";
    DocumentModel m = model_of(text, {});
    m.dialektos = d;
    std::optional<Hover> h = hover_at(m, text, {2, 3});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->markdown, "**n** \u2014 monosim  \n`@%(\u2026)`\n\n*d*");
    h = hover_at(m, text, {2, 17});  // the mirrored closing "~>"
    ASSERT_TRUE(h);
    EXPECT_EQ(h->markdown,
              "**pair** \u2014 endo-simmere  \n`@<~ \u2026 ~>@`\n\nShort one.\n\nLong one.\n\n*d*");
}

TEST(LspOnyms, IdentifierUnderTheCursor) {
    const std::vector<std::string> lines = {"see @#(intro) and @^(note)", "@~(a b) (c)",
                                            "() (x", "caf\xC3\xA9 @#(\xF0\x9F\x98\x80z)"};
    struct Case {
        Position at;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {{0, 6}, "intro"},         // on "("
        {{0, 9}, "intro"},         // inside
        {{0, 12}, "intro"},        // on ")"
        {{0, 13}, std::nullopt},   // just after
        {{0, 22}, "note"},         // the second pair
        {{1, 4}, std::nullopt},    // white space inside
        {{1, 9}, "c"},
        {{2, 1}, std::nullopt},    // empty pair
        {{2, 4}, std::nullopt},    // unclosed
        {{3, 10}, "\xF0\x9F\x98\x80z"},  // columns in UTF-16 units
        {{3, 11}, "\xF0\x9F\x98\x80z"},
        {{3, 12}, std::nullopt},
        {{9, 0}, std::nullopt},    // missing line
    };
    for (const Case& c : cases)
        EXPECT_EQ(identifier_at(lines, c.at), c.id) << c.at.line << ":" << c.at.character;
}

TEST(LspOnyms, DefinitionAndReferences) {
    DocumentModel model = analysed(kDoc);
    EXPECT_EQ(definition_at(model, {12, 8}), range(10, 2, 10, 9));
    EXPECT_EQ(definition_at(model, {5, 27}), range(5, 25, 5, 31));  // an anchored onym
    EXPECT_FALSE(definition_at(model, {12, 13}));
    EXPECT_FALSE(definition_at(model, {4, 3}));  // "(1)" declares nothing

    // Only keys ending in "(intro)"; the declaration placed by position.
    EXPECT_EQ(reference_ranges(model, {10, 4}, false),
              (std::vector<Range>{range(5, 37, 5, 45), range(12, 5, 12, 13)}));
    EXPECT_EQ(reference_ranges(model, {10, 4}, true),
              (std::vector<Range>{range(5, 37, 5, 45), range(10, 2, 10, 9), range(12, 5, 12, 13)}));
    EXPECT_TRUE(reference_ranges(model, {4, 3}, true).empty());
    EXPECT_TRUE(reference_ranges(model, {1, 0}, true).empty());

    DocumentStore store;
    store.insert_or_replace("file:///doc.ovd", kDoc);
    auto locations = references_at(store, "file:///doc.ovd", {12, 22}, true);
    ASSERT_TRUE(locations);
    ASSERT_EQ(locations->size(), 2u);
    EXPECT_EQ((*locations)[0].uri, "file:///doc.ovd");
    EXPECT_EQ((*locations)[0].range, range(12, 19, 12, 32));
    EXPECT_EQ((*locations)[1].range, range(16, 2, 16, 14));
    EXPECT_FALSE(references_at(store, "file:///other.ovd", {12, 22}, true));
    store.insert_or_replace("file:///bad.ovd", "@@@!koine\n\n@~x~@\n");
    EXPECT_FALSE(references_at(store, "file:///bad.ovd", {0, 0}, true));
}

TEST(LspOnyms, OtherNormalisationFormsDoNotMatch) {
    // The onym is written decomposed; the outline knows it composed.
    DocumentModel model =
        analysed("@@@!koine@1.0\n\n@^\nA note.\n^@(cafe\xCC\x81)\n\nSee @^(cafe\xCC\x81).\n");
    EXPECT_FALSE(definition_at(model, {6, 8}));
    EXPECT_TRUE(reference_ranges(model, {6, 8}, true).empty());
}

TEST(LspFolding, MultiLineBlocksOnly) {
    std::vector<OutlineBlock> blocks = {block(0, 3, 7), block(1, 4, 6), block(1, 5, 5)};
    EXPECT_EQ(folding_ranges(blocks), (std::vector<FoldingRange>{{2, 6}, {3, 5}}));
    EXPECT_TRUE(folding_ranges({block(0, 5, 5)}).empty());
    DocumentModel model = analysed(kDoc);
    EXPECT_EQ(folding_ranges(model.outline.blocks),
              (std::vector<FoldingRange>{{4, 10}, {7, 9}, {14, 16}}));
}

TEST(LspSelection, LineThenEnclosingBlocksInnermostFirst) {
    DocumentModel m = model_of("l1\nl2 outer\nl3 middle\nl4 inner\nl5\nl6 end\nl7\n",
                               {block(0, 2, 6), block(1, 3, 5), block(2, 4, 4)});
    std::vector<SelectionRange> r = selection_ranges({{3, 1}, {0, 0}, {3, 0}, {99, 5}}, m);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].ranges, (std::vector<Range>{range(3, 0, 3, 8), range(3, 0, 3, 8),
                                                range(2, 0, 4, 2), range(1, 0, 5, 6)}));
    EXPECT_EQ(r[1].ranges, (std::vector<Range>{range(0, 0, 0, 2)}));  // outside every block
    EXPECT_EQ(r[2].ranges, r[0].ranges);  // the character plays no part
    EXPECT_EQ(r[3].ranges, (std::vector<Range>{range(99, 0, 99, 0)}));
    // The first and the last line of a block are inside it.
    EXPECT_EQ(selection_range_at(m, {1, 0}).ranges.size(), 2u);
    EXPECT_EQ(selection_range_at(m, {5, 0}).ranges.size(), 2u);
}

}  // namespace
}  // namespace ovren::lsp
