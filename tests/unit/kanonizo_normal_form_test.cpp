// The inline normaliser, transparent containers, the final normal form and vocabulary terms.
#include <random>

#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

Inline text(std::string s) { return Inline(inlines::Text{std::move(s)}); }
Inline monosim(std::string param) { return Inline(inlines::Monosim{">", std::move(param), {}}); }
Inline endo(Inlines content) { return Inline(inlines::EndoSimmere{"*", std::move(content), {}, true}); }

TEST(NormalizeInlines, Cases) {
    struct Case {
        const char* name;
        Inlines in;
        Inlines out;
    };
    const Case cases[] = {
        {"only white space disappears", {text(" \t"), text("\n\r ")}, {}},
        {"adjacent texts merge before collapsing", {text("a"), text("  b  "), text("c")},
         {text("a b c")}},
        {"seams collapse to one space", {text("x "), text(" y")}, {text("x y")}},
        {"lone white-space bytes become spaces", {text("a\nb\tc\rd e")}, {text("a b c d e")}},
        {"a run after lone bytes is compacted to the end", {text("a\nb c \t\n d\te  f")},
         {text("a b c d e f")}},
        {"white space beside a construct is kept once",
         {text("x  "), monosim("p q"), text("  y")},
         {text("x "), monosim("p q"), text(" y")}},
        {"nested content is trimmed at its own ends",
         {text("a "), endo({text("  in  side ")}), text(" b")},
         {text("a "), endo({text("in side")}), text(" b")}},
        {"form feed and no-break space are not white space here",
         {text("\fa\xC2\xA0\xC2\xA0" "b\f")},
         {text("\fa\xC2\xA0\xC2\xA0" "b\f")}},
        {"verbatim text is untouched",
         {Inline(inlines::Enlexis{"  keep   this  ", {}})},
         {Inline(inlines::Enlexis{"  keep   this  ", {}})}},
        {"a list ending in a construct keeps inner text", {text("  a"), monosim("x")},
         {text("a"), monosim("x")}},
    };
    for (const Case& c : cases) {
        Inlines list = c.in;
        normalize_inlines(list);
        EXPECT_EQ(list, c.out) << c.name;
    }
}

// Texts of every length up to 70 bytes, from an alphabet dense in white space, collapse as a
// byte-at-a-time reading says: every run of tab, line feed, carriage return and space becomes
// one space, and the ends are trimmed. The lengths cross the 16-byte blocks the collapse reads.
TEST(NormalizeInlines, CollapseMatchesAPlainReading) {
    std::mt19937 random(7);
    const std::string alphabet = " \t\n\rab\xC3\xA9";
    for (std::size_t length = 1; length <= 70; ++length) {
        for (int round = 0; round < 60; ++round) {
            std::string in;
            for (std::size_t i = 0; i < length; ++i) in += alphabet[random() % alphabet.size()];
            std::string expected;
            for (char c : in) {
                const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if (!white) expected += c;
                else if (expected.empty() || expected.back() != ' ') expected += ' ';
            }
            if (!expected.empty() && expected.front() == ' ') expected.erase(0, 1);
            if (!expected.empty() && expected.back() == ' ') expected.pop_back();
            Inlines list{text(in)};
            normalize_inlines(list);
            const Inlines want = expected.empty() ? Inlines{} : Inlines{text(expected)};
            ASSERT_EQ(list, want) << testing::PrintToString(in);
        }
    }
}

// Runs dissolve and normalise as kanonization does and writes the blocks back.
std::string dissolved(const std::string& body) {
    Blocks blocks = probe_blocks(body);
    dissolve_transparent_blocks(blocks);
    normalize_blocks(blocks);
    return blocks_to_text(blocks);
}

