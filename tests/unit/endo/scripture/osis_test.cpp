// OSIS import: document and book level, verse runs, titles and line groups; the content
// readers for phrases, notes, speakers and references.
#include <gtest/gtest.h>

#include "scripture_test_util.hpp"

namespace ovren {
namespace {

using namespace scripture_test;

// Checks import_osis through three layers of wrapping: osis puts book divisions into a fixed
// document, grammata puts content into one Genesis book, and para puts inline content into one
// paragraph of it. Results come back through the shared checks for a single book and a single
// paragraph, so the tests compare only the part they are about. The header and the title in the
// fixed document must leave no trace in the result. Refusals are tested on raw text instead, since
// many of them depend on the outer structure.
Result<Document> osis(std::string_view book) {
    return import_osis(
        "<?xml version=\"1.0\"?>\n<osis><osisText osisIDWork=\"KJV\">\n<header><work>x</work></header>\n"
        "<title>Dropped</title><div type=\"bookGroup\">\n" +
        std::string(book) + "\n</div></osisText></osis>\n");
}

// The lemma is read only when there is exactly one block; other outcomes are left to
// sole_book_grammata, which records the failure and returns an empty list.
Blocks grammata(std::string_view content) {
    Result<Document> doc = osis("<div type=\"book\" osisID=\"Gen\">" + std::string(content) + "</div>");
    if (doc.ok() && doc->blocks.size() == 1) {
        EXPECT_EQ(doc->blocks[0].as<blocks::ParaSimmere>()->lemma, (Inlines{T("gen")}));
    }
    return sole_book_grammata(doc);
}

// The content is passed on a second time only to name the case if the result is not a single
// paragraph.
Inlines para(std::string_view content) {
    return sole_paragraph(grammata("<p>" + std::string(content) + "</p>"), content);
}

TEST(EndoOsis, BooksAndBlocks) {
    // A book div written as self-closing still needs an end tag, so the extra one here closes
    // Exod; the failure table shows the same tag without it being refused as unterminated. Book
    // names are the ids in lower case.
    Result<Document> doc = osis("<div type=\"book\" osisID=\"Gen\"></div><div type=\"book\" osisID=\"Exod\"/>\n</div>");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->blocks, (Blocks{book_block("gen", {}), book_block("exod", {})}));

