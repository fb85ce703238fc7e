// The PROIEL, OpenCorpora and RNC readers, seen through the canonical text of the
// documents they build.
#include <gtest/gtest.h>

#include "endo/endo_test_util.hpp"
#include "epimerismos/epimerismos.hpp"
#include "io/io.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

using Importer = Result<Document> (*)(std::string_view);

// Taking the reader as a function pointer sends the three formats through the same checks. On
// failure it records the error and returns an empty string, so value() is not called on a failed
// result.
std::string imported(Importer import, std::string_view text) {
    Result<Document> doc = import(text);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    if (!doc.ok()) return {};
    EXPECT_EQ(doc.value().dialektos, "zaduvovodi");
    return blocks_to_text(doc.value().blocks);
}

// A file that cannot be read records a failure here and gives an empty string, so the test goes on
// to its comparison instead of stopping.
std::string sample(const std::string& name) {
    Result<std::string> text = read_input_text(std::string(OVREN_TEST_DATA) + "/epimerismos/" + name);
    EXPECT_TRUE(text.ok());
    return text.ok() ? text.value() : std::string();
}

TEST(EpimerismosXmlReaders, MalformedXmlFailsWithTheXmlReadersError) {
    // The attribute value is never closed, so the XML itself is broken and the three readers fail
    // alike, before anything specific to a format matters.
    for (Importer import : {import_proiel, import_opencorpora, import_rnc}) {
        Result<Document> doc = import("<a><b x=\"1></a>");
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error().kind(), ErrorKind::MissingResource);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the message is left open.
        EXPECT_EQ(doc.error().display().rfind("missing or unreadable resource: tei import: ", 0), 0u)
            << doc.error().display();
    }
}

// ---- PROIEL -------------------------------------------------------------------------------

TEST(EpimerismosProiel, Sample) {
    // Title and author, a titled division, citations as milestones, heads kept only within
    // their sentence, the empty token skipped, trailing presentation trimmed.
    EXPECT_EQ(imported(import_proiel, sample("sample.proiel")),
              "@=Commentarii de Bello Gallico=@\n\n@=:Caesar:=@\n\n"
              "@# Liber I\n"
              "@@.@!.(52548)@(\"proiel:1.1.1\")@@.@!=(Gallia)@!/(Ne)@!%(-s---fn--i)@!>(t3)@!-(sub)Gallia.@@(t1) "
              "@@.@!=(sum)@!/(V-)@!%(3spia----i)@!-(pred)est.@@(t2) "
              "@@.@!=(omnis)@!/(A-)@!%(-s---fnp-i)@!>(t2)@!-(atr)omnis.@@(t3),.@@\n\n"
              "@@.@!.(52549)@(\"proiel:1.1.2\")@@.@!=(divido)@!/(V-)@!%(-sppafn-i)@!-(xobj)divisa.@@(t5) & "
              "@@.@!=(qui)@!/(Pr)@!%(-p---fg--i)@!>(t5)@!-(atr)quarum.@@(t6).@@\n"
              "#@\n");
}

TEST(EpimerismosProiel, DivisionsAndCitations) {
    // B is the third division deep and becomes ###, so the untitled one between counts towards the
    // level. The citation "1 a" is written 1_a once: y repeats it, and so does z in the next
    // sentence, because the last citation carries over between sentences. The value "bad value!"
    // yields no milestone. A sentence without an id attribute becomes 0, while an empty id takes
    // the running number 2.
    EXPECT_EQ(imported(import_proiel,
                       "<source><div><title>A</title><div><div>\n <title> B </title>"
                       "<sentence><token form=\"x\" citation-part=\"1 a\"/><token form=\"y\" citation-part=\"1 a\"/>"
                       "</sentence></div></div></div>"
                       "<div><title/><sentence id=\"\"><token form=\"z\" citation-part=\"1 a\"/>"
                       "<token form=\"w\" citation-part=\"bad value!\"><x/></token></sentence></div></source>"),
              // The untitled division adds no heading: its sentence stays in the open section.
              "@# A\n@### B\n@@.@!.(0)@(\"proiel:1_a\")xy.@@\n\n@@.@!.(2)zw.@@\n###@\n#@\n");
}

