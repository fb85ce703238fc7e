// Zygoma weaving and the splitting of oversized coordinates.
#include <gtest/gtest.h>

#include "writer_tree_builders.hpp"
#include "zygosis_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using test::body;
using test::mixed_dialektoi;
using test::witnesses;

std::string woven(const std::vector<Witness>& ws, std::optional<std::uint64_t> split = {}) {
    Result<Document> r = weave_zygoma(ws, "s", split);
    if (!r.ok()) return r.error().display();
    return body(*r);
}

TEST(ZygosisWeave, CoordinatesInMergedOrderWithOneParadiaphanePerWitness) {
    auto ws = witnesses({{"a", "TA\n\n@(\"s:1\")A1\n\n@(\"s:2\")A2\n"},
                         {"b", "@(\"s:1\")B1\n\n@(\"s:3\")B3\n"}});
    EXPECT_EQ(woven(ws),
              "@@@.\nTA\n.@@@.zyg-a\n\n"
              "@(\"s:1\")\n\n@@@.\nA1\n.@@@.zyg-a\n\n@@@.\nB1\n.@@@.zyg-b\n\n"
              "@(\"s:2\")\n\n@@@.\nA2\n.@@@.zyg-a\n\n"
              "@(\"s:3\")\n\n@@@.\nB3\n.@@@.zyg-b\n");
    // A ceiling above every slice changes nothing.
    EXPECT_EQ(woven(ws, 1000), woven(ws));
}

TEST(ZygosisWeave, MilestoneParagraphAndDocumentComeFromTheFirstHolder) {
    std::vector<Witness> ws = witnesses({{"a", "@(\"s:2\").old\n"},
                                         {"b", "@(\"s:2\").new B2\n"}});
    ws[0].kanon.version = "1.0";
    ws[1].kanon.version = "2.0";
    Result<Document> z = weave_zygoma(ws, "s", std::nullopt);
    ASSERT_TRUE(z.ok()) << z.error().display();
    EXPECT_EQ(z->dialektos, "zaduvovodi");
    EXPECT_EQ(z->version, std::optional<std::string>("1.0"));
    // Witness a holds the coordinate with an empty segment: its genos still names the
    // milestone, and it contributes no paradiaphane.
    EXPECT_EQ(body(*z), "@(\"s:2\").old\n\n@@@.\n B2\n.@@@.zyg-b\n");
}

TEST(ZygosisWeave, WitnessesWithoutMilestones) {
    // One witness without milestones only contributes its opening content.
    EXPECT_EQ(woven(witnesses({{"a", "plain\n"}, {"b", "@(\"s:1\")B1\n"}})),
              "@@@.\nplain\n.@@@.zyg-a\n\n@(\"s:1\")\n\n@@@.\nB1\n.@@@.zyg-b\n");
    // None has any: only the opening paradiaphanes.
    EXPECT_EQ(woven(witnesses({{"a", "x\n"}, {"b", "y\n"}})),
              "@@@.\nx\n.@@@.zyg-a\n\n@@@.\ny\n.@@@.zyg-b\n");
}

