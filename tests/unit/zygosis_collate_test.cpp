// Collation: word alignment, apparatus units and notes, and the notes anchored in the base
// text.
#include <gtest/gtest.h>

#include <random>

#include "writer_tree_builders.hpp"
#include "zygosis_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using test::body;
using test::mixed_dialektoi;
using test::witnesses;
using test::zdoc;

std::string collated(const std::vector<Witness>& ws, const std::string& base = "A",
                     const std::string& scheme = "v") {
    Result<Document> r = collate_witnesses(ws, scheme, base);
    if (!r.ok()) return r.error().display();
    return body(*r);
}

std::string note(const std::string& id, const std::string& text) {
    return "@^!\n" + text + "\n!^@(" + id + ")\n";
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    collect_inline_words({T(text)}, out);
    return out;
}

TEST(ZygosisCollate, ReplacementOmissionAndAdditionNotes) {
    const std::string base = "@(\"v:1.1\")In the beginning God created the heaven\n";
    EXPECT_EQ(collated(witnesses({{"A", base},
                                  {"B", "@(\"v:1.1\")In the beginning the Lord created the heaven\n"}})),
              "@(\"v:1.1\")In the beginning God@^!(app-1-1-1) created the heaven\n\n" +
                  note("app-1-1-1", "1.1 God A : the Lord B"));
    // Witnesses differing over the same range share one note, readings in witness order.
    EXPECT_EQ(collated(witnesses({{"A", base},
                                  {"B", "@(\"v:1.1\")In the beginning the Lord created the heaven\n"},
                                  {"C", "@(\"v:1.1\")In the beginning created the heaven\n"}})),
              "@(\"v:1.1\")In the beginning God@^!(app-1-1-1) created the heaven\n\n" +
                  note("app-1-1-1", "1.1 God A : the Lord B : om. C"));
    EXPECT_EQ(collated(witnesses({{"A", base},
                                  {"D", "@(\"v:1.1\")In the beginning God truly created the heaven\n"},
                                  {"E", "@(\"v:1.1\")In the beginning God truly created the heaven\n"}})),
              "@(\"v:1.1\")In the beginning God@^!(app-1-1-1) created the heaven\n\n" +
                  note("app-1-1-1", "1.1 post God add. truly D : add. truly E"));
    // A note at the last word of a text: nothing empty follows the callout.
    EXPECT_EQ(collated(witnesses({{"A", base},
                                  {"B", "@(\"v:1.1\")In the beginning God created the earth\n"}})),
              "@(\"v:1.1\")In the beginning God created the heaven@^!(app-1-1-1)\n\n" +
                  note("app-1-1-1", "1.1 heaven A : earth B"));
}

TEST(ZygosisCollate, AlignmentTieBreakAndUnitOrder) {
    // a b against b a: a omitted over 0..1, a added after b at 2..2.
    EXPECT_EQ(align_words({"a", "b"}, {"b", "a"}),
              (std::vector<VariantStretch>{{0, 1, {}}, {2, 2, {"a"}}}));
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:7\")a b\n"}, {"W", "@(\"v:7\")b a\n"}})),
              "@(\"v:7\")a@^!(app-7-1) b@^!(app-7-2)\n\n" + note("app-7-1", "7 a A : om. W") +
                  "\n" + note("app-7-2", "7 post b add. a W"));
    // Units (0, 0, 5) and (0, 2, 3): numbered in key order, placed in position order.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:7\")a b c d e\n"},
                                  {"W", "@(\"v:7\")x\n"},
                                  {"X", "@(\"v:7\")a b z d e\n"}})),
              "@(\"v:7\")a b c@^!(app-7-2) d e@^!(app-7-1)\n\n" +
                  note("app-7-2", "7 c A : z X") + "\n" + note("app-7-1", "7 a b c d e A : x W"));
}