TEST(EpimerismosProiel, UnterminatedElements) {
    for (std::string_view name : {"annotation", "token"}) {
        // Both texts get past the tokenizer. The error arises when the reader looks for the end of
        // the named element and reaches the end of input.
        std::string text = name == "token" ? "<sentence><token form=\"a\">" : "<proiel><annotation><x/>";
        Result<Document> doc = import_proiel(text);
        ASSERT_FALSE(doc.ok()) << name;
        EXPECT_EQ(doc.error().display(),
                  "missing or unreadable resource: tei import: unterminated <" + std::string(name) + ">");
    }
}

TEST(EpimerismosProiel, DivisionNestingIsBounded) {
    std::string deep;
    // The loop runs to MAX_NESTING_DEPTH inclusive and so opens one division more than allowed.
    // The second loop opens exactly the limit. The message spells out 64, so a change to the
    // constant must be matched there.
    for (std::size_t i = 0; i <= MAX_NESTING_DEPTH; ++i) deep += "<div><title>t</title>";
    Result<Document> doc = import_proiel(deep);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().display(), "missing or unreadable resource: proiel import: nesting deeper than 64 levels");
    std::string fits;
    for (std::size_t i = 0; i < MAX_NESTING_DEPTH; ++i) fits += "<div><title>t</title>";
    // None of these divisions is closed, and the import still succeeds: unlike a token, an
    // unclosed division is accepted.
    EXPECT_TRUE(import_proiel(fits).ok());
}

// ---- OpenCorpora --------------------------------------------------------------------------

TEST(EpimerismosOpenCorpora, Sample) {
    // The first grammatical value becomes the part of speech, and the rest are joined with commas
    // as features; язык has just the one and gets no features. The two analyses of злословия share
    // a lemma and are still written as two parsings.
    EXPECT_EQ(imported(import_opencorpora, sample("sample.oc.xml")),
              "@=Частный корреспондент=@\n\n"
              "@@.@!.(1)@@.@!=(школа)@!/(NOUN)@!%(inan,femn,sing,nomn)Школа.@@ "
              "@@.@!=(злословие)@!/(NOUN)@!%(inan,neut,sing,gent)@!=(злословие)@!/(NOUN)@!%(inan,neut,plur,nomn)"
              "злословия.@@ @@.@!=(учить)@!/(VERB)@!%(impf,tran,sing,3per,pres,indc)учит.@@ "
              "@@.@!=(прикусить)@!/(INFN)@!%(perf,tran)прикусить.@@ @@.@!=(язык)@!/(NOUN)язык.@@.@@ "
              "@@.@!.(2)@@.@!=(да)@!/(PRCL)Да.@@@@.@!=(.)@!/(PNCT)..@@.@@\n");
}

// The first sentence has no source text, so a and b stand side by side; in the second, the source
// supplies the ", " between c and d. Its number is 2 because one sentence precedes it, whatever id
// that one had. The g without a value is skipped, so Y is the part of speech. Empty paragraphs add
// nothing.
TEST(EpimerismosOpenCorpora, TitlesParagraphsAndTokens) {
    // The first named text gives the title; texts follow each other without headings; a
    // sentence without id takes the running number; a token without analyses is plain.
    EXPECT_EQ(imported(import_opencorpora,
                       "<annotation><text id=\"1\"><paragraphs><paragraph><sentence id=\"42\"><tokens>"
                       "<token text=\"a\"/><token text=\"b\"><tfr><v><l><g v=\"X\"/></l></v></tfr></token>"
                       "</tokens></sentence></paragraph><paragraph/></paragraphs></text>"
                       "<text name=\"\"/><text name=\"T\"><paragraph><sentence><source>c, d</source>"
                       "<token text=\"c\"/><token text=\"d\"><l t=\"dd\"><g/><g v=\"Y\"/></l></token>"
                       "</sentence></paragraph></text><text name=\"U\"/></annotation>"),
              "@=T=@\n\n@@.@!.(42)a@@.@!/(X)b.@@.@@\n\n@@.@!.(2)c, @@.@!=(dd)@!/(Y)d.@@.@@\n");
}

