// The TEI importer entry: document level, numbered divisions, line milestones, the choice of
// dictionary, homograph numbers and entry onyms, the header, front matter and bibliography.
#include <gtest/gtest.h>

#include "tei_test_util.hpp"
#include "parser/parser.hpp"

namespace ovren {
namespace {

using namespace tei_test;

// Blank input counts as a valid document without content, not as an error: the result is ok, has
// no blocks and no version, and carries the dialektos of a literary text because no entry was met.
TEST(TeiDocument, EmptyOrBlankInputGivesAnEmptyLiteraryDocument) {
    // The third input puts a byte order mark and a newline before the root. Both must be skipped,
    // since other text at document level is refused, as the trailing text in DocumentLevelRefusals
    // shows.
    for (std::string_view text : {"", " \n\t", "\xEF\xBB\xBF\n<TEI/>\n"}) {
        Result<Document> doc = import_tei(text);
        ASSERT_TRUE(doc.ok()) << doc.error().display();
        EXPECT_EQ(doc->dialektos, "zaduvovodi");
        EXPECT_TRUE(doc->blocks.empty());
        EXPECT_FALSE(doc->version);
    }
}

// The depth of a division comes from how the elements nest, so div1 to div3 under a TEI.2 root
// must give the same text as three plain divs.
TEST(TeiDocument, NumberedDivisionsReadAsNestedDivisions) {
    std::string p4 =
        "<TEI.2><text><body><div1><head>A</head><div2><head>B</head><div3><head>C</head>"
        "<p>x</p></div3></div2></div1></body></text></TEI.2>";
    std::string p5 =
        "<TEI><text><body><div><head>A</head><div><head>B</head><div><head>C</head>"
        "<p>x</p></div></div></div></body></text></TEI>";
    EXPECT_EQ(import_text(p4), import_text(p5));
    // Comparing the two imports alone would also pass if both were wrong in the same way, so the
    // text itself is pinned: the outermost division is written with ===, the second with # and the
    // third with ##.
    EXPECT_EQ(import_text(p4), "@=== A\n@# B\n@## C\nx\n##@\n#@\n===@\n");
}

// Each refusal is compared as a whole message, so the wording, the way a token is printed and the
// quoted context are all fixed here. Changing the printed form of a token breaks these tests.
TEST(TeiDocument, DocumentLevelRefusals) {
    EXPECT_EQ(import_error("<teiCorpus><TEI/></teiCorpus>"),
              tei_message("unexpected Open { name: \"teiCorpus\", attrs: [], self_closing: false } "
                          "at document level"));
    EXPECT_EQ(import_error("<TEI><text><body/></text></TEI> trailing"),
              tei_message("unexpected Text(\" trailing\") at document level"));
    EXPECT_EQ(import_error("<TEI></div></TEI>"),
              tei_message("unexpected Close(\"div\") at document level"));
    // Input that ends early is blamed on the innermost element still open. The paragraph is closed
    // here, so the body is named rather than text or TEI.
    EXPECT_EQ(import_error("<TEI><text><body><p>x</p>"), tei_message("unterminated <body>"));
    // A closing tag that belongs to an outer element does not end the paragraph by itself. It is
    // reported as an unsupported token where inline content was expected.
    EXPECT_EQ(import_error("<TEI><text><body><p>x</body>"),
              tei_message("unsupported Close(\"body\") inline (near: \"...x\")"));
    // The text quoted is the nearest before the fault, even in a part of the body already
    // converted and let go.
    EXPECT_EQ(import_error("<TEI><text><body><div><p>First words.</p></div>"
                           "<div><p><hi><zzz>y</zzz></hi></p></div></body></text></TEI>"),
              tei_message("unsupported Open { name: \"zzz\", attrs: [], self_closing: false } inline "
                          "(near: \"...First words.\")"));
    // The reader's own failures come back unchanged.
    EXPECT_EQ(import_error("<TEI><!-- open"), tei_message("unterminated comment"));
}

// The division in the back matter leaves no trace, while the listBibl beside it becomes a
// bibliography block after the body. The item has no id and its title has no level, hence bibl-1
// and misc.
TEST(TeiDocument, BackIsDroppedButItsBibliographyEndsTheDocument) {
    std::string xml =
        "<TEI><text><body><p>x</p></body><back><div><p>appendix</p></div>"
        "<listBibl><bibl><title>T</title></bibl></listBibl></back></text></TEI>";
    EXPECT_EQ(import_text(xml),
              "x\n\n@@@!(dezovadorora)\n@& bibl-1\n@: title\nT\n:@\n&@.misc\n!@@@\n");
}

// Builds one run of verse lines numbered 1, 2, 5, 7 and 10, a mix of numbers that get a milestone
// and numbers that do not. Both division strings may be empty, which leaves the lines directly in
// the body.
std::string lines_in(std::string_view division_open, std::string_view division_close) {
    std::string body(division_open);
    for (std::string_view n : {"1", "2", "5", "7", "10"})
        body += "<l n=\"" + std::string(n) + "\">v" + std::string(n) + "</l>";
    return in_body(body + std::string(division_close));
}

TEST(TeiDocument, LineMilestonesNumberLinesByBook) {
    EXPECT_EQ(import_text(lines_in("<div type='book' n='2'><head>B</head>", "</div>"), "verse"),
              "@== B\n@~\n@(\"verse:2.1\")v1\nv2\n@(\"verse:2.5\")v5\nv7\n@(\"verse:2.10\")v10\n~@\n==@\n");
    EXPECT_EQ(import_text(lines_in("", ""), "verse"),
              "@~\n@(\"verse:1\")v1\nv2\n@(\"verse:5\")v5\nv7\n@(\"verse:10\")v10\n~@\n");
    // A chapter inside a book keeps the book's number; a book without n adds nothing, so the
    // outer book's number holds; subtype counts too, in any letter case.
    std::string nested = in_body(
        "<div subtype='BOOK' n=' +3 '><div type='chapter'><div type='book'>"
        "<l n='15'>a</l><l n='12'>b</l></div></div></div>");
    EXPECT_EQ(import_text(nested, "Verse_Line"), "@~\n@(\"verse-line:3.15\")a\nb\n~@\n");
    // Without a scheme nothing is inserted; unreadable numbers give no milestone.
    EXPECT_EQ(import_text(in_body("<l n='5'>a</l><l n='5a'>b</l><l n='-5'>c</l><l n='+'>d</l>"),
                          "v"),
              "@~\n@(\"v:5\")a\nb\nc\nd\n~@\n");
    EXPECT_EQ(import_text(in_body("<l n='5'>a</l>")), "@~\na\n~@\n");
}

// A sentence takes its own n or xml:id when it has one, and only the others draw on the counter: a
// gets 1, the next two keep 7 and x1, and d gets 2. The second import must give the same text,
// which fails if the counter outlives one call.
TEST(TeiDocument, SentenceNumbersStartAfreshOnEveryImport) {
    std::string xml = in_body("<p><s>a</s><s n='7'>b</s><s xml:id='x1'>c</s><s>d</s></p>");
    std::string expected = "@@.@!.(1)a.@@@@.@!.(7)b.@@@@.@!.(x1)c.@@@@.@!.(2)d.@@\n";
    EXPECT_EQ(import_text(xml), expected);
    EXPECT_EQ(import_text(xml), expected);
}

// A single entry, even one inside a division, switches the whole document to the dictionary
// reading. Front and back are then dropped, the division around the entry disappears, and the
// paragraph and heading before it are kept in order.
TEST(TeiDocument, AnyEntryMakesADictionary) {
    std::string xml =
        "<TEI><text><front><p>dropped</p></front><body><p>Intro</p><head>A</head>"
        "<div><entry><form><orth>a</orth></form></entry></div></body>"
        "<back><p>dropped</p></back></text></TEI>";
    Result<Document> doc = import_tei(xml);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->dialektos, "dovevovodu");
    EXPECT_EQ(blocks_to_text(doc->blocks), "Intro\n\n@# A\n#@\n\n@! a\n!@\n");
}

// Homograph numbers are given only when a headword occurs more than once, so the last entry has
// none. A number written in n is used as it stands and does not move the count for that headword.
// Since a reference may point to any entry, including its own, the onyms depend on the numbering
// of the whole body.
TEST(TeiDocument, HomographsAreNumberedAndReferencesTakeTheirOnyms) {
    std::string xml = in_body(
        "<entry><form><orth>bank</orth></form></entry>"
        "<entry xml:id='bank2'><form><orth>bank</orth></form></entry>"
        "<entry n='1'><form><orth>pen</orth></form></entry>"
        "<entry><form><orth>pen</orth></form></entry>"
        "<entry xml:id='e5'><form><orth> to go! </orth></form>"
        "<sense><xr><ref target='#bank2'>b</ref> <ref target='#e5'>g</ref></xr></sense></entry>");
    // References do not keep the xml:id. The id bank2 becomes bank-2, the headword joined to its
    // homograph number, and e5 becomes to-go, the headword without its outer spaces and
    // exclamation mark. The headword line itself keeps the spelling with its spaces.
    EXPECT_EQ(import_text(xml),
              "@!(1) bank\n!@\n\n@!(2) bank\n!@\n\n@!(1) pen\n!@\n\n@!(1) pen\n!@\n\n"
              "@!  to go! \n@:(1)\n@>(bank-2)@>(to-go)\n:@\n!@\n");
}

// Once a title is typed main, the untyped title B is dropped while the subtitle C stays. Names
// inside respStmt and titles inside sourceDesc are not read. The note in title B takes no footnote
// number, so the note in the body is still n1.
TEST(TeiDocument, HeaderKeepsTitlesAuthorsEditorsAndPersons) {
    std::string xml =
        "<TEI><teiHeader><fileDesc><titleStmt>"
        "<title type='main'>A</title><title>B<note>dropped</note></title><title type='sub'>C</title>"
        "<author>D</author><author>E</author><editor>F</editor>"
        "<respStmt><name>X</name><author>not read</author></respStmt></titleStmt>"
        "<sourceDesc><bibl><title type='main'>not read</title></bibl></sourceDesc></fileDesc>"
        "</fileDesc><profileDesc><particDesc><listPerson><person xml:id='p'><persName>P</persName>"
        "</person></listPerson></particDesc></profileDesc></teiHeader>"
        "<text><body><p>x<note>n</note></p></body></text></TEI>";
    EXPECT_EQ(import_text(xml),
              "@=A=@\n\n@=_C_=@\n\n@=:D:=@\n\n@=:E:=@\n\n@=;F;=@\n\n@:!P!:@(p)\n\n"
              "x@^(n1)\n\n@^\nn\n^@(n1)\n");
    // Without a main title every title is kept; an empty one typed main still drops them.
    EXPECT_EQ(import_text("<TEI><teiHeader><title>A</title><title type='alt'>B</title></teiHeader></TEI>"),
              "@=A=@\n\n@=B=@\n");
    EXPECT_EQ(import_text("<TEI><teiHeader><title>A</title><titleStmt><title type='main'/></titleStmt>"
                          "</teiHeader></TEI>"),
              "");
    EXPECT_EQ(import_error("<TEI><teiHeader><title>A</title>"), tei_message("unterminated <teiHeader>"));
    // The skipped sourceDesc must find its own closing tag. The closing teiHeader does not end it,
    // so the message names sourceDesc and not the header.
    EXPECT_EQ(import_error("<TEI><teiHeader><sourceDesc><p>x</p></teiHeader></TEI>"),
              tei_message("unterminated <sourceDesc>"));
}

// A titlePage is skipped whole, whereas a docTitle standing directly in the front gives a title
// line. Both byline and docAuthor become author lines, an empty titlePart yields nothing, and an
// ordinary division is dropped.
TEST(TeiDocument, FrontMatterKeepsTitlePartsBylinesEpigraphsAndArgument) {
    std::string xml =
        "<TEI><text><front><titlePage><docTitle><titlePart>skipped</titlePart></docTitle></titlePage>"
        "<docTitle><titlePart>T</titlePart></docTitle><byline>by B</byline><docAuthor>A</docAuthor>"
        "<titlePart/><div><p>dropped</p></div>"
        "<epigraph><q>Q</q><bibl>S</bibl></epigraph><argument><p>Arg</p></argument></front>"
        "<body><p>x</p></body></text></TEI>";
    // The source of the epigraph is written after the closing quotation mark, outside the quoted
    // block. The front matter comes before the body.
    EXPECT_EQ(import_text(xml),
              "@=T=@\n\n@=:by B:=@\n\n@=:A:=@\n\n@\"/\nQ\n/\"@ S\n\n@=\"\nArg\n\"=@\n\nx\n");
    EXPECT_EQ(import_error("<TEI><text><front><titlePart>T</titlePart>"), tei_message("unterminated <front>"));
}

// The dezovadorora entries of one bibliography, as text.
std::string bibliography(std::string_view items) {
    // There is no body here, so the imported text holds nothing but the bibliography block and can
    // be compared whole.
    return import_text("<TEI><text><back><listBibl>" + std::string(items) + "</listBibl></back></text></TEI>");
}

// Blocks of a block list are separated by an empty line.
std::string joined(std::initializer_list<std::string> blocks) {
    std::string out;
    // Every block passed in already ends with a newline, so one more newline between two blocks
    // makes the empty line: "a\n" and "b\n" give "a\n\nb\n". Nothing is added before the first
    // block.
    for (const std::string& b : blocks) out += (out.empty() ? "" : "\n") + b;
    return out;
}

// Expected text of one bibliography item. The closing mark follows the last field directly, since
// that field ends its own line, and it carries the type.
std::string entry(std::string_view id, std::string_view type, std::initializer_list<std::string> fields) {
    return "@& " + std::string(id) + "\n" + joined(fields) + "&@." + std::string(type) + "\n";
}

std::string field(std::string_view name, std::string_view value) {
    return "@: " + std::string(name) + "\n" + std::string(value) + "\n:@\n";
}

// Wraps the entries in the outer block. The argument must list them in the order of the output, as
// the tests compare the whole string.
std::string dezovadorora(std::initializer_list<std::string> entries) {
    return "@@@!(dezovadorora)\n" + joined(entries) + "!@@@\n";
}

TEST(TeiDocument, BibliographyFieldsAndTypes) {
    // The expected text is a std::string because the helpers above build it at run time, while the
    // item is a literal.
    struct Case {
        const char* item;
        std::string expected;
    };
    // The type follows from the title levels unless a type attribute gives it, as Book Chapter
    // gives book-chapter. A second title of the same kind, such as U, is dropped. A when value
    // gives a year field, otherwise the text of the date is kept in a date field. Repeated places
    // are written once, so L, L and P become "L; P", and text with no known element inside becomes
    // a note.
    const Case cases[] = {
        {"<biblStruct xml:id='s'><analytic><author>A</author><title level='a'>T</title></analytic>"
         "<monogr><title level='j'>J</title><imprint><date when='1998'>May 1998</date></imprint>"
         "</monogr></biblStruct>",
         entry("s", "article",
               {field("author", "A"), field("title", "T"), field("journal", "J"), field("year", "1998")})},
        {"<bibl><title level='m'>T</title></bibl>", entry("bibl-1", "book", {field("title", "T")})},
        {"<bibl><title level='j'>T</title></bibl>", entry("bibl-1", "periodical", {field("title", "T")})},
        {"<bibl><title>T</title><title>U</title></bibl>", entry("bibl-1", "misc", {field("title", "T")})},
        {"<bibl><title>T</title><title level='m'>B</title></bibl>",
         entry("bibl-1", "incollection", {field("title", "T"), field("booktitle", "B")})},
        {"<bibl>Just  some\ntext</bibl>", entry("bibl-1", "misc", {field("note", "Just some text")})},
        {"<bibl type='Book Chapter'><author>A</author><author>B</author><editor>E</editor>"
         "<pubPlace>L</pubPlace><pubPlace>L</pubPlace><pubPlace>P</pubPlace><date>c. 1900</date>"
         "<biblScope unit='volume'>3</biblScope><biblScope type='pp'>1-9</biblScope>"
         "<biblScope unit='chapter'>7</biblScope><note type='isbn'>123</note><date when='-44'/></bibl>",
         entry("bibl-1", "book-chapter",
               {field("author", "A and B"), field("editor", "E"), field("location", "L; P"),
                field("date", "c. 1900"), field("volume", "3"), field("pages", "1-9"),
                field("isbn", "123")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(bibliography(c.item), dezovadorora({c.expected}));
    }
}

// In the first list the third item cannot take bibl-2, which the second one carries, and gets
// bibl-3. The last item repeats bibl-2 through a plain id attribute, so its text e is missing. In
// the second list bibl-1 is written only on the last item, yet the first already avoids it, so the
// written ids have to be known before one is generated.
TEST(TeiDocument, BibliographyIds) {
    // Generated ids skip those written in the file; a repeated id is converted once.
    EXPECT_EQ(bibliography("<bibl>a</bibl><bibl xml:id='bibl-2'>b</bibl><bibl>c</bibl><bibl>d</bibl>"
                           "<bibl id='bibl-2'>e</bibl>"),
              dezovadorora({entry("bibl-1", "misc", {field("note", "a")}),
                            entry("bibl-2", "misc", {field("note", "b")}),
                            entry("bibl-3", "misc", {field("note", "c")}),
                            entry("bibl-4", "misc", {field("note", "d")})}));
    // A generated id is never one given before, so no item is lost.
    EXPECT_EQ(bibliography("<bibl>a</bibl><bibl>b</bibl><bibl xml:id='bibl-1'>c</bibl>"),
              dezovadorora({entry("bibl-2", "misc", {field("note", "a")}),
                            entry("bibl-3", "misc", {field("note", "b")}),
                            entry("bibl-1", "misc", {field("note", "c")})}));
    // Items of the header are not entries; bibliographies in the body are, and their
    // pointers become citations.
    EXPECT_EQ(import_text("<TEI><teiHeader><listBibl><bibl xml:id='h'>h</bibl></listBibl></teiHeader>"
                          "<text><body><p><ref target='#b'>see</ref> <ref target='#h'>h</ref></p>"
                          "<listBibl><bibl xml:id='b'>b</bibl></listBibl></body></text></TEI>"),
              "@@.@>[(b)see.@@ h@>(h)\n\n" + dezovadorora({entry("b", "misc", {field("note", "b")})}));
    // The innermost open element is the one reported: bibl, not the listBibl around it.
    EXPECT_EQ(import_error("<TEI><text><back><listBibl><bibl><title>T</title>"),
              tei_message("unterminated <bibl>"));
}

}  // namespace
}  // namespace ovren

namespace ovren {
namespace {

using namespace tei_test;

// Repeats the opening string depth times, then the core, then the closing string as often. The
// opening string may hold whole elements as well, such as a div with its head.
std::string nested(std::string_view open, std::string_view close, int depth, std::string_view core) {
    std::string out;
    for (int k = 0; k < depth; ++k) out += open;
    out += core;
    for (int k = 0; k < depth; ++k) out += close;
    return out;
}

// Each structure that can contain itself needs the same depth limit, so divisions, phrases, verse
// groups, quotations, senses, related entries, etymologies and person lists are tried one by one.
// At 5000 levels the answer must be this error and not an exhausted stack.
TEST(TeiDocument, DeepNestingIsRefusedCleanly) {
    const std::string refused = tei_message("nesting deeper than 128 levels");
    EXPECT_EQ(body_error(nested("<div>", "</div>", 5000, "<p>x</p>")), refused);
    EXPECT_EQ(body_error("<p>" + nested("<hi>", "</hi>", 5000, "x") + "</p>"), refused);
    EXPECT_EQ(body_error(nested("<lg>", "</lg>", 5000, "<l>x</l>")), refused);
    EXPECT_EQ(body_error(nested("<quote>", "</quote>", 5000, "<l>x</l>")), refused);
    EXPECT_EQ(body_error("<entry><sense>" + nested("<sense>", "</sense>", 5000, "x") + "</sense></entry>"),
              refused);
    EXPECT_EQ(body_error("<entry>" + nested("<re>", "</re>", 5000, "") + "</entry>"), refused);
    EXPECT_EQ(body_error("<entry><etym>" + nested("<hi>", "</hi>", 5000, "x") + "</etym></entry>"), refused);
    EXPECT_EQ(body_error("<listPerson>" + nested("<listPerson>", "</listPerson>", 5000, "") + "</listPerson>"),
              refused);
}

// Depths below the limit must import, and the written text must also be accepted by the parser.
// The divs carry a head because a division without one leaves no mark in the text, which would
// make the nesting vanish.
TEST(TeiDocument, NestingWithinTheLimitReadsBack) {
    for (std::string body : {nested("<div><head>h</head>", "</div>", 120, "<p>x</p>"),
                             "<p>" + nested("<hi>", "</hi>", 120, "x") + "</p>",
                             nested("<quote>", "</quote>", 60, "<p>x</p>")}) {
        Result<Document> doc = import_tei(in_body(body));
        ASSERT_TRUE(doc.ok()) << doc.error().display();
        std::string text = write_brachygraphic(*doc);
        Result<Document> again = parse_document(text, "tei.ovd");
        ASSERT_TRUE(again.ok()) << again.error().display();
        // The comparison is between two written texts, not two trees: writing what was read back
        // must change nothing.
        EXPECT_EQ(write_brachygraphic(*again), text);
    }
}

}  // namespace
}  // namespace ovren
