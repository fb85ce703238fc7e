// TEI dictionaries: entries and related entries, forms, grammar and etymology lines, senses
// and their running text, citations, usage labels, cross-references and grammatical words.
#include <gtest/gtest.h>

#include "tei_test_util.hpp"

namespace ovren {
namespace {

using namespace tei_test;

std::string entry_text(std::string_view content) {
    return body_text("<entry>" + std::string(content) + "</entry>");
}

TEST(TeiDictionary, EntryLinesAndSenses) {
    EXPECT_EQ(entry_text("<form><orth>chat</orth></form><gramGrp><pos>noun</pos> <gen>m</gen></gramGrp>"
                         "<sense n='3'><def>cat</def></sense><sense n='7'><def>chat</def></sense>"
                         "<gramGrp> </gramGrp><etym> </etym>"),
              "@! chat\n@=&noun m&=@\n\n@:(1)\ncat\n:@\n\n@:(2)\nchat\n:@\n\n@=& &=@\n!@\n");
    // An entry with no form has no headword to be written with and gives way to its content;
    // text directly in the entry is dropped; wrappers are transparent. (Entries without a
    // headword below hold their senses as top-level blocks.)
    EXPECT_TRUE(body_blocks("<entry>loose text</entry>").empty());
    EXPECT_EQ(entry_text("<hom><form><orth>h</orth></form><sense><def>d</def></sense></hom>"),
              "@! h\n@:(1)\nd\n:@\n!@\n");
}

TEST(TeiDictionary, RelatedEntriesAndTheirNumbers) {
    struct Case {
        const char* n;
        const char* taxis;
    };
    for (const Case& c : {Case{"2", "(2)"}, Case{"+2", "(2)"}, Case{"002", "(2)"}, Case{"2a", ""},
                          Case{" 2", ""}, Case{"-2", ""}, Case{"+", ""}, Case{"", ""},
                          Case{"18446744073709551616", ""}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(entry_text("<form><orth>a</orth></form><re n='" + std::string(c.n) +
                             "'><form><orth>b</orth></form><sense><def>x</def></sense></re>"),
                  "@! a\n@!" + std::string(c.taxis) + " b\n@:(1)\nx\n:@\n!@\n!@\n");
    }
}

TEST(TeiDictionary, Forms) {
    EXPECT_EQ(entry_text("<form><orth>a</orth><orth>b</orth><pron>p</pron><pron notation='respell' "
                         "notation='ipa'>r</pron><hyph>a|b</hyph><syll>s</syll><usg><orth>c</orth></usg></form>"
                         "<form type='lemma'><orth>d</orth></form><form type=''><orth>e</orth></form>"
                         "<form type='inflected'><orth>f</orth><form><orth>g</orth></form></form>"),
              "@! a\n@=~b~=@\n\n@=%p%=@.ipa\n\n@=%r%=@.respell\n\n@=-a|b-=@\n\n@=-s-=@\n\n@=~c~=@\n\n"
              "@=~d~=@\n\n@=~e~=@\n\n@=*f*=@\n\n@=*g*=@\n!@\n");
    // An empty first lemma orth leaves the headword to the next one; white space is a headword.
    EXPECT_EQ(entry_text("<form><orth></orth><orth>x</orth></form>"), "@! x\n!@\n");
    EXPECT_EQ(import_error("<TEI><text><body><entry><form><orth>a"), tei_message("unterminated <orth>"));
}

TEST(TeiDictionary, SenseContent) {
    EXPECT_EQ(entry_text("<sense><def>a</def><usg type='geographic'>US</usg><sense><def>b</def></sense>"
                         " text &#160; more <def></def><note>n <hi>h</hi></note></sense>"),
              "@:(1)\na @[US]@.geo\n\n@:(1)\nb\n:@\n\ntext more   n h\n:@\n");
}

TEST(TeiDictionary, CitationsUsageAndGrammaticalWords) {
    struct Case {
        const char* xml;
        const char* text;
    };
    const Case cases[] = {
        {"<cit><quote>q</quote><bibl>B</bibl><note>dropped <quote>kept</quote></note></cit>",
         "@~q~@ @,B,@.author@~kept~@"},
        {"<cit type='translationEquivalent'><quote lang='de' xml:lang='fr'>f</quote></cit>", "@=>f<=@.fr"},
        {"<cit type='translation'><quote xml:lang='en-GB'>e</quote><author> </author></cit>",
         "@=>e<=@ @, ,@.author"},
        {"<usg type='reg'>r</usg><usg type='Reg'>x</usg><usg>y</usg>", "@[r]@.reg @[x]@ @[y]@"},
        {"<usg type='hint'>h</usg><usg type='temporal'>t</usg><usg type='language'>l</usg>",
         "@[h]@.dom @[t]@.time @[l]@.lang"},
        {"<gram type='gen'>f</gram><pos></pos><mentioned>m</mentioned>", "@&f&@ @&&@ @~m~@"},
        {"<xr type='synonymy'><lbl>Syn.</lbl> <ref target='#maison'>maison</ref></xr>", "Syn. @>(maison).syn"},
        {"<xr type='other'>, <ref>by text</ref><ref target='##a'>x</ref><ref target='#'>y</ref>"
         "<hi><ref target='#b'/></hi></xr><xr/>",
         "@>(by\\ text)@>(a)@>(b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(entry_text("<sense>" + std::string(c.xml) + "</sense>"),
                  "@:(1)\n" + std::string(c.text) + "\n:@\n");
    }
    // Cross-references, usage labels and notes standing in the entry are paragraphs.
    EXPECT_EQ(entry_text("<xr type='cf'><ref target='#x'>x</ref></xr><usg type='dom'>law</usg><note>n</note>"
                         "<xr><lbl>only a label</lbl></xr><note> </note>"),
              "@>(x).cf\n\n@[law]@.dom\n\nn\n\nonly a label \n");
    EXPECT_EQ(import_error("<TEI><text><body><entry><xr>"), tei_message("unterminated <xr>"));
    EXPECT_EQ(import_error("<TEI><text><body><entry><sense><cit>"), tei_message("unterminated <cit>"));
}

}  // namespace
}  // namespace ovren
