// Quasialign: reading documents into segments with cut candidates, bisection and naming of
// quasi cuts, and the driver that inserts them.
#include <gtest/gtest.h>

#include "writer_tree_builders.hpp"
#include "zygosis_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using test::body;
using test::zdoc;

using Kind = CutPlace::Kind;

// A candidate rendered as "<place>@<offset>/<path>".
std::string show(const QuasiSegment& seg, const CutCandidate& c) {
    std::string out;
    switch (c.place.kind) {
    case Kind::InParagraph:
        out = "P(" + std::to_string(c.place.first) + "," + std::to_string(c.place.second) + ")";
        break;
    case Kind::BeforeBlock: out = "B"; break;
    case Kind::InStichoi:
        out = "S(" + std::to_string(c.place.first) + "," + std::to_string(c.place.second) + ")";
        break;
    }
    out += "@" + std::to_string(c.offset) + "/";
    for (std::size_t k = 0; k < seg.path_of(c).size(); ++k)
        out += (k ? "." : "") + std::to_string(seg.path_of(c)[k]);
    return out;
}

std::string show_list(const QuasiSegment& seg, const std::vector<CutCandidate>& list) {
    std::string out;
    for (const CutCandidate& c : list) out += (out.empty() ? "" : " ") + show(seg, c);
    return out;
}

// Each segment as "<coordinate>[locked] <chars> | leaf | para | sentence | comma | space".
std::vector<std::string> read(const Document& d, const std::string& scheme = "s",
                              std::optional<std::string> prefix = {}, bool refine = false) {
    std::vector<std::string> out;
    std::vector<std::vector<QuasiSegment>> all = segment_all_documents({d}, scheme, prefix, refine);
    for (const QuasiSegment& seg : all[0])
        out.push_back(seg.coordinate + (seg.locked ? "[locked]" : "") + " " +
                      std::to_string(seg.chars) + " | " + show_list(seg, seg.leaf_block_cuts) +
                      " | " + show_list(seg, seg.paragraph_cuts) + " | " +
                      show_list(seg, seg.sentence_cuts) + " | " + show_list(seg, seg.comma_cuts) +
                      " | " + show_list(seg, seg.space_cuts));
    return out;
}

using Lines = std::vector<std::string>;

TEST(ZygosisQuasiRead, SegmentsAndTheirCandidates) {
    // Text before the first milestone counts nowhere; a paragraph head at the start of a
    // segment is no candidate; a sentence end followed by white space is a candidate at the
    // next word, like the space itself.
    EXPECT_EQ(read(zdoc("before it. All\n\n@(\"s:1\")Hello. World\n\nNext, one\n")),
              (Lines{"1 21 |  | P(0,0)@12/2 | P(1,7)@7/1 | P(0,6)@18/2 | P(1,7)@7/1 P(0,6)@18/2"}));
    // Without milestones the whole document is one segment "^".
    EXPECT_EQ(read(zdoc("a b\n")), (Lines{"^ 3 |  |  |  |  | P(0,2)@2/0"}));
}

TEST(ZygosisQuasiRead, TextCandidates) {
    struct Case {
        const char* text;
        const char* sentence;
        const char* comma;
        const char* space;
    };
    Case cases[] = {
        {"Hello. World", "P(1,7)@7/0", "", "P(1,7)@7/0"},
        {"Hello.World", "", "", ""},
        {"a, b", "", "P(1,3)@3/0", "P(1,3)@3/0"},
        {"a   b", "", "", "P(1,4)@4/0"},
        {"a\u00A0b a\tb", "", "", "P(1,4)@4/0"},
        {"a\u00A0 b", "", "", "P(1,3)@3/0"},
        {". a", "", "", "P(1,2)@2/0"},
        {"  . a", "", "", "P(1,4)@4/0"},
        {"a.  ", "", "", ""},
    };
    for (const Case& c : cases) {
        Document d{"zaduvovodi", {Para({Mile("s", "1"), T(c.text)})}, {}};
        std::vector<QuasiSegment> segs = segment_document(d, "s", std::nullopt, false, false);
        ASSERT_EQ(segs.size(), 1u) << c.text;
        EXPECT_EQ(show_list(segs[0], segs[0].sentence_cuts), c.sentence) << c.text;
        EXPECT_EQ(show_list(segs[0], segs[0].comma_cuts), c.comma) << c.text;
        EXPECT_EQ(show_list(segs[0], segs[0].space_cuts), c.space) << c.text;
    }
}

