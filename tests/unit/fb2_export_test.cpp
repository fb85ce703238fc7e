// FictionBook export: the description, the body with its wrapper sections, the block and
// inline tables, the notes body, binaries, and a round trip through the importer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

// The l prefix is bound here to the XLink namespace, so the l:href attributes in the expected
// links and images resolve against this prologue. Tests that compare a whole document put HEAD
// first; the others slice the text after it.
const std::string HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
    "xmlns:l=\"http://www.w3.org/1999/xlink\">\n";

// Binary mode keeps line ends as they are on disk, since the fixtures are compared byte for byte.
// A file that cannot be opened yields an empty string and no failure here, so it shows up as a
// mismatch in the caller.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/fb2/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A reader that answers nullopt for whatever target it is asked about. Images then keep their
// reference in the text but bring no binary element, which lets the block and inline tests ignore
// media.
MediaReader no_media() {
    return [](std::string_view) { return std::optional<std::string>(); };
}

// The document is built in the dialektos that the importer also names in its results. The default
// reader is a temporary made anew for a call that passes none, and it lives until that call is
// done.
std::string exported(Blocks blocks, const MediaReader& media = no_media()) {
    return export_fictionbook(Doc("zaduvovodi", std::move(blocks)), media);
}

// The text of the one body, between "<body>\n" and "</body>\n".
std::string body_of(Blocks blocks) {
    // The search string has no attributes, so it does not match the body of notes, which opens
    // with a name attribute. The 7 below is the length of "<body>\n". If either tag is absent, the
    // whole export is returned behind a marker, so the failed comparison prints what was really
    // written.
    std::string text = exported(std::move(blocks));
    std::size_t start = text.find("<body>\n");
    std::size_t end = text.find("</body>\n", start);
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + text;
    return text.substr(start + 7, end - start - 7);
}

// The symbol is a parameter because the exporter accepts several of them as notes: the tests use
// ^, | and ^^^. Passing nullopt builds a note without an onym, which nothing can refer to.
Block Note(std::string symbol, std::optional<std::string> onym, Blocks grammata) {
    return Sim(std::move(symbol), std::move(grammata), Taxis::absent(), {}, {}, Sfx(std::move(onym)));
}

// The id is compared literally, so it has to come out the same on each run, and the date stays
// empty for the same reason. FrontMatter expects another id for its own content. With no blocks
// there is still one section, filled by an empty line.
TEST(Fb2Export, EmptyDocument) {
    // The description still holds everything the format requires.
    EXPECT_EQ(exported({}), HEAD + "<description>\n<title-info>\n<genre>prose_classic</genre>\n"
                                   "<author><nickname></nickname></author>\n<book-title></book-title>\n"
                                   "<lang>und</lang>\n</title-info>\n<document-info>\n"
                                   "<author><nickname></nickname></author>\n"
                                   "<program-used>ovren</program-used>\n<date></date>\n"
                                   "<id>ovren-cbf29ce484222325</id>\n<version>1.0</version>\n"
                                   "</document-info>\n</description>\n<body>\n<section>\n<empty-line/>\n</section>\n</body>\n"
                                   "</FictionBook>\n");
}

