// The TEI block level: divisions and headings, paragraphs, verse runs, lists, tables, notes,
// milestones, quotations, the apparatus, citation and figure blocks, speeches, said and label,
// line groups, verse ab and epigraphs.
#include <gtest/gtest.h>

#include "tei_test_util.hpp"

namespace ovren {
namespace {

using namespace tei_test;

// Imports fragments of a TEI body and compares the document, written back as markup text, with the
// expected markup; where the text would not tell enough, it compares blocks instead. Error cases
// compare the complete message, which names the offending token and the element it was found in.
// Inputs that must break off early are given as whole documents, so that no end tags follow them.
// In many cases an inline note leaves a numbered reference and its body is written after the block
// that held it.
TEST(TeiBlocks, DivisionSymbolsFollowTypeAndDepth) {
    std::string body;
    // The divisions have no type, so depth alone picks the symbol: h0 gets ===, h1 to h4 get one
    // to four # signs, and h5 stays at four.
    for (int k = 0; k < 6; ++k) body += "<div><head>h" + std::to_string(k) + "</head>";
    body += "<p>x</p>";
    for (int k = 0; k < 6; ++k) body += "</div>";
    EXPECT_EQ(body_text(body),
              "@=== h0\n@# h1\n@## h2\n@### h3\n@#### h4\n@#### h5\nx\n####@\n####@\n###@\n##@\n#@\n===@\n");
    // A typed division sets the level for those below it: part gives ==, so its untyped child gets
    // ===. In the next case chapter gives === and its child gets #.
    EXPECT_EQ(body_text("<div type='part'><head>P</head><div><head>C</head></div></div>"),
              "@== P\n@=== C\n===@\n==@\n");
    EXPECT_EQ(body_text("<div type='chapter'><head>C</head><div><head>S</head></div></div>"),
              "@=== C\n@# S\n#@\n===@\n");
    // The type wins over depth: a book two levels down still gets ==. The two outer divisions have
    // no heading and leave no trace.
    EXPECT_EQ(body_text("<div><div><div type='book'><head>B</head></div></div></div>"), "@== B\n==@\n");
}

TEST(TeiBlocks, DivisionHeadings) {
    // A page break and a milestone may precede the head; the milestone stays first.
    EXPECT_EQ(body_text("<div><pb n='3'/><milestone unit='page' n='12'/><head>H</head><p>x</p></div>"),
              "@=== H\n@(\"page:12\")\n\nx\n===@\n");
    // A head after other content is no heading: it ends as an annotation of kind head.
    EXPECT_EQ(body_text("<div><p>x</p><head>H</head></div>"), "x\n\n@,H,@.head\n");
    // An untitled division leaves its content in place.
    EXPECT_EQ(body_text("<p>a</p><div><p>b</p></div>"), "a\n\nb\n");
    // A division holding only a bibliography vanishes with its heading.
    EXPECT_EQ(body_text("<div><head>Works</head><listBibl/></div>"), "");
    // A heading alone is enough to keep a division, in contrast to the bibliography case above.
    EXPECT_EQ(body_text("<div><head>Only</head></div>"), "@=== Only\n===@\n");
}

TEST(TeiBlocks, TextBetweenBlocks) {
    // Loose punctuation between paragraphs is dropped without an error.
    EXPECT_EQ(body_text("<p>a</p>. ,<p>b</p>"), "a\n\nb\n");
    // Punctuation alone does not excuse a text, since four full stops are refused. The message
    // quotes the source as written, with the entity not decoded.
    for (std::string_view bare : {"x", "....", "&amp;"}) {
        SCOPED_TRACE(bare);
        EXPECT_EQ(body_error("<p>a</p>" + std::string(bare)),
                  tei_message("bare text at block level: `" + std::string(bare) + "`"));
    }
}

TEST(TeiBlocks, EndTagsAndSkippedElements) {
    // A stray paragraph end tag is ignored, and skipped elements go together with their content,
    // so the x inside lb is lost.
    EXPECT_EQ(body_text("</p><pb/><gap></gap><anchor xml:id='a'/><lb>x</lb><p>y</p>"), "y\n");
    // Unlike the stray paragraph end, an end tag of an inline element is an error here.
    EXPECT_EQ(body_error("</hi>"), tei_message("unsupported Close(\"hi\") at block level"));
    EXPECT_EQ(body_error("<cb/>"),
              tei_message("unsupported Open { name: \"cb\", attrs: [], self_closing: true } at block level"));
    EXPECT_EQ(body_error("<hi>x</hi>"),
              tei_message("unsupported Open { name: \"hi\", attrs: [], self_closing: false } at block level"));
}

TEST(TeiBlocks, ParagraphsLinesAndMilestones) {
    // The self-closed p elements vanish, even the one with an ana, while an open and close pair
    // gives an empty paragraph. That leaves two blocks out of four elements.
    Blocks paragraphs = body_blocks("<p ana='#a #b'>text</p><p/><p></p><p ana='#c'/>");
    // The count must hold before the blocks are indexed below.
    ASSERT_EQ(paragraphs.size(), 2u);
    // Each pointer in ana becomes its own mark, with the # removed.
    EXPECT_EQ(blocks_to_text({paragraphs[0]}), "@?%(a)@?%(b)text\n");
    EXPECT_EQ(paragraphs[1], paragraph());
    // Loose lines make one verse block; an empty line, which would end the strophe when
    // read back, is dropped, and empty lines alone make no block.
    EXPECT_EQ(body_text("<l>one</l>\n  <l> </l><l></l><l>two </l><p>after</p>"), "@~\none\ntwo\n~@\n\nafter\n");
    // Without a filled line no verse block may be made, not even an empty one.
    EXPECT_EQ(body_text("<l> </l><p>after</p>"), "after\n");
    // These two lengths sit on either side of the limit: a milestone number of 24 characters is
    // kept and one of 25 drops the whole milestone. The spaces around the 24 digits are trimmed
    // before counting. A milestone without a unit is written with the unit "milestone".
    std::string n24(24, '1'), n25(25, '1');
    EXPECT_EQ(body_text("<milestone unit='page' n=' " + n24 + " '/>"), "@(\"page:" + n24 + "\")\n");
    EXPECT_EQ(body_text("<milestone unit='page' n='" + n25 + "'/><milestone n='x'>skipped</milestone>"),
              "@(\"milestone:x\")\n");
}

// In the labelled list the later of two labels before an item wins, so x replaces z. A blank label
// counts as none, which leaves b an ordinary numbered item, and a label with no item after it is
// dropped.
TEST(TeiBlocks, Lists) {
    EXPECT_EQ(body_text("<list><item>a</item><item>b</item></list>"),
              "@--\n@-\na\n-@\n\n@-\nb\n-@\n--@\n");
    // The heading becomes a block of its own inside the list, ahead of the items, and does not
    // affect their numbering.
    EXPECT_EQ(body_text("<list type='ordered'><head>H</head><item>a</item><item>b</item></list>"),
              "@..\n@#_H_#@\n\n@.-(1)\na\n-.@\n\n@.-(2)\nb\n-.@\n..@\n");
    // The type is matched by exact case, so "Ordered" gives a plain list.
    EXPECT_EQ(body_text("<list type='Ordered'><item>a</item></list>"), "@--\n@-\na\n-@\n--@\n");
    // One labelled item makes a definition list; only unlabelled items are counted.
    EXPECT_EQ(body_text("<list type='ordered'><label>z</label><label>x</label><item>a</item>"
                        "<label> </label><item>b</item><label/></list>"),
              "@::;\n@:: x\n@;\na\n;@\n::@\n\n@.-(1)\nb\n-.@\n;::@\n");
    // Bare text is refused between items, and so is a list placed directly in a list without an
    // item around it.
    EXPECT_EQ(body_error("<list><item>a</item>b</list>"),
              tei_message("unsupported Text(\"b\") in <list>"));
    EXPECT_EQ(body_error("<list><list/></list>"),
              tei_message("unsupported Open { name: \"list\", attrs: [], self_closing: true } in <list>"));
    // The input stops inside the list, and the message names that element rather than the body
    // around it.
    EXPECT_EQ(import_error("<TEI><text><body><list><item>a</item>"), tei_message("unterminated <list>"));
}

TEST(TeiBlocks, Tables) {
    // The last head wins. A row with role label goes into the heading section and the rest into
    // the body section. A span of 1 is left out, and other spans are copied as written, so "+3"
    // stays "+3". Empty cells are kept, as the columns would shift without them. The note in a
    // cell is written after the whole table.
    EXPECT_EQ(body_text("<table><head>old</head><head>T</head><row role='label'><cell>k</cell></row>"
                        "<row><cell cols='2' rows='3'>x<note>n</note></cell><cell rows='+3' cols='1'/>"
                        "<cell cols='2'/><cell/></row></table>"),
              "@+ T\n@+=\n@+:\nk\n:+@\n=+@\n\n@+-\n@+:\n@+>(2)@+_(3) x@^(n1)\n:+@\n\n@+:\n@+_(+3)\n:+@\n\n"
              "@+:\n@+>(2)\n:+@\n\n@+:\n:+@\n-+@\n+@\n\n@^\nn\n^@(n1)\n");
    // Cells must stand in a row and rows accept nothing but cells here, so both misplaced elements
    // are errors.
    EXPECT_EQ(body_error("<table><cell/></table>"),
              tei_message("unsupported Open { name: \"cell\", attrs: [], self_closing: true } in <table>"));
    EXPECT_EQ(body_error("<table><row><p>x</p></row></table>"),
              tei_message("unsupported Open { name: \"p\", attrs: [], self_closing: false } in <row>"));
    // The innermost open element is reported: the row here, and the table in the next case, where
    // the row was closed.
    EXPECT_EQ(import_error("<TEI><text><body><table><row><cell>x</cell>"), tei_message("unterminated <row>"));
    EXPECT_EQ(import_error("<TEI><text><body><table><row></row>"), tei_message("unterminated <table>"));
}

TEST(TeiBlocks, QuotationsAndBlockElements) {
    // Loose lines inside a quotation are gathered into a verse block, just as at body level, and
    // the milestone before them stays a paragraph of its own.
    EXPECT_EQ(body_text("<quote> <milestone unit='s' n='1'/><l>a</l></quote><quote>text</quote>"),
              "@\"\n@(\"s:1\")\n\n@~\na\n~@\n\"@\n\n@\"\ntext\n\"@\n");
    // Label and speaker become annotations with the element name as genos. A salute is a plain
    // paragraph, and an opener is unwrapped so that its content stands alone.
    EXPECT_EQ(body_text("<stage>Exit.</stage><label>L</label><speaker>S</speaker><salute>Dear</salute>"
                        "<dateline>May</dateline><opener><salute>Hi</salute></opener>"),
              "@:[\nExit.\n]:@\n\n@,L,@.label\n\n@,S,@.speaker\n\nDear\n\n@-/May/-@\n\nHi\n");
    // An empty-element block element has no content and leaves nothing.
    EXPECT_EQ(body_text("<lg/><quote/><stage/><table/><said/><label/>"), "");
    // A block note is a manuscript note.
    EXPECT_EQ(body_text("<note>n</note>"), "@^!\nn\n!^@\n");
}

TEST(TeiBlocks, ApparatusCitationAndFigure) {
    // Only the lemma survives: other readings and loose text in the apparatus are dropped. A lemma
    // is also found inside a reading group and may hold verse. Without a filled lemma the whole
    // apparatus vanishes.
    EXPECT_EQ(body_text("<app>text<lem>word</lem><rdg>other</rdg><rdg>more</rdg></app>"
                        "<app><rdgGrp><lem><l>a line</l></lem><rdg>r</rdg></rdgGrp></app>"
                        "<app><lem> </lem></app><app><lem/></app><app/>"),
              "word\n\n@~\na line\n~@\n");
    // The last bibl wins and is written after the closing sign of the quotation.
    EXPECT_EQ(body_text("<cit><quote>Q</quote><bibl>first</bibl><bibl>second</bibl></cit><cit/>"),
              "@\"\nQ\n\"@ second\n");
    EXPECT_EQ(body_error("<cit><p>x</p></cit>"),
              tei_message("unsupported Open { name: \"p\", attrs: [], self_closing: false } in <cit>"));
    // Each graphic with a url gives one image line, in order. One without a url is dropped, as is
    // the description. An id with spaces cannot be written as a name, so the second figure goes
    // without one. The note in its heading is written after the figure.
    EXPECT_EQ(body_text("<figure xml:id='fig1'><graphic url='a.png'></graphic><graphic url='b.png'/>"
                        "<graphic/><figDesc>d</figDesc><head>C</head></figure>"
                        "<figure xml:id='not an onym'><head>D<note>n</note></head></figure>"),
              "@< C\n@@@@(a.png)\n@@@@(b.png)\n<@(fig1)\n\n@< D@^(n1)\n<@\n\n@^\nn\n^@(n1)\n");
    EXPECT_EQ(body_error("<figure><p>x</p></figure>"),
              tei_message("unsupported Open { name: \"p\", attrs: [], self_closing: false } in <figure>"));
    // A graphic may have an end tag, as in the first figure, but no element inside it.
    EXPECT_EQ(body_error("<figure><graphic url='u'><desc>d</desc></graphic></figure>"),
              tei_message("unsupported Open { name: \"desc\", attrs: [], self_closing: false } in <figure>"));
}

TEST(TeiBlocks, ProseAndVerseSpeeches) {
    // The speaker makes the speech: who is written next to the name, with its # removed. In the
    // next case there is no speaker, so the wrapper and the who are dropped and the paragraph
    // stands alone.
    EXPECT_EQ(body_text("<sp who='#p1'><speaker>A.</speaker><p>one</p><p>two</p></sp>"),
              "@: @?:(p1)A.\none\n\ntwo\n:@\n");
    EXPECT_EQ(body_text("<sp who='#p1'><p>one</p></sp>"), "one\n");
    // A speech holding nothing but verse takes the verse form, and its line groups run together
    // without a strophe break.
    EXPECT_EQ(body_text("<sp who='#p1'><speaker>B</speaker><lg><l>a</l><l>b</l></lg><lg><l>c</l></lg></sp>"),
              "@:~ @?:(p1)B\na\nb\nc\n~:@\n");
    // A note joins the line before it, so the second goes to b, while the first has no line yet
    // and takes one of its own. The gap is written as […], the line break leaves nothing, and the
    // milestone with a number of 25 digits is dropped.
    EXPECT_EQ(body_text("<sp><lg><note>first</note><l>a</l><gap/><lb/><milestone unit='line' n='12'/>"
                        "<milestone n='" + std::string(25, '9') + "'/><stage>goes</stage><l>b</l>"
                        "<note>second</note></lg></sp>"),
              "@~\n@^(n1)\na\n[…]\n@(\"line:12\")\n@:(goes):@\nb@^(n2)\n~@\n\n@^\nfirst\n^@(n1)\n\n"
              "@^\nsecond\n^@(n2)\n");
    // Lines followed by prose, or a stage direction first, make a prose speech.
    EXPECT_EQ(body_text("<sp><speaker>S</speaker><l>a</l><p>b</p></sp>"), "@: S\n@~\na\n~@\n\nb\n:@\n");
    EXPECT_EQ(body_text("<sp><stage>enters</stage><l>a</l></sp>"), "@:[\nenters\n]:@\n\n@~\na\n~@\n");
    // In a speech read as verse, both a quotation element and bare text are errors.
    EXPECT_EQ(body_error("<sp><l>a</l><q>b</q></sp>"),
              tei_message("unsupported Open { name: \"q\", attrs: [], self_closing: false } in a verse speech"));
    EXPECT_EQ(body_error("<sp><l>a</l>text</sp>"), tei_message("unsupported Text(\"text\") in a verse speech"));
}

TEST(TeiBlocks, SaidAndLabel) {
    // A paragraph holding nothing but a said element and white space is replaced by the speech.
    // The label becomes the speaker and loses all three full stops.
    EXPECT_EQ(body_text("<p> <said who='#p1'><milestone unit='m' n='1'/><label>A...</label> words </said> </p>"),
              "@: @?:(p1)A\n@(\"m:1\")words\n:@\n");
    // Without a label there is no speaker to head a speech, so the words stay inline in a plain
    // block. A false direct adds indirect and a false aloud adds thought.
    EXPECT_EQ(body_text("<said who='p2' ana='#a' direct='false' aloud='false'>w</said>"),
              "@@@.\n@:-@?:(p2)@?%(a)w-:@.indirect.thought\n.@@@\n");
    // A blank label counts as none. With neither who nor ana, the indirect mark is not written
    // either.
    EXPECT_EQ(body_text("<said direct='false'><label> </label>w</said>"), "@@@.\nw\n.@@@\n");
    // Text after the said element keeps the paragraph a paragraph, so the speech becomes an inline
    // quotation of kind said.
    EXPECT_EQ(body_text("<p><said>a</said> tail</p>"), "@\"\"a\"\"@.said tail\n");
    // The label loses its closing full stops only where it ends in text.
    EXPECT_EQ(body_text("<said><label>A.<note>n</note></label>w</said><said><label><hi>B.</hi></label>w</said>"),
              "@: A@^(n1)\nw\n\n@^\nn\n^@(n1)\n:@\n\n@: @/B./@\nw\n:@\n");
}

TEST(TeiBlocks, NotesReadAsBlocksOrAsPhrase) {
    // A note without content holds one empty paragraph.
    Blocks one_empty;
    one_empty.push_back(paragraph());
    // All three spellings must agree. A self-closed p leaves nothing at body level, but a note
    // still ends with one empty paragraph.
    for (std::string_view empty : {"<note></note>", "<note><p/></note>", "<note><p></p></note>"}) {
        SCOPED_TRACE(empty);
        Blocks notes = body_blocks(empty);
        ASSERT_EQ(notes.size(), 1u);
        // The type check comes first because the next line reads through the pointer.
        ASSERT_NE(notes[0].as<blocks::ParaSimmere>(), nullptr);
        EXPECT_EQ(notes[0].as<blocks::ParaSimmere>()->grammata, one_empty);
    }
    // Two paragraphs with nothing else between them stay separate blocks. In the following case
    // the loose t makes it and the later paragraph run together as "t b".
    EXPECT_EQ(body_text("<note><p>a</p><p>b</p></note>"), "@^!\na\n\nb\n!^@\n");
    // After the first token that is not p, span or lg, the rest is one phrase paragraph.
    EXPECT_EQ(body_text("<note><p>a</p>t<p>b</p></note>"), "@^!\na\n\nt b\n!^@\n");
    // The inner note is written inside the outer one, before the paragraph that refers to it.
    // Leading white space does not turn the note into a phrase.
    EXPECT_EQ(body_text("<note> <p>a<note>inner</note></p></note>"),
              "@^!\n@^\ninner\n^@(n1)\n\na@^(n1)\n!^@\n");
    EXPECT_EQ(body_text("<note><lg><l>v</l></lg></note>"), "@^!\n@~\nv\n~@\n!^@\n");
}

TEST(TeiBlocks, LineGroups) {
    // The heading goes on the opening line of the verse. A group with an end tag gives an empty
    // verse block, whereas the self-closed form leaves nothing.
    EXPECT_EQ(body_text("<lg><head>H</head></lg><lg></lg>"), "@~ H\n~@\n\n@~\n~@\n");
    // Each nested group is a strophe, and so are the loose lines before and after it, which gives
    // four. A nested heading cannot title the verse, so it becomes an annotation line at the top
    // of its strophe.
    EXPECT_EQ(body_text("<lg><l>a</l><lg><head>S</head><l>b</l><l>c</l></lg><l>d</l><lg><l>e</l></lg></lg>"),
              "@~\na\n\n@,S,@.head\nb\nc\n\nd\n\ne\n~@\n");
    // A line counts as empty when it holds white space or just a line break. Such lines are
    // dropped, so a and b stay in one strophe.
    EXPECT_EQ(body_text("<lg><l>a</l><l> </l><l/><l><lb/></l><l>b</l></lg>"), "@~\na\nb\n~@\n");
    // A note between groups belongs to the last line of the strophe before it, so its reference
    // follows b and not c.
    EXPECT_EQ(body_text("<lg><lg><l>a</l><l>b</l></lg><note>n</note><lg><l>c</l></lg></lg>"),
              "@~\na\nb@^(n1)\n\nc\n~@\n\n@^\nn\n^@(n1)\n");
    // The gap and the milestone each take a line even when no verse line is filled. The page break
    // goes along with the x inside it.
    EXPECT_EQ(body_text("<lg><gap/><milestone unit='verse' n='3'/><l/><lb/><pb>x</pb></lg>"),
              "@~\n[…]\n@(\"verse:3\")\n~@\n");
    EXPECT_EQ(body_error("<lg>text</lg>"), tei_message("unsupported Text(\"text\") in <lg>"));
    EXPECT_EQ(import_error("<TEI><text><body><lg><l>a</l>"), tei_message("unterminated <lg>"));
}

TEST(TeiBlocks, VerseAbAndEpigraph) {
    // The type is lowercased to serve as the genos. Both notes end up on line b, the first from
    // inside its group and the second from after it, and they are numbered in that order.
    EXPECT_EQ(body_text("<ab type='Couplet'><lg><l>a</l><l/><l></l></lg><lg><l>b</l><note>n</note></lg>"
                        "<note>m</note></ab>"),
              "@~\na\n\nb@^(n1)@^(n2)\n~@.couplet\n\n@^\nn\n^@(n1)\n\n@^\nm\n^@(n2)\n");
    // A type that is no genos is left out rather than written as one.
    EXPECT_EQ(body_text("<ab type='free verse'><lg><note>n</note><l>a</l></lg></ab>"),
              "@~\n@^(n1)\na\n~@\n\n@^\nn\n^@(n1)\n");
    // Without verse the element is an ordinary paragraph with its inline markup kept.
    EXPECT_EQ(body_text("<ab>plain <hi>text</hi></ab>"), "plain @/text/@\n");
    // Once a line has made it verse, a heading is no longer accepted.
    EXPECT_EQ(body_error("<ab><l>a</l><head>h</head></ab>"),
              tei_message("unsupported Open { name: \"head\", attrs: [], self_closing: false } in an <ab> verse"));
    // The quotation inside cit is unwrapped, since the epigraph is itself the quoting block. A
    // later bibl replaces the one from cit, so "two" is the source written at the end.
    EXPECT_EQ(body_text("<epigraph><cit><quote>Q</quote><bibl>one</bibl></cit><pb></pb><p>P</p>"
                        "<lg><l>L</l></lg><bibl>two</bibl></epigraph>"),
              "@\"/\nQ\n\nP\n\n@~\nL\n~@\n/\"@ two\n");
    EXPECT_EQ(body_error("<epigraph><head>h</head></epigraph>"),
              tei_message("unsupported Open { name: \"head\", attrs: [], self_closing: false } in <epigraph>"));
}

TEST(TeiBlocks, PersonsAndCastLists) {
    // The first name wins, and the first note becomes the body, which switches Ivan to the longer
    // form; later ones are dropped. An unusable id is left out while the person stays, but a
    // person without a filled name goes. A group counts as one person, so the one nested in it is
    // lost, while a nested list is flattened into the outer one. Loose text, relations and places
    // are skipped.
    EXPECT_EQ(body_text("<listPerson><head> Persons</head>text<person xml:id='p1'><persName>Anna</persName>"
                        "<persName>second</persName><sex/></person>"
                        "<person xml:id='p2'><persName>Ivan</persName><note>a doctor</note><note>x</note></person>"
                        "<person xml:id='bad id'><persName> Olga</persName></person>"
                        "<person><sex>f</sex></person><person><persName> </persName></person>"
                        "<personGrp><persName>Crowd</persName><person><persName>lost</persName></person></personGrp>"
                        "<listPerson><person><persName>Nested</persName></person></listPerson>"
                        "<relation/><place><p>x</p></place></listPerson>"),
              "@#_Persons_#@\n\n@:!Anna!:@(p1)\n\n@:!! Ivan\na doctor\n!!:@(p2)\n\n@:!Olga!:@\n\n"
              "@:!Crowd!:@\n\n@:!Nested!:@\n");
    // The skipping of unknown elements does not extend to unmatched end tags, which are errors
    // both inside a person and in the list.
    EXPECT_EQ(body_error("<listPerson><person><persName>A</persName></persName></person></listPerson>"),
              tei_message("unsupported Close(\"persName\") in <person>"));
    EXPECT_EQ(body_error("<listPerson></person></listPerson>"),
              tei_message("unsupported Close(\"person\") in <listPerson>"));
    // The text of a cast item runs together across its inner elements, giving "A, x" as the name.
    // A group adds its heading and then its items at the same level, and its filled roleDesc
    // becomes a plain paragraph.
    EXPECT_EQ(body_text("<castList><head>Cast</head><castItem xml:id='p1'><role>A</role>, <roleDesc>x</roleDesc>"
                        "</castItem><castGroup><head>G</head><castItem>B</castItem><roleDesc>d</roleDesc>"
                        "<roleDesc></roleDesc><roleDesc/></castGroup></castList>"),
              "@#_Cast_#@\n\n@:!A, x!:@(p1)\n\n@#_G_#@\n\n@:!B!:@\n\nd\n");
    // Bare text is an error here, although a person list skips it.
    EXPECT_EQ(body_error("<castList>x</castList>"), tei_message("unsupported Text(\"x\") in <castList>"));
    // The message names the group, the nearest container, and not the list around it.
    EXPECT_EQ(body_error("<castList><castGroup><trailer/></castGroup></castList>"),
              tei_message("unsupported Open { name: \"trailer\", attrs: [], self_closing: true } in <castGroup>"));
}

}  // namespace
}  // namespace ovren