TEST(ZygosisQuasiRead, BlocksVerseAndContainers) {
    Document d{"zaduvovodi",
               {Para({Mile("s", "1"), T("ab")}),
                Verse(std::string("~"), {{{T("a")}, {T("b")}, {T("c")}}, {{T("d")}, {T("e")}, {T("f")}}}),
                Sim("\"", {Para({T("xy")}), blocks::Enmedia{"m.png"}}, Taxis::absent(), {T("L")}),
                Diaphane({Para({T("z")})})},
               {}};
    EXPECT_EQ(read(d),
              (Lines{"1 12 | B@2/1 S(1,0)@5/1 B@11/2.1 | P(0,0)@9/2.0 P(0,0)@11/3.0 | "
                     "S(0,1)@3/1 S(0,2)@4/1 S(1,1)@6/1 S(1,2)@7/1 |  | "}));
}

TEST(ZygosisQuasiRead, WhereMilestonesOpenSegments) {
    // In an inline sim, a diaphane and a verse line a milestone opens a segment; in a lemma
    // or hypograph it is not seen.
    Document d{"zaduvovodi",
               {Para({Mile("s", "1"), T("a "), Endo("*", {Mile("s", "2"), T("b")})}),
                Para({Dia({Mile("s", "3")}), T("c")}),
                Verse(std::nullopt, {{{Mile("s", "4"), T("d")}}}),
                Sim("#", {Para({T("e")})}, Taxis::absent(), {Mile("s", "5"), T("L")},
                    {Mile("s", "6")})},
               {}};
    std::vector<QuasiSegment> segs = segment_document(d, "s", std::nullopt, false, false);
    std::vector<std::string> coords;
    for (const QuasiSegment& s : segs) coords.push_back(s.coordinate + ":" + std::to_string(s.chars));
    EXPECT_EQ(coords, (Lines{"1:2", "2:1", "3:1", "4:3"}));
}

TEST(ZygosisQuasiRead, ExistingQuasiCutsLockOrOpen) {
    Document d = zdoc("@(\"s:3\")a b\n\n@(\"s:3|1\")c d\n");
    EXPECT_EQ(read(d, "s", {}, false),
              (Lines{"3[locked] 6 |  | P(0,0)@3/1 |  |  | P(1,2)@2/0 P(1,2)@5/1"}));
    EXPECT_EQ(read(d, "s", {}, true),
              (Lines{"3 3 |  | P(0,0)@3/1 |  |  | P(1,2)@2/0", "3|1 3 |  |  |  |  | P(1,2)@2/1"}));
    // Only quasi cuts: the second reading opens "^", which the first cut locks.
    EXPECT_EQ(read(zdoc("a\n\n@(\"s:^|1\")b\n"), "s"),
              (Lines{"^[locked] 2 |  | P(0,0)@1/1 |  |  | "}));
    // A cut written under a cut prefix belongs to the scheme by its value.
    EXPECT_EQ(read(zdoc("@(\"s:3\")a\n\n@(\"grc:s:3|1\")b\n"), "s", {}, true),
              (Lines{"3 1 |  | P(0,0)@1/1 |  |  | ", "s:3|1 1 |  |  |  |  | "}));
}

TEST(ZygosisQuasiRead, PrefixReadsOnlyThatWitnessesParadiaphanes) {
    Document d{"zaduvovodi",
               {Para({Mile("s", "1")}),
                Diaphane({Para({T("a b")}), Para({T("c")})}, Genos("zyg-ab")),
                Diaphane({Para({T("other witness")})}, Genos("zyg-x")),
                Para({T("top level text")}),
                Diaphane({Sim("\"", {Para({T("d e")})}), Para({T("f")})}, Genos("zyg-a"))},
               {}};
    EXPECT_EQ(read(d, "s", std::string("zyg-a")),
              (Lines{"1 8 |  | P(0,0)@3/1.1 P(0,0)@7/4.1 |  |  | P(0,2)@2/1.0"}));
}