// Goes from text to FictionBook and back, with a fixture for each stage: book.ovd is parsed, the
// export must equal book.export.fb2, and the text written from the second import must equal
// book.export.ovd, a file separate from the input. A deliberate change in the writer's output
// therefore means updating the export fixtures together.
TEST(Fb2Export, BookFixture) {
    Result<Document> book = parse_document(read_fixture("book.ovd"), "book.ovd");
    ASSERT_TRUE(book.ok()) << book.error().display();
    std::map<std::string, std::string> files = {{"media/pic-1.png", "\x89PNG"}};
    // The lookup uses the full target, media/pic-1.png, while the binary that comes back below is
    // called pic-1.png: the exporter asks with the path as written and names the binary by its
    // last part.
    MediaReader media = [&files](std::string_view target) -> std::optional<std::string> {
        auto found = files.find(std::string(target));
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    std::string text = export_fictionbook(*book, media);
    EXPECT_EQ(text, read_fixture("book.export.fb2"));
    // What the writer makes reads back into the same document.
    Result<Fb2Import> again = import_fictionbook(text);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(write_brachygraphic(again->document), read_fixture("book.export.ovd"));
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(again->binaries.size(), 1u);
    EXPECT_EQ(again->binaries[0], (Fb2Binary{"pic-1.png", "image/png", "\x89PNG"}));
}

// The first title and the first abstract win, and the second ones vanish, as do the subtitle and
// the front matter nested in the section. That section is then left empty, hence its empty line.
// The title is written twice, as book-title and as the title of the body, with its inline markup
// kept.
TEST(Fb2Export, FrontMatter) {
    std::string text = exported({sim_paragraph("=", {T("T & "), Endo("/", {T("U")})}),
                                 sim_paragraph("=:", {T(" Ann Marie  Lee ")}),
                                 sim_paragraph("=:", {Endo("*", {T("Solo")})}),
                                 sim_paragraph("=:", {}),
                                 sim_paragraph("=", {T("second title")}),
                                 sim_paragraph("=_", {T("subtitle")}),
                                 Sim("=\"", {Para({T("abstract")})}),
                                 Sim("=\"", {Para({T("second abstract")})}),
                                 Sim("#", {sim_paragraph("=", {T("nested")}), Sim("=\"", {Para({T("n")})})})});
    // A name is trimmed and split at its last space. " Ann Marie  Lee " has two spaces before Lee;
    // one is the split point and the other stays, giving "Ann Marie " and "Lee". A single word
    // such as Solo becomes a nickname and loses its markup, and an empty author paragraph gives an
    // empty nickname. The same list is repeated in document-info.
    EXPECT_EQ(text, HEAD + "<description>\n<title-info>\n<genre>prose_classic</genre>\n"
                           "<author><first-name>Ann Marie </first-name><last-name>Lee</last-name></author>\n"
                           "<author><nickname>Solo</nickname></author>\n"
                           "<author><nickname></nickname></author>\n"
                           "<book-title>T &amp; <emphasis>U</emphasis></book-title>\n"
                           "<annotation>\n<p>abstract</p>\n</annotation>\n"
                           "<lang>und</lang>\n</title-info>\n<document-info>\n"
                           "<author><first-name>Ann Marie </first-name><last-name>Lee</last-name></author>\n"
                           "<author><nickname>Solo</nickname></author>\n"
                           "<author><nickname></nickname></author>\n"
                           "<program-used>ovren</program-used>\n<date></date>\n"
                           "<id>ovren-dc720901120eb07c</id>\n<version>1.0</version>\n</document-info>\n"
                           "</description>\n<body>\n"
                           "<title><p>T &amp; <emphasis>U</emphasis></p></title>\n"
                           "<section>\n<empty-line/>\n</section>\n</body>\n</FictionBook>\n");
}

TEST(Fb2Export, WrapperSections) {
    // A title does not count as content: the second section has one and still needs the empty line
    // after it. The onym a1 becomes the section's id.
    EXPECT_EQ(body_of({Sim("#", {}), Sim(":=", {}, Taxis::absent(), {T("Act")}, {}, Sfx("a1"))}),
              "<section>\n<empty-line/>\n</section>\n<section id=\"a1\">\n<title><p>Act</p></title>\n"
              "<empty-line/>\n</section>\n");
    // Loose blocks that follow one another share one wrapper section, and a block that is itself a
    // section ends the run. Here a stands alone before the section holding b, c and the quotation
    // share the next one, the empty == gives its own section, and d opens another.
    EXPECT_EQ(body_of({Para({T("a")}), Sim("_", {Para({T("b")})}), Para({T("c")}), Sim("\"", {}),
                       Sim("==", {}), Para({T("d")})}),
              "<section>\n<p>a</p>\n</section>\n<section>\n<p>b</p>\n</section>\n"
              "<section>\n<p>c</p>\n<cite>\n</cite>\n</section>\n<section>\n<empty-line/>\n</section>\n"
              "<section>\n<p>d</p>\n</section>\n");
}

// The blocks are tried one at a time inside a # section, so what a block writes is exactly what
// stands between the section tags.
TEST(Fb2Export, Blocks) {
    struct Case {
        const char* what;
        Block block;
        std::string fb2;
    };
    // Some cases show choices that are easy to break. A speaker is put into the first paragraph of
    // the speech, but gets a paragraph of its own when a list follows or there is no speech. Table
    // cells keep their spaces but lose inline markup, and the |---| and || rows yield nothing.
    // Verbatim text becomes one paragraph per line, CR LF counting as one line end, and the final
    // newline adds no extra paragraph.
    const Case cases[] = {
        {"section break", sim_paragraph("**", {T("* * *")}), "<empty-line/>\n"},
        {"run-in heading", sim_paragraph("#_", {T("h")}), "<subtitle>h</subtitle>\n"},
        {"front matter inside", sim_paragraph("=#=", {T("x")}), ""},
        {"two inlines", Para({Endo("**", {T("x")}), T("y")}), "<p>xy</p>\n"},
        {"blockquote", Sim("\"", {Para({T("q")})}, Taxis::absent(), {T("dropped")}, {T("A")}),
         "<cite>\n<p>q</p>\n<text-author>A</text-author>\n</cite>\n"},
        {"epigraph", Sim("\"/", {Para({T("e")})}), "<epigraph>\n<p>e</p>\n</epigraph>\n<empty-line/>\n"},
        {"speaker and speech", Sim(":", {Para({T("Hello.")}), Para({T("More.")})}, Taxis::absent(), {T("Ann")}),
         "<p><strong>Ann</strong> Hello.</p>\n<p>More.</p>\n"},
        {"speaker alone", Sim(":!!", {}, Taxis::absent(), {T("Ann")}), "<p><strong>Ann</strong></p>\n"},
        {"empty character", Sim("::", {}), "<p><strong></strong></p>\n"},
        {"speech without speaker", Sim(":", {Para({T("a")})}), "<p>a</p>\n"},
        {"speaker before a list", Sim("::", {Sim("--", {Para({T("i")})})}, Taxis::absent(), {T("T")}),
         "<p><strong>T</strong></p>\n<p>i</p>\n"},
        {"stage directions", Sim(":[", {Para({T("exit")}), VerbBlock("v\n")}, Taxis::absent(), {T("x")}),
         "<p><emphasis>exit</emphasis></p>\n<p><code>v</code></p>\n"},
        {"other sim", Sim("--", {Para({T("b")})}, Taxis::absent(), {T("l")}, {T("h")}),
         "<p>l</p>\n<p>b</p>\n<p>h</p>\n"},
        {"notes and abstract in the flow", Sim("=\"", {Para({T("x")})}), ""},
        {"verse", Verse("~", {{{T("a")}, {T("b")}}, {}}, Taxis::absent(), {T("T")}, {T("A")}),
         "<poem>\n<title><p>T</p></title>\n<stanza>\n<v>a</v>\n<v>b</v>\n</stanza>\n<stanza>\n</stanza>\n"
         "<text-author>A</text-author>\n</poem>\n"},
        {"anonymous verse", Verse(std::nullopt, {{{T("a")}}}), "<poem>\n<stanza>\n<v>a</v>\n</stanza>\n</poem>\n"},
        {"table", Verse("+", {{{T("| a | b |")}, {T("|---|---|")}, {T("| "), Endo("*", {T("c")}), T(" |  d |")}, {T("||")}}}),
         "<table>\n<tr><td> a </td><td> b </td></tr>\n<tr><td> c </td><td>  d </td></tr>\n</table>\n"},
        {"diaphane and englossis", Diaphane({Para({T("a")}), Glossis("koine", {Para({T("b")})})}),
         "<p>a</p>\n<p>b</p>\n"},
        {"verbatim", VerbBlock("a <b>\r\n\nc\n"), "<p><code>a &lt;b&gt;</code></p>\n<p><code></code></p>\n<p><code>c</code></p>\n"},
        {"empty verbatim", VerbBlock(""), ""},
        {"media", Media("img/Cover.JPG"), "<image l:href=\"#Cover.JPG\"/>\n"},
        {"pinned media and anaphors", Pinned(std::string(64, 'a')), ""},
        {"axioma", ParaAx("x", {Para({T("a")})}), ""},
    };
    // A section left without content gets the empty line the format requires.
    for (const Case& c : cases) {
        // An empty expectation means the block writes nothing, so the section falls back to its
        // empty line. The epigraph case has to spell that line out itself: its expected text is
        // not empty, yet an epigraph alone does not count as content either.
        std::string fb2 = c.fb2.empty() ? "<empty-line/>\n" : c.fb2;
        EXPECT_EQ(body_of({Sim("#", {c.block})}), "<section>\n" + fb2 + "</section>\n") << c.what;
    }
}

TEST(Fb2Export, Inlines) {
    struct Case {
        const char* what;
        Inlines inlines;
        std::string fb2;
    };
    // In the case about characters XML cannot hold, U+0001, U+000B and U+FFFE are removed while
    // the tab and U+FFFD stay. Its literal is split before the c because a hex escape would
    // otherwise swallow that letter as another digit. In the annotation case the suffix lists x,
    // sup and sub, and the first one with a FictionBook element decides, so sup wins; x alone
    // leaves plain text.
    const Case cases[] = {
        {"escaping", {T("<a> & \"b\" 'c'")}, "&lt;a&gt; &amp; &quot;b&quot; 'c'"},
        {"characters XML cannot hold", {T("a\x01\x0B\tb\xEF\xBF\xBE\xEF\xBF\xBD" "c")}, "a\tb\xEF\xBF\xBD" "c"},
        {"strong and emphasis", {Endo("*", {T("s")}), Endo("/", {T("e")}), Endo("*/", {T("b")})},
         "<strong>s</strong><emphasis>e</emphasis><strong><emphasis>b</emphasis></strong>"},
        {"run-in heading and stage direction", {Endo("#_", {T("h")}), Endo(":(", {T("d")})},
         "<strong>h</strong><emphasis>d</emphasis>"},
        {"link", {Endo("><", {T("http://e.org/?a&b")})},
         "<a l:href=\"http://e.org/?a&amp;b\">http://e.org/?a&amp;b</a>"},
        {"comment", {T("a"), Endo("%%", {T("hidden")}), T("b")}, "ab"},
        {"annotation", {Endo(",", {T("2")}, Sfx(std::nullopt, {"x", "sup", "sub"})), Endo(",", {T("n")}, Genos("x"))},
         "<sup>2</sup>n"},
        {"other sim", {Endo("~~", {Endo("/", {T("e")})}, Sfx("o"))}, "<emphasis>e</emphasis>"},
        {"verbatim", {Verb("a<b")}, "<code>a&lt;b</code>"},
        {"diaphane", {Dia({T("d")})}, "d"},
        {"ref", {Mono(">", "s&1"), Mono(">[", "key")}, "<a l:href=\"#s&amp;1\">[s&amp;1]</a>"},
        {"dropped", {Anchor("a"), Mile("v", "1"), EndoAx("x", {T("t")}), AxRef("y"), Deix("^", "unknown")}, ""},
    };
    // The inlines go into one paragraph of one section, so even the dropped ones leave an empty p
    // and not an empty line.
    for (const Case& c : cases)
        EXPECT_EQ(body_of({Sim("#", {Para(c.inlines)})}), "<section>\n<p>" + c.fb2 + "</p>\n</section>\n") << c.what;
}

// Notes are numbered in document order, also when they sit inside a section: n1 is 1, the n2 in
// the section is 2 and the later n2 is 3. A reference takes the number of the last note with its
// onym, hence [3] for n2, in the text and inside another note. A note without an onym and a note
// nested in a note get no number, and references to inner and none disappear.
TEST(Fb2Export, Notes) {
    std::string text = exported(
        {Para({T("a"), Deix("^", "n1"), Deix("^^", "n2"), Deix("^", "inner"), Deix("^", "none")}),
         Note("^", "n1", {Para({T("first"), Deix("^", "n2")}), Note("^", "inner", {Para({T("lost")})})}),
         Note("^", std::nullopt, {Para({T("no onym")})}),
         Sim("#", {Note("|", "n2", {Para({T("aside")})})}),
         Note("^^^", "n2", {Para({T("again")})})});
    std::size_t body = text.find("<body>\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body),
              "<body>\n<section>\n<p>a<a l:href=\"#n1\" type=\"note\">[1]</a>"
              "<a l:href=\"#n2\" type=\"note\">[3]</a></p>\n</section>\n<section>\n<empty-line/>\n</section>\n"
              "</body>\n"
              "<body name=\"notes\">\n"
              "<section id=\"n1\">\n<title><p>1</p></title>\n<p>first<a l:href=\"#n2\" type=\"note\">[3]</a></p>\n</section>\n"
              "<section id=\"n2\">\n<title><p>2</p></title>\n<p>aside</p>\n</section>\n"
              "<section id=\"n2\">\n<title><p>3</p></title>\n<p>again</p>\n</section>\n"
              "</body>\n</FictionBook>\n");
}

TEST(Fb2Export, Binaries) {
    std::vector<std::string> asked;
    // The target arrives as a view, so it is copied into the list, which is checked after the
    // export has returned.
    MediaReader media = [&asked](std::string_view target) -> std::optional<std::string> {
        asked.emplace_back(target);
        if (target.starts_with("missing")) return std::nullopt;
        return std::string("abcd");
    };
    std::string text = exported({Sim("=\"", {Media("a/x.PNG")}), Media("png"), Media("missing.jpg"),
                                 Media("b/c.tar.JPEG"), Media("d.gif"), Media("e.svg"), Media("f.webp"),
                                 Media("g"), Media("a/x.PNG"), Note("^", "n", {Media("h&.bin")})},
                                media);
    // The reader is asked once per image in document order, starting with the abstract and ending
    // with the note. The repeated a/x.PNG is asked for twice and also written twice.
    EXPECT_EQ(asked, (std::vector<std::string>{"a/x.PNG", "png", "missing.jpg", "b/c.tar.JPEG", "d.gif", "e.svg",
                                               "f.webp", "g", "a/x.PNG", "h&.bin"}));
    // Comparing from the first binary to the end of the text also catches an extra binary after
    // the expected ones. The type follows the part after the last dot, whatever its case, so
    // c.tar.JPEG is image/jpeg. A name without a dot is taken whole: png is image/png and g is
    // application/octet-stream.
    std::size_t first = text.find("<binary");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first),
              "<binary id=\"x.PNG\" content-type=\"image/png\">YWJjZA==</binary>\n"
              "<binary id=\"png\" content-type=\"image/png\">YWJjZA==</binary>\n"
              "<binary id=\"c.tar.JPEG\" content-type=\"image/jpeg\">YWJjZA==</binary>\n"
              "<binary id=\"d.gif\" content-type=\"image/gif\">YWJjZA==</binary>\n"
              "<binary id=\"e.svg\" content-type=\"image/svg+xml\">YWJjZA==</binary>\n"
              "<binary id=\"f.webp\" content-type=\"image/webp\">YWJjZA==</binary>\n"
              "<binary id=\"g\" content-type=\"application/octet-stream\">YWJjZA==</binary>\n"
              "<binary id=\"x.PNG\" content-type=\"image/png\">YWJjZA==</binary>\n"
              "<binary id=\"h&amp;.bin\" content-type=\"application/octet-stream\">YWJjZA==</binary>\n"
              "</FictionBook>\n");
    // An image whose bytes cannot be read keeps its reference in the text; only the binary is left
    // out.
    EXPECT_NE(text.find("<image l:href=\"#missing.jpg\"/>"), std::string::npos);
}

TEST(Fb2Export, Base64) {
    // The lengths cover the three endings: no padding, two signs and one sign. The last case needs
    // its explicit length, since a plain literal would stop at the zero byte. Its bits split into
    // 62, 63, 60 and 0, which spell +/8A and so reach both special characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xfb\xff\x00", 3), "+/8A"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encode_base64(bytes), text);
        EXPECT_EQ(decode_base64(text), bytes);
    }
    // The input is long enough to show that the encoder does not wrap lines. As 100000 leaves a
    // remainder of 1 when divided by 3, the decoder also has to handle padding at the end of a
    // long text.
    std::string large(100000, '\x5a');
    std::string encoded = encode_base64(large);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(decode_base64(encoded), large);
}

}  // namespace
}  // namespace ovren
