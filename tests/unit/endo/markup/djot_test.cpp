// Djot import: the block reader (headings, fences, quotes, footnotes, one-line items,
// paragraphs), the inline reader, and the failures with their missing-resource display.
#include "markup_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using markup::parse_djot_inlines;
using markup_test::BlockCase;
using markup_test::expect_blocks;
using markup_test::import_failure;
using markup_test::Link;
using markup_test::Quote;

// Builds the block expected for a footnote definition: mark "^", no taxis, no inline content, and
// the label carried as the suffix. For "[^n]: Text" the reader must give the same tree as
// Note("n", {Para({T("Text")})}).
Block Note(std::string label, Blocks grammata) {
    return Sim("^", std::move(grammata), Taxis::absent(), {}, {}, Sfx(std::move(label)));
}

TEST(DjotImport, Blocks) {
    Result<Document> doc = import_djot("x");
    // ASSERT ends the test here on failure, so doc is not dereferenced without a value below.
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->dialektos, "ov-djot");
    // Several rows fix where a block ends. Fenced text carries no final line end ("a\n  b"), and a
    // longer closing fence still closes. A footnote goes on through indented lines, even past a
    // blank one, until the unindented "c". A list item is one line, so the indented "two" becomes
    // a paragraph of its own. Both "1)" and "1." give the mark "." with an empty taxis.
    const BlockCase cases[] = {
        {"empty", "", {}},
        {"blank lines", "\n \n", {}},
        {"heading", "## Title", {Para({Endo("##", {T("Title")})})}},
        {"no space", "#Title", {Para({T("#Title")})}},
        {"seven", "####### x", {Para({T("####### x")})}},
        {"hash and spaces", "#   ", {Para({T("#")})}},
        {"fence", "```ini\na\n  b\n```", {VerbBlock("a\n  b", Genos("ini"))}},
        {"fence closed at once", "```\n```\nx", {VerbBlock(""), Para({T("x")})}},
        {"longer closing fence", "```\na\n`````", {VerbBlock("a")}},
        {"quote", "> a\n> b", {Quote({Para({T("a b")})})}},
        {"quote then paragraph", "> a\nb", {Quote({Para({T("a")})}), Para({T("b")})}},
        {"nested quote", ">> a", {Quote({Quote({Para({T("a")})})})}},
        {"footnote", "[^n]: Text\n  more", {Note("n", {Para({T("Text more")})})}},
        {"footnote without space", "[^n]:Text", {Note("n", {Para({T("Text")})})}},
        {"footnote with a blank line inside", "[^n]: a\n\n\tb\nc",
         {Note("n", {Para({T("a")}), Para({T("b")})}), Para({T("c")})}},
        {"label with a space", "[^a b]: x", {Para({T("[^a b]: x")})}},
        {"empty label", "[^]: x", {Para({T("[^]: x")})}},
        {"item without continuation", "- one\n  two", {Sim("-", {Para({T("one")})}), Para({T("two")})}},
        {"numbered items", "1) x\n1. y",
         {Sim(".", {Para({T("x")})}, Taxis::empty()), Sim(".", {Para({T("y")})}, Taxis::empty())}},
        {"item with empty text", "- *", {Sim("-", {Para({T("*")})})}},
        {"marker alone", "1.", {Para({T("1.")})}},
        {"paragraph lines are trimmed", "a\n   b", {Para({T("a b")})}},
        {"constructs end a paragraph", "a\n- b", {Para({T("a")}), Sim("-", {Para({T("b")})})}},
        {"empty link adds nothing", "[]()", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_djot, c.text, c.expected);
    }
}