// A segment with candidates at the given offsets, every one at the path (0).
QuasiSegment seg(std::uint64_t chars, std::vector<std::uint64_t> leaf,
                 std::vector<std::uint64_t> paragraph, std::vector<std::uint64_t> sentence,
                 std::vector<std::uint64_t> comma = {}, std::vector<std::uint64_t> space = {}) {
    QuasiSegment s;
    s.coordinate = "c";
    s.chars = chars;
    s.paths = {{0}};
    auto fill = [](std::vector<CutCandidate>& list, const std::vector<std::uint64_t>& offsets) {
        for (std::uint64_t o : offsets) list.push_back(CutCandidate{CutPlace::before_block(), o, 0});
    };
    fill(s.leaf_block_cuts, leaf);
    fill(s.paragraph_cuts, paragraph);
    fill(s.sentence_cuts, sentence);
    fill(s.comma_cuts, comma);
    fill(s.space_cuts, space);
    return s;
}

// The cuts of every file as "<name>@<offset>".
std::vector<Lines> bisect(const std::vector<QuasiSegment>& segments, std::uint64_t ceiling) {
    std::vector<const QuasiSegment*> ptrs;
    std::vector<QuasiSlice> slices;
    for (const QuasiSegment& s : segments) {
        ptrs.push_back(&s);
        slices.push_back(QuasiSlice{0, s.chars});
    }
    std::vector<std::vector<QuasiCut>> cuts(segments.size());
    bisect_segments(ptrs, slices, ceiling, "", cuts);
    std::vector<Lines> out;
    for (const auto& list : cuts) {
        Lines l;
        for (const QuasiCut& c : list) l.push_back(c.name + "@" + std::to_string(c.offset));
        out.push_back(l);
    }
    return out;
}

TEST(ZygosisBisect, ChoosingCuts) {
    using R = std::vector<Lines>;
    // Within the ceiling: nothing.
    EXPECT_EQ(bisect({seg(100, {}, {50}, {})}, 100), (R{{}}));
    // Paragraph heads before commas; each half cut again while too long.
    EXPECT_EQ(bisect({seg(250, {}, {120, 200}, {}, {126})}, 125), (R{{"1@120", "1.1@200"}}));
    // The largest decides; each file near its own midpoint.
    EXPECT_EQ(bisect({seg(300, {}, {}, {}, {}, {140, 150, 160}), seg(200, {}, {}, {}, {}, {90, 100})}, 250),
              (R{{"1@150"}, {"1@100"}}));
    // One file without a candidate in its slice: no file is cut.
    EXPECT_EQ(bisect({seg(900, {}, {450}, {}), seg(200, {}, {}, {})}, 250), (R{{}, {}}));
    // Equal sentence counts: the middle one by count, before paragraph heads; the second
    // halves again by the same rule.
    EXPECT_EQ(bisect({seg(300, {}, {150}, {10, 20, 290}), seg(300, {}, {}, {5, 6, 7})}, 250),
              (R{{"1@20", "1.1@290"}, {"1@6", "1.1@7"}}));
    // With one file the equal-count rule always holds.
    EXPECT_EQ(bisect({seg(250, {}, {}, {10, 20, 200})}, 200), (R{{"1@20", "1.1@200"}}));
    // Leaf counts 2 and 2: the second each; 2 and 1: each nearest its midpoint.
    EXPECT_EQ(bisect({seg(100, {10, 20}, {}, {}), seg(100, {30, 90}, {}, {})}, 90),
              (R{{"1@20"}, {"1@90"}}));
    EXPECT_EQ(bisect({seg(100, {10, 60}, {}, {}), seg(100, {30}, {}, {})}, 90),
              (R{{"1@60"}, {"1@30"}}));
    // Equal distances: the earlier candidate.
    EXPECT_EQ(bisect({seg(100, {}, {40, 60}, {})}, 90), (R{{"1@40"}}));
    // Offsets at the ends of the slice are never chosen.
    EXPECT_EQ(bisect({seg(100, {}, {0, 100}, {})}, 90), (R{{}}));
}

