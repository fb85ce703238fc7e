// reStructuredText import: titles, admonitions, images, footnotes, fields, definitions,
// items, literal blocks, quotes and paragraphs; the inline reader; failures and nesting.
#include "markup_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using markup::parse_rst_inlines;
using markup_test::BlockCase;
using markup_test::expect_blocks;
using markup_test::import_failure;
using markup_test::Link;
using markup_test::Quote;

// The level is the number of `#` signs in the marker, so `Heading(2, "B")` expects `##`. The text
// is taken as plain, so a title with inline markup is written out in its row.
Block Heading(std::size_t level, std::string text) {
    return Para({Endo(std::string(level, '#'), {T(std::move(text))})});
}

// Only the blocks are compared by the table, hence the separate check of the dialektos.
TEST(RstImport, Titles) {
    Result<Document> doc = import_rst("x");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->dialektos, "ov-rst");
    // The underline character alone sets the level, whatever the order of appearance: `=` 1, `-`
    // 2, `~` 3, `^` 4, `"` 5, `'` 6. Four characters suffice under a title of twelve, but three
    // must cover the title: `===` fits `Abc`, while `---` under `A long title` becomes a paragraph
    // of its own. A trailing space spoils an underline, which then joins the paragraph. Titles are
    // recognized before items, so `- item` over dashes is a heading.
    const BlockCase cases[] = {
        {"empty", "", {}},
        {"blank lines", "\n\n   \n", {}},
        {"levels fixed by the character", "A\n'''''\n\nB\n-----\n\nC\n=====\n\nD\n\"\"\"\"\"\n\nE\n^^^^^\n\nF\n~~~~~",
         {Heading(6, "A"), Heading(2, "B"), Heading(1, "C"), Heading(5, "D"), Heading(4, "E"), Heading(3, "F")}},
        {"long underline of four", "A long title\n----", {Heading(2, "A long title")}},
        {"short underline of three", "A long title\n---", {Para({T("A long title")}), Para({T("---")})}},
        {"three under three", "Abc\n===", {Heading(1, "Abc")}},
        {"overline is a paragraph", "=====\nTitle\n=====", {Para({T("=====")}), Heading(1, "Title")}},
        {"trailing space in the underline", "Title\n===== ", {Para({T("Title =====")})}},
        {"an item line over an underline", "- item\n------", {Heading(2, "- item")}},
        {"title text trimmed at the end", "*T*  \n====", {Para({Endo("#", {Endo("*", {T("T")})})})}},
    };
    for (const auto& c : cases) {
        // Names the row, since the failing expectation itself sits in the shared helper.
        SCOPED_TRACE(c.name);
        expect_blocks(import_rst, c.text, c.expected);
    }
}

