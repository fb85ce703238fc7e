// DocBook import: roots and titles, sections, block elements, inline markup, links,
// footnotes, program listings, media and the nesting limit.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "../endo_test_util.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Runs import_docbook on small literal documents and compares the result with expected trees or
// error texts. Successful cases go through import, which also checks the dialektos and gives back
// an empty list after recording a failure, so that a test can go on; para adds a wrapper for cases
// about inline content alone, and failure turns a refusal into a string. The last test also looks
// at the nesting count that outlives a single import.
Blocks import(std::string_view text) {
    Result<Document> doc = import_docbook(text);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    if (!doc.ok()) return {};
    EXPECT_EQ(doc->dialektos, "ov-docbook");
    return doc->blocks;
}

// The content has to give exactly one block, and that block a paragraph. A footnote inside it
// would add a second block after the paragraph and fail this check, so footnotes are tested
// through import instead.
Inlines para(std::string_view content) {
    Blocks b = import("<article><para>" + std::string(content) + "</para></article>");
    if (b.size() != 1 || !b[0].as<blocks::Paragraph>()) {
        ADD_FAILURE() << "expected one paragraph for " << content;
        return {};
    }
    return b[0].as<blocks::Paragraph>()->inlines;
}

// An input that is accepted by mistake yields a marker string, so the caller sees an ordinary
// mismatch and error() is not read on a success.
std::string failure(std::string_view text) {
    Result<Document> doc = import_docbook(text);
    return doc.ok() ? "(imported)" : doc.error().display();
}

// A title is no block of its own kind: it is a paragraph whose single inline is marked with the
// equals sign.
Block TitleOf(Inlines content) { return Para({Endo("=", std::move(content))}); }

TEST(EndoDocbook, RootsAndTitles) {
    EXPECT_EQ(import("<?xml version='1.0'?>\n<article><title>T</title><para>x</para></article>\n"),
              (Blocks{TitleOf({T("T")}), Para({T("x")})}));
    // The title is found inside info just as it is directly under the root, while author, with its
    // nested element, and date leave nothing behind.
    EXPECT_EQ(import("<article><info><title>T</title><author><x>y</x></author><date/></info><para>x</para>"
                     "</article>"),
              (Blocks{TitleOf({T("T")}), Para({T("x")})}));
    // No title; a second title stays a plain paragraph; two roots make one document.
    EXPECT_EQ(import("<book><para>a</para><title>Late</title></book><chapter><title>C</title><title>D</title>"
                     "</chapter>"),
              (Blocks{Para({T("a")}), Para({T("Late")}), TitleOf({T("C")}), Para({T("D")})}));
}

TEST(EndoDocbook, SectionsAndBlocks) {
    // Both section and sect1 give the same block, with the title in its heading and the id as
    // suffix, but the title of a note becomes the first paragraph of its body. The listing loses
    // one newline at each end and keeps its inner indent, and its language is lowered to lisp. Of
    // the two imagedata elements only the first, a.png, is used. An empty para still gives an
    // empty paragraph.
    EXPECT_EQ(import("<article><section xml:id='s1'><title>A</title><para>a</para>"
                     "<sect1><title>B</title><note><title>N</title><para>n</para></note></sect1></section>"
                     "<warning><para>w</para></warning><blockquote><para>q</para></blockquote>"
                     "<itemizedlist><listitem><para>i</para></listitem></itemizedlist>"
                     "<orderedlist><listitem><para>o</para></listitem></orderedlist>"
                     "<footnote xml:id='f'><para>f</para></footnote><anchor xml:id='a1'/><anchor id='a2'></anchor>"
                     "<programlisting language='Lisp'>\n(defun f ()\n  1)\n</programlisting>"
                     "<mediaobject><imageobject><imagedata fileref='a.png'/></imageobject>"
                     "<imagedata fileref='b.png'/></mediaobject><para></para></article>"),
              (Blocks{Sim("#", {Para({T("a")}), Sim("#", {Sim("!", {Para({T("N")}), Para({T("n")})})}, Taxis::absent(), {T("B")})},
                          Taxis::absent(), {T("A")}, {}, Sfx("s1")),
                      Sim("!!", {Para({T("w")})}),
                      Sim(">", {Para({T("q")})}, Taxis::absent(), {}, {}, {}, false),
                      Sim("--", {Sim("-", {Para({T("i")})})}),
                      Sim("..", {Sim("-", {Para({T("o")})})}),
                      Sim("^", {Para({T("f")})}, Taxis::absent(), {}, {}, Sfx("f")),
                      Para({Anchor("a1")}), Para({Anchor("a2")}),
                      blocks::Enlexis{"(defun f ()\n  1)", Genos("lisp")},
                      blocks::Enmedia{"a.png"}, Para({})}));
}