    // The short attribute of the main title gives a block of its own ahead of the title. A chapter
    // number is the last part of the osisID, so Gen.1 gives 1, unless n is present, as with II.
    // The end milestone, the blank paragraph, the empty speaker and the empty psalm title give no
    // block.
    EXPECT_EQ(grammata("<title type=\"main\" short=\"Genesis\">The First <hi type=\"italic\">Book</hi></title>"
                       "<div type=\"section\"><title>Creation</title>\n"
                       "<chapter osisID=\"Gen.1\"><p>a</p><p> \n </p></chapter>"
                       "<chapter sID=\"Gen.2\" osisID=\"Gen.2\" n=\"II\"/><chapter eID=\"Gen.2\"/>"
                       "<speaker>Voice</speaker><speaker/></speaker><title type=\"psalm\"/></title></div>"),
              (Blocks{Styled("h", {T("Genesis")}),
                      Styled("mt1", {T("The First "), Phrase("it", {T("Book")})}),
                      Styled("s1", {T("Creation")}), Chapter("1"), Para({T("a")}), Chapter("II"),
                      Styled("sp", {T("Voice")})}));
}

TEST(EndoOsis, VerseRuns) {
    // Milestone verses directly in the division.
    EXPECT_EQ(grammata("<verse sID=\"Gen.1.1\" osisID=\"Gen.1.1\"/>In the beginning<verse eID=\"Gen.1.1\"/>\n"
                       "<verse sID=\"Gen.1.2\" osisID=\"Gen.1.2\"/>And the earth<verse eID=\"Gen.1.2\"/>"),
              (Blocks{Para({Mono("|", "1"), T(" "), T("In the beginning"), T(" "), Mono("|", "2"), T(" "),
                            T("And the earth")})}));
    // Container verses in a container chapter; the chapter's end tag ends the run.
    EXPECT_EQ(grammata("<chapter osisID=\"Gen.1\"><verse osisID=\"Gen.1.1\">a</verse>\n"
                       "<verse osisID=\"Gen.1.2 Gen.1.3\"> b</verse></chapter><p>c</p>"),
              (Blocks{Chapter("1"), Para({Mono("|", "1"), T(" "), T("a"), T(" "), Mono("|", "3"), T(" b")}),
                      Para({T("c")})}));
}

TEST(EndoOsis, LineGroups) {
    // Neighbouring groups join into one verse block with a strophe each, and neither the line
    // break nor the lg milestone between them splits it. A nested group starts a new strophe, so
    // c, d and e stand apart. A line without a level counts as q1, and empty lines are dropped.
    // The title does end the block, and the empty groups after it still give a block, with no
    // strophes.
    EXPECT_EQ(grammata("<lg><l level=\"1\">a</l><l level=\"2\">b</l></lg>\n<lb/><lg sID=\"x\"/>"
                       "<lg><l>c</l><lg><l>d</l></lg><l/><lg><l>e</l></lg></lg>"
                       "<title>t</title><lg><l></l></lg><lg></lg>"),
              (Blocks{Verse("~", {{Line("q1", {T("a")}), Line("q2", {T("b")})},
                                  {Line("q1", {T("c")})},
                                  {Line("q1", {T("d")})},
                                  {Line("q1", {T("e")})}}),
                      Styled("s1", {T("t")}), Verse("~", std::vector<Strophe>{})}));
}

TEST(EndoOsis, ParagraphContent) {
    const std::string wj(WJ_SPEAKER);
    struct Case {
        std::string content;
        Inlines inlines;
    };
    // An n attribute wins over the osisID even when it is empty, which leaves an empty number. A
    // speaker name has its space turned into a hyphen, and a quotation without a speaker is plain
    // text. Line breaks and milestones vanish, yet the texts around them stay separate inlines.
    // The note type decides how a reference inside it is marked: xo in a cross-reference, fr in
    // other notes, and ref outside notes. Bold text directly in a note loses its mark but keeps it
    // inside a reference.
    const Case cases[] = {
        {"<verse sID=\"Gen.1.1\" n=\"1\"/>In the beginning<verse eID=\"Gen.1.1\"/>",
         {Mono("|", "1"), T(" "), T("In the beginning")}},
        {"<verse osisID=\"Gen.1.1\" n=\"\">a</verse>", {Mono("|", ""), T(" "), T("a")}},
        {"<verse osisID=\"Gen.1.1\"/>\n x", {Mono("|", "1"), T(" x")}},
        {"<q who=\"Moses son\">Go <q sID=\"q1\" who=\"x\"/>now</q>",
         {Phrase("said", {Mono("?:", "Moses-son"), T("Go "), T("now")})}},
        {"<q who=\"" + wj + "\">Follow me</q><q>plain</q>",
         {Phrase("wj", {Mono("?:", wj), T("Follow me")}), T("plain")}},
        {"a<lb/>b<milestone type=\"x\"/>c <w lemma=\"H1\">word</w>",
         {T("a"), T("b"), T("c "), T("word")}},
        {"<hi type=\"underline\">u</hi><hi type=\"bold\">b</hi><seg type=\"x-odd\">s</seg><seg>t</seg>"
         "<name type=\"x-workTitle\">Book</name><divineName> Lord </divineName>",
         {Phrase("em", {T("u")}), Phrase("bd", {T("b")}), Phrase("x-odd", {T("s")}), T("t"),
          Phrase("bk", {T("Book")}), Phrase("nd", {T("Lord")})}},
        {"<reference osisRef=\"Gen.1.1-Gen.1.3\">Gen 1:1-3</reference>",
         {Phrase("ref", {Mono("?>", "Gen.1.1-Gen.1.3"), T("Gen 1:1-3")})}},
        {"x<note type=\"crossReference\" osisRef=\"Gen.1.1\"> <reference osisRef=\"Ps.1.1\">Ps 1</reference> "
         "<hi type=\"bold\">b</hi></note><note>see <reference>r</reference> "
         "<reference><hi type=\"bold\">z</hi></reference></note><note/>",
         {T("x"),
          Note("x", {Mono("?>", "Gen.1.1"), Phrase("xo", {Mono("?>", "Ps.1.1"), T("Ps 1")}), T(" "), T("b")}),
          Note("f", {T("see "), Phrase("fr", {T("r")}), T(" "), Phrase("fr", {Phrase("bd", {T("z")})})})}},
        {"<verse n=\"2\"/><hi>x</hi>", {Mono("|", "2"), T(" "), Phrase("em", {T("x")})}},
        {"a &amp;  b", {T("a & b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(para(c.content), c.inlines) << c.content;
}

TEST(EndoOsis, Failures) {
    const std::string p = "missing or unreadable resource: osis import: ";
    struct Case {
        std::string text;
        std::string display;
    };
    // The div type is matched exactly, so Book with a capital is no book. A missing osisID is
    // reported before the missing end tag. The same stray end tag is worded differently at block
    // level, in a paragraph and in a note, because each is read by its own reader.
    const Case cases[] = {
        {"<osis><div type=\"Book\" osisID=\"Gen\"></div></osis>", p + "no book div found"},
        {"", p + "no book div found"},
        {"<div type=\"book\">", p + "book div without an osisID"},
        {"<div type=\"book\" osisID=\"Gen\"/>", p + "unterminated <div>"},
        {"<osis><p>x</p></osis>",
         p + "unexpected Open { name: \"p\", attrs: [], self_closing: false } at document level"},
        {"<div type=\"book\" osisID=\"G\"><p>a</p> b <p>c</p></div>", p + "bare text at block level: `b`"},
        {"<div type=\"book\" osisID=\"G\"><note>n</note></div>",
         p + "unexpected Open { name: \"note\", attrs: [], self_closing: false } at block level"},
        {"<div type=\"book\" osisID=\"G\"><q who=\"a\">x</q></div>",
         p + "unexpected Open { name: \"q\", attrs: [(\"who\", \"a\")], self_closing: false } at block level"},
        {"<div type=\"book\" osisID=\"G\"></p></div>", p + "unexpected Close(\"p\") at block level"},
        {"<div type=\"book\" osisID=\"G\"><p><title>t</title></p></div>", p + "unsupported inline element <title>"},
        {"<div type=\"book\" osisID=\"G\"><p><chapter n=\"1\"/></p></div>",
         p + "unexpected <chapter/> in inline content"},
        {"<div type=\"book\" osisID=\"G\"><p>a</div>", p + "unmatched </div>"},
        {"<div type=\"book\" osisID=\"G\"><p>a", p + "unterminated <p>"},
        {"<div type=\"book\" osisID=\"G\"><p><note>a</p></note></p></div>", p + "unmatched </p> in a note"},
        {"<div type=\"book\" osisID=\"G\"><p><note>a", p + "unterminated <note>"},
        {"<div type=\"book\" osisID=\"G\"><lg>text</lg></div>", p + "unexpected Text(\"text\") in an lg"},
        {"<div type=\"book\" osisID=\"G\"><lg><p/></lg></div>",
         p + "unexpected Open { name: \"p\", attrs: [], self_closing: true } in an lg"},
        {"<div type=\"book\" osisID=\"G\"><lg>", p + "unterminated <lg>"},
        {"<header>", "missing or unreadable resource: tei import: unterminated <header>"},
    };
    for (const Case& c : cases) {
        Result<Document> r = import_osis(c.text);
        // This has to stop the test, because the next line reads the error.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.display) << c.text;
    }
    std::string deep = "<div type=\"book\" osisID=\"G\"><p>";
    // None of the 100 elements is closed, so a reader that went on to the end of input would
    // report an unterminated element. The expected message shows that the limit is met on the way
    // down.
    for (int i = 0; i < 100; ++i) deep += "<hi>";
    Result<Document> r = import_osis(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), p + "nesting deeper than 64 levels");
}

}  // namespace
}  // namespace ovren