TEST(RstImport, BodiesAndParagraphs) {
    // Indentation works in steps of three columns: two spaces stay in a paragraph, three make a
    // quote and six a quote in a quote. Item bodies follow the width of their marker instead, two
    // columns for `- ` and three for `1. `. Each body is read again as blocks, so `- - x` nests.
    // Code options end at the blank line, so the later `:b: c` is code, and a language or class
    // such as `C++` that is no genos is dropped. Paragraph lines keep inner trailing spaces: `a  `
    // and `b` join with three spaces between them.
    const BlockCase cases[] = {
        {"note", ".. note::\n\n   Be careful.", {Sim("!", {Para({T("Be careful.")})})}},
        {"warning without blank line", ".. warning::\n   Hot.\n   Very.\nAfter",
         {Sim("!!", {Para({T("Hot. Very.")})}), Para({T("After")})}},
        {"admonition with an empty body", ".. note::\nx", {Sim("!", {}), Para({T("x")})}},
        {"image", ".. image:: pic.png ", {Media("pic.png")}},
        {"image options read as a quote", ".. image:: a.png\n   :alt: x",
         {Media("a.png"), Quote({Sim(":", {Para({T("x")})}, Taxis::absent(), {T("alt")})})}},
        {"footnote", ".. [#f1] Text\n   more", {Sim("^", {Para({T("Text more")})}, Taxis::absent(), {}, {}, Sfx("f1"))}},
        {"empty label", ".. [#] x", {Sim("^", {Para({T("x")})})}},
        {"two spaces after the label", ".. [#f1]  Text\n   more",
         {Sim("^", {Para({T(" Text")}), Para({T("more")})}, Taxis::absent(), {}, {}, Sfx("f1"))}},
        {"field", ":Author: Me", {Sim(":", {Para({T("Me")})}, Taxis::absent(), {T("Author")})}},
        {"field with a body", ":Note: first\n   second\n\n   third",
         {Sim(":", {Para({T("first second")}), Para({T("third")})}, Taxis::absent(), {T("Note")})}},
        {"not fields", ":Date:\n:a b: c", {Para({T(":Date: :a b: c")})}},
        {"definition", "term\n   definition", {Sim("::", {Para({T("definition")})}, Taxis::absent(), {T("term")})}},
        {"literal block", "::\n\n   x = 1\n   y = 2", {VerbBlock("x = 1\ny = 2\n")}},
        {"literal block with a blank line inside", "::\n   a\n\n   b\nc", {VerbBlock("a\n\nb\n"), Para({T("c")})}},
        {"empty literal block", "::\nx", {VerbBlock(""), Para({T("x")})}},
        {"code block with its language", ".. code-block:: python\n\n   x = 1\n\n   y", {VerbBlock("x = 1\n\ny\n", Sfx(std::nullopt, {"python"}))}},
        {"code directive without a language", ".. code::\n   a\nb", {VerbBlock("a\n"), Para({T("b")})}},
        {"language that is no genos", ".. code:: C++\n\n   a", {VerbBlock("a\n")}},
        {"classes and other options of a code block", ".. code-block::\n    :class: made-up x\n    :linenos:\n\n   a\n   :b: c",
         {VerbBlock("a\n:b: c\n", Sfx(std::nullopt, {"made-up", "x"}))}},
        {"language and a class that is no genos", ".. code:: c\n   :class: C++\n   a",
         {VerbBlock("a\n", Sfx(std::nullopt, {"c"}))}},
        {"expanded form is a paragraph and a quote", "Example::\n\n   code",
         {Para({T("Example::")}), Quote({Para({T("code")})})}},
        {"item", "- a\n  b", {Sim("-", {Para({T("a b")})})}},
        {"numbered item", "1. a\n   b", {Sim(".", {Para({T("a b")})}, Taxis::of(1))}},
        {"parenthesis is not a marker", "1) a", {Para({T("1) a")})}},
        {"sibling items", "- a\n- b", {Sim("-", {Para({T("a")})}), Sim("-", {Para({T("b")})})}},
        {"item holding an item", "- - x", {Sim("-", {Sim("-", {Para({T("x")})})})}},
        {"item holding a title", "- Title\n  -----", {Sim("-", {Heading(2, "Title")})}},
        {"quote", "   quoted", {Quote({Para({T("quoted")})})}},
        {"quote in a quote", "      deep", {Quote({Quote({Para({T("deep")})})})}},
        {"two spaces make a paragraph", "  two", {Para({T("  two")})}},
        {"paragraph stops before a definition", "a\nb\n   c", {Para({T("a")}), Sim("::", {Para({T("c")})}, Taxis::absent(), {T("b")})}},
        {"paragraph stops at an item", "a\n- b", {Para({T("a")}), Sim("-", {Para({T("b")})})}},
        {"paragraph trimmed at the end", "a  \nb  ", {Para({T("a   b")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_rst, c.text, c.expected);
    }
}

TEST(RstImport, Failures) {
    // Messages of this kind are shown without a prefix, unlike those of the Org importer.
    const ErrorKind kind = ErrorKind::Message;
    // Text on the directive line is refused, not taken as the body; the accepted form puts the
    // body on indented lines.
    EXPECT_EQ(import_failure(import_rst, ".. note:: Be careful.", kind),
              "rst import: unsupported directive `.. note:: Be careful.`");
    // The directive name has to match as a whole: `codex` is not taken for `code` with something
    // after it.
    EXPECT_EQ(import_failure(import_rst, ".. codex:: ini", kind), "rst import: unsupported directive `.. codex:: ini`");
    EXPECT_EQ(import_failure(import_rst, ".. _target: somewhere", kind),
              "rst import: unsupported directive `.. _target: somewhere`");
    // A line starting with `.. ` is never skipped or turned into text when it is not understood,
    // so even a comment stops the import.
    EXPECT_EQ(import_failure(import_rst, "a\n\n.. a comment", kind), "rst import: unsupported directive `.. a comment`");
    // A footnote needs a space after its closing bracket, so both a bare label and `[#f1]x` are
    // malformed.
    EXPECT_EQ(import_failure(import_rst, ".. [#f1]", kind), "rst import: malformed footnote `.. [#f1]`");
    // The error arises inside an item body, after its two columns of indentation were removed, so
    // the quoted line starts at `..`.
    EXPECT_EQ(import_failure(import_rst, "- x\n\n  .. [#f1]x", kind), "rst import: malformed footnote `.. [#f1]x`");
}

// Each `- ` opens one more item inside the previous one, so a single line reaches any depth.
TEST(RstImport, NestingLimit) {
    std::string items;
    // 63 markers are the deepest accepted input, and the 64th, added below, fails. The Org quotes
    // reach the same limit at 63, so the two boundaries are not interchangeable.
    for (int k = 0; k < 63; ++k) items += "- ";
    EXPECT_TRUE(import_rst(items + "x").ok());
    EXPECT_EQ(import_failure(import_rst, items + "- x", ErrorKind::Message),
              "rst import: nesting deeper than 64 levels");
    // Checked straight after a failure, because an error path that kept levels would shrink the
    // room left for the next import.
    EXPECT_EQ(NestingGuard::depth(), 0u);
    expect_blocks(import_rst, "- x", {Sim("-", {Para({T("x")})})});
}

// Plain expected inlines are enough: this reader has no failure to describe, and markup it does
// not accept comes back as text.
struct InlineCase {
    const char* text;
    Inlines expected;
};

TEST(RstInlines, Cases) {
    // Unlike in Org, a marker may open inside a word, as in `a*b*c`. Closing runs must match in
    // length, so `*x**` stays text, while `**x*` gives up its first star as text and reads the
    // rest as emphasis. A link needs a space before `<` unless the target stands alone, and a
    // target without spaces or a final underscore; a label equal to the target is written once.
    // Backslash and space vanish, which lets `[#n]_` follow `a.` directly. `\*` gives a literal
    // star, but `\a` keeps its backslash.
    const InlineCase cases[] = {
        {"", {}},
        {"*em*", {Endo("*", {T("em")})}},
        {"**strong**", {Endo("**", {T("strong")})}},
        {"*a **b** a*", {Endo("*", {T("a "), Endo("**", {T("b")}), T(" a")})}},
        {"* x*", {T("* x*")}},
        {"*x *", {T("*x *")}},
        {"*x**", {T("*x**")}},
        {"**x*", {T("*"), Endo("*", {T("x")})}},
        {"a*b*c", {T("a"), Endo("*", {T("b")}), T("c")}},
        {"``code``", {Verb("code")}},
        {"``a *b*``", {Verb("a *b*")}},
        {"``x", {T("``x")}},
        {"`Docs <docs.html>`_", {T("Docs"), T(" ("), Link("docs.html"), T(")")}},
        {"`docs.html <docs.html>`_", {Link("docs.html")}},
        {"`<docs.html>`_", {Link("docs.html")}},
        {"`Docs <docs.html>`__ x", {T("Docs"), T(" ("), Link("docs.html"), T(")"), T(" x")}},
        {"`*D* <d>`_", {Endo("*", {T("D")}), T(" ("), Link("d"), T(")")}},
        {"`Docs<docs.html>`_", {T("`Docs<docs.html>`_")}},
        {"`Docs <a b>`_", {T("`Docs <a b>`_")}},
        {"`Docs <x_>`_", {T("`Docs <x_>`_")}},
        {"`word`_ and `word`", {T("`word`_ and `word`")}},
        {"[#note]_", {Deix("^", "note")}},
        {"a.\\ [#n]_ b", {T("a."), Deix("^", "n"), T(" b")}},
        {"[#]_ [#a b]_", {Deix("^", ""), T(" "), Deix("^", "a b")}},
        {"[1]_ [#note]", {T("[1]_ [#note]")}},
        {"\\*x*", {T("*x*")}},
        {"\\a", {T("\\a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The reader returns the inlines directly, not a `Result`, so there is nothing to test
        // before comparing, and one bad row does not stop the others.
        Inlines got = parse_rst_inlines(c.text);
        EXPECT_TRUE(got == c.expected) << "got: " << inlines_to_text(got) << "\nexpected: " << inlines_to_text(c.expected);
    }
}

}  // namespace
}  // namespace ovren