TEST(ZygosisCollate, AlignWords) {
    struct Case {
        std::vector<std::string> base, witness;
        std::vector<VariantStretch> expected;
    };
    Case cases[] = {
        {{"a", "b", "c"}, {"a", "b", "c"}, {}},
        {{"a", "b"}, {"x", "a", "b"}, {{0, 0, {"x"}}}},
        {{"a", "b"}, {}, {{0, 2, {}}}},
        {{}, {"a"}, {{0, 0, {"a"}}}},
        {{"a", "b", "c", "d"}, {"a", "x", "c", "y"}, {{1, 2, {"x"}}, {3, 4, {"y"}}}},
        {{"God,"}, {"God"}, {{0, 1, {"God"}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(align_words(c.base, c.witness), c.expected);
}

// The alignment as a full table of common-subsequence lengths of the suffixes, walked from
// the start: a match when the words are equal, else the witness word only when skipping the
// base word would shorten the common subsequence.
std::vector<VariantStretch> table_alignment(const std::vector<std::string>& b,
                                            const std::vector<std::string>& w) {
    std::size_t n = b.size(), m = w.size();
    std::vector<std::vector<std::size_t>> l(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            l[i][j] = b[i] == w[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    std::vector<VariantStretch> out;
    std::size_t i = 0, j = 0;
    auto match = [&] { return i < n && j < m && b[i] == w[j]; };
    while (i < n || j < m) {
        while (match()) ++i, ++j;
        if (i == n && j == m) break;
        VariantStretch s{i, i, {}};
        do {
            if (i < n && (j == m || l[i][j] == l[i + 1][j]))
                ++i;
            else
                s.words.push_back(w[j++]);
        } while (!(i == n && j == m) && !match());
        s.base_end = i;
        out.push_back(std::move(s));
    }
    return out;
}

TEST(ZygosisCollate, AlignmentEqualsTheFullTable) {
    // Random word lists over small vocabularies (many ties and repeats), witnesses derived
    // from the base by edits and unrelated ones, of every length up to 40.
    std::mt19937 rng(13);
    for (int round = 0; round < 3000; ++round) {
        std::size_t vocabulary = 1 + rng() % 5;
        auto word = [&] { return std::string(1, static_cast<char>('a' + rng() % vocabulary)); };
        std::vector<std::string> base(rng() % 41), witness;
        for (auto& x : base) x = word();
        if (round % 3 == 0) {
            witness.resize(rng() % 41);
            for (auto& x : witness) x = word();
        } else {
            for (const std::string& x : base) {
                unsigned r = rng() % 10;
                if (r == 0) continue;
                if (r == 1) witness.push_back(word());
                witness.push_back(r == 2 ? word() : x);
            }
        }
        ASSERT_EQ(align_words(base, witness), table_alignment(base, witness))
            << "round " << round;
    }
    // Long lists with scattered edits, where the distance search runs with a bound on the
    // distance and that bound comes from an alignment that may stray from the shortest:
    // clustered edits and long insertions shift the best diagonal far and fast.
    for (int round = 0; round < 60; ++round) {
        std::size_t vocabulary = 2 + rng() % 6;
        auto word = [&] { return std::string(1, static_cast<char>('a' + rng() % vocabulary)); };
        std::vector<std::string> base(100 + rng() % 500), witness;
        for (auto& x : base) x = word();
        unsigned rate = 8 + rng() % 40;
        for (const std::string& x : base) {
            unsigned r = rng() % rate;
            if (r == 0) continue;
            if (r == 1) witness.push_back(word());
            if (r == 2 && rng() % 4 == 0)
                for (unsigned burst = rng() % 80; burst > 0; --burst) witness.push_back(word());
            witness.push_back(r == 3 ? word() : x);
        }
        ASSERT_EQ(align_words(base, witness), table_alignment(base, witness))
            << "long round " << round;
    }
}

TEST(ZygosisCollate, WhatIsComparedAndWhatIsNot) {
    // Text before the first milestone is never compared; a coordinate the base lacks is
    // ignored; one the witness lacks adds nothing; additions before the first word of a
    // coordinate make no note.
    EXPECT_EQ(collated(witnesses({{"A", "lead in\n\n@(\"v:1\")one two\n\n@(\"v:2\")three\n"},
                                  {"B", "other lead\n\n@(\"v:0\")zero\n\n@(\"v:1\")new one two\n"}})),
              "lead in\n\n@(\"v:1\")one two\n\n@(\"v:2\")three\n");
    // The witness has the coordinate but no words: one omission over all base words.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:1\")one two\n\n@(\"v:2\")x\n"},
                                  {"B", "@(\"v:1\")\n\n@(\"v:2\")x\n"}})),
              "@(\"v:1\")one two@^!(app-1-1)\n\n" + note("app-1-1", "1 one two A : om. B") +
                  "\n@(\"v:2\")x\n");
    // A base without words there makes no note at all.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:1\")\n"}, {"B", "@(\"v:1\")words\n"}})),
              "@(\"v:1\")\n");
}

TEST(ZygosisCollate, Refusals) {
    struct Case {
        const char* name;
        std::vector<Witness> ws;
        const char* base;
        const char* message;
    };
    Case cases[] = {
        {"one witness", witnesses({{"A", "x\n"}}), "A",
         "zygosis: at least two witnesses are required"},
        {"space in siglum", witnesses({{"A", "x\n"}, {"A B", "y\n"}}), "A",
         "zygosis: witness siglum `A B` is not a valid siglum"},
        {"empty siglum", witnesses({{"", "x\n"}, {"B", "y\n"}}), "B",
         "zygosis: witness siglum `` is not a valid siglum"},
        {"duplicate", witnesses({{"A", "x\n"}, {"A", "y\n"}}), "A",
         "zygosis: duplicate witness siglum `A`"},
        {"dialektos", mixed_dialektoi("A", "B"), "A",
         "zygosis: witness `B` is `koine`, expected `zaduvovodi` (one dialektos per collation)"},
        {"base missing", witnesses({{"A", "x\n"}, {"B", "y\n"}}), "C",
         "zygosis: base `C` is not among the witness ids"},
        {"repeated coordinate", witnesses({{"A", "@(\"v:1\")x @(\"v:1\")y\n"}, {"B", "y\n"}}), "A",
         "zygosis: witness `A` carries milestone `v:1` more than once"},
        {"crossed order",
         witnesses({{"A", "@(\"v:1\")x @(\"v:2\")y\n"}, {"B", "@(\"v:2\")x @(\"v:1\")y\n"}}), "A",
         "zygosis: witnesses disagree on coordinate order near [\"1\", \"2\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(collated(c.ws, c.base), c.message) << c.name;
}

TEST(ZygosisCollate, CoordinatesMadeNoteIds) {
    EXPECT_EQ(sanitize_coordinate("1.1"), "1-1");
    EXPECT_EQ(sanitize_coordinate("Gen.1:1"), "Gen-1-1");
    EXPECT_EQ(sanitize_coordinate("ἀρχή_2|0.1"), "ἀρχή-2-0-1");
    // Two coordinates that sanitise alike get distinct ids; the first keeps the plain one.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:1.1\")a\n\n@(\"v:1:1\")b\n"},
                                  {"B", "@(\"v:1.1\")x\n\n@(\"v:1:1\")y\n"}})),
              "@(\"v:1.1\")a@^!(app-1-1-1)\n\n" + note("app-1-1-1", "1.1 a A : x B") +
                  "\n@(\"v:1:1\")b@^!(app-1-1-2-1)\n\n" + note("app-1-1-2-1", "1:1 b A : y B"));
    // A coordinate under the document-start anchor still makes a valid onym.
    std::string out = collated(witnesses({{"A", "@(\"v:^|1\")a\n"}, {"B", "@(\"v:^|1\")x\n"}}));
    EXPECT_EQ(out, "@(\"v:^|1\")a@^!(app-1-1)\n\n" + note("app-1-1", "^|1 a A : x B"));
}

