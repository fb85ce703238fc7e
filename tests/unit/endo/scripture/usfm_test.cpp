// USFM import: line structure, poetry, character markers and notes; Tanzil import.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "scripture_test_util.hpp"

namespace ovren {
namespace {

using namespace scripture_test;

// Feeds USFM and Tanzil text to the importers and compares whole block trees, or the displayed
// error, with expected ones built by small helpers. One helper runs an import and hands back the
// contents of its one book, while another hands back the error text, so a case can be a single
// string and its result. Inline parsing is also called directly, without the line level around it.
// The milestone tests take no input text: they build a document by hand, let the injection change
// it in place and compare the result.
Block Book(std::string code, Blocks blocks) { return book_block(std::move(code), std::move(blocks)); }
// Builds the verse block with symbol "~" and no heading, which the USFM, milestone and Tanzil
// expectations all use. The nesting is strophes, then lines, then inlines.
Block Poetry(std::vector<Strophe> strophes) { return Verse("~", std::move(strophes)); }

// The inputs passed here each hold a single \id, because the result is the content of one book
// without its wrapper.
Blocks grammata(std::string_view usfm) { return sole_book_grammata(import_usfm(usfm)); }

std::string failure(std::string_view usfm) { return failure_of(import_usfm(usfm)); }

// CRLF and LF input must give the same kind of tree, so no carriage return may remain in a text or
// a number.
TEST(EndoUsfm, BookChapterVerse) {
    Result<Document> doc = import_usfm("\\id GEN Genesis\r\n\\c 1\r\n\\p\r\n\\v 1 In the beginning\r\n");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    // The code is lowercased, GEN to gen, and the rest of the \id line is dropped. The verse
    // number becomes a mono of its own, and the text follows it directly without a separating
    // space.
    EXPECT_EQ(doc->blocks,
              (Blocks{Book("gen", {Chapter("1"), Para({Mono("|", "1"), T("In the beginning")})})}));
    // Two books; whatever precedes the first \id belongs to the first book.
    doc = import_usfm("\\c 1\n\\id gen\n\\p a\n\\id EXO\n\\p b\n");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    // The second \id closes gen and opens exo, and the chapter does not carry over into exo.
    EXPECT_EQ(doc->blocks, (Blocks{Book("gen", {Chapter("1"), Para({T("a")})}),
                                   Book("exo", {Para({T("b")})})}));
}

// A marker without a number takes level 1: \s gives s1, \mt gives mt1 and \pi gives pi1, while \m
// has no levels and stays m. Paragraphs left without content, such as \s4, \li and the two bare
// \p, leave no block.
TEST(EndoUsfm, MarkerLines) {
    // Just the first word after \c is the number, so "1a extra" gives 1a. A verse range stays one
    // string, 1-2. A later verse in the same paragraph gets a separate space text before it, and a
    // \v without a number still leaves an empty verse mono.
    EXPECT_EQ(grammata("\\id gen\n\\c 1a extra\n\\s Heading\n\\s4\n\\mt Title\n\\p\n\\p\n\\v 1-2 text\n\\v\n"),
              (Blocks{Chapter("1a"), Styled("s1", {T("Heading")}),
                      Styled("mt1", {T("Title")}),
                      Para({Mono("|", "1-2"), T("text"), T(" "), Mono("|", "")})}));
    // Styled paragraphs through the numbered names; text lines continue the paragraph.
    EXPECT_EQ(grammata("\\id gen\n\\pi a\n\\m\ncontinued\n  more\n\\li\n"),
              (Blocks{Styled("pi1", {T("a")}), Styled("m", {T("continued"), T(" "), T("more")})}));
    // Ignored markers vanish and end nothing.
    EXPECT_EQ(grammata("\\id gen\n\\p a\n\\rem note\n\\ide UTF-8\nb\n"),
              (Blocks{Para({T("a"), T(" "), T("b")})}));
}

TEST(EndoUsfm, PoetryGathersStrophesUntilAFlush) {
    // The break between the strophes comes from \b, not from the change of level: a, b and c form
    // the first, d and e the second. Then \p flushes both into one verse block before f starts its
    // own paragraph.
    EXPECT_EQ(grammata("\\id psa\n\\q1 a\n\\q1 b\n\\q1 c\n\\b\n\\q2 d\n\\q2 e\n\\p f\n"),
              (Blocks{Poetry({{Line("q1", {T("a")}), Line("q1", {T("b")}), Line("q1", {T("c")})},
                              {Line("q2", {T("d")}), Line("q2", {T("e")})}}),
                      Para({T("f")})}));
    // An empty poetry line takes the verse (one left empty has no spelling and goes); a verse after a filled line continues its level.
    EXPECT_EQ(grammata("\\id psa\n\\q\n\\v 1 text\n\\q2 x\n\\v 2 y\nmore\n\\qm\n"),
              (Blocks{Poetry({{Line("q1", {Mono("|", "1"), T("text")}),
                               Line("q2", {T("x")}),
                               {Phrase("q2", {Mono("|", "2"), T("y")}), T(" "), T("more")}}})}));
    // After \b the strophe is empty: a verse starts a new q1 line.
    EXPECT_EQ(grammata("\\id psa\n\\qr a\n\\b\n\\v 3 z\n"),
              (Blocks{Poetry({{Line("qr", {T("a")})}, {Line("qr", {Mono("|", "3"), T("z")})}})}));
}

// Each row pins the full message, including the quoted marker or text, so a change of wording
// shows up here.
TEST(EndoUsfm, Failures) {
    struct Case {
        std::string_view input;
        std::string_view display;
    };
    // Level limits differ by marker: \s4 is accepted elsewhere in these tests, while \s5 and \mt4
    // are refused. Neither \c nor \b leaves a paragraph open, so plain text after them is stray. A
    // block marker must start its line: with two spaces before it, \p is read as text and the
    // message keeps the spaces. A lone backslash at the end of input is reported as an inline
    // marker with an empty name.
    const Case cases[] = {
        {"", "missing or unreadable resource: usfm import: missing \\id"},
        {"\\p text\n", "missing or unreadable resource: usfm import: missing \\id"},
        {"\\id\n", "missing or unreadable resource: usfm import: \\id without a book code"},
        {"\\id gen\n\\c\n", "missing or unreadable resource: usfm import: \\c without a chapter number"},
        {"\\id gen\n\\mt4 x\n", "missing or unreadable resource: usfm import: unsupported marker \\mt4"},
        {"\\id gen\n\\q10 x\n", "missing or unreadable resource: usfm import: unsupported marker \\q10"},
        {"\\id gen\n\\s5\n", "missing or unreadable resource: usfm import: unsupported marker \\s5"},
        {"\\id gen\n\\c 1\ntext\n",
         "missing or unreadable resource: usfm import: stray text outside a paragraph: text"},
        {"\\id gen\n\\p a\n\\b\nb\n",
         "missing or unreadable resource: usfm import: stray text outside a paragraph: b"},
        {"\\id gen\n  \\p x\n",
         "missing or unreadable resource: usfm import: stray text outside a paragraph:   \\p x"},
        {"\\id gen\n\\p a \\f + \\ft b\n", "missing or unreadable resource: usfm import: unterminated \\f"},
        {"\\id gen\n\\p \\f + \\ft a \\nd b\\f*\n",
         "missing or unreadable resource: usfm import: unterminated \\nd in a note"},
        {"\\id gen\n\\p a \\", "missing or unreadable resource: usfm import: unexpected inline marker \\"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.input), c.display) << c.input;
}

TEST(EndoUsfm, NoteSpanningLinesIsOneLogicalLine) {
    // Inside the note each continuation is trimmed and joined by one space, so "  two  " and "
    // three" give "one two three". The space before b stays, since it stands after the closing
    // marker.
    EXPECT_EQ(grammata("\\id gen\n\\p a\\f + \\ft one\n  two  \n three\\f* b\n"),
              (Blocks{Para({T("a"), Note("f", {T("one two three")}), T(" b")})}));
}

// The lines a note spans read as the one line they make joined by spaces, each continuation
// trimmed; the line after the note closes starts afresh.
TEST(EndoUsfm, NoteSpanningLinesReadsAsJoined) {
    // Both spellings go through the same import, so a row states an equivalence and needs no
    // expected tree.
    struct Case {
        std::string_view spanning;
        std::string_view joined;
    };
    // A blank line inside a note still adds its joining space, hence the two spaces before three.
    // In the nested row the first \f* closes the inner note alone, so w is still joined. Inside
    // \fe a \v at the start of a line stays part of the note. In the last row a closing marker
    // with no open note must not affect the count, so the next \p still begins a line.
    const Case cases[] = {
        {"\\p a\\f + \\ft one\r\n two \r\n\r\nthree\\f* b\r\n\\p c\r\n",
         "\\p a\\f + \\ft one two  three\\f* b\n\\p c\n"},
        {"\\p a\\f + \\ft x\\f* b\\x - \\xt y\nz\\x*\n\\p c", "\\p a\\f + \\ft x\\f* b\\x - \\xt y z\\x*\n\\p c"},
        {"\\p a\\f + \\fr 1 \\f + \\ft y\nz\\f*\nw\\f*\n\\p c\n", "\\p a\\f + \\fr 1 \\f + \\ft y z\\f* w\\f*\n\\p c\n"},
        {"\\p a\\fe + \\ft y\n\\v 2 z\\fe*\n", "\\p a\\fe + \\ft y \\v 2 z\\fe*\n"},
        {"\\p a\\f* b\n\\p c\\f + \\ft d\n", "\\p a\\f* b\n\\p c\\f + \\ft d\n"},
    };
    for (const Case& c : cases) {
        const std::string head = "\\id gen\n";
        Result<Document> spanning = import_usfm(head + std::string(c.spanning));
        Result<Document> joined = import_usfm(head + std::string(c.joined));
        // Both sides must agree on success before either is opened: the blocks exist only on
        // success and the error only on failure.
        ASSERT_EQ(spanning.ok(), joined.ok()) << c.spanning;
        // A row may fail to import and still pass, provided both spellings give the same message.
        if (joined.ok()) EXPECT_EQ(spanning->blocks, joined->blocks) << c.spanning;
        else EXPECT_EQ(spanning.error().display(), joined.error().display()) << c.spanning;
    }
}

// These strings are paragraph content alone, so they need no \id and no line marker.
TEST(EndoUsfm, CharacterMarkers) {
    struct Case {
        std::string_view text;
        Inlines inlines;
    };
    // The plus of a nested marker is dropped, so \+nd gives nd. An unclosed \add runs to the end
    // of the text. \w keeps its word and loses everything from the bar on, while \va and \vp
    // vanish with their content. Texts on either side of a removed marker are not joined: "a" and
    // "b " stay two. A note's caller, + or a, is dropped and may be absent. The space ending \fr
    // moves out of its phrase. A space text comes before a verse unless the verse opens the
    // content.
    const Case cases[] = {
        {"In the beginning \\nd Lord\\nd* said",
         {T("In the beginning "), Phrase("nd", {T("Lord")}), T(" said")}},
        {"\\add a \\+nd b\\+nd* c\\add*", {Phrase("add", {T("a "), Phrase("nd", {T("b")}), T(" c")})}},
        {"\\add rest of line", {Phrase("add", {T("rest of line")})}},
        {"x \\w grace|lemma=\"g\"\\w* y", {T("x "), T("grace y")}},
        {"\\w whole\\w*", {T("whole")}},
        {"a\\va 2\\va*b \\vp 1b\\vp*", {T("a"), T("b ")}},
        {"\\wj I am\\wj*", {Phrase("wj", {Mono("?:", std::string(WJ_SPEAKER)), T("I am")})}},
        {"\\f + \\ft note\\f*", {Note("f", {T("note")})}},
        {"\\f a note\\f*", {Note("f", {T("note")})}},
        {"\\f \\ft note\\f*", {Note("f", {T("note")})}},
        {"\\f + \\fr 1.1 \\ft Some note.\\f*",
         {Note("f", {Phrase("fr", {T("1.1")}), T(" "), T("Some note.")})}},
        {"\\x - \\xo 1.1 \\xt Gen 2.4\\x*", {Note("x", {Phrase("xo", {T("1.1")}), T(" "), T("Gen 2.4")})}},
        {"\\f + \\ft a \\nd b\\nd* c\\f*", {Note("f", {T("a "), Phrase("nd", {T("b")}), T(" c")})}},
        {"a \\v 2 b", {T("a"), T(" "), Mono("|", "2"), T("b")}},
        {"\\v 1 b", {Mono("|", "1"), T("b")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Result<Inlines> r = parse_usfm_inlines(c.text);
        // The assertion stops the test before a failed result is dereferenced below.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
        EXPECT_EQ(*r, c.inlines) << c.text;
    }
}

TEST(EndoUsfm, DeepUnclosedMarkersFailInsteadOfOverflowing) {
    std::string line = "\\id gen\n\\p";
    // Nothing closes these markers, so each one nests inside the last: 5000 levels against a limit
    // of 64.
    for (int i = 0; i < 5000; ++i) line += " \\add x";
    EXPECT_EQ(failure(line),
              "missing or unreadable resource: usfm import: nesting deeper than 64 levels");
    // The failed import must leave each level it entered, so the shared count is back at zero
    // afterwards.
    EXPECT_EQ(NestingGuard::depth(), 0u);
}

// --- Milestone injection ------------------------------------------------------------------

TEST(EndoMilestones, ChaptersAndVersesBecomeCoordinates) {
    // The cases are a chapter before any book, a verse before its book's first chapter, a verse
    // inside a nested inline, an empty verse number, verses inside poetry and a sim, a book
    // without a chapter, and an englossis.
    Document doc{"ov-usfm",
                 {Chapter("9"), Para({Mono("|", "1")}),
                  Book("Genesis", {Para({Mono("|", "0")}), Chapter("1"),
                                   Para({Mono("|", "1"), T(" a "), Dia({Mono("|", "5")}), Mono("|", "")}),
                                   Poetry({{Line("q1", {Mono("|", "2")})}}),
                                   Sim("_", {Para({Mono("|", "3")})})}),
                  Book(" GEN ", {Chapter("2"), Para({Mono("|", "1")})}),
                  Book("other", {Para({Mono("|", "4")})}),
                  Para({Mono("|", "7"), Mile("page", "12")}),
                  blocks::Englossis{"koine", {Chapter("3")}, {}}},
                 std::nullopt};
    inject_core_milestones(doc, "kjv");
    // A coordinate is book, chapter and verse joined by dots, so outside a book it starts with a
    // dot: .9.1. Each book starts without a chapter, which is why verse 0 in Genesis and verse 4
    // in "other" keep their monos even though chapter 9 came earlier. The englossis, the verse
    // inside the dia and the empty verse also stay as they were. The page milestone moves into the
    // kjv scheme, with its unit kept as the genos.
    Document expected{"ov-usfm",
                      {Para({Mile("kjv", ".9")}), Para({Mile("kjv", ".9.1")}),
                       Book("Genesis", {Para({Mono("|", "0")}), Para({Mile("kjv", "gen.1")}),
                                        Para({Mile("kjv", "gen.1.1"), T(" a "), Dia({Mono("|", "5")}),
                                              Mono("|", "")}),
                                        Poetry({{Line("q1", {Mile("kjv", "gen.1.2")})}}),
                                        Sim("_", {Para({Mile("kjv", "gen.1.3")})})}),
                       Book(" GEN ", {Para({Mile("kjv", "GEN.2")}), Para({Mile("kjv", "GEN.2.1")})}),
                       Book("other", {Para({Mono("|", "4")})}),
                       // The chapter outside every book still holds after the books.
                       Para({Mile("kjv", ".9.7"), Mile("kjv", "12", Genos("page"))}),
                       blocks::Englossis{"koine", {Chapter("3")}, {}}},
                      std::nullopt};
    EXPECT_EQ(doc, expected);
}

TEST(EndoMilestones, PageMilestonesStayWhenTheSchemeIsPresent) {
    Document doc{"ov-usfm",
                 {Para({Mile("page", "1"), Mile("section", "2", Genos("x"))}),
                  Para({Mile("kjv", "a")})},
                 std::nullopt};
    // The injection works in place, so the comparison needs a copy taken beforehand.
    Document same = doc;
    inject_core_milestones(doc, "kjv");
    EXPECT_EQ(doc, same);
    // This removes the paragraph with the sole kjv milestone, so the next call is free to convert
    // the others.
    doc.blocks.pop_back();
    inject_core_milestones(doc, "kjv");
    // The old scheme name becomes the genos and replaces one already there: section 2 had x and
    // ends with section.
    EXPECT_EQ(doc.blocks[0], Para({Mile("kjv", "1", Genos("page")), Mile("kjv", "2", Genos("section"))}));
}

// --- Tanzil ------------------------------------------------------------------------------

std::string tanzil_suras(unsigned from, unsigned to) {
    std::string out;
    // The range is inclusive and each sura gets a single aya, so 2 to 114 gives 113 lines.
    for (unsigned s = from; s <= to; ++s) out += std::to_string(s) + "|1|t\n";
    return out;
}

TEST(EndoTanzil, SurasAndAyasGetMilestones) {
    // Comment and blank lines are skipped and each line is trimmed. Only the first two bars
    // separate fields, so "b|c" is the text of aya 2. Leading zeros are accepted, ayas may jump
    // from 2 to 5, and an aya may have empty text.
    Result<Document> doc =
        import_tanzil("# comment\r\n 1|1|a \r\n1|2|b|c\r\n\r\n01|5|\n" + tanzil_suras(2, 114), "kufan");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    ASSERT_EQ(doc->blocks.size(), 1u);
    const auto* book = doc->blocks[0].as<blocks::ParaSimmere>();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->lemma, (Inlines{T("quran")}));
    // Each sura gives two blocks, a milestone paragraph and a verse block, so 114 suras make 228
    // and the last verse block is at index 227.
    ASSERT_EQ(book->grammata.size(), 228u);
    EXPECT_EQ(book->grammata[0], Para({Mile("kufan", "1")}));
    EXPECT_EQ(book->grammata[1], Poetry({{{Mile("kufan", "1.1"), T(" a")},
                                          {Mile("kufan", "1.2"), T(" b|c")},
                                          {Mile("kufan", "1.5"), T(" ")}}}));
    EXPECT_EQ(book->grammata[227], Poetry({{{Mile("kufan", "114.1"), T(" t")}}}));
}

TEST(EndoTanzil, Failures) {
    struct Case {
        std::string input;
        std::string display;
    };
    const std::string p = "missing or unreadable resource: tanzil import: ";
    // Order is checked before the total, so a text starting at sura 2 is reported as such and not
    // as a wrong count. The trimming covers the line and not its fields, so "1 " is a bad number.
    // The value 4294967296 is 2 to the power 32, one more than 32 unsigned bits can hold, and must
    // be refused rather than wrap to 0.
    const Case cases[] = {
        {"", p + "expected 114 suras, got 0"},
        {"# only\n\n", p + "expected 114 suras, got 0"},
        {tanzil_suras(1, 113), p + "expected 114 suras, got 113"},
        {tanzil_suras(1, 115), p + "expected 114 suras, got 115"},
        {"2|1|x\n", p + "text does not start at sura 1"},
        {"1|1|x\n3|1|y\n", p + "sura 3 after 1"},
        {"1|1|x\n2|1|y\n1|2|z\n", p + "sura 1 after 2"},
        {"1|1\n", p + "malformed line: 1|1"},
        {"1|x|text\n", p + "bad aya number: 1|x|text"},
        {"1 |1|t\n", p + "bad sura number: 1 |1|t"},
        {"-1|1|t\n", p + "bad sura number: -1|1|t"},
        {"+|1|t\n", p + "bad sura number: +|1|t"},
        {"4294967296|1|t\n", p + "bad sura number: 4294967296|1|t"},
    };
    for (const Case& c : cases) {
        Result<Document> r = import_tanzil(c.input, "kufan");
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().display(), c.display);
    }
    // A plus sign before digits is accepted in both number fields, although a plus sign alone is
    // refused above.
    EXPECT_TRUE(import_tanzil("+1|+1|t\n" + tanzil_suras(2, 114), "s").ok());
}

}  // namespace
}  // namespace ovren
