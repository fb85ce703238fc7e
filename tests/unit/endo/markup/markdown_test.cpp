// Markdown import: the block reader (headings, fences, quotes, items, footnotes, images,
// paragraphs), the inline reader, and the nesting limit.
#include "markup_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using markup::parse_markdown_inlines;
using markup_test::BlockCase;
using markup_test::expect_blocks;
using markup_test::import_failure;
using markup_test::Link;
using markup_test::Quote;


TEST(MarkdownImport, DocumentFrame) {
    Result<Document> doc = import_markdown("# Hi\n");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->dialektos, "ov-markdown");
    // The importer sets the dialect but no version.
    EXPECT_FALSE(doc->version.has_value());
    expect_blocks(import_markdown, "", {});
    // Lines of spaces and tabs count as blank, so they add no empty paragraph.
    expect_blocks(import_markdown, "\n  \n\t\n", {});
}

TEST(MarkdownImport, Headings) {
    // A heading needs one to six hashes and then a space; a tab does not serve. "#" alone is
    // therefore text, while "# " is a heading with nothing in it and leaves no block. Hashes at
    // the end of the line belong to the title.
    const BlockCase cases[] = {
        {"level 1", "# Title", {Para({Endo("#", {T("Title")})})}},
        {"level 6, CRLF", "###### Six\r\n", {Para({Endo("######", {T("Six")})})}},
        {"no space", "#Title", {Para({T("#Title")})}},
        {"seven", "####### x", {Para({T("####### x")})}},
        {"hashes only", "#", {Para({T("#")})}},
        {"tab", "#\tx", {Para({T("#\tx")})}},
        {"empty heading", "# ", {}},
        {"closing hashes kept", "## A ##", {Para({Endo("##", {T("A ##")})})}},
        {"heading text trimmed", "#   x  ", {Para({Endo("#", {T("x")})})}},
        {"heading ends a paragraph", "a\n# b\nc",
         {Para({T("a")}), Para({Endo("#", {T("b")})}), Para({T("c")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_markdown, c.text, c.expected);
    }
}

TEST(MarkdownImport, FencedCode) {
    // A closing fence must start in the first column, be at least as long as the opening one and
    // have nothing but spaces after it. So "```" inside "````" is content, and "`````" closes. The
    // text ends with a line feed even when the block is empty, which gives "\n". Running out of
    // input closes the block without an error, where the Djot reader fails.
    const BlockCase cases[] = {
        {"info string", "```ini\nx = 1\n```", {VerbBlock("x = 1\n", Genos("ini"))}},
        {"longer opening fence", "````\na\n```\nb\n`````\nafter",
         {VerbBlock("a\n```\nb\n"), Para({T("after")})}},
        {"indented or trailed closers do not close; unclosed runs to the end",
         "```\na\n ```\n``` x\n\n*b*", {VerbBlock("a\n ```\n``` x\n\n*b*\n")}},
        {"empty block", "```\n```", {VerbBlock("\n")}},
        {"closing fence with trailing spaces", "```\ncode\n```   \nnext",
         {VerbBlock("code\n"), Para({T("next")})}},
        {"unclosed at the end", "```", {VerbBlock("\n")}},
        {"fence ends a paragraph", "a\n```\nb\n```", {Para({T("a")}), VerbBlock("b\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_markdown, c.text, c.expected);
    }
}

TEST(MarkdownImport, QuotesItemsAndFootnotes) {
    // An item's content is stripped of its indentation and read as blocks again, which is how "- -
    // x" nests. A numbered item strips three columns whatever its number's width: "    b" under
    // "10. a" keeps one space, and the joining space makes "a  b". The number with 20 digits is
    // too large and stays text. A definition cannot interrupt a paragraph, so "[^1]: note" after
    // text is read as a reference followed by ": note".
    const BlockCase cases[] = {
        {"quote run", "> a\n> b", {Quote({Para({T("a b")})})}},
        {"no lazy continuation", ">\nb", {Quote({}), Para({T("b")})}},
        {"a white-space line ends the run", "> a\n  \n> b", {Quote({Para({T("a")})}), Quote({Para({T("b")})})}},
        {"nested quote", ">> x", {Quote({Quote({Para({T("x")})})})}},
        {"paragraph stops at a quote", "a\n> b", {Para({T("a")}), Quote({Para({T("b")})})}},
        {"item with continuation and blank line", "- a\n  b\n\n  c", {Sim("-", {Para({T("a b")}), Para({T("c")})})}},
        {"blank line then unindented text", "- a\n\nb", {Sim("-", {Para({T("a")})}), Para({T("b")})}},
        {"sibling items", "- a\n- b", {Sim("-", {Para({T("a")})}), Sim("-", {Para({T("b")})})}},
        {"item holds a heading", "- # Title", {Sim("-", {Para({Endo("#", {T("Title")})})})}},
        {"item holds an item", "- - x", {Sim("-", {Sim("-", {Para({T("x")})})})}},
        {"item holds a quote", "- > x", {Sim("-", {Quote({Para({T("x")})})})}},
        // Numbers that would not count from 1 are left for kanonization to fill in.
        {"numbered item", "3. x", {Sim(".", {Para({T("x")})}, Taxis::empty())}},
        {"leading zeros", "007. x", {Sim(".", {Para({T("x")})}, Taxis::empty())}},
        {"three-space indent for any number", "10. a\n    b", {Sim(".", {Para({T("a  b")})}, Taxis::empty())}},
        {"not numbered items", "1) x\n1.x\n1.\n99999999999999999999. x",
         {Para({T("1) x 1.x 1. 99999999999999999999. x")})}},
        {"other bullets are text", "* item\n+ item", {Para({T("* item + item")})}},
        {"footnote definition", "[^note]: Text\n    more",
         {Sim("^", {Para({T("Text more")})}, Taxis::absent(), {}, {}, Sfx("note"))}},
        {"empty label is no deixis", "[^]: x", {Para({T(": x")})}},
        {"no space after the colon", "[^x]:x", {Para({Deix("^", "x"), T(":x")})}},
        {"definition lines join a paragraph", "Some text\n[^1]: note",
         {Para({T("Some text "), Deix("^", "1"), T(": note")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_markdown, c.text, c.expected);
    }
}

TEST(MarkdownImport, ImagesAndParagraphs) {
    // An image block needs empty alt text and must start in the first column. It does not
    // interrupt a paragraph: after "a" the image line is joined on as text. Lines are joined with
    // one space and keep their indentation, so "a\n   b" has four spaces in the middle.
    const BlockCase cases[] = {
        {"image line", "![](pic.png)", {Media("pic.png")}},
        {"trailing spaces", "![](pic.png)  ", {Media("pic.png")}},
        {"empty target", "![]()", {Media("")}},
        {"alt text makes it text", "![alt](pic.png)", {Para({T("![alt](pic.png)")})}},
        {"indented image is text", "  ![](pic.png)", {Para({T("  ![](pic.png)")})}},
        {"paragraph lines keep their indentation", "a\n   b", {Para({T("a    b")})}},
        {"image lines join a paragraph", "a\n![](p.png)", {Para({T("a ![](p.png)")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_markdown, c.text, c.expected);
    }
}

TEST(MarkdownImport, NestingLimit) {
    expect_blocks(import_markdown, std::string(63, '>') + " x",
                  {[] {
                      // The expected tree is built from the inside out: the paragraph is wrapped
                      // in a quote 63 times, one for each ">" in the input.
                      Block b = Para({T("x")});
                      for (int k = 0; k < 63; ++k) b = Quote({std::move(b)});
                      return b;
                  }()});
    // One more quote than above goes over the limit. The paragraph's inline reading takes no level
    // here, so 63 quotes still pass, while the Djot reader already fails at that depth. The error
    // kind differs as well: Message, not MissingResource.
    EXPECT_EQ(import_failure(import_markdown, std::string(64, '>') + " x", ErrorKind::Message),
              "markdown import: nesting deeper than 64 levels");
    // Items count like quotes, and the counter is back at zero after a failure.
    std::string items;
    // Repeating "- " 64 times puts 64 items inside one another on a single line.
    for (int k = 0; k < 64; ++k) items += "- ";
    import_failure(import_markdown, items + "x", ErrorKind::Message);
    EXPECT_EQ(NestingGuard::depth(), 0u);
    // A shallow import straight after the failure shows that the reader still works in full.
    expect_blocks(import_markdown, "> x", {Quote({Para({T("x")})})});
}

// Rows are identified by their text, which also serves as the trace label.
struct InlineCase {
    const char* text;
    Inlines expected;
};

TEST(MarkdownInlines, Cases) {
    // A backslash does not protect a closing "*": in "*a\\*b*" the span ends at the first "*"
    // after the "a", keeps the backslash, and leaves "b*" as text. Double backticks are two empty
    // code spans around "x", not one longer fence. Link text and target are trimmed before they
    // are compared, and an empty target leaves just the text. "[^]" gives a reference with an
    // empty label here, but the block test above shows that it is gone from an imported document.
    const InlineCase cases[] = {
        {"", {}},
        {"a *b* c", {T("a "), Endo("*", {T("b")}), T(" c")}},
        {"**b**", {Endo("**", {T("b")})}},
        {"***b***", {Endo("*", {Endo("**", {T("b")})})}},
        {"*a **b** c*", {Endo("*", {T("a "), Endo("**", {T("b")}), T(" c")})}},
        {"* b*", {T("* b*")}},
        {"*b *", {T("*b *")}},
        {"a**b", {T("a**b")}},
        {"***b**", {Endo("**", {T("*b")})}},
        {"*a\\*b*", {Endo("*", {T("a\\")}), T("b*")}},
        {"`x`", {Verb("x")}},
        {"``x``", {Verb(""), T("x"), Verb("")}},
        {"`*a*`", {Verb("*a*")}},
        {"`", {T("`")}},
        {"see [^1].", {T("see "), Deix("^", "1"), T(".")}},
        {"[^]", {Deix("^", "")}},
        {"[^x", {T("[^x")}},
        {"[home](page.html)", {T("home"), T(" ("), Link("page.html"), T(")")}},
        {"[*a*](u)", {Endo("*", {T("a")}), T(" ("), Link("u"), T(")")}},
        {"[page.html](page.html)", {Link("page.html")}},
        {"[ page.html ]( page.html )", {Link("page.html")}},
        {"[ ](page.html)", {Link("page.html")}},
        {"[text]()", {T("text")}},
        {"[text]( )", {T("text")}},
        {"[a](b", {T("[a](b")}},
        {"[a] (b)", {T("[a] (b)")}},
        {"![alt](pic.png)", {T("![alt](pic.png)")}},
        {"<urn:x-1>", {Link("urn:x-1")}},
        {"<a:b>", {Link("a:b")}},
        {"go <https://e.org/x?y> now", {T("go "), Link("https://e.org/x?y"), T(" now")}},
        {"<a:>", {T("<a:>")}},
        {"<:b>", {T("<:b>")}},
        {"<1a:b>", {T("<1a:b>")}},
        {"<a b:c>", {T("<a b:c>")}},
        {"<a:b c>", {T("<a:b c>")}},
        {"<ab.cd>", {T("<ab.cd>")}},
        {"<>", {T("<>")}},
        {"\\[x\\]", {T("[x]")}},
        {"\\a", {T("\\a")}},
        {"\\", {T("\\")}},
        {"ä *ö* ü", {T("ä "), Endo("*", {T("ö")}), T(" ü")}},
        // White space beside a marker is asked about by character, not by byte.
        {"*\u3000b*", {T("*\u3000b*")}},
        {"*b\u3000*", {T("*b\u3000*")}},
        {"**日本**語", {Endo("**", {T("日本")}), T("語")}},
        {"<a:b\u00a0c>", {T("<a:b\u00a0c>")}},
        {"<a:日本>", {Link("a:日本")}},
        {"[\u2003u\u2003](\u2003u\u2003)", {Link("u")}},
        {"[é](\u2003ü)", {T("é"), T(" ("), Link("ü"), T(")")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // This reader returns the inlines directly and not a Result: markup it cannot match stays
        // text, so there is no error to check first.
        Inlines got = parse_markdown_inlines(c.text);
        // EXPECT lets the remaining rows run after a mismatch. The trees themselves are compared;
        // the text form is just for the failure message.
        EXPECT_TRUE(got == c.expected) << "got: " << inlines_to_text(got) << "\nexpected: " << inlines_to_text(c.expected);
    }
}

}  // namespace
}  // namespace ovren