TEST(ZygosisCollate, WordsOfTextOnly) {
    EXPECT_EQ(words("  God, and\tthe\u00A0Lord "), (std::vector<std::string>{"God,", "and", "the", "Lord"}));
    std::vector<std::string> out;
    collect_inline_words({T("a"), Endo("*", {T("b")}), Verb("skip"), Dia({T("c d")}), Mile("v", "1")}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ZygosisAnchor, NotesFollowTheBlockOfTheirCallout) {
    // Definitions follow a paragraph inside a sim's content, and a whole verse block.
    std::vector<Witness> ws = witnesses(
        {{"A", "@(\"v:1\")start\n\n@\"\nold text\n\nmore\n\"@\n\n@~\nline one\nline two\n~@\n"},
         {"B", "@(\"v:1\")start\n\n@\"\nnew text\n\nmore\n\"@\n\n@~\nline one\nline 2\n~@\n"}});
    EXPECT_EQ(collated(ws),
              "@(\"v:1\")start\n\n@\"\nold@^!(app-1-1) text\n\n" +
                  note("app-1-1", "1 old A : new B") + "\nmore\n\"@\n\n@~\nline one\nline two@^!(app-1-2)\n~@\n\n" +
                  note("app-1-2", "1 two A : 2 B"));
}

TEST(ZygosisAnchor, LemmaCountsInTheCoordinateItsSimStartsIn) {
    // The section's content begins with the milestone v:2, so its lemma's words are words 1
    // to 3 of coordinate 2 and the first word after the milestone is word 4.
    std::vector<Witness> ws = witnesses(
        {{"A", "@(\"v:1\")intro\n\n@# Alpha beta gamma\n@(\"v:2\")delta epsilon\n#@\n"},
         {"B", "@(\"v:1\")intro\n\n@# Alpha BETA gamma\n@(\"v:2\")delta changed\n#@\n"}});
    EXPECT_EQ(collated(ws),
              "@(\"v:1\")intro\n\n@# Alpha beta@^!(app-2-1) gamma\n@(\"v:2\")delta epsilon@^!(app-2-2)\n\n" +
                  note("app-2-1", "2 beta A : BETA B") + "\n" + note("app-2-2", "2 epsilon A : changed B") +
                  "#@\n");
}

TEST(ZygosisAnchor, MilestonesSwitchTheCountWhereSegmentationSeesThem) {
    // In an inline sim of a paragraph a milestone switches the coordinate mid-paragraph.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:1\")a b @/c @(\"v:2\")d/@ e\n"},
                                  {"B", "@(\"v:1\")a b @/c @(\"v:2\")x/@ e\n"}})),
              "@(\"v:1\")a b @/c @(\"v:2\")d@^!(app-2-1)/@ e\n\n" + note("app-2-1", "2 d A : x B"));
    // A milestone inside a diaphane is no coordinate: the words after it still count in
    // coordinate 1, so the note lands on the word that differs.
    EXPECT_EQ(collated(witnesses({{"A", "@(\"v:1\")a @@.b @(\"v:2\") c.@@ d e\n"},
                                  {"B", "@(\"v:1\")a b c d x\n"}})),
              "@(\"v:1\")a @@.b @(\"v:2\") c.@@ d e@^!(app-1-1)\n\n" + note("app-1-1", "1 e A : x B"));
}

TEST(ZygosisAnchor, UntouchedText) {
    // No milestone of the scheme: the base comes back unchanged; verbatim text and other
    // schemes are not counted.
    Document base = zdoc("@(\"w:1\")a b\n\n@@@\"\nverbatim words\n\"@@@\n");
    AnchorState state;
    state.scheme = "v";
    state.apparatus["1"].push_back(ApparatusEntry{"app-1-1", 1, "t"});
    Blocks out = anchor_apparatus_blocks(state, base.blocks);
    EXPECT_EQ(out, base.blocks);
    EXPECT_TRUE(state.pending.empty());

    // Two entries at one position: one split, two callouts, definitions in queue order.
    AnchorState two;
    two.scheme = "v";
    two.apparatus["1"] = {ApparatusEntry{"n1", 2, "first"}, ApparatusEntry{"n2", 2, "second"}};
    Blocks placed = anchor_apparatus_blocks(two, {Para({Mile("v", "1"), T("a b c")})});
    EXPECT_EQ(blocks_to_text(placed), "@(\"v:1\")a b@^!(n1)@^!(n2) c\n\n" + note("n1", "first") +
                                          "\n" + note("n2", "second"));
}

}  // namespace
}  // namespace ovren
