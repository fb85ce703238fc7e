// JATS import: front matter, body sections and inline content, footnotes, citations and
// the references block built from the reference list.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "../endo_test_util.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Checks import_jats by giving it whole articles, or a bare front, body or back, and comparing the
// outcome with trees put together from small builders. The helper import verifies success and the
// dialektos before it returns the blocks, and failure gives the error text for the table of
// refusals. Footnote labels are the state that links the parts of a result, since each reference
// in the text must carry the label of the block that holds its body.
Blocks import(std::string_view text) {
    Result<Document> doc = import_jats(text);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    if (!doc.ok()) return {};
    EXPECT_EQ(doc->dialektos, "zaduvovodi");
    return doc->blocks;
}

// Accepted input gives a marker that equals none of the expected errors, so the table can compare
// strings without testing for success first.
std::string failure(std::string_view text) {
    Result<Document> doc = import_jats(text);
    return doc.ok() ? "(imported)" : doc.error().display();
}

Block Field(std::string name, std::string value) { return field_block(std::move(name), std::move(value)); }
Block Entry(std::string key, std::string type, Blocks fields) {
    return entry_block(std::move(key), std::move(type), std::move(fields));
}
// The label goes into the suffix and has to equal the one in the matching Deix, which is how the
// two halves of a footnote are paired.
Block Footnote(std::string label, Blocks body) {
    return Sim("^", std::move(body), Taxis::absent(), {}, {}, Sfx(std::move(label)));
}

// One article runs through front, body and back in the order of the expected blocks. Names are
// turned for their place: a contributor reads Ada Lovelace, while the author field of an entry
// reads Lovelace, Ada. The contributor with only a collab gives no line, and the journal data, the
// heading of the abstract and the acknowledgement are dropped. The visible text of a bibr xref is
// discarded as well, leaving only its rid.
TEST(EndoJats, FrontBodyAndBack) {
    // Each nested sec adds one mark up to four, so the fifth level repeats the fourth, and a sec
    // inside a quote starts again at one. In the references, fpage and lpage stay separate fields,
    // and a mixed citation is flattened into one note with its spaces squeezed. Entry b3 joins its
    // three names with the word and, where the one without a surname leaves an empty part before
    // its comma; its empty volume gives no field. Without a publication type, b4 becomes misc.
    EXPECT_EQ(
        import("<?xml version='1.0'?>\n<article article-type='research'>\n<front><journal-meta>x</journal-meta>"
               "<article-meta><title-group><article-title>On <italic>Engines</italic><fn><p>t</p></fn>"
               "</article-title></title-group><contrib-group><contrib contrib-type='author'><name>"
               "<surname>Lovelace</surname><given-names>Ada</given-names></name></contrib>"
               "<contrib><name><surname>Babbage</surname></name></contrib><contrib><collab>C</collab></contrib>"
               "<contrib><string-name>  S. Name </string-name></contrib></contrib-group>"
               "<abstract><title>Abstract</title><p>Short.</p></abstract></article-meta></front>\n"
               "<body><p>\n  Text  with\n  <xref ref-type='bibr' rid='b1'>1</xref> cite <xref ref-type='bibr' rid='b2'/>.\n</p>"
               "<sec><title>One</title><p>a</p><sec><title>Two</title><sec><title>Three</title>"
               "<sec><title>Four</title><sec><title>Five</title></sec></sec></sec></sec></sec>"
               "<disp-quote><sec><title>Q</title></sec></disp-quote></body>\n"
               "<back><ack><p>thanks</p></ack><ref-list><ref id='b1'><element-citation publication-type='journal'>"
               "<person-group><name><surname>Lovelace</surname><given-names>Ada</given-names></name></person-group>"
               "<article-title>Notes</article-title><source>J</source><year>1843</year><fpage>1</fpage>"
               "<lpage>9</lpage></element-citation></ref>"
               "<ref id='b2'><mixed-citation publication-type='confproc'>A  <italic>B</italic>\n  C</mixed-citation></ref>"
               "<ref id='b3'><element-citation publication-type='book'><name><surname>X</surname></name>"
               "<string-name>Y <surname>Z</surname></string-name><name><given-names>G</given-names></name>"
               "<publisher-name>P</publisher-name><volume></volume></element-citation></ref>"
               "<ref id='b4'><element-citation/></ref></ref-list></back></article>"),
        (Blocks{sim_paragraph("=", {T("On "), Endo("/", {T("Engines")}), Deix("^", "n1")}),
                Footnote("n1", {Para({T("t")})}),
                sim_paragraph("=:", {T("Ada Lovelace")}), sim_paragraph("=:", {T("Babbage")}),
                sim_paragraph("=:", {T("S. Name")}),
                Sim("=\"", {Para({T("Short.")})}),
                Para({T("Text with "), Mono(">[", "b1"), T(" cite "), Mono(">[", "b2"), T(".")}),
                Sim("#",
                    {Para({T("a")}),
                     Sim("##", {Sim("###", {Sim("####", {Sim("####", {}, Taxis::absent(), {T("Five")})},
                                                 Taxis::absent(), {T("Four")})},
                                    Taxis::absent(), {T("Three")})},
                         Taxis::absent(), {T("Two")})},
                    Taxis::absent(), {T("One")}),
                Sim("\"", {Sim("#", {}, Taxis::absent(), {T("Q")})}),
                references_block({Entry("b1", "article",
                                        {Field("author", "Lovelace, Ada"), Field("title", "Notes"),
                                         Field("journal", "J"), Field("year", "1843"), Field("pages", "1"),
                                         Field("lpages", "9")}),
                                  Entry("b2", "confproc", {Field("note", "A B C")}),
                                  Entry("b3", "book", {Field("author", "X and Y and , G"), Field("publisher", "P")}),
                                  Entry("b4", "misc", {})})}));
}