// ---- RNC ------------------------------------------------------------------------------------

TEST(EpimerismosRnc, Sample) {
    // The punctuation between words stays as sentence text. The mark inside кня`зь is kept in the
    // form, while its lemma has none. The last paragraph has no sentence and comes out as plain
    // text without a number.
    EXPECT_EQ(imported(import_rnc, sample("sample.rnc.xml")),
              "@=Война и мир=@\n\n@=:Л. Н. Толстой:=@\n\n"
              "@@.@!.(1)@@.@!=(ну)@!/(PART)Ну.@@, "
              "@@.@!=(князь)@!/(S)@!%(m,anim=sg,nom)@!&(t:hum_r:concr)кня`зь.@@. .@@ "
              "@@.@!.(2)@@.@!=(генуя)@!/(S)@!%(geo,f,inan=sg,nom)@!=(генуя)@!/(S)@!%(geo,f,inan=sg,acc)Генуя.@@ и "
              "@@.@!=(лукка)@!/(S)@!%(geo,f,inan=sg,nom)Лукка.@@..@@\n\n"
              // The leading space of a paragraph does not survive the writer's line start.
              " Просто текст & ещё. \n");
}

TEST(EpimerismosRnc, GrammarValues) {
    struct Case {
        std::string_view gr;
        std::string_view annotations;
    };
    // The value is cut at the first comma or "=". A comma is dropped at the cut, but "=" stays
    // with the features, so "V=ipf" gives V and =ipf. This is the reverse of how write_rnc joins
    // them. Parts that come out empty add no annotation, which leaves just the lemma for ",".
    const Case cases[] = {
        {"S,m,inan=sg,nom", "@!/(S)@!%(m,inan=sg,nom)"},
        {"V=ipf", "@!/(V)@!%(=ipf)"},
        {"PR", "@!/(PR)"},
        {"=sg", "@!%(=sg)"},
        {",", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = "<p><se><w><ana lex=\"l\" gr=\"" + std::string(c.gr) + "\"/>w</w></se></p>";
        // The lemma l is the same in all rows, so any difference in the output comes from gr.
        EXPECT_EQ(imported(import_rnc, text), "@@.@!.(1)@@.@!=(l)" + std::string(c.annotations) + "w.@@.@@\n")
            << c.gr;
    }
}

TEST(EpimerismosRnc, WhiteSpaceAndFrontMatter) {
    // H is taken as the title and T leaves no trace; of the two authors the first is kept. A blank
    // paragraph gives no block. Line breaks count as white space and runs shrink to one space, so
    // " x\n y " becomes " x y " and the gap between the sentences a single space. Text inside ana
    // belongs to the word, giving "bc", and an ana without lex gives a parsing without a lemma.
    EXPECT_EQ(imported(import_rnc,
                       "<html><head><meta name=\"header\" content=\"H\"/><title>T</title>"
                       "<meta name=\"author\" content=\"A\"/><meta name=\"author\" content=\"B\"/></head><body>"
                       "<p> \n </p><p>\n<se>a<w> x\n y </w></se>\n\n<se><w>b<ana gr=\"S\">c</ana></w></se>\n</p>"
                       "<p>only <i>text</i></p></body></html>"),
              "@=H=@\n\n@=:A:=@\n\n@@.@!.(1)a x y .@@ @@.@!.(2)@@.@!/(S)bc.@@.@@\n\nonly text\n");
}

}  // namespace
}  // namespace ovren
