// Witness segmentation, uniqueness of coordinates, text lengths and the coordinate-order
// merge.
#include <gtest/gtest.h>

#include "writer_tree_builders.hpp"
#include "zygosis_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using test::dump;
using test::segment;

// A quote sim is cut by two milestones inside its one paragraph. The content before the next
// milestone keeps the sim's delimiters and lemma, while what follows that milestone is no longer
// wrapped, so quoted text is not marked up once per coordinate.
TEST(ZygosisSegment, SimSpanningCoordinatesStandsOnceWhereItsContentStarts) {
    Blocks doc{Para({T("P0")}),
               Sim("\"", {Para({Mile("s", "1"), T("T1"), Mile("s", "2"), T("T2")})},
                   Taxis::absent(), {T("L")}, {T("H")}),
               blocks::Enmedia{"m.png"}};
    // P0 precedes any milestone and lands in the opening segment, shown as "-". T1 takes the sim
    // and its lemma L into segment 1. T2 continues in segment 2 as a plain paragraph, followed by
    // the hypograph H as text of its own, and the image after the sim stays in that last segment.
    EXPECT_EQ(dump(segment(doc, "s")),
              "== -\nP0\n"
              "== 1\n@\" L\nT1\n\"@\n"
              "== 2\nT2\n\nH\n@@@@(m.png)\n");

    // The same content as verse: the lemma and onym go to the first verse block, the
    // hypograph to the last.
    Blocks verse{Verse(std::string("~"),
                       {{{Mile("s", "1"), T("T1")}, {Mile("s", "2"), T("T2")}}}, Taxis::absent(),
                       {T("L")}, {T("H")}, Sfx("v1", {"lyric"}))};
    // Verse differs from the quote sim in that both parts keep their delimiters. The genos `lyric`
    // is repeated on each part, but the onym `v1` is not, so the name occurs once across the
    // segments.
    EXPECT_EQ(dump(segment(verse, "s")),
              "== -\n"
              "== 1\n@~ L\nT1\n~@(v1).lyric\n"
              "== 2\n@~\nT2\n~@.lyric H\n");
}

TEST(ZygosisSegment, SimContentOpeningWithMilestones) {
    struct Case {
        const char* name;
        Blocks grammata;
        const char* expected;
    };
    // In the second case, milestone 2 is followed by a blank text, which does not count as
    // content. The sim therefore waits for "a" and opens in segment 2, leaving segment 1 empty.
    Case cases[] = {
        {"begins with a milestone: the whole sim in its segment",
         {Para({Mile("s", "1"), T("a")}), Para({T("b")})},
         "== -\n== 1\n@\" L\na\n\nb\n\"@ H\n"},
        {"several milestones before any content leave empty segments",
         {Para({Mile("s", "1")}), Para({Mile("s", "2"), T(" ")}), Para({T("a")})},
         "== -\n== 1\n== 2\n@\" L\na\n\"@ H\n"},
        {"nothing but a milestone: an empty copy with lemma and hypograph",
         {Para({Mile("s", "1")})},
         "== -\n== 1\n@\" L\n\"@ H\n"},
        {"no milestone: the sim stays whole in the current segment",
         {Para({T("a")})},
         "== -\n@\" L\na\n\"@ H\n"},
    };
    for (const Case& c : cases) {
        // Lemma and hypograph are the same in every case, so the expected strings differ only
        // through where the milestones stand in the content. An "H" directly after the closing
        // delimiter shows that the hypograph is still attached to the sim.
        Blocks doc{Sim("\"", c.grammata, Taxis::absent(), {T("L")}, {T("H")})};
        EXPECT_EQ(dump(segment(doc, "s")), c.expected) << c.name;
    }
}

