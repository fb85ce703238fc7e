// USX import: books, chapters, paragraphs and poetry; paragraph content, notes, quotations
// and references; conversion of reference lists to OSIS form.
#include <gtest/gtest.h>

#include "endo/scripture/scripture.hpp"
#include "../endo_test_util.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Imports small USX fragments and compares the resulting trees, or the displayed error, with
// expected values. The helpers are layered: one wraps a fragment in the XML declaration and root
// element, the next puts a GEN book before it and returns that book's blocks, and a third narrows
// this to the inlines of a single paragraph. Failure cases use the first layer alone, because they
// must control the book element themselves. The last tests call the reference converters directly
// on strings.
Inline Phrase(std::string genos, Inlines content) { return Endo(",", std::move(content), Genos(genos)); }
Inline Note(std::string genos, Inlines content) { return Endo("^", std::move(content), Genos(genos)); }
// The number is kept as text, so a chapter such as 3a needs no special case.
Block Chapter(std::string n) { return Para({Mono("##", std::move(n))}); }
// The style sits on an inline sim inside an ordinary paragraph, not on the paragraph itself.
Block Styled(std::string genos, Inlines content) {
    return Para({Endo("_", std::move(content), Genos(genos))});
}
StichosLine Line(std::string level, Inlines content) { return {Phrase(std::move(level), std::move(content))}; }

// The closing root tag is added to every body. An element left open in a body may therefore meet
// Close("usx") rather than the end of input, and the failure messages below depend on that.
Result<Document> usx(std::string_view body) {
    return import_usx("<?xml version=\"1.0\"?>\n<usx version=\"3.0\">\n" + std::string(body) + "\n</usx>\n");
}

Blocks grammata(std::string_view body) {
    Result<Document> doc = usx(std::string("<book code=\"GEN\">Genesis</book>") + std::string(body));
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    // The expectation above records the failure but does not stop, so this return keeps the result
    // from being dereferenced. The empty list then fails the caller's comparison too.
    if (!doc.ok() || doc->blocks.size() != 1) return {};
    EXPECT_EQ(doc->dialektos, "ov-usfm");
    return doc->blocks[0].as<blocks::ParaSimmere>()->grammata;
}

Inlines para(std::string_view content) {
    Blocks b = grammata("<para style=\"p\">" + std::string(content) + "</para>");
    if (b.size() != 1 || !b[0].as<blocks::Paragraph>()) {
        // A fatal gtest assertion needs a function returning void, so this helper records the
        // failure and returns an empty list instead.
        ADD_FAILURE() << "expected one paragraph for " << content;
        return {};
    }
    return b[0].as<blocks::Paragraph>()->inlines;
}

std::string failure(std::string_view body) {
    Result<Document> doc = usx(body);
    // The placeholder makes an unexpected success appear as a readable mismatch against the
    // expected message.
    return doc.ok() ? "(imported)" : doc.error().display();
}

TEST(EndoUsx, BooksChaptersAndParagraphs) {
    Result<Document> doc = usx(
        "<para style=\"p\">before</para>\n"
        "<book code=\"GEN\">Genesis</book><chapter number=\"1\" style=\"c\"/>"
        "<para style=\"s\">Head</para><para style=\"s4\">x</para><para style=\"rem\">gone</para>"
        "<chapter eid=\"GEN 1\"/><chapter number=\"3a\"/>"
        "<book code=\"exo\"/><para style=\"li\">item</para>");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    // Content before the first book joins that book. Heading levels stop at 3, so s4 becomes s3,
    // while bare s and li take level 1. A chapter element with just an eid marks an end and adds
    // nothing, and the rem paragraph vanishes.
    EXPECT_EQ(doc->blocks,
              (Blocks{book_block("gen", {Para({T("before")}), Chapter("1"), Styled("s1", {T("Head")}),
                                         Styled("s3", {T("x")}), Chapter("3a")}),
                      book_block("exo", {Styled("li1", {T("item")})})}));
}

TEST(EndoUsx, PoetryStrophesAndFlushes) {
    // A b paragraph holding nothing but white space still counts as a strophe break, and it takes
    // two of them to make the three strophes. Bare q becomes q1, and the empty qm adds no line.
    EXPECT_EQ(grammata("<para style=\"q1\">a</para><para style=\"q1\">b</para><para style=\"q1\">c</para>"
                       "<para style=\"b\"/><para style=\"q2\">d</para><para style=\"b\"> \n </para>"
                       "<para style=\"q\">e</para><para style=\"qm\"/><para style=\"p\">f</para>"),
              (Blocks{Verse("~", {{Line("q1", {T("a")}), Line("q1", {T("b")}), Line("q1", {T("c")})},
                                  {Line("q2", {T("d")})},
                                  {Line("q1", {T("e")})}}),
                      Para({T("f")})}));
    // A dropped identification paragraph still ends pending poetry.
    EXPECT_EQ(grammata("<para style=\"qm2\">a</para><para style=\"ide\">UTF-8</para><para style=\"q3\">b</para>"),
              (Blocks{Verse("~", {{Line("qm2", {T("a")})}}), Verse("~", {{Line("q3", {T("b")})}})}));
}

