// HTML import: the token reader and document frame, the block converter, verse and table
// divisions, the inline converter, and their failures.
#include "markup_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using namespace std::string_literals;
using markup_test::BlockCase;
using markup_test::expect_blocks;
using markup_test::import_failure;
using markup_test::Link;
using markup_test::Quote;


// The text is a std::string because some rows are built at run time by verse(). The message leaves
// out the "html import: " prefix, which expect_failures puts in front.
struct FailureCase {
    std::string text;
    const char* message;
};

// Runs each input through import_html and compares the whole error text, not a part of it. A row
// with the message "empty tag" therefore expects exactly "html import: empty tag", with the error
// kind Message.
void expect_failures(const std::vector<FailureCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(import_failure(import_html, c.text, ErrorKind::Message), std::string("html import: ") + c.message);
    }
}

TEST(HtmlImport, TokensAndFrame) {
    Result<Document> doc = import_html("<p>x</p>");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->dialektos, "ov-html");
    // Text pieces are not merged across a comment: "a<!-- b -->c" gives two text nodes. CDATA
    // content is taken literally, so "&amp;" is not decoded and "<b>" opens no element. A ">"
    // inside a quoted attribute value does not end the tag. After a self-closed head, the stray
    // "</head>" is passed over and the paragraph behind it is still read.
    const BlockCase cases[] = {
        {"empty", "", {}},
        {"white space only", " \n\t", {}},
        {"upper-case names", "<P>Hello</P>", {Para({T("Hello")})}},
        // A class word that is no genos (upper case) goes; the others stay.
        {"class keeps its case", "<DIV CLASS='X y'><p>a</p></DIV>",
         {Sim("_", {Para({T("a")})}, Taxis::absent(), {}, {}, Genos("y"))}},
        {"whole document",
         "<!doctype html>\n<HTML>\n<head>\n<title>T</title>\n</Head>\n<body>\n<p>Hi</p>\n</BODY>\n</html>\n",
         {Para({T("Hi")})}},
        {"empty comment", "<!-->", {}},
        {"comment splits text", "<p>a<!-- b -->c</p>", {Para({T("a"), T("c")})}},
        {"cdata", "<p><![CDATA[a &amp; <b>]]></p>", {Para({T("a &amp; <b>")})}},
        {"quoted >", "<p title='a>b'>x</p>", {Para({T("x")})}},
        // A self-closed head, and other self-closed containers, hold nothing and hide nothing.
        {"self-closing head", "<head/><p>x</p></head><p>y</p>", {Para({T("x")}), Para({T("y")})}},
        {"self-closed containers", "<p/><div/><blockquote/><pre/><ul/><ol/><h2/><p>x<em/><span/>y<a href='z'/></p>",
         {Para({T("x"), T("y")})}},
        {"head with content", "<head><title>T</title></head><p>x</p>", {Para({T("x")})}},
        // A blank line inside a paragraph would end it when read back; a CR LF is one line end.
        {"blank lines in a paragraph", "<p>a\n \n\nb\r\n\r\nc\nd</p>", {Para({T("a\nb\nc\nd")})}},
        {"nested body tags vanish", "<body><body><p>x</p></body></html>", {Para({T("x")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_html, c.text, c.expected);
    }
    // A declaration ends at its first ">", so the DOCTYPE with an entity inside stops after 'y'
    // and leaves "]>" as bare text. A "<" in running text always starts a tag: "a < b" finds no
    // ">" and is unterminated, while "a < b > c" is read as an element named b. An open quote
    // hides the ">" after it, which makes the tag itself unterminated.
    expect_failures({
        {"text", "bare text at block level: `text`"},
        {"<?xml version='1.0'?><p>x</p>", "unsupported element at block level: `<?xml>`"},
        {"<!DOCTYPE html [ <!ENTITY x 'y'> ]><p>x</p>", "bare text at block level: `]>`"},
        {"<!-- a", "unterminated comment"},
        {"<![CDATA[x", "unterminated CDATA section"},
        {"<!DOCTYPE", "unterminated declaration"},
        {"<p", "unterminated tag"},
        {"<p>a < b", "unterminated tag"},
        {"<p>a < b > c</p>", "unsupported inline element: `<b>`"},
        {"<>", "empty tag"},
        {"< />", "empty tag"},
        {"<p class=x>", "unquoted attribute value after `class`"},
        {"<p CLASS='x>", "unterminated tag"},
        {"<p class='x' id=\"y>", "unterminated tag"},
        {"</p x>", "unexpected `</p x>`"},
    });
}

TEST(HtmlImport, BlockElements) {
    // The heading level is read as a number after the "h", so "h+1" is level 1 and "h06" is level
    // 6. Text in pre gets a final line feed if it is not empty and lacks one: "a < b" becomes "a <
    // b\n", while "x\n" and "" stay as they are. In the list with value='7' the numbers do not run
    // 1, 2, 3, so the three items get an empty taxis; the lone nested item counts 1 and keeps
    // Taxis::of(1).
    const BlockCase cases[] = {
        {"heading", "<h2>Title</h2>", {Para({Endo("##", {T("Title")})})}},
        {"heading with a plus", "<h+1>x</h+1>", {Para({Endo("#", {T("x")})})}},
        {"heading with a zero", "<h06>x</h06>", {Para({Endo("######", {T("x")})})}},
        {"paragraph kept as written", "<p>\n  Hello\n</p>", {Para({T("\n  Hello\n")})}},
        {"empty paragraph", "<p></p>", {Para({})}},
        {"division", "<div id='s1' class='note  wide'>\n<p>a</p>\n</div>",
         {Sim("_", {Para({T("a")})}, Taxis::absent(), {}, {}, Sfx("s1", {"note", "wide"}))}},
        {"empty id", "<div id=''></div>", {Sim("_", {})}},
        {"class words are case-sensitive", "<div class='Verse'></div>", {Sim("_", {})}},
        {"blockquote", "<blockquote><p>q</p></blockquote>", {Quote({Para({T("q")})})}},
        {"pre with code", "<pre><code class='ini'>a &lt; b</code></pre>", {VerbBlock("a < b\n")}},
        {"pre ending in a line feed", "<pre>x\n</pre>", {VerbBlock("x\n")}},
        {"empty pre", "<pre></pre>", {VerbBlock("")}},
        {"pre keeps its leading line break", "<pre>\n a  b</pre>", {VerbBlock("\n a  b\n")}},
        {"image", "<img src='a.png'>", {Media("a.png")}},
        {"self-closing image", "<img src='a.png'/>", {Media("a.png")}},
        {"image end tag consumed", "<img src='a.png'></img>", {Media("a.png")}},
        {"empty image target", "<img src=''>", {Media("")}},
        // Numbers that would not count 1, 2, 3... are left for kanonization to fill in.
        {"ordered list numbers", "<ol><li>a</li><li value='7'>b</li><li>c</li></ol>",
         {Sim("..", {Sim(".", {Para({T("a")})}, Taxis::empty()), Sim(".", {Para({T("b")})}, Taxis::empty()),
                     Sim(".", {Para({T("c")})}, Taxis::empty())})}},
        {"bad item values", "<ol><li value='x'>a</li><li value='-2'>b</li><li value='+5'>c</li></ol>",
         {Sim("..", {Sim(".", {Para({T("a")})}, Taxis::empty()), Sim(".", {Para({T("b")})}, Taxis::empty()),
                     Sim(".", {Para({T("c")})}, Taxis::empty())})}},
        {"explicit value does not move the default", "<ol><li value='5'>a</li><li>b</li></ol>",
         {Sim("..", {Sim(".", {Para({T("a")})}, Taxis::empty()), Sim(".", {Para({T("b")})}, Taxis::empty())})}},
        {"unordered list", "<ul><li>a</li> <li>b</li></ul>",
         {Sim("--", {Sim("-", {Para({T("a")})}), Sim("-", {Para({T("b")})})})}},
        {"item of paragraphs", "<ul><li><p>a</p><p>b</p></li></ul>", {Sim("--", {Sim("-", {Para({T("a")}), Para({T("b")})})})}},
        {"empty item", "<ul><li></li></ul>", {Sim("--", {Sim("-", {})})}},
        {"inline item", "<ul><li><em>a</em> b</li></ul>", {Sim("--", {Sim("-", {Para({Endo("/", {T("a")}), T(" b")})})})}},
        {"nested list", "<ul><li>\n<ol><li>x</li></ol></li></ul>",
         {Sim("--", {Sim("-", {Sim("..", {Sim(".", {Para({T("x")})}, Taxis::of(1))})})})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_html, c.text, c.expected);
    }
    // What directly follows "<li>" decides how the item is read. An em there starts inline
    // content, as the "inline item" row above shows, but after a line feed the same em is met at
    // block level and refused. A pre takes text or one code element; with "<b>" inside, the error
    // names the pre as unclosed rather than the b as unsupported.
    expect_failures({
        {"<h7>x</h7>", "unsupported element at block level: `<h7>`"},
        // A self-closed paragraph is an empty one: the text after it stands alone.
        {"<p/>x</p>", "bare text at block level: `x`"},
        {"<hr/>", "unsupported element at block level: `<hr>`"},
        {"<h>x</h>", "unsupported element at block level: `<h>`"},
        {"<h+>x</h+>", "unsupported element at block level: `<h+>`"},
        {"<h1>x</h2>", "unexpected `</h2>`"},
        {"<pre><b>x</b></pre>", "unclosed `<pre>`"},
        {"<pre>x", "unclosed `<pre>`"},
        {"<pre><code>x</pre>", "unclosed `<code>` in `<pre>`"},
        {"<img alt='x'>", "img without src"},
        {"<ul><li>a</li>text</ul>", "expected `<li>` or `</ul>`"},
        {"<ol>", "expected `<li>` or `</ol>`"},
        {"<ul><li>\n<em>a</em></li></ul>", "unsupported element at block level: `<em>`"},
        {"<ul><li><a href='x'>y</a></li></ul>", "unsupported element at block level: `<a>`"},
        {"</div>", "unexpected `</div>`"},
        {"<div>", "unclosed `<div>`"},
        {"<blockquote>q</blockquote>", "bare text at block level: `q`"},
    });
}

// Wraps the body in a division that the importer takes for verse. A caller's attrs replace the
// default text instead of adding to it, so a row that sets data-taxis must also repeat
// class='verse' or class='table'; without such a class the input would be an ordinary division.
std::string verse(const std::string& body, const std::string& attrs = "class='verse'") {
    return "<div " + attrs + ">" + body + "</div>";
}
// Builds the expected verse block with the mark "~". The lemma holds the title or table caption
// and the hypograph holds the attribution. Strophes nest as strophe, line, inlines: {{{T("a")},
// {T("b")}}} is one strophe of two lines.
Block Stichoi(std::vector<Strophe> strophes, Taxis taxis = Taxis::absent(), Inlines lemma = {},
              Inlines hypograph = {}, EpisimSuffix episim = {}) {
    return Verse("~", std::move(strophes), taxis, std::move(lemma), std::move(hypograph), std::move(episim));
}

TEST(HtmlImport, VerseDivisions) {
    // A usable data-taxis such as '3', '+4' or '004' shows up as Taxis::empty(): the block is
    // marked as numbered, but the number is not kept. The class word that makes the division a
    // verse is treated differently by kind: "verse" is dropped from the suffix, while "table"
    // stays, even in 'verse table'. The id 't' does not reach the result. The row with a NUL needs
    // the "s" literal suffix, since a plain C string would end at the "a".
    const BlockCase cases[] = {
        {"whole verse",
         verse("\n<p class='verse-title'>Song</p>\n<p class='strophe'>a<br/>\nb<br/>\n</p>\n"
               "<p class='strophe'>c<br>d</p>\n<p class='verse-attribution x'>Anon</p>\n",
               "class='verse' data-taxis='3'"),
         {Stichoi({{{T("a")}, {T("b")}}, {{T("c")}, {T("d")}}}, Taxis::empty(), {T("Song")}, {T("Anon")})}},
        // Empty lines would split the strophe when read back: they are dropped.
        {"empty lines dropped", verse("<p class='strophe'>a<br/><br/> <br/>b<br/><br/></p>"),
         {Stichoi({{{T("a")}, {T("b")}}})}},
        // A line break inside a verse line would end it when read back: it becomes a space.
        {"CR LF after a break", verse("<p class='strophe'>a<br/>\r\nb\r\n</p>"), {Stichoi({{{T("a")}, {T("b ")}}})}},
        {"blank line inside a line", verse("<p class='strophe'>a\n\nb</p>"), {Stichoi({{{T("a b")}}})}},
        {"empty strophe", verse("<p class='strophe'></p><p class='strophe'><br/></p>"), {Stichoi({})}},
        {"break end tag counts once", verse("<p class='strophe'>a<br></br>b</p>"), {Stichoi({{{T("a")}, {T("b")}}})}},
        {"last title wins, caption too",
         verse("<p class='verse-title'>A</p><p class='table-caption'>B</p>"), {Stichoi({}, Taxis::absent(), {T("B")})}},
        {"table genoses", verse("", "class='table wide' data-taxis='+4' id='t'"),
         {Stichoi({}, Taxis::empty(), {}, {}, Sfx(std::nullopt, {"table", "wide"}))}},
        {"verse genoses", verse("", "class='verse psalm'"), {Stichoi({}, Taxis::absent(), {}, {}, Genos("psalm"))}},
        {"verse table", verse("", "class='verse table'"), {Stichoi({}, Taxis::absent(), {}, {}, Genos("table"))}},
        {"leading zeros", verse("", "class='verse' data-taxis='004'"), {Stichoi({}, Taxis::empty())}},
        // A break inside an element splits the element over the two lines.
        {"break inside an element", verse("<p class='strophe'>a <em>b<br/>c</em> d<strong><br/>e</strong></p>"),
         {Stichoi({{{T("a "), Endo("/", {T("b")})}, {Endo("/", {T("c")}), T(" d")}, {Endo("!", {T("e")})}}})}},
        // Text that spells out a NUL and "br" is text, not a line break.
        {"no in-band marker", verse("<p class='strophe'>a\0brb</p>"s),
         {Stichoi({{{T("a\0brb"s)}}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_html, c.text, c.expected);
    }
    // Values that are no usable number leave the taxis absent, as if the attribute were not there,
    // and cause no error. The last one has 20 digits and is too large for 64 bits, so it covers
    // overflow.
    for (const char* value : {"", "+", "-1", "x", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        expect_blocks(import_html, verse("", std::string("class='verse' data-taxis='") + value + "'"), {Stichoi({})});
    }
    // The role of a paragraph comes from its first class word: 'stanza strophe' is refused,
    // whereas 'verse-attribution x' in the cases above is accepted. Line breaks belong to
    // strophes, so a "<br/>" in a title fails like one in an ordinary paragraph. A missing
    // "</div>" has its own message here instead of "unclosed `<div>`".
    expect_failures({
        {verse("<p>x</p>"), "unsupported paragraph inside a verse"},
        {verse("<p class=' '>x</p>"), "unsupported paragraph inside a verse"},
        {verse("<p class='stanza strophe'>x</p>"), "unsupported paragraph inside a verse"},
        {verse("<div></div>"), "unsupported content inside a verse"},
        {verse("loose"), "unsupported content inside a verse"},
        {verse("</p>"), "unsupported content inside a verse"},
        {"<div class='verse'><p class='strophe'>x</p>", "unterminated verse division"},
        {verse("<p class='verse-title'>a<br/>b</p>"), "unsupported inline element: `<br>`"},
    });
}

TEST(HtmlImport, InlineElements) {
    // A link shows its target once if text and target are equal after trimming, or if the text is
    // empty; otherwise "Notes" comes out as text, " (", link, ")". An anchor needs a span that has
    // an id, no class and no content; with content the id is dropped. A pointer drops its own text
    // and keeps the name after "#", and with no name there it falls back to a link. Where the
    // empty span was a paragraph's sole content, no block is left, unlike "<p></p>", which gives
    // an empty paragraph.
    const BlockCase cases[] = {
        {"text and emphasis", "<p>Hello <em>big</em> &amp; <strong>bold</strong> world</p>",
         {Para({T("Hello "), Endo("/", {T("big")}), T(" & "), Endo("!", {T("bold")}), T(" world")})}},
        {"span with classes", "<p><span class='x y'>t</span></p>",
         {Para({Endo(",", {T("t")}, Sfx(std::nullopt, {"x", "y"}))})}},
        {"anchor", "<p><span id='ref-a'></span></p>", {Para({Anchor("ref-a")})}},
        // An empty span has no spelling and goes.
        {"span with id and class", "<p><span id='ref-a' class='c'></span></p>", {}},
        {"span with id and content", "<p><span id='ref-a'>t</span></p>", {Para({Endo(",", {T("t")})})}},
        {"span with empty id", "<p><span id=''></span></p>", {}},
        {"code", "<p><code>a &lt; b</code></p>", {Para({Verb("a < b")})}},
        {"empty code", "<p><code></code></p>", {Para({Verb("")})}},
        {"link with its URL as text", "<p><a href='notes.html'>notes.html</a></p>", {Para({Link("notes.html")})}},
        {"URL text with spaces", "<p><a href='notes.html'> notes.html </a></p>", {Para({Link("notes.html")})}},
        {"link with text", "<p><a href=' notes.html '>Notes</a></p>",
         {Para({T("Notes"), T(" ("), Link("notes.html"), T(")")})}},
        {"empty link", "<p><a href='notes.html'></a></p>", {Para({Link("notes.html")})}},
        {"no target", "<p><a>text</a> <a href=''>more</a></p>", {Para({T("text"), T(" "), T("more")})}},
        {"pointer", "<p><a class='x pointer' href='#ref-b'>*</a></p>", {Para({Deix("_", "ref-b")})}},
        {"pointer to nothing", "<p><a class='pointer' href='#'>x</a></p>", {Para({T("x"), T(" ("), Link("#"), T(")")})}},
        {"fragment link", "<p><a href='#ref-b'>x</a></p>", {Para({T("x"), T(" ("), Link("#ref-b"), T(")")})}},
        {"line breaks kept", "<p>one\n  two</p>", {Para({T("one\n  two")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_html, c.text, c.expected);
    }
    // The message depends on what stops the reader. At the end of input the open element is
    // reported, as in "unclosed `<p>`". At a wrong end tag that tag is reported, so "<p><em>a</p>"
    // names "</p>" and not the em. Code takes text alone, so an element inside it counts as
    // unclosed code.
    expect_failures({
        {"<p>a<br/>b</p>", "unsupported inline element: `<br>`"},
        {"<p><i>x</i></p>", "unsupported inline element: `<i>`"},
        {"<p><em><img src='a'/></em></p>", "unsupported inline element: `<img>`"},
        {"<p>a</em></p>", "unexpected `</em>`"},
        {"<p>a", "unclosed `<p>`"},
        {"<p><em>a</p>", "unexpected `</p>`"},
        {"<p><code><em>x</em></code></p>", "unclosed `<code>`"},
        {"<p><code>x", "unclosed `<code>`"},
    });
}

// Puts depth divisions around inner: nested_divs(2, "x") gives "<div><div>x</div></div>". A depth
// of zero returns inner unchanged.
std::string nested_divs(int depth, const std::string& inner) {
    std::string text;
    for (int k = 0; k < depth; ++k) text += "<div>";
    text += inner;
    for (int k = 0; k < depth; ++k) text += "</div>";
    return text;
}

TEST(HtmlImport, NestingLimit) {
    // The limit is tested from both sides: 63 empty divisions pass and 64 fail, so one level is
    // taken besides the divisions themselves.
    EXPECT_TRUE(import_html(nested_divs(63, "")).ok());
    EXPECT_EQ(import_failure(import_html, nested_divs(64, ""), ErrorKind::Message),
              "html import: nesting deeper than 64 levels");
    // A paragraph uses up a level too. Inside 63 divisions it is one too deep, and inside 62 it
    // just fits.
    import_failure(import_html, nested_divs(63, "<p>x</p>"), ErrorKind::Message);
    EXPECT_TRUE(import_html(nested_divs(62, "<p>x</p>")).ok());
    // This follows failed and successful imports alike, so each of them must have given back the
    // levels it took; a leftover count would lower the limit for later tests in the same process.
    EXPECT_EQ(NestingGuard::depth(), 0u);
}

}  // namespace
}  // namespace ovren