TEST(ZygosisSegment, InlineSimSplitKeepsSymbolGenosesAndOnymOnce) {
    Blocks doc{Para({Mile("s", "1"), T("a "),
                     Endo("*", {T("b"), Mile("s", "2"), T("c")}, Sfx("x", {"g"})), T(" d")})};
    // The symbol and genos `g` appear on both halves, since each must still render as the same
    // kind of sim. The onym `x` stays with "b", and the trailing " d" follows the second half into
    // segment 2.
    EXPECT_EQ(dump(segment(doc, "s")), "== -\n== 1\na @*b*@(x).g\n== 2\n@*c*@.g d\n");

    // When the sim's content begins with the milestone the onym goes to the first copy
    // made; a sim of nothing but a milestone keeps the onym on an empty copy.
    Blocks starts{Para({Mile("s", "1"), T("a "), Endo("*", {Mile("s", "2"), T("c")}, Sfx("x"))})};
    EXPECT_EQ(dump(segment(starts, "s")), "== -\n== 1\na \n== 2\n@*c*@(x)\n");
    Blocks bare{Para({Mile("s", "1"), T("a "), Endo("*", {Mile("s", "2")}, Sfx("x"))})};
    EXPECT_EQ(dump(segment(bare, "s")), "== -\n== 1\na \n== 2\n@**@(x)\n");
    // An unsplit empty sim is kept; an empty part of a split one without onym is not.
    Blocks empty{Para({Mile("s", "1"), Endo("*", {}), T(" "), Endo("*", {Mile("s", "2")})})};
    // The first sim has no content and no milestone, so it survives as `@**@`. The second is
    // divided by its milestone into two empty parts with no onym to preserve, so neither is
    // written and segment 2 has no blocks.
    EXPECT_EQ(dump(segment(empty, "s")), "== -\n== 1\n@**@ \n== 2\n");
}

// Each verse block carries a lemma, hypograph, onym and genos, so every expected string also shows
// which part received which. Lemma and onym go to the first part made, the hypograph to the last,
// and the genos to all parts.
TEST(ZygosisSegment, VerseSplitsAtStrophesLinesAndMilestonesInMidLine) {
    auto verse = [](std::vector<Strophe> strophes) {
        return Blocks{Verse(std::string("~"), std::move(strophes), Taxis::absent(), {T("L")},
                            {T("H")}, Sfx("v", {"g"}))};
    };
    // Between strophes: two verse blocks.
    EXPECT_EQ(dump(segment(verse({{{T("a")}, {T("b")}}, {{Mile("s", "2"), T("c")}}}), "s")),
              "== -\n@~ L\na\nb\n~@(v).g\n== 2\n@~\nc\n~@.g H\n");
    // A first line opening with a milestone: the whole block in its segment.
    EXPECT_EQ(dump(segment(verse({{{Mile("s", "1"), T("a")}, {T("b")}}}), "s")),
              "== -\n== 1\n@~ L\na\nb\n~@(v).g H\n");
    // In mid-line: the line is split between the two verse blocks.
    EXPECT_EQ(dump(segment(verse({{{T("a "), Mile("s", "2"), T("b")}, {T("c")}}}), "s")),
              "== -\n@~ L\na \n~@(v).g\n== 2\n@~\nb\nc\n~@.g H\n");
    // A last line that ends with a milestone: the hypograph stays on a verse block without
    // lines in the last segment rather than being lost.
    EXPECT_EQ(dump(segment(verse({{{T("a")}, {T("b "), Mile("s", "2")}}}), "s")),
              "== -\n@~ L\na\nb \n~@(v).g\n== 2\n@~\n~@.g H\n");
    // Nothing but a milestone: lemma, onym and hypograph stay together after it.
    EXPECT_EQ(dump(segment(verse({{{Mile("s", "1")}}}), "s")),
              "== -\n== 1\n@~ L\n~@(v).g H\n");
}

TEST(ZygosisSegment, ParadiaphaneSplitCopiesGenosesAndGivesTheOnymToTheFirstCopy) {
    Blocks doc{Diaphane({Para({T("a")}), Para({Mile("s", "1"), T("b")})}, Sfx("d", {"g"}))};
    // The milestone inside the second paragraph closes the paradiaphane and reopens it in segment
    // 1. Only "a" is under the copy named `d`, while the genos is on both.
    EXPECT_EQ(dump(segment(doc, "s")),
              "== -\n@@@.\na\n.@@@(d).g\n== 1\n@@@.\nb\n.@@@.g\n");
    Blocks late{Diaphane({Para({Mile("s", "1"), T("b")})}, Sfx("d", {"g"}))};
    // Nothing precedes the milestone, so no empty copy is left in the opening segment. The first
    // copy made is the one in segment 1, and it takes the onym.
    EXPECT_EQ(dump(segment(late, "s")), "== -\n== 1\n@@@.\nb\n.@@@(d).g\n");
}