TEST(ZygosisWeave, RefusalsInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<Witness> ws;
        const char* message;
    };
    Case cases[] = {
        {"one witness", witnesses({{"a", "x\n"}}),
         "zygosis: at least two witnesses are required"},
        {"no witness", {}, "zygosis: at least two witnesses are required"},
        {"dialektos before id", mixed_dialektoi("a", "B"),
         "zygosis: witness `B` is `koine`, expected `zaduvovodi` (one dialektos per weave)"},
        {"upper-case id", witnesses({{"a", "x\n"}, {"Bx", "y\n"}}),
         "zygosis: witness id `Bx` is not a valid identifier"},
        {"digit first", witnesses({{"1a", "x\n"}, {"b", "y\n"}}),
         "zygosis: witness id `1a` is not a valid identifier"},
        {"duplicate id", witnesses({{"a", "x\n"}, {"a", "y\n"}}),
         "zygosis: duplicate witness id `a`"},
        {"repeated coordinate",
         witnesses({{"a", "@(\"s:1\")x\n"}, {"b", "@(\"s:1\")y\n\n@(\"s:1\")z\n"}}),
         "zygosis: witness `b` carries milestone `s:1` more than once"},
        {"crossed order",
         witnesses({{"a", "@(\"s:1\")x @(\"s:2\")y\n"}, {"b", "@(\"s:2\")x @(\"s:1\")y\n"}}),
         "zygosis: witnesses disagree on coordinate order near [\"1\", \"2\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(woven(c.ws), c.message) << c.name;
}

TEST(ZygosisWeave, SplitCoordinatesContinueWithoutMilestone) {
    auto ws = witnesses({{"a", "@(\"s:1\")One. Two. Three. Four. Five.\n"},
                         {"b", "@(\"s:1\")Uno. Dos. Tres. Cuatro. Cinco.\n"}});
    // Four sentence boundaries in both: both are cut at the third (index 2) whatever their
    // lengths; the first halves, still too long, then at their second.
    EXPECT_EQ(woven(ws, 14),
              "@(\"s:1\")\n\n"
              "@@@.\nOne. Two. \n.@@@.zyg-a\n\n@@@.\nUno. Dos. \n.@@@.zyg-b\n\n"
              "@@@.\nThree. \n.@@@.zyg-a\n\n@@@.\nTres. \n.@@@.zyg-b\n\n"
              "@@@.\nFour. Five.\n.@@@.zyg-a\n\n@@@.\nCuatro. Cinco.\n.@@@.zyg-b\n");
}

TEST(ZygosisSplit, CutBoundaries) {
    struct Case {
        const char* name;
        Inlines inlines;
        CharTable table;
        std::vector<CutBoundary> expected;
    };
    Case cases[] = {
        {"sentence end and space", {T("Abc. Def")}, SENTENCE_END_CHARS, {{0, 5, 5}}},
        {"no white space after the stop", {T("3.5 and 4.5")}, SENTENCE_END_CHARS, {}},
        {"stop at the end", {T("Abc.  ")}, SENTENCE_END_CHARS, {}},
        {"stop after white space only", {T("  . Abc")}, SENTENCE_END_CHARS, {}},
        {"other sentence ends", {T("α· β; γ… δ")}, SENTENCE_END_CHARS, {{0, 3, 3}, {0, 6, 6}, {0, 9, 9}}},
        {"offsets count sims before", {Endo("*", {T("ab")}), T("c, d")}, COMMA_CHARS, {{1, 3, 5}}},
        {"every space run between words", {T("a  b c")}, SPACE_CHARS, {{0, 3, 3}, {0, 5, 5}}},
        {"no-break space and tab are no spaces", {T("a\u00A0b\tc")}, SPACE_CHARS, {}},
        {"sims are not entered", {Endo("*", {T("a. b")})}, SENTENCE_END_CHARS, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_cut_boundaries(c.inlines, c.table), c.expected) << c.name;
}

std::string halves(const Blocks& blocks, std::optional<std::size_t> index = {}) {
    auto h = halve_slice(blocks, index);
    if (!h) return "none";
    return blocks_to_text(h->first) + "||" + blocks_to_text(h->second);
}

TEST(ZygosisSplit, HalvingParagraphs) {
    // The sentence end nearest the middle (the earlier on a tie), then commas, then spaces.
    EXPECT_EQ(halves({Para({T("Aa. Bb. Cc. Dd.")})}), "Aa. Bb. \n||Cc. Dd.\n");
    EXPECT_EQ(halves({Para({T("Aa. Bb. Cc. Dd.")})}, 0), "Aa. \n||Bb. Cc. Dd.\n");
    EXPECT_EQ(halves({Para({T("one, two three four, five")})}), "one, \n||two three four, five\n");
    EXPECT_EQ(halves({Para({T("one two three four")})}), "one two \n||three four\n");
    EXPECT_EQ(halves({Para({T("single")})}), "none");
    EXPECT_EQ(halves({Para({Endo("/", {T("all of it. In a sim.")})})}), "none");
    // Inlines on either side of the cut are kept whole.
    EXPECT_EQ(halves({Para({Endo("*", {T("x")}), T(" a b "), Endo("/", {T("y")})})}),
              "@*x*@ a \n||b @/y/@\n");
}

TEST(ZygosisSplit, HalvingVerseAndBlockLists) {
    auto verse = [](std::vector<Strophe> strophes) {
        return Blocks{Verse(std::string("~"), std::move(strophes), Taxis::absent(), {T("L")},
                            {T("H")}, Sfx("v", {"g"}))};
    };
    // Between strophes even when a line boundary lies nearer the middle.
    EXPECT_EQ(halves(verse({{{T("a")}}, {{T("bbbbbbbb")}, {T("cccccccc")}}, {{T("d")}}})),
              "@~ L\na\n~@(v).g\n||@~\nbbbbbbbb\ncccccccc\n\nd\n~@.g H\n");
    // One strophe: between lines; one line: not at all.
    EXPECT_EQ(halves(verse({{{T("a")}, {T("b")}, {T("c")}}})),
              "@~ L\na\n~@(v).g\n||@~\nb\nc\n~@.g H\n");
    EXPECT_EQ(halves(verse({{{T("a b c. d e")}}})), "none");
    // Two blocks are cut between them however uneven; more at the nearest prefix.
    EXPECT_EQ(halves({Para({T("a")}), Para({T("long long long")})}), "a\n||long long long\n");
    EXPECT_EQ(halves({Para({T("aaaa")}), Para({T("b")}), Para({T("cccc")}), Para({T("d")})}),
              "aaaa\n\nb\n||cccc\n\nd\n");
    // A single block of another kind is not looked into.
    EXPECT_EQ(halves({Sim("\"", {Para({T("a")}), Para({T("b")})})}), "none");
    EXPECT_EQ(halves({blocks::Enmedia{"x.png"}}), "none");
    EXPECT_EQ(halves({}), "none");
}

std::vector<std::string> group_texts(const std::vector<std::vector<WitnessSlice>>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) {
        std::string g;
        for (const WitnessSlice& s : group) g += s.witness_id + ":" + blocks_to_text(s.blocks);
        out.push_back(g);
    }
    return out;
}

TEST(ZygosisSplit, SplittingSlices) {
    using Groups = std::vector<std::string>;
    auto slice = [](std::string id, Blocks blocks) { return WitnessSlice{std::move(id), std::move(blocks)}; };
    // Exactly the ceiling: no split.
    EXPECT_EQ(group_texts(split_zygoma_slices({slice("a", {Para({T("abcd efgh")})})}, 9)),
              Groups{"a:abcd efgh\n"});
    // Three and four sentence boundaries: each cut at its own boundary nearest its middle.
    EXPECT_EQ(group_texts(split_zygoma_slices(
                  {slice("a", {Para({T("A. B. C. Dddddddddd.")})}),
                   slice("b", {Para({T("A. B. C. D. E.")})})},
                  12)),
              (Groups{"a:A. B. C. \nb:A. B. \n", "a:Dddddddddd.\nb:C. D. E.\n"}));
    // One slice that cannot be halved keeps the coordinate whole.
    EXPECT_EQ(group_texts(split_zygoma_slices(
                  {slice("a", {Para({T("Long text. With sentences. Many of them.")})}),
                   slice("b", {blocks::Enmedia{"m.png"}})},
                  5)),
              (Groups{"a:Long text. With sentences. Many of them.\nb:@@@@(m.png)\n"}));
    // The first halves split again, the second halves fit: three groups.
    EXPECT_EQ(group_texts(split_zygoma_slices(
                  {slice("a", {Para({T("aaaa bbbb")}), Para({T("c")})})}, 4)),
              (Groups{"a:aaaa \n", "a:bbbb\n", "a:c\n"}));
    // Ceiling 0: halved until a slice cannot be halved.
    EXPECT_EQ(group_texts(split_zygoma_slices({slice("a", {Para({T("x y")})})}, 0)),
              (Groups{"a:x \n", "a:y\n"}));
}

}  // namespace
}  // namespace ovren