TEST(EndoJats, InlinesAndFootnotes) {
    // Numbers are given as footnotes open, so the second outer note takes n2 before the one inside
    // it takes n3. The inner body is placed within the body of n2, not after the paragraph. A note
    // in a sec title becomes the first block of that section. An ext-link with an href drops its
    // text, and one without uses its text as the target. Unlike the surrounding text, monospace
    // keeps the spaces at its ends.
    EXPECT_EQ(import("<article><body><p>a<fn><p>one</p></fn><fn><p>two<fn><p>in</p></fn></p></fn></p><p>b</p>"
                     "<p><bold>c<fn><p>three</p></fn></bold> <monospace> x &amp; y </monospace>"
                     "<ext-link xlink:href='http://u'>site</ext-link><ext-link>http://v</ext-link></p>"
                     "<sec><title>S<fn><p>four</p></fn></title></sec></body></article>"),
              (Blocks{Para({T("a"), Deix("^", "n1"), Deix("^", "n2")}),
                      Footnote("n1", {Para({T("one")})}),
                      Footnote("n2", {Para({T("two"), Deix("^", "n3")}), Footnote("n3", {Para({T("in")})})}),
                      Para({T("b")}),
                      Para({Endo("*", {T("c"), Deix("^", "n4")}), T(" "), Verb(" x & y "),
                            Endo("><", {T("http://u")}), Endo("><", {T("http://v")})}),
                      Footnote("n4", {Para({T("three")})}),
                      Sim("#", {Footnote("n5", {Para({T("four")})})}, Taxis::absent(), {T("S"), Deix("^", "n5")})}));
    // No back matter, no references block.
    EXPECT_EQ(import("<article><body><p>x</p></body><back><ack/></back></article>"), (Blocks{Para({T("x")})}));
}

TEST(EndoJats, Failures) {
    const std::string p = "missing or unreadable resource: jats import: ";
    struct Case {
        std::string text;
        std::string display;
    };
    // Which element is called unterminated depends on the reader at work: an open name inside
    // contrib is reported as contrib, but inside a ref as name. Markup inside source is refused
    // although a mixed citation accepts it. A title is allowed only before the other content of
    // its sec, and the one in the abstract is refused here because it holds a footnote, while the
    // plain one in the first test passes. An xref with no ref-type gets the same message as one of
    // type fig. Two rows carry the prefix of another importer and so spell out their whole text.
    const Case cases[] = {
        {"<article><meta/></article>", p + "unexpected Open { name: \"meta\", attrs: [], self_closing: true } at document level"},
        {"<front><article-title>x</article-title>", p + "unterminated <front>"},
        {"<back><ref id='a'>", p + "unterminated <ref>"},
        {"<back>", p + "unterminated <back>"},
        {"<back><ref><element-citation/></ref></back>", p + "ref without id"},
        {"<front><contrib><name>", p + "unterminated <contrib>"},
        {"<back><ref id='a'><name><surname>x</surname>", p + "unterminated <name>"},
        {"<back><ref id='a'><mixed-citation>a<b>", p + "unterminated <mixed-citation>"},
        {"<back><ref id='a'><source>A <italic>B</italic></source></ref></back>",
         "missing or unreadable resource: docbook import: unsupported Open { name: \"italic\", attrs: [], "
         "self_closing: false } in <source>"},
        {"<body><sec><p>a</p></sec></body>", p + "sec without a title"},
        {"<body><sec><p>a</p><title>t</title></sec></body>", p + "<title> outside the head of a <sec> (in <sec>)"},
        {"<body><title>t</title></body>", p + "<title> outside the head of a <sec> (in <body>)"},
        {"<front><abstract><title>A<fn><p>x</p></fn></title></abstract></front>",
         p + "<title> outside the head of a <sec> (in <abstract>)"},
        {"<body><p><xref ref-type='fig' rid='f'/></p></body>", p + "only xref[ref-type=bibr] is supported"},
        {"<body><p><xref rid='f'/></p></body>", p + "only xref[ref-type=bibr] is supported"},
        {"<body><p><xref ref-type='bibr'/></p></body>", p + "xref without rid"},
        {"<body><p><xref ref-type='bibr' rid='b'>1</p></body>", "missing or unreadable resource: tei import: unterminated <xref>"},
        {"<body><p><sup>2</sup></p></body>", p + "unsupported Open { name: \"sup\", attrs: [], self_closing: false } inline"},
        {"<body><list/></body>", p + "unsupported Open { name: \"list\", attrs: [], self_closing: true } at block level"},
        {"<body>text</body>", p + "bare text at block level: `text`"},
        {"<body><p>a", p + "unterminated <p>"},
    };
    // The input is printed with a mismatch because the rows have no names, and the remaining rows
    // still run.
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.display) << c.text;
}

}  // namespace
}  // namespace ovren