// A milestone opens a segment only where the walk descends. Each case hides one in a place it does
// not enter, or gives it another scheme, and expects it to remain ordinary content of the block
// around it.
TEST(ZygosisSegment, MilestonesOutsideTheWalkAreNoCoordinates) {
    Inlines ms{Mile("s", "9")};
    struct Case {
        const char* name;
        Block block;
    };
    Case cases[] = {
        {"diaphane", Para({T("a "), Dia({T("b"), Mile("s", "9")})})},
        {"lemma", Sim("#", {Para({T("a")})}, Taxis::absent(), ms)},
        {"hypograph", Sim("\"", {Para({T("a")})}, Taxis::absent(), {}, ms)},
        {"inline sim in a verse line",
         Verse(std::string("~"), {{{T("a "), Endo("*", {Mile("s", "9")})}}})},
        {"englossis", blocks::Englossis{"koine", {Para({Mile("s", "9")})}, {}}},
        {"axioma", blocks::ParaAxioma{"ax", {Para({Mile("s", "9")})}}},
        {"other scheme", Para({T("a "), Mile("t", "9")})},
    };
    for (const Case& c : cases) {
        // The leading paragraph opens segment 1 before the tested block arrives. A wrongly
        // recognised "9" would then show both as a second coordinate and as a third segment.
        WitnessStream stream = segment(Blocks{Para({Mile("s", "1")}), c.block}, "s");
        EXPECT_EQ(stream_coordinates(stream), std::vector<std::string>{"1"}) << c.name;
        // The expected two are the opening segment and segment 1. This has to be an ASSERT because
        // the next line indexes segments[1].
        ASSERT_EQ(stream.segments.size(), 2u) << c.name;
        // The paragraph holding just the milestone leaves no block behind, so the single block
        // counted here is the tested one, undivided.
        EXPECT_EQ(stream.segments[1].blocks.size(), 1u) << c.name;
    }
}

TEST(ZygosisSegment, BlankTextAroundMilestonesMakesNoParagraph) {
    Blocks doc{Para({Mile("s", "1"), T("  "), Mile("s", "2"), T(" \t"), Mile("s", "3"), T("x")})};
    // The white space between milestones would otherwise become paragraphs in segments 1 and 2.
    // Both segments still exist, because an empty coordinate is one the witness holds.
    EXPECT_EQ(dump(segment(doc, "s")), "== -\n== 1\n== 2\n== 3\nx\n");
    // Without milestones of the scheme everything stays in the first segment.
    Blocks none{Para({T("a")}), Para({T("b")})};
    WitnessStream stream = segment(none, "s");
    // The opening segment exists even when no milestone is met, but it has no coordinate, which is
    // why the coordinate list below is empty.
    EXPECT_EQ(stream.segments.size(), 1u);
    EXPECT_EQ(stream.segments[0].blocks.size(), 2u);
    EXPECT_TRUE(stream_coordinates(stream).empty());
}

TEST(ZygosisSegment, MilestoneSuffixBecomesTheOpening) {
    Blocks doc{Para({Mile("s", "1", Genos("rubric")), T("a")})};
    // The genos moves from the milestone to the segment's opening, so it appears in the header and
    // not in the text of the segment.
    EXPECT_EQ(dump(segment(doc, "s")), "== -\n== 1.rubric\na\n");
}

TEST(ZygosisSegment, UniqueMilestones) {
    EXPECT_TRUE(check_unique_milestones("witness `A`", "v", {"1", "2", "3"}).ok());
    Status repeated = check_unique_milestones("witness `A`", "v", {"1", "2", "1"});
    // The error may be read only from a failed status, so the test stops here if the repetition
    // went unnoticed.
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().display(),
              "zygosis: witness `A` carries milestone `v:1` more than once");
    // A stored coordinate that carries its scheme is shown once with it.
    Status stored = check_unique_milestones("witness `A`", "v", {"v:1", "v:1"});
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().display(),
              "zygosis: witness `A` carries milestone `v:1` more than once");
}

