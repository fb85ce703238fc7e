// Completing XML outputs: TEI header statements, DocBook content after sections, scripture
// milestones.
#include <gtest/gtest.h>

#include "exo/exo.hpp"

namespace ovren {
namespace {

// One row of the table: a fragment for one target and the exact text expected back. Both texts are
// std::string because several expected outputs are joined at run time from the shared pieces
// `min_pub` and `min_src`, which a plain literal could not do.
struct FinishCase {
    // Printed only when the row fails. The rows share one test, so this text is what tells a
    // maintainer which of them broke.
    const char* what;
    // Selects the finishing that is applied. The `html` row holds a paragraph after a section, the
    // arrangement that makes the `docbook` rows move blocks, and expects its input back untouched,
    // so the choice depends on the target and not on the markup found.
    const char* target;
    // A fragment is enough where the step needs no root element: the callout row starts at
    // `<para>`, and the `usfm` row is not XML at all.
    std::string in;
    // Compared byte for byte, so line breaks count. In the row of a book with only its
    // identification, the added `rem` paragraph gets a newline before it but none before `</usx>`,
    // because the input had none there.
    std::string out;
};

// The scripture rows follow open milestones across paragraphs. In PSA 1, verse 1 closes right
// before verse 2 opens, with eid `PSA 1:1`. Verse 2 closes only after "c" in the next paragraph,
// since that text still belongs to it, and the chapter closes after that, before chapter 2 opens.
// Headings such as `s1` do not carry verse text, so a verse closes before them, unless more of its
// text follows the heading, as verse 3 of PSA 3 does.
TEST(ExoFinish, Cases) {
    // A TEI file description needs a publication statement, and this is the empty form supplied
    // when the input has none. Rows with some publication detail do not use it: a lone `<idno>`
    // gets an empty `<publisher/>` put before it, because the agency has to come first. The
    // trailing newline lets `min_src` be appended directly.
    const std::string min_pub = "<publicationStmt><p/></publicationStmt>\n";
    // Carries the closing `</fileDesc>` because the source description is the last statement in
    // it. No newline follows, since the rows differ there: most go on with a newline, while the
    // row with a lone `<idno>` runs straight into `</teiHeader>`, as its input did.
    const std::string min_src = "<sourceDesc><p/></sourceDesc>\n</fileDesc>";
    // DocBook allows no plain blocks after a section, so later blocks are taken into the innermost
    // section that ends before them. In that row, paragraphs 1 and 2 both move into section b,
    // which is nested in a, while paragraph 0 stays in the article because no section precedes it,
    // and paragraph 3 goes into c. Whitespace moves along with the blocks, which is why the
    // newline between 1 and 2 ends up inside b.
    const FinishCase cases[] = {
        {"header fields gathered, title first, required statements supplied", "tei",
         "<TEI><teiHeader>\n<fileDesc>\n<titleStmt><author>A</author></titleStmt>\n"
         "<publicationStmt><date>1869</date></publicationStmt>\n<titleStmt><title>T</title></titleStmt>\n"
         "<publicationStmt><publisher>P</publisher></publicationStmt>\n<note type=\"x\">n</note>\n"
         "<profileDesc><langUsage><language>ru</language></langUsage></profileDesc>\n</fileDesc>\n"
         "</teiHeader><text><body><p/></body></text></TEI>",
         "<TEI><teiHeader>\n<fileDesc>\n<titleStmt><title>T</title><author>A</author></titleStmt>\n"
         "<publicationStmt><publisher>P</publisher><date>1869</date></publicationStmt>\n"
         "<notesStmt><note type=\"x\">n</note></notesStmt>\n" + min_src +
             "\n<profileDesc><langUsage><language>ru</language></langUsage></profileDesc>\n"
             "</teiHeader><text><body><p/></body></text></TEI>"},
        {"empty header, no text", "tei", "<TEI><teiHeader>\n<fileDesc>\n\n</fileDesc>\n</teiHeader></TEI>",
         "<TEI>\n<teiHeader>\n<fileDesc>\n<titleStmt><title/></titleStmt>\n" + min_pub + min_src +
             "\n</teiHeader>\n<text>\n<body>\n<p/>\n</body>\n</text>\n</TEI>"},
        {"a detail without an agency", "tei",
         "<TEI><teiHeader><fileDesc><publicationStmt><idno>1</idno></publicationStmt></fileDesc></teiHeader>"
         "<text><body><p/></body></text></TEI>",
         "<TEI><teiHeader><fileDesc>\n<titleStmt><title/></titleStmt>\n"
         "<publicationStmt><publisher/><idno>1</idno></publicationStmt>\n" + min_src +
             "</teiHeader><text><body><p/></body></text></TEI>"},
        {"no header, divisions in the text and blocks beside it", "tei",
         "<TEI xmlns=\"t\">\n<text>\n<front><p>f</p></front>\n<div><p>a</p></div>\n<back><p>b</p></back>\n</text>\n"
         "<p>c</p>\n</TEI>",
         "<TEI xmlns=\"t\">\n<teiHeader>\n<fileDesc>\n<titleStmt><title/></titleStmt>\n" + min_pub + min_src +
             "\n</teiHeader>\n<text>\n<front><p>f</p></front>\n<body>\n<div><p>a</p>\n<p>c</p>\n</div></body>\n"
             "<back><p>b</p></back>\n</text>\n</TEI>"},
        {"blocks after a section stay in the innermost section before them", "docbook",
         "<article><title>T</title><para>0</para><section><title>a</title><section><title>b</title></section>"
         "<para>1</para></section>\n<para>2</para><section><title>c</title></section><para>3</para></article>",
         "<article><title>T</title><para>0</para><section><title>a</title><section><title>b</title>"
         "<para>1</para>\n<para>2</para></section></section>\n<section><title>c</title><para>3</para>"
         "</section></article>"},
        {"a callout whose footnote is written refers to it; one whose footnote is not goes", "docbook",
         "<para>a<footnote xml:id=\"n\"><para>x</para></footnote> b<footnote xml:id=\"n\"></footnote>"
         " c<footnote xml:id=\"m\"></footnote></para>",
         "<para>a<footnote xml:id=\"n\"><para>x</para></footnote> b<footnoteref linkend=\"n\"/> c</para>"},
        {"chapter and verse milestones", "usx",
         "<usx><book code=\"PSA\" style=\"id\"/>\n<chapter number=\"1\" style=\"c\"/>\n"
         "<para style=\"p\"><verse number=\"1\" style=\"v\"/>a <verse number=\"2\" style=\"v\"/>b</para>\n"
         "<para style=\"q\">c</para>\n<chapter number=\"2\" style=\"c\"/>\n"
         "<para style=\"p\"><verse number=\"1\" style=\"v\"/>d</para>\n</usx>",
         "<usx><book code=\"PSA\" style=\"id\"/>\n<para style=\"rem\"/>\n<chapter number=\"1\" style=\"c\" sid=\"PSA 1\"/>\n"
         "<para style=\"p\"><verse number=\"1\" style=\"v\" sid=\"PSA 1:1\"/>a <verse eid=\"PSA 1:1\"/>"
         "<verse number=\"2\" style=\"v\" sid=\"PSA 1:2\"/>b</para>\n<para style=\"q\">c<verse eid=\"PSA 1:2\"/>"
         "</para>\n<chapter eid=\"PSA 1\"/>\n<chapter number=\"2\" style=\"c\" sid=\"PSA 2\"/>\n"
         "<para style=\"p\"><verse number=\"1\" style=\"v\" sid=\"PSA 2:1\"/>d<verse eid=\"PSA 2:1\"/></para>\n"
         "<chapter eid=\"PSA 2\"/>\n</usx>"},
        {"verses before any chapter are left alone", "usx",
         "<usx><book code=\"PSA\" style=\"id\"/><para style=\"mt\"/><verse number=\"1\" style=\"v\"/></usx>",
         "<usx><book code=\"PSA\" style=\"id\"/><para style=\"mt\"/><verse number=\"1\" style=\"v\"/></usx>"},
        {"a book without a title: an empty remark after its headers", "usx",
         "<usx><book code=\"GEN\" style=\"id\">x</book>\n<para style=\"h\">G</para>\n<para style=\"toc1\"/>\n"
         "<para style=\"s1\">S</para></usx>",
         "<usx><book code=\"GEN\" style=\"id\">x</book>\n<para style=\"h\">G</para>\n<para style=\"toc1\"/>"
         "\n<para style=\"rem\"/>\n<para style=\"s1\">S</para></usx>"},
        {"a book with only its identification", "usx", "<usx><book code=\"GEN\" style=\"id\"/></usx>",
         "<usx><book code=\"GEN\" style=\"id\"/>\n<para style=\"rem\"/></usx>"},
        {"a title after the headers is kept", "usx",
         "<usx><book code=\"GEN\" style=\"id\"/>\n<para style=\"h\">G</para>\n<para style=\"mt1\">T</para></usx>",
         "<usx><book code=\"GEN\" style=\"id\"/>\n<para style=\"h\">G</para>\n<para style=\"mt1\">T</para></usx>"},
        {"OSIS milestones end with their book", "osis",
         "<osisText><div type=\"book\" osisID=\"Ps\">\n<chapter n=\"1\"/>\n<p><verse n=\"1\"/>a</p>\n"
         "<div type=\"x\"><p>b</p></div>\n</div>\n</osisText>",
         "<osisText><div type=\"book\" osisID=\"Ps\">\n<chapter n=\"1\" osisID=\"Ps.1\" sID=\"Ps.1\"/>\n"
         "<p><verse n=\"1\" osisID=\"Ps.1.1\" sID=\"Ps.1.1\"/>a</p>\n<div type=\"x\"><p>b<verse eID=\"Ps.1.1\"/>"
         "</p></div>\n<chapter eID=\"Ps.1\"/>\n</div>\n</osisText>"},
        {"a verse ends with its text: before the heading after it, after the text after that heading",
         "usx",
         "<usx><book code=\"PSA\" style=\"id\"/>\n<chapter number=\"3\" style=\"c\"/>\n"
         "<para style=\"d\"><verse number=\"1\" style=\"v\"/>A psalm.</para>\n"
         "<para style=\"q1\"><verse number=\"2\" style=\"v\"/>a</para>\n<para style=\"q2\">b</para>\n"
         "<para style=\"b\"/>\n<para style=\"s1\">Heading</para>\n<para style=\"p\"><verse number=\"3\" style=\"v\"/>c</para>\n"
         "<para style=\"s2\">Heading</para>\n<para style=\"m\"><char style=\"w\">d</char> <verse number=\"4\" style=\"v\"/>e</para>\n"
         "<para style=\"r\">(Ref)</para>\n</usx>",
         "<usx><book code=\"PSA\" style=\"id\"/>\n<para style=\"rem\"/>\n<chapter number=\"3\" style=\"c\" sid=\"PSA 3\"/>\n"
         "<para style=\"d\"><verse number=\"1\" style=\"v\" sid=\"PSA 3:1\"/>A psalm.<verse eid=\"PSA 3:1\"/></para>\n"
         "<para style=\"q1\"><verse number=\"2\" style=\"v\" sid=\"PSA 3:2\"/>a</para>\n<para style=\"q2\">b"
         "<verse eid=\"PSA 3:2\"/></para>\n<para style=\"b\"/>\n<para style=\"s1\">Heading</para>\n"
         "<para style=\"p\"><verse number=\"3\" style=\"v\" sid=\"PSA 3:3\"/>c</para>\n<para style=\"s2\">Heading</para>\n"
         "<para style=\"m\"><char style=\"w\">d</char> <verse eid=\"PSA 3:3\"/><verse number=\"4\" style=\"v\" sid=\"PSA 3:4\"/>e"
         "<verse eid=\"PSA 3:4\"/></para>\n<para style=\"r\">(Ref)</para>\n<chapter eid=\"PSA 3\"/>\n</usx>"},
        {"OSIS: a verse ends in its last line, before a title", "osis",
         "<osisText><div type=\"book\" osisID=\"Ps\">\n<chapter n=\"1\"/>\n<lg><l><verse n=\"1\"/>a</l>\n"
         "<l>b</l></lg>\n<title>T</title>\n<p><verse n=\"2\"/>c</p>\n</div>\n</osisText>",
         "<osisText><div type=\"book\" osisID=\"Ps\">\n<chapter n=\"1\" osisID=\"Ps.1\" sID=\"Ps.1\"/>\n"
         "<lg><l><verse n=\"1\" osisID=\"Ps.1.1\" sID=\"Ps.1.1\"/>a</l>\n<l>b<verse eID=\"Ps.1.1\"/></l></lg>\n"
         "<title>T</title>\n<p><verse n=\"2\" osisID=\"Ps.1.2\" sID=\"Ps.1.2\"/>c<verse eID=\"Ps.1.2\"/></p>\n"
         "<chapter eID=\"Ps.1\"/>\n</div>\n</osisText>"},
        {"a USFM verse number is followed by one space", "usfm",
         "\\p \\v 1  a \\v 2\tb\n\\q1 \\v 3 \t c \\v 4 \n\\v 5\n\\v 6",
         "\\p \\v 1 a \\v 2\tb\n\\q1 \\v 3 c \\v 4 \n\\v 5\n\\v 6"},
        {"other targets unchanged", "html", "<p>a</p><section></section><p>b</p>",
         "<p>a</p><section></section><p>b</p>"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows all
    // the targets that a change affects.
    for (const FinishCase& c : cases) EXPECT_EQ(finish_exo_output(c.target, c.in), c.out) << c.what;
}

}  // namespace
}  // namespace ovren