TEST(ZygosisBisect, NamingAndOrderOfApplication) {
    auto named = [](std::string coordinate, std::vector<std::string> binary,
                    std::vector<std::string> existing_coordinates) {
        std::vector<QuasiSegment> segments;
        for (const std::string& c : existing_coordinates) {
            QuasiSegment s;
            s.coordinate = c;
            segments.push_back(s);
        }
        std::unordered_set<std::string> names = existing_cut_names(segments, "ch");
        std::vector<std::vector<QuasiCut>> cuts(1);
        for (std::string& b : binary) cuts[0].push_back(QuasiCut{b, {}, {}, 0});
        name_quasi_cuts(coordinate, "ch", {&names}, cuts);
        Lines out;
        for (const QuasiCut& c : cuts[0]) out.push_back(c.name);
        return out;
    };
    EXPECT_EQ(named("17a", {"1", "0.1", "1.1"}, {}), (Lines{"17a|1", "17a|0.1", "17a|1.1"}));
    EXPECT_EQ(named("^", {"1", "0.1"}, {}), (Lines{"^|1", "^|0.1"}));
    EXPECT_EQ(named("3|0.1", {"1", "0.1"}, {"3|0.1"}), (Lines{"3|0.1.1", "3|0.1.0.1"}));
    EXPECT_EQ(named("17a", {"1"}, {"17a", "17a|1"}), (Lines{"17a|0.1"}));
    EXPECT_EQ(named("17a", {"1"}, {"17a|1", "ch:17a|0.1"}), (Lines{"17a|0.0.1"}));
    EXPECT_EQ(named("ch:17a|1", {"1"}, {"ch:17a|1"}), (Lines{"17a|1.1"}));

    auto cut = [](BlockPath path, CutPlace place) { return QuasiCut{"", place, std::move(path), 0}; };
    std::vector<QuasiCut> cuts{cut({2}, CutPlace::in_paragraph(0, 0)),
                               cut({2, 0}, CutPlace::in_paragraph(0, 0)),
                               cut({3}, CutPlace::in_paragraph(1, 4)),
                               cut({5}, CutPlace::before_block()),
                               cut({5}, CutPlace::in_stichoi(1, 0))};
    std::stable_sort(cuts.begin(), cuts.end(), is_later_cut);
    std::vector<BlockPath> paths;
    for (const QuasiCut& c : cuts) paths.push_back(c.path);
    EXPECT_EQ(paths, (std::vector<BlockPath>{{5}, {5}, {3}, {2, 0}, {2}}));
    EXPECT_EQ(cuts[0].place.kind, Kind::InStichoi);
    EXPECT_EQ(cuts[1].place.kind, Kind::BeforeBlock);
}

struct QuasiRun {
    std::vector<Document> docs;
    Result<QuasialignOutcome> outcome = Error::message("not run");
};

QuasiRun quasialign(std::vector<Document> docs, std::uint64_t max, std::optional<std::string> cut_prefix = {},
               bool refine = false, std::optional<std::string> prefix = {}, std::string scheme = "ch") {
    QuasiRun run{std::move(docs), Error::message("")};
    run.outcome = quasialign_documents(run.docs, scheme, max, prefix, cut_prefix, refine);
    return run;
}