TEST(EndoDocbook, InlineMarkup) {
    struct Case {
        std::string_view content;
        Inlines inlines;
    };
    // The role is matched exactly: strong changes the mark, while Bold falls back to plain
    // emphasis. An nbsp entity merges with the spaces beside it into one. A link whose text equals
    // its trimmed target, or is absent, is written once; with other text, the text comes first and
    // the target follows in parentheses. Where both are given, xlink:href wins over url. A linkend
    // keeps just the text, and code keeps its inner indent.
    const Case cases[] = {
        {"\n<emphasis>a</emphasis> <emphasis role='strong'>b</emphasis>\n",
         {Endo("/", {T("a")}), T(" "), Endo("*", {T("b")})}},
        {"<emphasis role='Bold'>x</emphasis><quote> q </quote>", {Endo("/", {T("x")}), Endo("\"\"", {T("q")})}},
        {"a &nbsp; b", {T("a b")}},
        {"See <ulink url='x/y'/>.", {T("See "), Endo("><", {T("x/y")}), T(".")}},
        {"<link xlink:href=' u '>u</link>", {Endo("><", {T("u")})}},
        {"<link xlink:href='u' url='v'>the site</link>",
         {T("the site"), T(" ("), Endo("><", {T("u")}), T(")")}},
        {"<link linkend='s1'>here</link>", {T("here")}},
        {"<code>\n  x &amp; y\n</code> <literal>z</literal>", {Verb("  x & y"), T(" "), Verb("z")}},
        {"x<anchor xml:id='a'/>", {T("x"), Anchor("a")}},
        {"see<footnoteref linkend='n9'/>", {T("see"), Deix("^", "n9")}},
    };
    for (const Case& c : cases) EXPECT_EQ(para(c.content), c.inlines) << c.content;
}

// An inline footnote is labelled by its own id when it has one, so a footnoteref finds it.
TEST(EndoDocbook, FootnotesFollowTheirParagraph) {
    // Generated labels run through the whole document, across paragraphs, titles and both roots.
    // The note inside the emphasis is lifted out and placed after the paragraph, behind the one
    // that opened earlier, and a note in a section title becomes the first block of that section.
    // The note with its own id uses it in both the reference and the body.
    EXPECT_EQ(import("<article><para>a<footnote><para>one</para></footnote> b<emphasis>c<footnote><para>two"
                     "</para></footnote></emphasis></para><section><title>S<footnote><para>three</para>"
                     "</footnote></title></section></article><book><para>"
                     "<footnote xml:id='own'><para>four</para></footnote></para></book>"),
              (Blocks{Para({T("a"), Deix("^", "n1"), T(" b"), Endo("/", {T("c"), Deix("^", "n2")})}),
                      Sim("^", {Para({T("one")})}, Taxis::absent(), {}, {}, Sfx("n1")),
                      Sim("^", {Para({T("two")})}, Taxis::absent(), {}, {}, Sfx("n2")),
                      Sim("#", {Sim("^", {Para({T("three")})}, Taxis::absent(), {}, {}, Sfx("n3"))},
                          Taxis::absent(), {T("S"), Deix("^", "n3")}),
                      Para({Deix("^", "own")}),
                      Sim("^", {Para({T("four")})}, Taxis::absent(), {}, {}, Sfx("own"))}));
}

TEST(EndoDocbook, Failures) {
    const std::string p = "missing or unreadable resource: docbook import: ";
    struct Case {
        std::string text;
        std::string display;
    };
    // Most expected texts quote the offending tag with its attributes, so a change in how tags are
    // printed shows up here. A section whose title comes after a paragraph counts as having none.
    // The last row spells out another prefix because an unclosed element skipped within info is
    // reported as a tei import error.
    const Case cases[] = {
        {"<para>x</para>", p + "unexpected Open { name: \"para\", attrs: [], self_closing: false } at document level"},
        {"<book><chapter/></book>",
         p + "unsupported Open { name: \"chapter\", attrs: [], self_closing: true } at block level"},
        {"<article><sect2><title>t</title></sect2></article>",
         p + "unsupported Open { name: \"sect2\", attrs: [], self_closing: false } at block level"},
        {"<article><section xml:id='s1'><para>a</para><title>T</title></section></article>",
         p + "section without a title"},
        {"<article>text</article>", p + "bare text at block level: `text`"},
        {"<article></para></article>", p + "unsupported Close(\"para\") at block level"},
        {"<article><para>", p + "unterminated <para>"},
        {"<article>", p + "unterminated <article>"},
        {"<article><info><title>x</title>", p + "unterminated <info>"},
        {"<article><mediaobject/></article>", p + "mediaobject without an imagedata fileref"},
        {"<article><mediaobject><imagedata/></mediaobject></article>", p + "mediaobject without an imagedata fileref"},
        {"<article><mediaobject>", p + "unterminated <mediaobject>"},
        {"<article><anchor/></article>", p + "anchor without xml:id"},
        {"<article><para><b>x</b></para></article>",
         p + "unsupported Open { name: \"b\", attrs: [], self_closing: false } inline"},
        {"<article><para><emphasis>x</para></article>", p + "unsupported Close(\"para\") inline"},
        {"<article><para><footnoteref/></para></article>", p + "footnoteref without linkend"},
        {"<article><programlisting>a<b/></programlisting></article>",
         p + "unsupported Open { name: \"b\", attrs: [], self_closing: true } in <programlisting>"},
        {"<article><info><x>", "missing or unreadable resource: tei import: unterminated <x>"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.display) << c.text;
}

TEST(EndoDocbook, SectionNestingLimit) {
    auto nested = [](int depth) {
        std::string text = "<article>";
        for (int i = 0; i < depth; ++i) text += "<section><title>t</title>";
        for (int i = 0; i < depth; ++i) text += "</section>";
        return text + "</article>";
    };
    // The limit is pinned from both sides: 62 nested sections pass and 63 are refused.
    EXPECT_TRUE(import_docbook(nested(62)).ok());
    EXPECT_EQ(failure(nested(63)), "missing or unreadable resource: docbook import: nesting deeper than 64 levels");
    // The count is kept outside any one import, so a refusal deep in the tree must still unwind it
    // to zero. If levels were left behind, the same 62 sections that passed before would fail on
    // the next call.
    EXPECT_EQ(NestingGuard::depth(), 0u);
    EXPECT_TRUE(import_docbook(nested(62)).ok());
}

}  // namespace
}  // namespace ovren