// Each content string is wrapped in one p paragraph, so a row must import to exactly that one
// block.
TEST(EndoUsx, ParagraphContent) {
    struct Case {
        std::string_view content;
        Inlines inlines;
    };
    // A verse gets a space text before it when something precedes it, and one after it unless the
    // following text begins with a space or nothing follows. White space runs shrink to one space.
    // Text in an nd phrase is trimmed, while w is dropped and its text stays untrimmed. Note style
    // ex becomes x, ef and a missing style become f, and an empty note goes. A new quotation start
    // closes the open one, an end with none open is ignored, and a quotation holding nothing but
    // space leaves no phrase. A speaker loses its # and gets hyphens for spaces.
    const Case cases[] = {
        {"<verse number=\"1\" style=\"v\"/>In the beginning", {Mono("|", "1"), T(" "), T("In the beginning")}},
        {"word<verse number=\"2\"/> x <verse number=\"3\"/>",
         {T("word"), T(" "), Mono("|", "2"), T(" x "), Mono("|", "3")}},
        {"<char style=\"nd\"> Lord </char>\n  <char style=\"w\"> grace </char>",
         {Phrase("nd", {T("Lord")}), T(" "), T(" grace ")}},
        {"<verse number=\"1\"/><char style=\"wj\">I am</char>",
         {Mono("|", "1"), T(" "), Phrase("wj", {Mono("?:", std::string(WJ_SPEAKER)), T("I am")})}},
        {"a<note caller=\"+\" style=\"f\"><char style=\"fr\">1:1 </char><char style=\"ft\">text</char></note>",
         {T("a"), Note("f", {Phrase("fr", {T("1:1")}), T("text")})}},
        {"<note style=\"ex\">a</note><note style=\"fe\">b</note><note style=\"ef\">c</note><note>d</note><note style=\"f\"/>",
         {Note("x", {T("a")}), Note("fe", {T("b")}), Note("f", {T("c")}), Note("f", {T("d")})}},
        {"<note style=\"x\"><char style=\"xo\">1.1</char><char style=\"xt\"><ref loc=\"MAT 1:1\">Mt 1.1</ref></char><char>q</char></note>",
         {Note("x", {Phrase("xo", {T("1.1")}), Phrase("ref", {Mono("?>", "Matt.1.1"), T("Mt 1.1")}),
                     T("q")})}},
        // A <char> without a style is plain text, in a note as in a paragraph.
        {"a <char>b</char><char style=\"\">c</char>", {T("a "), T("b"), T("c")}},
        {"<ms style=\"qt-s\" who=\" #chief  priests \"/>They said<ms style=\"qt-e\"/> then",
         {Phrase("said", {Mono("?:", "chief-priests"), T("They said")}), T(" then")}},
        {"<ms style=\"qt1-s\" who=\"a\"/>one<ms style=\"qt2-s\"/>two<ms style=\"qt-e\"/><ms style=\"qt-e\"/>"
         "<ms style=\"ts-s\"/> <ms style=\"qt-s\" who=\"b\"/> ",
         {Phrase("said", {Mono("?:", "a"), T("one")}), Phrase("said", {T("two")}), T(" ")}},
        {"<ms style=\"qt-s\" who=\"n\"/>open to the end", {Phrase("said", {Mono("?:", "n"), T("open to the end")})}},
        {"<ref loc=\"GEN 1:1\"> here </ref><ref>plain</ref><ref loc=\"x\"/></ref>",
         {Phrase("ref", {Mono("?>", "Gen.1.1"), T("here")}), T("plain")}},
        {"a<optbreak/>b", {T("a"), T(" "), T("b")}},
        {"a &amp;\n\t b", {T("a & b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(para(c.content), c.inlines) << c.content;
}

TEST(EndoUsx, Failures) {
    // Two rows below do not use this prefix: when the input ends inside a book or ms element, the
    // message carries the tei import prefix.
    const std::string p = "missing or unreadable resource: usx import: ";
    struct Case {
        std::string body;
        std::string display;
    };
    // Unexpected tokens are quoted in full with name, attributes and self-closing flag. In the zz
    // row the figure is reported rather than the unknown style, so content is read before the
    // style is judged. A b paragraph may hold white space, as the poetry test shows, but not a
    // verse.
    const Case cases[] = {
        {"<para style=\"p\">x</para>", p + "missing <book code>"},
        {"", p + "missing <book code>"},
        {"<book/>", p + "<book> without a code"},
        {"<book code=\"GEN\"/><para>", p + "<para> without a style"},
        {"<book code=\"GEN\"/><para style=\"b\"><verse number=\"1\"/></para>", p + "<para style=\"b\"> with content"},
        {"<book code=\"GEN\"/><para style=\"q10\">x</para>", p + "unsupported para style `q10`"},
        {"<book code=\"GEN\"/><para style=\"zz\"><figure/></para>",
         p + "unexpected Open { name: \"figure\", attrs: [], self_closing: true } in inline content"},
        {"<book code=\"GEN\"/><para style=\"p\">a</para>x<para style=\"p\">b</para>",
         p + "unexpected Text(\"x\") at book level"},
        {"<book code=\"GEN\"/><table/>",
         p + "unexpected Open { name: \"table\", attrs: [], self_closing: true } at book level"},
        {"<book code=\"GEN\"/><para style=\"p\"><note style=\"f\"><verse number=\"1\"/></note></para>",
         p + "unexpected Open { name: \"verse\", attrs: [(\"number\", \"1\")], self_closing: true } in a note"},
        {"<book code=\"GEN\"/><para style=\"p\">a", p + "unexpected Close(\"usx\") in inline content"},
        {"<book code=\"GEN\"/><para style=\"p\"><note>a", p + "unexpected Close(\"usx\") in a note"},
        {"<book code=\"GEN\">", "missing or unreadable resource: tei import: unterminated <book>"},
        {"<book code=\"GEN\"/><para style=\"p\"><ms style=\"qt-s\">",
         "missing or unreadable resource: tei import: unterminated <ms>"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.display) << c.body;
    // This calls the importer without the wrapper, so no closing root tag follows and the input
    // really ends inside the paragraph.
    Result<Document> unterminated = import_usx("<book code=\"a\"/><para style=\"p\">x");
    ASSERT_FALSE(unterminated.ok());
    EXPECT_EQ(unterminated.error().display(), p + "unterminated <para>");
}

TEST(EndoUsx, DeepCharNestingFails) {
    std::string body = "<book code=\"GEN\"/><para style=\"p\">";
    // None of the 200 elements is closed, yet the message is about depth: the limit of 64 is
    // reached long before the missing end tags matter.
    for (int i = 0; i < 200; ++i) body += "<char style=\"add\">";
    Result<Document> doc = usx(body);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().display(),
              "missing or unreadable resource: usx import: nesting deeper than 64 levels");
}

TEST(EndoReferences, OsisReference) {
    // An empty optional means that the reference could not be converted.
    struct Case {
        std::string_view input;
        std::optional<std::string> output;
    };
    // Codes match in either case, and plain spaces around numbers and signs are ignored, but a tab
    // is refused. A range repeats what its end leaves out: in 1:1-3 the 3 is a verse, giving
    // Gen.1.1-Gen.1.3, while in 1-3 it is a chapter. The end may name another book, and an unknown
    // code there makes the whole reference fail. Letters are allowed after a verse number, as in
    // 5a, but not in place of a chapter.
    const Case cases[] = {
        {"GEN", "Gen"},
        {"GEN 1", "Gen.1"},
        {"GEN 1:1", "Gen.1.1"},
        {"GEN 1:1-3", "Gen.1.1-Gen.1.3"},
        {"GEN 1:1-2:3", "Gen.1.1-Gen.2.3"},
        {"GEN 1-3", "Gen.1-Gen.3"},
        {" gen 1 : 1 - 3 ", "Gen.1.1-Gen.1.3"},
        {"1SA 3:4", "1Sam.3.4"},
        {"PS2 1:1", "AddPs.1.1"},
        {"dag 1", "DanGr.1"},
        {"GEN 1:5a", "Gen.1.5a"},
        {"GEN 50:26-EXO 1:1", "Gen.50.26-Exod.1.1"},
        {"MAL 4-MAT 1", "Mal.4-Matt.1"},
        {"GEN 50:26-XYZ 1:1", std::nullopt},
        {"GEN 1:", "Gen.1."},
        {"XYZ 1:1", std::nullopt},
        {"GEN a:1", std::nullopt},
        {"GEN :1", std::nullopt},
        {"GEN\t1:1", std::nullopt},
        {"GEN1:1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(osis_reference(c.input), c.output) << c.input;
}

TEST(EndoReferences, ReferenceListFallsBackWhole) {
    // Semicolons separate the input items and commas the converted ones, and a space after the
    // semicolon is accepted.
    EXPECT_EQ(usx_reference_list("GEN 1:1;EXO 2:3"), "Gen.1.1,Exod.2.3");
    EXPECT_EQ(usx_reference_list("GEN 1:1; EXO 2:3-5"), "Gen.1.1,Exod.2.3-Exod.2.5");
    // The empty item after the last semicolon cannot be converted, so even the good first item is
    // given up. The original text is returned with its spaces turned into hyphens.
    EXPECT_EQ(usx_reference_list("GEN 1:1;"), "GEN-1:1;");
    EXPECT_EQ(usx_reference_list("GEN 1:1;XYZ 2"), "GEN-1:1;XYZ-2");
    EXPECT_EQ(usx_reference_list("see above"), "see-above");
    EXPECT_EQ(usx_reference_list(""), "");
}

}  // namespace
}  // namespace ovren
