// The TEI phrase level: wrappers, names and dates, quotations, notes, lists, choices,
// pointers, linguistic spans, the inline apparatus and verse quotations.
#include <gtest/gtest.h>

#include "tei_test_util.hpp"

namespace ovren {
namespace {

using namespace tei_test;

// The text of a paragraph's content.
std::string p_text(std::string_view content) { return body_text("<p>" + std::string(content) + "</p>"); }

// Each snippet is the content of one paragraph, so the expected text gets a final newline in the
// loop. The xml member is a std::string because one case is assembled with a run of 25 digits.
TEST(TeiInlines, PhraseConversions) {
    struct Case {
        std::string xml;
        const char* text;
    };
    // Attribute values are compared exactly: bold and b give the bold form, but Bold falls back to
    // the default. A language tag is lowercased, and one with an underscore is left out while the
    // content stays. Lines are joined by a slash, and a reg, desc or figure standing alone is
    // dropped.
    const Case cases[] = {
        {"<hi rend='bold'>x</hi><hi rend='b'>y</hi><hi rend='Bold'>z</hi><hi>w</hi>", "@*x*@@*y*@@/z/@@/w/@"},
        {"<emph>e</emph> <title>T</title> <term>t</term>", "@/e/@ @/T/@.title @/t/@.term"},
        {"<foreign xml:lang='EN-gb'>x</foreign><foreign xml:lang='en_GB'>y</foreign>",
         "@/x/@.foreign.en-gb@/y/@.foreign"},
        {"<stage>s</stage><soCalled>c</soCalled>", "@:(s):@@\"\"c\"\"@"},
        {"<del>d</del><sic>s</sic><corr>c</corr><gloss>g</gloss><label>l</label><unclear>u</unclear>"
         "<supplied>p</supplied>",
         "@,d,@.del@,s,@.sic@,c,@.corr@,g,@.gloss@,l,@.label@,u,@.unclear@,p,@.supplied"},
        {"<q>a</q><q who='#x' direct='false'>b</q><said aloud='false' ana='#i'>c</said><q/>",
         "@\"\"a\"\"@@\"\"@?:(x)b\"\"@.said.indirect@\"\"@?%(i)c\"\"@.said.thought"},
        {"<abbr>ab</abbr><w>w</w><num>1</num><roleDesc>r</roleDesc>", "abw1r"},
        {"a<p>b</p><head>c</head>", "a b c"},
        {"a<l> b </l><l>c</l>", "a / b / c"},
        {"a<bibl>B</bibl>c <bibl>D</bibl>", "a B c D "},
        {"a<lb/>b<pb></pb>c", "a b c"},
        {"a<gap/>b<gap>x</gap>", "a[…]b[…]"},
        {"<reg>r</reg><desc>d</desc><figure><head>f</head></figure>x", "x"},
        {"<cit><quote>q</quote></cit>", "@\"\"q\"\"@"},
        {"a<anchor xml:id='x'/><delSpan></delSpan>b", "ab"},
        {"<milestone unit='page' n='12'/><milestone n='" + std::string(25, '1') + "'/>x",
         "@(\"page:12\") x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(p_text(c.xml), std::string(c.text) + "\n");
    }
}

// The trees are compared here because the written text cannot show how inlines are split. The
// space at the start goes, the one at the end shrinks to a single space and stays, and a line
// break becomes a text inline of its own.
TEST(TeiInlines, TextIsDecodedCollapsedAndTrimmedAtTheStartOnly) {
    Blocks blocks = body_blocks("<p> <emph>x</emph> y&amp;z\n  </p><p>a<lb/>b</p>");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], paragraph({endo_simmere("/", {text_inline("x")}), text_inline(" y&z ")}));
    EXPECT_EQ(blocks[1], paragraph({text_inline("a"), text_inline(" "), text_inline("b")}));
}

// For name and rs the type decides the kind of annotation, so a missing type, ship or Person
// leaves bare text even with a ref. A when value wins over from, and an open range keeps its
// slash: 1813/ or /1814. Spaces in a key become hyphens.
TEST(TeiInlines, NamesAndDatesAnnotateTheirContent) {
    struct Case {
        const char* xml;
        const char* text;
    };
    const Case cases[] = {
        {"<persName ref='#hamlet'>H</persName>", "@,@?:(hamlet)H,@.persname"},
        {"<persName key='Hamlet Prince'>H</persName>", "@,@?:(Hamlet-Prince)H,@.persname"},
        {"<name type='place' ref='#elsinore'>E</name>", "@,@?.(elsinore)E,@.name"},
        {"<name ref='#x'>a</name><name type='ship' ref='#x'>b</name><rs type='Person' ref='#x'>c</rs>", "abc"},
        {"<rs type='org' key='k'>o</rs>", "@,@?&(k)o,@.rs"},
        {"<orgName ref='#o'>O</orgName>", "@,@?&(o)O,@.orgname"},
        {"<date when='1813-01-28' from='1800'>d</date>", "@,@?-(1813-01-28)d,@.date"},
        {"<dateRange from='1813-01-28' to='1813-02-01'>r</dateRange>", "@,@?-(1813-01-28/1813-02-01)r,@.date"},
        {"<date from='1813'>f</date><date to='1814'>t</date><date>none</date>",
         "@,@?-(1813/)f,@.date@,@?-(/1814)t,@.date|none"},
        {"<seg ana='#irony #aside'>s</seg><seg>plain</seg>", "@,@?%(irony)@?%(aside)s,@.seg|plain"},
        {"<placeName ref='#rome' ana='#capital'>R</placeName>", "@,@?.(rome)@?%(capital)R,@.placename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(p_text(c.xml), std::string(c.text) + "\n");
    }
}

TEST(TeiInlines, Quotations) {
    EXPECT_EQ(p_text("a <quote> plain <hi>q</hi> </quote>"), "a @\"\"plain @/q/@\"\"@\n");
    // A quotation holding verse lines is flattened, with a slash between lines: lead, one and two
    // become "lead / one / two".
    EXPECT_EQ(p_text("<quote type='verse'>lead <lg><l> one </l><l>two</l></lg><bibl>Src</bibl></quote>x"),
              "@\"\"lead / one / two Src \"\"@x\n");
    // Inside a verse quotation a gap is a bare ellipsis, without the brackets it has elsewhere,
    // and a note is dropped instead of becoming a footnote.
    EXPECT_EQ(p_text("<quote><sp><speaker>S</speaker><l>a</l><l>b</l></sp><q> c </q><note>gone</note>"
                     "<quote><l>n</l></quote><gap/><milestone/><pb></pb><placeName>P</placeName>"
                     "<app><lem>L</lem></app></quote>"),
              "@\"\"S / a / b@\"\"c\"\"@ / @\"\"n\"\"@… P L\"\"@\n");
    // The line comes first and makes this a verse quotation, which does not take a paragraph.
    EXPECT_EQ(p_error("<quote><l>a</l><p>b</p></quote>"),
              tei_message("unsupported Open { name: \"p\", attrs: [], self_closing: false } in a verse quote"));
}

// Empty notes get neither a callout nor a number, so the third note is n1. The count runs on into
// the next block, and each definition follows the block that holds its callout.
TEST(TeiInlines, NotesBecomeNumberedFootnotes) {
    EXPECT_EQ(body_text("<p>a<note/>b<note><p></p></note>c<note>first</note></p>"
                        "<sp><lg><l>v<note>second</note></l></lg></sp>"),
              "abc@^(n1)\n\n@^\nfirst\n^@(n1)\n\n@~\nv@^(n2)\n~@\n\n@^\nsecond\n^@(n2)\n");
}

TEST(TeiInlines, InlineLists) {
    EXPECT_EQ(p_text("<list><item>a</item><pb/><item>b</item></list>"), "a; b\n");
    // Head, label and item are all parts joined by semicolons. The empty item adds no separator.
    EXPECT_EQ(p_text("x<list><head>h</head><item/><label>l</label><item>i</item></list>"), "x h; l; i\n");
    EXPECT_EQ(p_error("<list><item>a</item>b</list>"), tei_message("unsupported Text(\"b\") in an inline list"));
}

TEST(TeiInlines, UnsupportedElementsNameTheirPlace) {
    std::string long_text(100, 'x');
    // The Y marks where the excerpt must begin: of 100 characters only the last 60 are quoted,
    // from position 40 on.
    long_text.replace(40, 1, "Y");
    EXPECT_EQ(p_error(long_text + "<foo/>"),
              tei_message("unsupported Open { name: \"foo\", attrs: [], self_closing: true } inline (near: \"..." +
                          long_text.substr(40) + "\")"));
    EXPECT_EQ(import_error("<foo/>"),
              tei_message("unexpected Open { name: \"foo\", attrs: [], self_closing: true } at document level"));
    // These elements have a meaning only with certain attributes or inside another element, so
    // alone they are refused. Just the place is checked, and the space after a is trimmed from the
    // excerpt.
    for (std::string_view refused : {"<pc>,</pc>", "<orig>x</orig>", "<lem>x</lem>", "<lg/>"}) {
        SCOPED_TRACE(refused);
        EXPECT_NE(p_error("a " + std::string(refused)).find("inline (near: \"...a\")"), std::string::npos);
    }
    // A stray closing quote is passed over, whereas the closing tag of an unknown element is an
    // error.
    EXPECT_EQ(p_text("x</quote>y"), "xy\n");
    EXPECT_EQ(p_error("x</foo>"), tei_message("unsupported Close(\"foo\") inline (near: \"...x\")"));
    EXPECT_EQ(import_error("<TEI><text><body><p><hi>x"), tei_message("unterminated <hi>"));
}

// With both forms present, the corrected one is the text and the other its annotation. A lone form
// is simply the text. The form with an opening parenthesis is not written as an annotation, so
// only "the old" remains.
TEST(TeiInlines, Choices) {
    EXPECT_EQ(p_text("<choice><sic>teh</sic><corr>the</corr></choice>"), "@@.@?~(teh)the.@@\n");
    EXPECT_EQ(p_text("<choice><abbr>Dr.</abbr></choice>"), "Dr.\n");
    EXPECT_EQ(p_text("<choice><orig>ye (olde</orig><reg>the old</reg></choice>"), "the old\n");
    EXPECT_EQ(p_text("<choice><orig> a  <hi>b</hi>\n c</orig><reg/><expan>x</expan><reg>y</reg></choice>"),
              "@@.@?~(a\\ b\\ c)y.@@\n");
    // White space between the forms is ignored, but other text is refused.
    EXPECT_EQ(p_error("<choice> <sic>a</sic> x </choice>"), tei_message("unsupported Text(\" x \") in <choice>"));
    // The notes of the form that is kept keep their definitions.
    EXPECT_EQ(p_text("<choice><sic>a</sic><corr>b<note>n</note></corr></choice>"),
              "@@.@?~(a)b@^(n1).@@\n\n@^\nn\n^@(n1)\n");
}

TEST(TeiInlines, Pointers) {
    struct Case {
        const char* xml;
        const char* text;
    };
    // Targets made up of # ids become references, and a lone # beside valid ones is ignored. If
    // one part does not fit, as b in "#a b", the whole target is written out after the text. Type
    // bibr turns the reference into a citation.
    const Case cases[] = {
        {"<ref target='other.xml'>site</ref>", "site (@><other.xml><@)"},
        {"<ptr target='other.xml'/>", "@><other.xml><@"},
        {"<ref>x</ref><ref target=''>y</ref>", "xy"},
        {"<ref target='#a b'>x</ref>", "x (@><#a b><@)"},
        {"<ref target='#'>x</ref>", "x (@><#><@)"},
        {"<ref target='#sec2'>section 2</ref>", "section 2@>(sec2)"},
        {"<ref target='#a  #bc #'>x</ref>", "x@>(a)@>(bc)"},
        {"<ref type='bibr' target='#smith'>Smith</ref>", "@@.@>[(smith)Smith.@@"},
        {"<ptr type='bibr' target='#smith'/>", "@>[(smith)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(p_text(c.xml), std::string(c.text) + "\n");
    }
    // A pointer standing right before the note it points to is dropped: the note makes its
    // own callout.
    EXPECT_EQ(p_text("a<ref target='#n1'>1</ref> <note xml:id='n1'>N</note>"), "a@^(n2)\n\n@^\nN\n^@(n2)\n");
    // The pointer names x and the note is y, so both stay. In the case before, the generated
    // number is n2 because the note's own id already uses n1.
    EXPECT_EQ(p_text("a<ptr target='#x'/><note xml:id='y'>N</note>"), "a@>(x)@^(n1)\n\n@^\nN\n^@(n1)\n");
}

TEST(TeiInlines, LinguisticSpans) {
    EXPECT_EQ(p_text("<w lemma='be' type='VERB' msd='Mood=Ind|Tense=Pres'>is</w>"),
              "@@.@!=(be)@!/(VERB)@!%(Mood=Ind,Tense=Pres)is.@@\n");
    // The w has no content and disappears despite its attributes. The empty xml:id gives no label
    // and n is not used in its place, so the counter supplies 1.
    EXPECT_EQ(p_text("<w lemma='x' pos='P' ana='#a'/><pc pos='PUNCT'>.</pc><s xml:id='' n='9'>s</s>"),
              "@@.@!/(PUNCT)..@@@@.@!.(1)s.@@\n");
}

TEST(TeiInlines, InlineApparatusKeepsItsLemmata) {
    EXPECT_EQ(p_text("in the <app> <lem>beginning</lem><rdg>begynnyng</rdg><note>dropped</note></app> was"),
              "in the beginning was\n");
    // Groups of readings are searched for lemmata too. The lemmata are joined without a space, the
    // empty one adds nothing, and a note inside a lemma still becomes a footnote.
    EXPECT_EQ(p_text("a<app><rdgGrp><lem>b<note>n</note></lem><rdg>r</rdg></rdgGrp><lem/><lem>c</lem></app>"),
              "ab@^(n1)c\n\n@^\nn\n^@(n1)\n");
    EXPECT_EQ(import_error("<TEI><text><body><p><app><lem>x</lem>"), tei_message("unterminated <app>"));
}

}  // namespace
}  // namespace ovren