TEST(ZygosisQuasialign, CutsTheWorkedExample) {
    QuasiRun run = quasialign({zdoc("@(\"ch:17a\")First sentence. Second sentence.\n")}, 20);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().display();
    EXPECT_EQ(run.outcome->inserted, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(run.outcome->untouched.empty());
    EXPECT_EQ(body(run.docs[0]),
              "@(\"ch:17a\")First sentence. \n\n@(\"ch:17a|1\")Second sentence.\n");
}

TEST(ZygosisQuasialign, Refusals) {
    Document repeated = zdoc("@(\"ch:3\")a\n\n@(\"ch:3\")b\n");
    struct Case {
        const char* name;
        std::vector<Document> docs;
        std::uint64_t max;
        std::optional<std::string> cut_prefix;
        std::string scheme;
        const char* message;
    };
    Case cases[] = {
        {"zero ceiling", {zdoc("a\n")}, 0, {}, "ch", "zygosis: --max-segment must be positive"},
        {"repeated coordinate", {zdoc("@(\"ch:1\")a\n"), repeated}, 5, {}, "ch",
         "zygosis: document 2 carries milestone `ch:3` more than once"},
        {"scheme that cannot be written", {zdoc("long text here\n")}, 5, {}, "Ch",
         "zygosis: milestone scheme `Ch` is not a valid identifier"},
        {"cut prefix that cannot be written", {zdoc("@(\"ch:1\")a b c\n")}, 1, "G r:", "ch",
         "zygosis: cut prefix `G r:` is not a valid milestone scheme"},
    };
    for (Case& c : cases) {
        std::vector<Document> before = c.docs;
        QuasiRun run = quasialign(c.docs, c.max, c.cut_prefix, false, {}, c.scheme);
        ASSERT_FALSE(run.outcome.ok()) << c.name;
        EXPECT_EQ(run.outcome.error().display(), c.message);
        EXPECT_EQ(run.docs, before) << c.name;
    }
    // Coordinates compare as stored: a cut-prefixed cut and a plain one are two coordinates.
    QuasiRun distinct = quasialign({zdoc("@(\"ch:3\")a\n\n@(\"ch:3|1\")b\n\n@(\"grc:ch:3|1\")c\n")}, 5, {}, true);
    EXPECT_TRUE(distinct.outcome.ok());
}

TEST(ZygosisQuasialign, FilesStayAlignedOnTheSameCuts) {
    // Too long in the first file only: both are cut, at the same level and name; a
    // coordinate held by one file is cut in that file only.
    QuasiRun run = quasialign({zdoc("@(\"ch:1\")aaaa bbbb cccc dddd\n\n@(\"ch:2\")x\n"),
                          zdoc("@(\"ch:1\")x y\n\n@(\"ch:3\")eeee ffff gggg\n"),
                          zdoc("plain\n")},
                         10);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().display();
    EXPECT_EQ(run.outcome->inserted, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(body(run.docs[0]),
              "@(\"ch:1\")aaaa bbbb \n\n@(\"ch:1|1\")cccc dddd\n\n@(\"ch:2\")x\n");
    EXPECT_EQ(body(run.docs[1]),
              "@(\"ch:1\")x \n\n@(\"ch:1|1\")y\n\n@(\"ch:3\")eeee \n\n@(\"ch:3|1\")ffff gggg\n");
    EXPECT_EQ(body(run.docs[2]), "plain\n");
}

TEST(ZygosisQuasialign, LockedCoordinatesAndRefinement) {
    Document d = zdoc("@(\"ch:3\")aaaa bbbb cccc\n\n@(\"ch:3|1\")dddd eeee ffff\n");
    QuasiRun locked = quasialign({d, zdoc("@(\"ch:3\")long long long long\n")}, 5);
    ASSERT_TRUE(locked.outcome.ok());
    EXPECT_EQ(locked.outcome->untouched, (Lines{"3"}));
    EXPECT_EQ(locked.outcome->inserted, (std::vector<std::uint64_t>{0, 0}));

    // With refinement the existing cut is a segment of its own and is subdivided; a new top
    // cut under 3 that would repeat 3|1 goes one level deeper.
    QuasiRun refined = quasialign({d}, 10, {}, true);
    ASSERT_TRUE(refined.outcome.ok());
    EXPECT_EQ(body(refined.docs[0]),
              "@(\"ch:3\")aaaa \n\n@(\"ch:3|0.1\")bbbb cccc\n\n"
              "@(\"ch:3|1\")dddd \n\n@(\"ch:3|1.1\")eeee ffff\n");
}

TEST(ZygosisQuasialign, DocumentStartAnchorAndCutPrefix) {
    QuasiRun anchored = quasialign({zdoc("aaaa bbbb cccc dddd\n")}, 8);
    ASSERT_TRUE(anchored.outcome.ok());
    EXPECT_EQ(body(anchored.docs[0]),
              "aaaa \n\n@(\"ch:^|0.1\")bbbb \n\n@(\"ch:^|1\")cccc \n\n@(\"ch:^|1.1\")dddd\n");

    QuasiRun prefixed = quasialign({zdoc("@(\"ch:17a\")First sentence. Second sentence.\n")}, 20, "grc:");
    EXPECT_EQ(body(prefixed.docs[0]),
              "@(\"ch:17a\")First sentence. \n\n@(\"grc:ch:17a|1\")Second sentence.\n");
    QuasiRun own = quasialign({zdoc("@(\"ch:17a\")First sentence. Second sentence.\n")}, 20, "ch::");
    EXPECT_EQ(body(own.docs[0]), "@(\"ch:17a\")First sentence. \n\n@(\"ch:17a|1\")Second sentence.\n");
    // A later refining run reads the prefixed cut as a segment of the scheme.
    QuasiRun again = quasialign({prefixed.docs[0]}, 8, "grc", true);
    EXPECT_EQ(body(again.docs[0]),
              "@(\"ch:17a\")First \n\n@(\"grc:ch:17a|0.1\")sentence. \n\n@(\"grc:ch:17a|1\")Second "
              "\n\n@(\"grc:ch:17a|1.1\")sentence.\n");
    // Cuts under the document-start anchor stay in the scheme: "ch:^|1" is no milestone value.
    QuasiRun start = quasialign({zdoc("aaaa bbbb\n")}, 5, "grc");
    EXPECT_EQ(body(start.docs[0]), "aaaa \n\n@(\"ch:^|1\")bbbb\n");
}

TEST(ZygosisQuasialign, ManyCutsInOneTextOfWideCharacters) {
    // One text of words of two-, three- and four-byte characters, cut many times: every cut
    // falls after white space and before a word, and the pieces join back to the text.
    const char* shapes[] = {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC\xE2\x82\xAC", "\xF0\x9D\x94\xB8\x62", "a"};
    std::string text;
    for (int k = 0; k < 300; ++k) text += std::string(k ? " " : "") + shapes[(k * 7 + k / 5) % 4];
    Document d{"zaduvovodi", {Para({Mile("ch", "1"), T(text)})}, {}};
    QuasiRun run = quasialign({d}, 9);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().display();
    ASSERT_GT(run.outcome->inserted[0], 30U);
    std::string joined;
    for (const Block& block : run.docs[0].blocks) {
        const auto* p = block.as<blocks::Paragraph>();
        ASSERT_NE(p, nullptr);
        std::string piece;
        for (const Inline& node : p->inlines)
            if (const auto* t = node.as<inlines::Text>()) piece += t->text;
        ASSERT_FALSE(piece.empty());
        if (!joined.empty()) {
            EXPECT_EQ(joined.back(), ' ');
            EXPECT_NE(piece.front(), ' ');
        }
        joined += piece;
    }
    EXPECT_EQ(joined, text);
}

TEST(ZygosisQuasialign, PlacesInVerseAndBlocks) {
    Document d{"zaduvovodi",
               {Para({Mile("ch", "1"), T("aaaa")}),
                Verse(std::nullopt, {{{T("bb")}, {T("cc")}, {T("dd")}, {T("ee")}},
                                     {{T("ff")}},
                                     {{T("gg")}, {T("hh")}}})},
               {}};
    // Three leaf candidates (before the block, before the second and third strophes): the
    // middle one first; the first half at its only leaf candidate, then at its middle line.
    QuasiRun run = quasialign({d}, 4);
    ASSERT_TRUE(run.outcome.ok());
    EXPECT_EQ(body(run.docs[0]),
              "@(\"ch:1\")aaaa\n\n@(\"ch:1|0.1\")\n\n@@@=\nbb\ncc\n@(\"ch:1|0.1.1\")dd\nee\n\n"
              "@(\"ch:1|1\")ff\n\n@(\"ch:1|1.1\")gg\nhh\n=@@@\n");
}

TEST(ZygosisQuasialign, PrefixCutsOnlyThatWitness) {
    Document zygoma{"zaduvovodi",
                    {Para({Mile("ch", "1")}),
                     Diaphane({Para({T("aaaa bbbb cccc")})}, Genos("zyg-a")),
                     Diaphane({Para({T("xxxx yyyy zzzz")})}, Genos("zyg-b"))},
                    {}};
    QuasiRun run = quasialign({zygoma}, 10, {}, false, std::string("zyg-a"));
    ASSERT_TRUE(run.outcome.ok());
    EXPECT_EQ(body(run.docs[0]),
              "@(\"ch:1\")\n\n@@@.\naaaa \n\n@(\"ch:1|1\")bbbb cccc\n.@@@.zyg-a\n\n"
              "@@@.\nxxxx yyyy zzzz\n.@@@.zyg-b\n");
}

}  // namespace
}  // namespace ovren
