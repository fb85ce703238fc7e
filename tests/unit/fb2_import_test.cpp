// FictionBook import: the description, bodies and notes, binaries, the block and inline
// conversions, the nesting limit, and that what it builds reads back through the writer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "endo/endo.hpp"
#include "endo/endo_test_util.hpp"
#include "fb2/fb2.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Defined in this file's unnamed namespace, so it does not clash with the export tests' function
// of the same name when both are linked together. The bytes come back untranslated, and an
// unreadable file gives an empty string.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/fb2/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Expectations are used because an assertion cannot leave a function that returns a value. After a
// failed import the caller gets an empty result, so its own comparisons still run. The dialektos
// and the absent version are checked here for the tests that go through this function.
Fb2Import import_ok(std::string_view text) {
    Result<Fb2Import> r = import_fictionbook(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    if (!r.ok()) return {};
    EXPECT_EQ(r->document.dialektos, "zaduvovodi");
    EXPECT_EQ(r->document.version, std::nullopt);
    return std::move(r).value();
}

// Keeps the blocks and discards the binaries; tests that need the binaries call import_ok
// themselves.
Blocks import_blocks(std::string_view text) { return import_ok(text).document.blocks; }

// The blocks of a text body holding `body`.
Blocks body(std::string_view content) {
    // There is no description, so no book title is set, and a title found directly in the body can
    // become the title of the document. The l and xlink prefixes used in the contents are not
    // declared, so these tests rely on an importer that does not ask for declarations.
    return import_blocks("<FictionBook><body>" + std::string(content) + "</body></FictionBook>");
}

// The inlines of one paragraph.
Inlines para(std::string_view content) {
    // The section has a title because a lone untitled one would be unwrapped, and the first block
    // would then be no ParaSimmere for the next lines to read.
    Blocks blocks = body("<section><title><p>t</p></title><p>" + std::string(content) + "</p></section>");
    if (blocks.size() != 1) return {T("(no section)")};
    const auto& grammata = blocks[0].as<blocks::ParaSimmere>()->grammata;
    // A paragraph of nothing but white space is dropped by the importer, so the section stays
    // empty. That counts as no inlines, as the blank case in the Inlines test expects.
    if (grammata.empty()) return {};
    const auto* p = grammata[0].as<blocks::Paragraph>();
    return p ? p->inlines : Inlines{T("(not a paragraph)")};
}

// A success is turned into a text that no error message equals, so an import that should have
// failed gives a readable mismatch.
std::string failure(std::string_view text) {
    Result<Fb2Import> r = import_fictionbook(text);
    return r.ok() ? "(imported)" : r.error().display();
}

// Takes a plain string for the onym, not an optional one, because a note section without a usable
// id is dropped and so never appears in an expected result.
Block Footnote(std::string onym, Blocks grammata) {
    return Sim("^", std::move(grammata), Taxis::absent(), {}, {}, Sfx(std::move(onym)));
}

// What the importer builds must have a canonical spelling, and its written text must read
// back into a document that is written the same way.
void expect_reads_back(const Document& document) {
    // An assertion in a helper leaves the helper alone; the calling test goes on, so this is best
    // called last.
    ASSERT_TRUE(check_canonical_spelling(document).ok());
    std::string written = write_brachygraphic(document);
    Result<Document> reread = parse_document(written, "book.ovd");
    ASSERT_TRUE(reread.ok()) << reread.error().display() << "\n" << written;
    // Written texts are compared, not trees: writing, parsing and writing again must change
    // nothing.
    EXPECT_EQ(write_brachygraphic(*reread), written);
}

TEST(Fb2Import, BookFixture) {
    Fb2Import book = import_ok(read_fixture("book.fb2"));
    EXPECT_EQ(write_brachygraphic(book.document), read_fixture("book.ovd"));
    // The size is asserted first because the lines below index both elements.
    ASSERT_EQ(book.binaries.size(), 2u);
    // The lengths 6 and 16 are given because the data holds zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(book.binaries[0], (Fb2Binary{"cover.jpg", "image/jpeg", std::string("\xff\xd8\xff\xe0\x00\x10", 6)}));
    EXPECT_EQ(book.binaries[1], (Fb2Binary{"pic-1.png", "image/png",
                                           std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}));
    expect_reads_back(book.document);
}

// Of two book titles the last one is kept. An author's name is joined in the order of the elements
// in the file, not by their role, with spaces collapsed and the empty middle name skipped: "Doe Jo
// Ann jd". An author with nothing but an email gives no block. The title comes out before the
// author although the file has them the other way round.
TEST(Fb2Import, DescriptionOnly) {
    Blocks blocks = import_blocks(
        "<FictionBook><description><title-info>"
        "<author><last-name> Doe </last-name><first-name>Jo  Ann</first-name><middle-name/>"
        "<nickname>jd</nickname></author><author><email>x@y</email></author>"
        "<book-title>First</book-title><book-title>Second <emphasis>one</emphasis></book-title>"
        "<annotation><p>About.</p><section><p>x</p></section></annotation>"
        "</title-info></description></FictionBook>");
    EXPECT_EQ(blocks, (Blocks{sim_paragraph("=", {T("Second "), Endo("/", {T("one")})}),
                              sim_paragraph("=:", {T("Doe Jo Ann jd")}),
                              Sim("=\"", {Para({T("About.")}), Sim("_", {Para({T("x")})})})}));
    EXPECT_EQ(import_blocks("<FictionBook/>"), Blocks{});
    EXPECT_EQ(import_blocks("<FictionBook></FictionBook>"), Blocks{});
}

TEST(Fb2Import, BodyTitleFillsAnEmptyBookTitle) {
    // Once the first body has supplied T, the title U of the second body is dropped, while the
    // contents of both bodies are joined in order.
    EXPECT_EQ(import_blocks("<FictionBook><body><title><p>T</p></title><p>a</p></body>"
                            "<body name='main'><title><p>U</p></title><p>b</p></body></FictionBook>"),
              (Blocks{sim_paragraph("=", {T("T")}), Para({T("a")}), Para({T("b")})}));
    // A title in the description takes precedence, so T is not used and the otherwise empty body
    // adds nothing.
    EXPECT_EQ(import_blocks("<FictionBook><description><title-info><book-title>B</book-title></title-info>"
                            "</description><body><title><p>T</p></title></body></FictionBook>"),
              (Blocks{sim_paragraph("=", {T("B")})}));
}

TEST(Fb2Import, NotesBodies) {
    // The references stand before the notes they point to, so the importer cannot tell from the
    // text read so far that n1 exists and gone does not. The same id conversion has to serve both
    // ends: "x 2" becomes fb2-x-2 in the reference and in the note.
    Blocks blocks = import_blocks(
        "<FictionBook><body><p>a<a l:href='#n1' type='note'>[1]</a> b<a href='#x 2' type='note'>[2]</a>"
        " c<a l:href='#gone' type='note'>[3]</a></p></body>"
        "<body name='comments'><title><p>Notes</p></title><div><section id='n1'><title><p>1</p></title>"
        "<p>one</p><section><p>inner</p></section></section></div>"
        "<section id='x 2'><p>two</p></section><section id='--'><p>dropped</p></section>"
        "<section><p>dropped too</p></section></body></FictionBook>");
    // A reference without a note keeps its text, [3], as a separate piece that is not merged with
    // the text before it. The notes body loses its title, the div is looked through, and a note's
    // own title is dropped. Sections with the id -- or with no id cannot be referred to and are
    // left out.
    EXPECT_EQ(blocks,
              (Blocks{Para({T("a"), Deix("^", "n1"), T(" b"), Deix("^", "fb2-x-2"), T(" c"), T("[3]")}),
                      Footnote("n1", {Para({T("one")}), Sim("_", {Para({T("inner")})})}),
                      Footnote("fb2-x-2", {Para({T("two")})})}));
}

// Unwrapping applies to a single section with no title, no id and no section inside.
TEST(Fb2Import, LoneUntitledSectionIsUnwrapped) {
    EXPECT_EQ(body("<section><p>a</p></section>"), (Blocks{Para({T("a")})}));
    // The wrapper has to stay here, because it carries the onym that references point to.
    EXPECT_EQ(body("<section id='s1'><p>a</p></section>"),
              (Blocks{Sim("_", {Para({T("a")})}, Taxis::absent(), {}, {}, Sfx("s1"))}));
    // The inner section is written ## and not #: the symbol follows the depth in the file, and the
    // untitled outer section counts as a level.
    EXPECT_EQ(body("<section><section><title><p>t</p></title></section></section>"),
              (Blocks{Sim("_", {Sim("##", {}, Taxis::absent(), {T("t")})})}));
    EXPECT_EQ(body("<section><p>a</p></section><section><p>b</p></section>"),
              (Blocks{Sim("_", {Para({T("a")})}), Sim("_", {Para({T("b")})})}));
}

// Both kinds of slash in an id become hyphens. A missing content-type falls back to
// application/octet-stream, while an empty one is kept as it is. Entries are dropped when the id
// is missing, empty or "..", or when the data is not valid base64, as with AQ-D. Two entries
// called same both survive, in file order.
TEST(Fb2Import, Binaries) {
    Fb2Import r = import_ok(
        "<FictionBook><binary id='a/b\\c.png' content-type='image/png'>AQID</binary>"
        "<binary id='none'>AQID</binary><binary id='empty' content-type=''>AQID</binary>"
        "<binary id='..'>AQID</binary><binary id=''>AQID</binary><binary>AQID</binary>"
        "<binary id='c:d'>AQID</binary><binary id='bad'>AQ-D</binary><binary id='same'>AQ</binary>"
        "<binary id='same'>Ag</binary></FictionBook>");
    EXPECT_EQ(r.binaries, (std::vector<Fb2Binary>{{"a-b-c.png", "image/png", "\x01\x02\x03"},
                                                  {"none", "application/octet-stream", "\x01\x02\x03"},
                                                  {"empty", "", "\x01\x02\x03"},
                                                  {"c:d", "application/octet-stream", "\x01\x02\x03"},
                                                  {"same", "application/octet-stream", "\x01"},
                                                  {"same", "application/octet-stream", "\x02"}}));
}

// Decoding ends at the first equals sign, and what follows is not examined, so even "!!not base64"
// does no harm. Spaces, tabs, CR and LF are skipped, but a form feed or a no-break space makes the
// whole text invalid. Padding may be missing. A single leftover character, such as the R in QUJDR,
// holds just 6 bits and is ignored.
TEST(Fb2Import, DecodeBase64) {
    const std::string five = "hello";
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"aGVsbG8=", five},
        {" aGV\tsb\r\nG8 = ", five},
        {"aGVsbG8", five},
        {"aGVsbG8=!!not base64", five},
        {"aGV-sbG8=", std::nullopt},
        {"aGVs\fbG8=", std::nullopt},
        {"aGVs\xc2\xa0" "bG8=", std::nullopt},
        {"", ""},
        {"QQ", "A"},
        {"QUI", "AB"},
        {"QUJD", "ABC"},
        {"QUJDR", "ABC"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

TEST(Fb2Import, OnymsAndFileNames) {
    // A valid onym is returned unchanged, without the fb2- prefix that marks a converted one.
    EXPECT_EQ(fb2_onym("n1"), "n1");
    EXPECT_EQ(fb2_onym("n 1"), "fb2-n-1");
    EXPECT_EQ(fb2_onym("#12"), "fb2-12");
    // A run of characters that do not fit becomes one hyphen, hyphens at the ends are cut, and
    // letters outside ASCII stay. So "_note__ä1" gives note-ä1 behind the prefix.
    EXPECT_EQ(fb2_onym("_note__ä1"), "fb2-note-ä1");
    // Nothing is left of -- once the hyphens are cut, so there is no onym, and callers have to
    // drop the element or its id.
    EXPECT_EQ(fb2_onym("--"), std::nullopt);
    EXPECT_EQ(fb2_onym(""), std::nullopt);
    EXPECT_EQ(fb2_binary_file_name("a/b\\c"), "a-b-c");
    // A lone slash still gives a usable name, a hyphen. The names ".", ".." and the empty one are
    // refused, since they do not name a file in a directory.
    EXPECT_EQ(fb2_binary_file_name("/"), "-");
    EXPECT_EQ(fb2_binary_file_name("."), std::nullopt);
    EXPECT_EQ(fb2_binary_file_name(".."), std::nullopt);
    EXPECT_EQ(fb2_binary_file_name(""), std::nullopt);
}

TEST(Fb2Import, SectionsAndTitles) {
    std::string nested = "<p>x</p>";
    // Builds from the inside out: h5 is wrapped around the paragraph first and h1 last, so h1 is
    // the outermost section.
    for (int level = 5; level >= 1; --level)
        nested = "<section><title><p>h" + std::to_string(level) + "</p></title>" + nested + "</section>";
    Blocks blocks = body(nested);
    std::vector<std::string> symbols;
    const Blocks* level = &blocks;
    // Follows the first block downwards and stops at the paragraph, which is no ParaSimmere.
    while (!level->empty() && level->front().as<blocks::ParaSimmere>()) {
        symbols.push_back(level->front().as<blocks::ParaSimmere>()->symbol);
        level = &level->front().as<blocks::ParaSimmere>()->grammata;
    }
    // The symbol gains one # per level up to four, so the fifth section repeats ####.
    EXPECT_EQ(symbols, (std::vector<std::string>{"#", "##", "###", "####", "####"}));

    // The id "1 bad" leaves no suffix on the section, unlike a note id, which would be converted.
    // The paragraphs of a title are joined by single spaces, and the blank paragraph and the empty
    // line between them add none. Stray text, blank paragraphs and a text-author directly in a
    // section are dropped.
    EXPECT_EQ(body("<section id='1 bad'><title><p>A</p><empty-line/><p> </p><p>B</p></title>"
                   "<p>  </p>stray text<p>c</p><text-author>dropped</text-author></section><p>d</p>"),
              (Blocks{Sim("#", {Para({T("c")})}, Taxis::absent(), {T("A"), T(" "), T("B")}), Para({T("d")})}));
    // A section without end tag takes in everything after it.
    EXPECT_EQ(body("<section><title><p>A</p></title><p>a</p></body><p>b</p>"),
              (Blocks{Sim("#", {Para({T("a")}), Para({T("b")})}, Taxis::absent(), {T("A")})}));
}

TEST(Fb2Import, BlockElements) {
    // An image target goes through the same conversion as a binary's id, so #dir/x.png becomes
    // media/dir-x.png and still matches its file. Targets outside the document and an empty # give
    // no image, and neither does an image element with other elements inside. The div is looked
    // through, and its title fills the missing book title, which is why T stands before the first
    // paragraph.
    EXPECT_EQ(body("<p>a</p><subtitle> s </subtitle><subtitle/><empty-line/><empty-line></empty-line>"
                   "<image l:href='#dir/x.png'/><image xlink:href='http://x/y.png'/><image href='#'/>"
                   "<image l:href='#end.png'></image><image l:href='#blank.png'> </image>"
                   "<image l:href='#skipped'><p>no</p></image><annotation><p>no</p></annotation>"
                   "<cite><p>q</p><text-author>A</text-author><text-author>B</text-author></cite>"
                   "<epigraph><title><p>dropped</p></title><p>e</p></epigraph>"
                   "<div><title><p>T</p></title><p>inner</p><text-author>x</text-author></div>"),
              (Blocks{sim_paragraph("=", {T("T")}), Para({T("a")}), sim_paragraph("#_", {T("s")}), sim_paragraph("**", {T(" * * * ")}),
                      sim_paragraph("**", {T(" * * * ")}), Media("media/dir-x.png"), Media("media/end.png"),
                      Media("media/blank.png"), Sim("\"", {Para({T("q")})}, Taxis::absent(), {}, {T("A"), T(" "), T("B")}),
                      Sim("\"/", {Para({T("e")})}), Para({T("inner")})}));
}

TEST(Fb2Import, PoemsAndTables) {
    // A verse has no place for an epigraph or a date, so the epigraph is moved in front of it and
    // the date follows as a paragraph of its own. Blank lines, empty stanzas, a subtitle in a
    // stanza and unknown elements are dropped. Two text authors are joined by a space.
    EXPECT_EQ(body("<poem><title><p>P</p></title><epigraph><p>e</p><text-author>E</text-author></epigraph>"
                   "<stanza><subtitle>s</subtitle><v>a</v><v> </v><v/><v>b</v></stanza><stanza></stanza>"
                   "<stanza><v>c</v></stanza><other><v>skipped</v></other><text-author>A</text-author>"
                   "<text-author>B</text-author><date>1900</date><date> </date></poem><poem/>"),
              (Blocks{Sim("\"/", {Para({T("e")})}, Taxis::absent(), {}, {T("E")}),
                      Verse("~", {{{T("a")}, {T("b")}}, {{T("c")}}}, Taxis::absent(), {T("P")},
                            {T("A"), T(" "), T("B")}),
                      sim_paragraph("-/", {T("1900")})}));
    // An empty poem with an end tag gives an empty verse, whereas the self-closing one at the end
    // of the text above gives nothing.
    EXPECT_EQ(body("<poem></poem>"), (Blocks{Verse("~", {})}));
    // A row is spelled as text: a bar and a space open a cell, a space closes it, and a final bar
    // ends the row. An empty row is therefore a single bar, and an empty cell still keeps its two
    // pieces. Header cells are written like ordinary ones, and tbody is looked through.
    EXPECT_EQ(body("<table><tr><th>a</th><td><strong>b</strong></td></tr><tbody><tr></tr>"
                   "<tr><td/><td>c</td></tr></tbody></table><p>after</p>"),
              (Blocks{Verse("+", {{{T("| "), T("a"), T(" "), T("| "), Endo("*", {T("b")}), T(" "), T("|")},
                                   {T("|")},
                                   {T("| "), T(" "), T("| "), T("c"), T(" "), T("|")}}}),
                      Para({T("after")})}));
    // A row without its end tag ends with the table.
    EXPECT_EQ(body("<table><tr><td>a</td></table><p>after</p>"),
              (Blocks{Verse("+", {{{T("| "), T("a"), T(" "), T("|")}}}), Para({T("after")})}));
}

TEST(Fb2Import, Inlines) {
    struct Case {
        std::string_view xml;
        Inlines inlines;
    };
    // White space collapses to one space except inside code, and spaces just inside an emphasis
    // are cut without being moved outside. Unknown or unfinished entities stay as written. An
    // outside link whose text is empty or equals its target becomes the link alone; otherwise the
    // text is kept and the target follows in parentheses. The attribute has to be named href, with
    // or without a prefix, so l:ref and xhref leave plain text.
    const Case cases[] = {
        {"a<emphasis>b</emphasis>c", {T("a"), Endo("/", {T("b")}), T("c")}},
        {"a<emphasis> b </emphasis>c", {T("a"), Endo("/", {T("b")}), T("c")}},
        {"a <emphasis>b</emphasis> c", {T("a "), Endo("/", {T("b")}), T(" c")}},
        {"  \n ", {}},
        {"x &amp; &lt;y&gt; &#233;&#x41; &bogus; &amp", {T("x & <y> éA &bogus; &amp")}},
        {"a\n\t b", {T("a b")}},
        {"<code> a\n  b </code>", {Verb(" a\n  b ")}},
        {"<code>a<emphasis>b</emphasis></code><code/><code></code>", {Verb("ab"), Verb("")}},
        {"<strong>x<sub>2</sub></strong>", {Endo("*", {T("x"), Endo(",", {T("2")}, Genos("sub"))})}},
        {"<sup>s</sup><strikethrough>k</strikethrough>",
         {Endo(",", {T("s")}, Genos("sup")), Endo(",", {T("k")}, Genos("strikethrough"))}},
        {"<style name='x'>in <date>1</date></style>", {T("in "), T("1")}},
        {"a<image l:href='#i'/>b", {T("a"), T("b")}},
        {"<a l:href='#s1'>unknown section</a>", {T("unknown section")}},
        {"<a l:href='#s1' type='note'>[1]</a>", {T("[1]")}},
        {"<a l:href='http://e.org'> http://e.org </a>", {Endo("><", {T("http://e.org")})}},
        {"<a l:href='http://e.org'></a>", {Endo("><", {T("http://e.org")})}},
        {"<a xlink:href='http://e.org'>site</a>",
         {T("site"), T(" ("), Endo("><", {T("http://e.org")}), T(")")}},
        {"<a l:ref='http://e.org'>kept</a><a>plain</a>", {T("kept"), T("plain")}},
        {"<a xhref='http://e.org'>kept</a>", {T("kept")}},
    };
    // Comparing the inline lists directly also checks where texts are split: around a dropped
    // image, a and b stay two pieces.
    for (const Case& c : cases) EXPECT_EQ(para(c.xml), c.inlines) << c.xml;
    // A section reference needs a text section of that id; an id that is no onym is none.
    EXPECT_EQ(body("<section id='s1'><p><a l:href='#s1'>x</a><a l:href='#1 x'>y</a></p></section>"
                   "<section id='1 x'/>"),
              (Blocks{Sim("_", {Para({Mono(">", "s1"), T("y")})}, Taxis::absent(), {}, {}, Sfx("s1"))}));
}

TEST(Fb2Import, NestingLimit) {
    // The body is the first level, then 62 sections and the paragraph: 64 in all.
    auto nested = [](int sections, std::string inner) {
        // Both strings grow together, so the sections are properly closed and depth is the one
        // thing that varies.
        std::string open, close;
        for (int k = 0; k < sections; ++k) {
            open += "<section>";
            close += "</section>";
        }
        return "<FictionBook><body>" + open + inner + close + "</body></FictionBook>";
    };
    EXPECT_TRUE(import_fictionbook(nested(62, "<p>a</p>")).ok());
    // Inline elements count towards the same limit: the emphasis is level 65.
    EXPECT_EQ(failure(nested(62, "<p><emphasis>a</emphasis></p>")),
              "fb2 import: elements nested deeper than 64 levels");
    // Depth far beyond the limit must end in the same error and not exhaust the stack.
    EXPECT_EQ(failure(nested(1000, "")), "fb2 import: elements nested deeper than 64 levels");
    std::string spans;
    // The spans are left unclosed, so the limit has to be applied while elements are being opened,
    // not once their end tags are found.
    for (int k = 0; k < 1000; ++k) spans += "<strong>";
    EXPECT_EQ(failure("<FictionBook><body><p>" + spans + "</p></body></FictionBook>"),
              "fb2 import: elements nested deeper than 64 levels");
}

TEST(Fb2Import, Failures) {
    // The importer skips custom-info and genre, and to skip an element it must find its end tag;
    // without one it cannot tell where the content resumes, so the import fails.
    EXPECT_EQ(failure("<FictionBook><description><custom-info>x</description></FictionBook>"),
              "missing or unreadable resource: tei import: unterminated <custom-info>");
    EXPECT_EQ(failure("<FictionBook><title-info><genre>x</title-info>"),
              "missing or unreadable resource: tei import: unterminated <genre>");
    // A comment without an end would hide the rest of the file, so it is refused even though the
    // paragraph before it was complete.
    EXPECT_EQ(failure("<FictionBook><body><p>a</p><!-- open"),
              "missing or unreadable resource: tei import: unterminated comment");
    // Missing end tags of converted elements are no failure.
    EXPECT_EQ(import_blocks("<FictionBook><body><p>a"), (Blocks{Para({T("a")})}));
}

}  // namespace
}  // namespace ovren