TEST(FinalNormalForm, TransparentContainersDissolve) {
    EXPECT_EQ(dissolved("a @@.two   words.@@ b\n"), blocks_to_text(probe_blocks("a two words b\n")));
    EXPECT_EQ(dissolved("@@@.\none\n\n@@@.\ntwo\n.@@@\n.@@@\n"),
              blocks_to_text(probe_blocks("one\n\ntwo\n")));
    EXPECT_EQ(dissolved("@@@.\n.@@@\n"), "");
    EXPECT_EQ(dissolved("x @@..@@\n"), blocks_to_text(probe_blocks("x\n")));
}

TEST(FinalNormalForm, AnnotatedContainersStay) {
    for (const char* body : {"a @@.b c.@@.v d\n", "a @@.@>(t) b.@@ d\n", "@@@.\nx\n.@@@(keep)\n"}) {
        Blocks original = probe_blocks(body);
        Blocks blocks = original;
        dissolve_transparent_blocks(blocks);
        EXPECT_EQ(blocks, original) << body;
    }
}

TEST(FinalNormalForm, EmptyParagraphsGoAndVerseKeepsItsSpacing) {
    Blocks blocks = probe_blocks("@@.  .@@\n\n@~\nline  one   here\nline two\n~@\n");
    dissolve_transparent_blocks(blocks);
    normalize_blocks(blocks);
    ASSERT_EQ(blocks.size(), 1u);
    const auto* verse = blocks[0].as<blocks::Stichoi>();
    ASSERT_NE(verse, nullptr);
    EXPECT_EQ(verse->strophes.at(0).at(0), (Inlines{text("line  one   here")}));
}

// What earlier passes leave in verse: texts ending in white space where an anchor or an axioma
// definition went, lines and strophes with nothing left. The kanon holds the lines as the
// reader would read them back.
TEST(FinalNormalForm, VerseLinesEndAsTheReaderLeavesThem) {
    blocks::Stichoi verse;
    verse.strophes = {
        {{text("body "), text(" \t")}, {}, {text("  keep  inner "), monosim("p")}, {text(" ")}},
        {{}, {text(" "), text("\t")}},
        {{text("last\xC2\xA0 ")}},
    };
    Blocks blocks;
    blocks.push_back(Block(std::move(verse)));
    normalize_blocks(blocks);
    const auto* out = blocks.at(0).as<blocks::Stichoi>();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->strophes, (std::vector<Strophe>{
                                 {{text("body")}, {text("  keep  inner "), monosim("p")}},
                                 {{text("last")}},
                             }));
}

TEST(VocabularyTerms, GenosesAndLemmasTakeTheirCanonicalTerms) {
    Dialektos probe = probe_dialektos();
    Blocks blocks = probe_blocks(
        "@$  foreword \n"
        "@*a*@.n @*b*@.noun @*c*@.nomen @*d*@.other\n"
        "$@.v\n\n"
        "@$ Praefatio @*x*@\nbody\n$@\n\n"
        "@$ Unknown\nbody\n$@\n");
    canonicalize_vocabulary_terms(blocks, probe, kanonizo_data());
    const auto* head = blocks.at(0).as<blocks::ParaSimmere>();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->lemma, (Inlines{text("Preface")}));
    EXPECT_EQ(head->episim.genoses, (std::vector<std::string>{"verb"}));
    std::vector<std::string> genoses;
    for (const Inline& node : head->grammata.at(0).as<blocks::Paragraph>()->inlines)
        if (const auto* e = node.as<inlines::EndoSimmere>()) genoses.push_back(e->episim.genoses.at(0));
    EXPECT_EQ(genoses, (std::vector<std::string>{"noun", "noun", "noun", "other"}));
    // A lemma of two inlines is left alone; a term no vocabulary knows is only trimmed.
    EXPECT_EQ(blocks.at(1).as<blocks::ParaSimmere>()->lemma.at(0), text("Praefatio "));
    EXPECT_EQ(blocks.at(2).as<blocks::ParaSimmere>()->lemma, (Inlines{text("Unknown")}));
}