TEST(DjotImport, Failures) {
    EXPECT_EQ(import_failure(import_djot, "a\n```x\ncode", ErrorKind::MissingResource),
              "missing or unreadable resource: djot import: unterminated code fence");
    // A fence that opens on the last line is unterminated as well; the returned message is left
    // unchecked here.
    import_failure(import_djot, "```", ErrorKind::MissingResource);
    // The end of the quote does not close the fence inside it, and the error comes out with the
    // same text as at top level.
    EXPECT_EQ(import_failure(import_djot, "> ```\n> x", ErrorKind::MissingResource),
              "missing or unreadable resource: djot import: unterminated code fence");
}

TEST(DjotImport, NestingLimit) {
    // 62 quotes and the paragraph's inline reading make 64 levels.
    EXPECT_TRUE(import_djot(std::string(62, '>') + " x").ok());
    EXPECT_EQ(import_failure(import_djot, std::string(63, '>') + " x", ErrorKind::MissingResource),
              "missing or unreadable resource: djot import: nesting deeper than 64 levels");
    // Spans count too: each one read inside a paragraph adds a level.
    EXPECT_TRUE(import_djot(std::string(61, '>') + " _x_").ok());
    // By the count above, 61 quotes with one span reach 64 levels, so the second span makes 65 and
    // must fail.
    import_failure(import_djot, std::string(61, '>') + " _*x*_", ErrorKind::MissingResource);
    // The counter has to be back at zero after a failed import, or the next import would start
    // with part of its 64 levels already used.
    EXPECT_EQ(NestingGuard::depth(), 0u);
    expect_blocks(import_djot, "> x", {Quote({Para({T("x")})})});
}

// The text doubles as the trace label, so a row needs no name.
struct InlineCase {
    const char* text;
    Inlines expected;
};

TEST(DjotInlines, Cases) {
    // An underscore between word characters does not close a span: "_x_y" stays text, and "_a_b_
    // c" skips the middle one and closes at the last, giving "a_b". A footnote reference is tried
    // before a link, so "[^x](u)" yields the reference and then the plain text "(u)".
    const InlineCase cases[] = {
        {"", {}},
        {"a _b_ c", {T("a "), Endo("_", {T("b")}), T(" c")}},
        {"*b*", {Endo("*", {T("b")})}},
        {"snake_case_name", {T("snake_case_name")}},
        {"(_x_)", {T("("), Endo("_", {T("x")}), T(")")}},
        {"_x_y", {T("_x_y")}},
        {"_a_b_ c", {Endo("_", {T("a_b")}), T(" c")}},
        {"**x**", {T("**x**")}},
        {"_ x_", {T("_ x_")}},
        {"*a _b_ c*", {Endo("*", {T("a "), Endo("_", {T("b")}), T(" c")})}},
        {"[^note]", {Deix("^", "note")}},
        {"[^a b]", {T("[^a b]")}},
        {"[^]", {T("[^]")}},
        {"[^x](u)", {Deix("^", "x"), T("(u)")}},
        {"[^x y](u)", {T("[^x y](u)")}},
        {"[home](page.html)", {T("home"), T(" ("), Link("page.html"), T(")")}},
        {"[page.html](page.html)", {Link("page.html")}},
        {"[_a_]()", {Endo("_", {T("a")})}},
        {"[]()", {}},
        {"![alt](pic.png)", {T("![alt](pic.png)")}},
        {"<urn:x-1>", {Link("urn:x-1")}},
        {"<ab.cd>", {T("<ab.cd>")}},
        {"\\_x\\_", {T("_x_")}},
        {"\\q", {T("\\q")}},
        {"`a *b*`", {Verb("a *b*")}},
        {"``", {Verb("")}},
        {"a ` b", {T("a ` b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Inlines> got = parse_djot_inlines(c.text);
        // The inline reader returns a Result here, so it must be checked before *got is read; a
        // failure ends the whole test, not just this row.
        ASSERT_TRUE(got.ok()) << got.error().display();
        EXPECT_TRUE(*got == c.expected) << "got: " << inlines_to_text(*got) << "\nexpected: " << inlines_to_text(c.expected);
    }
}

}  // namespace
}  // namespace ovren