TEST(ZygosisSegment, TextLengthsCountCharactersOfRunningTextOnly) {
    // Lengths are in characters, not bytes: this word takes more than four bytes in UTF-8.
    EXPECT_EQ(inline_text_chars(T("ἀρχή")), 4u);
    // "ab" and the diaphane's "cd" give 2 + 2 = 4. The three characters of the verbatim inline are
    // left out.
    EXPECT_EQ(inline_text_chars(Endo("*", {T("ab"), Dia({T("cd")}), Verb("xyz")})), 4u);
    EXPECT_EQ(inline_text_chars(Mile("s", "1")), 0u);
    Blocks blocks{Para({T("abc")}),
                  Sim("#", {Para({T("de")})}, Taxis::absent(), {T("L")}, {T("HH")}, Sfx("long-onym")),
                  Verse(std::nullopt, {{{T("x")}, {T("yy")}}}, Taxis::absent(), {T("l")}, {T("h")}),
                  Diaphane({Para({T("zz")})}),
                  blocks::Enlexis{"verbatim\n", {}}};
    // The terms follow the blocks in order: "abc" is 3; the sim is "de" plus L plus HH, 5, without
    // its onym; the verse is 1 + 2 for its lines plus lemma and hypograph, 5; the paradiaphane is
    // 2. The verbatim block adds nothing.
    EXPECT_EQ(block_text_chars(blocks), 3u + 5u + 5u + 2u);
}

TEST(ZygosisMerge, Orders) {
    using Seqs = std::vector<std::vector<std::string>>;
    using Order = std::vector<std::string>;
    struct Case {
        Seqs sequences;
        Order expected;
    };
    // A coordinate may be placed once no sequence still has another one before it, and among
    // several such the earlier sequence decides. With 1,3,4 and 1,2,4, both 3 and 2 are free after
    // 1, so 3 comes first. With 1,3 and 1,2,3, the second sequence holds 3 back until 2 is placed.
    Case cases[] = {
        {{{"1", "2", "3"}, {"1", "2", "3"}}, {"1", "2", "3"}},
        {{{"1", "2", "4"}, {"1", "3", "4"}}, {"1", "2", "3", "4"}},
        {{{"1", "3", "4"}, {"1", "2", "4"}}, {"1", "3", "2", "4"}},
        {{{"1", "2", "3"}, {"1", "3"}}, {"1", "2", "3"}},
        {{{"1", "3"}, {"1", "2", "3"}}, {"1", "2", "3"}},
        {{{"x"}, {"y"}}, {"x", "y"}},
        {{{"y"}, {"x"}}, {"y", "x"}},
        {{{}, {"1", "2"}}, {"1", "2"}},
        {{{}, {}}, {}},
    };
    for (const Case& c : cases) {
        Result<Order> merged = merge_coordinate_order(c.sequences);
        ASSERT_TRUE(merged.ok()) << merged.error().display();
        EXPECT_EQ(*merged, c.expected);
    }
}

TEST(ZygosisMerge, ContradictionsListThePendingCoordinates) {
    struct Case {
        std::vector<std::vector<std::string>> sequences;
        const char* message;
    };
    // The message names what could not be placed, not the whole input. In the second case 1 merges
    // normally, then 2 waits for 3 and 3 for 2, so those two are listed in the first sequence's
    // order. The third case checks that quotes and tabs inside coordinates are escaped.
    Case cases[] = {
        {{{"2", "1"}, {"1", "2"}},
         "zygosis: witnesses disagree on coordinate order near [\"2\", \"1\"]"},
        {{{"1", "2", "3"}, {"1", "3", "2"}},
         "zygosis: witnesses disagree on coordinate order near [\"2\", \"3\"]"},
        {{{"a\"b", "t\tx"}, {"t\tx", "a\"b"}},
         "zygosis: witnesses disagree on coordinate order near [\"a\\\"b\", \"t\\tx\"]"},
    };
    for (const Case& c : cases) {
        Result<std::vector<std::string>> merged = merge_coordinate_order(c.sequences);
        ASSERT_FALSE(merged.ok());
        EXPECT_EQ(merged.error().display(), c.message);
        // The kind is checked as well as the text, so a contradiction must be reported as a plain
        // message error.
        EXPECT_EQ(merged.error().kind(), ErrorKind::Message);
    }
}

}  // namespace
}  // namespace ovren