TEST(VocabularyTerms, CanonicalTermComparesCanonicalTermsExactlyAndAliasesInLowerCase) {
    Vocabulary v;
    v.terms["noun"] = {"n", "nomen"};
    v.terms["Noun"] = {};
    v.terms["verb"] = {"v"};
    EXPECT_EQ(canonical_term(v, "Noun"), "Noun");
    EXPECT_EQ(canonical_term(v, "N"), "noun");
    EXPECT_EQ(canonical_term(v, "NOMEN"), "noun");
    EXPECT_EQ(canonical_term(v, "adjective"), "adjective");
    Vocabulary upper;
    upper.terms["noun"] = {"N"};
    EXPECT_EQ(canonical_term(upper, "n"), "noun");
}

TEST(VocabularyTerms, UnresolvableEnglossisKeepsTheEnclosingDialektos) {
    Dialektos probe = probe_dialektos();
    Blocks blocks = probe_blocks("x @*y*@.n\n");
    Blocks wrapped{Block(blocks::Englossis{"no-such-dialektos", blocks, {}})};
    canonicalize_vocabulary_terms(wrapped, probe, kanonizo_data());
    const auto& inner = wrapped[0].as<blocks::Englossis>()->blocks;
    EXPECT_EQ(inner[0].as<blocks::Paragraph>()->inlines.at(1).as<inlines::EndoSimmere>()->episim.genoses,
              (std::vector<std::string>{"noun"}));
}

// Each pass of a whole run still acts when the only nodes it acts on sit where no other pass
// looks: in one inline, on one block's suffix, or inside an expanded axioma.
TEST(KanonPasses, ActWhereTheirNodesAreTheOnlyOnes) {
    const std::pair<const char*, const char*> cases[] = {
        {"x @*a*@.n\n", "x @*a*@.noun\n"},
        {"a @@.b.@@ c\n", "a b c\n"},
        {"x @*y*@(a) @@\"v\"@@(b)\n", "x @*y*@ @@\"v\"@@\n"},
        {"@# A\nx\n#@(a)\n", "@# A\nx\n#@\n"},
        // Onyms and taxeis of blocks other than para-simmeres, in a text without one.
        {"@@@.\nx\n.@@@(a)\n", "x\n"},
        {"@@@\"\nx\n\"@@@(a)\n", "@@@\"\nx\n\"@@@\n"},
        {"@~()\na\n~@(z)\n\n@~()\nb\n~@\n", "@~(1)\na\n~@\n\n@~(2)\nb\n~@\n"},
        // The same in a text not in NFC, which is read whole once normalised.
        {"@@@.\ne\xCC\x81\n.@@@(a)\n", "\xC3\xA9\n"},
        {"see @#(nowhere)\n", "deixis reference `nowhere` is not a declared onym"},
        {"@@:@(\"v:2\"):@@(m) @@(:m:) @@(:m:)\n", "duplicate milestone `v:2`"},
        {"@# @(\"v:1\")\n@~\nx @(\"v:1\")\n~@\n#@\n", "duplicate milestone `v:1`"},
        // A milestone of an axioma never used is gone once the axiomata are expanded.
        {"@@@:\n@(\"v:1\")\n:@@@(d)\n\nx @(\"v:1\")\n", "x @(\"v:1\")\n"},
    };
    std::ifstream dialektos(kanonizo_data() + "/probe.dia", std::ios::binary);
    const std::string probe{std::istreambuf_iterator<char>(dialektos), {}};
    TempDir dir;
    dir.write("probe.dia", probe);
    FakeFetcher fetcher;
    for (const auto& [body, expected] : cases) {
        dir.write("d.ovd", std::string("@@@!probe\n\n") + body);
        Result<Kanon> kanon = kanonize_file(dir.at("d.ovd"), fetcher, no_pause());
        const std::string got = kanon.ok() ? kanon->text : kanon.error().kind_message();
        EXPECT_EQ(got, kanon.ok() ? std::string("@@@!probe\n\n") + expected : std::string(expected)) << body;
    }
}

}  // namespace
}  // namespace ovren::test
