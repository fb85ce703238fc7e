// Org import: headings, keywords, the four #+BEGIN_ blocks, tables, items, footnotes,
// file links and paragraphs; the inline reader; failures and the nesting limit.
#include "markup_test_util.hpp"

namespace ovren {
namespace {

using namespace treebuild;
using markup::parse_org_inlines;
using markup_test::BlockCase;
using markup_test::expect_blocks;
using markup_test::import_failure;
using markup_test::Link;
using markup_test::Quote;

// Expected form of a bullet: a `-` block around exactly one paragraph. Numbered, description and
// footnote items in the tables spell out `Sim` because they also need a number, a term or a label.
Block Item(Inlines text) { return Sim("-", {Para(std::move(text))}); }

// The dialektos is checked on its own here because `expect_blocks` compares the blocks and nothing
// else of the document.
TEST(OrgImport, HeadingsKeywordsAndParagraphs) {
    Result<Document> doc = import_org("x");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->dialektos, "ov-org");
    // A heading needs one to five stars and then a space. A sixth star, a tab or a missing space
    // leaves the line as ordinary text. The title keyword is honoured in all upper or all lower
    // case, while `#+Title:` is dropped like other keywords. A dropped keyword still separates
    // paragraphs, so `a` and `b` around `#+AUTHOR:` are not joined. A file link becomes media only
    // when it stands alone on its line, has a target and carries no description.
    const BlockCase cases[] = {
        {"empty", "", {}},
        {"blank lines", " \n\n", {}},
        {"heading", "* Title", {Para({Endo("#", {T("Title")})})}},
        {"level 5", "***** x", {Para({Endo("#####", {T("x")})})}},
        {"six stars", "****** x", {Para({T("****** x")})}},
        {"bold is not a heading", "*bold* text", {Para({Endo("*", {T("bold")}), T(" text")})}},
        {"star alone", "*", {Para({T("*")})}},
        {"star and tab", "*\tx", {Para({T("*\tx")})}},
        {"heading text trimmed", "**   x", {Para({Endo("##", {T("x")})})}},
        {"title", "#+TITLE: My Doc", {Para({Endo("#", {T("My Doc")})})}},
        {"lower-case title", "#+title:My Doc", {Para({Endo("#", {T("My Doc")})})}},
        {"mixed-case title is skipped", "#+Title: My Doc", {}},
        {"empty title", "#+TITLE:", {}},
        {"keywords end paragraphs", "a\n#+AUTHOR: me\nb", {Para({T("a")}), Para({T("b")})}},
        {"bare keyword marker", "#+\n#+begin", {}},
        {"comment lines are text", "# comment", {Para({T("# comment")})}},
        {"paragraph lines trimmed and joined", "a  \n   b", {Para({T("a b")})}},
        {"file link", "[[file:pic.png]]", {Media("pic.png")}},
        {"file link with spaces around", "  [[file:pic.png]]  ", {Media("pic.png")}},
        {"file link with a description", "[[file:a.png][alt]]", {Para({T("alt ("), Link("file:a.png"), T(")")})}},
        {"empty file link", "[[file:]]", {Para({Link("file:")})}},
    };
    for (const auto& c : cases) {
        // The comparison fails inside the shared helper, so the trace is what names the row that
        // broke.
        SCOPED_TRACE(c.name);
        expect_blocks(import_org, c.text, c.expected);
    }
}

// Verbatim and quote blocks find their end differently. A source block stops at the first
// `#+END_SRC`, so an inner `#+BEGIN_SRC` is content, while quotes pair each end with its own
// beginning.
TEST(OrgImport, Blocks) {
    // Language names are lowered, so `Ini` gives the genos `ini`, but the argument of an example
    // block is ignored. In a verse the indentation of a line survives and a run of blank lines
    // makes one break: the two blank lines yield two strophes, not three. Table rows are trimmed
    // and kept as plain text, which is why `*c*` is not read as bold there, although `*three*` in
    // the verse is.
    const BlockCase cases[] = {
        {"source block", "#+BEGIN_SRC Ini\n  x = 1\n#+end_src", {VerbBlock("  x = 1", Genos("ini"))}},
        {"example block", "#+BEGIN_EXAMPLE text\nx\n  #+END_EXAMPLE", {VerbBlock("x")}},
        {"empty source block", "#+begin_src\n#+end_src", {VerbBlock("")}},
        {"source blocks do not nest", "#+BEGIN_SRC\n#+BEGIN_SRC\n#+END_SRC\nafter",
         {VerbBlock("#+BEGIN_SRC"), Para({T("after")})}},
        {"nested quotes", "#+BEGIN_QUOTE\na\n#+BEGIN_QUOTE\nb\n#+END_QUOTE\n#+END_QUOTE",
         {Quote({Para({T("a")}), Quote({Para({T("b")})})})}},
        {"verse", "#+BEGIN_VERSE\nLine one\n  Line two\n\n\nLine *three*\n#+END_VERSE",
         {Verse("~", {{{T("Line one")}, {T("  Line two")}}, {{T("Line "), Endo("*", {T("three")})}}})}},
        {"empty verse", "#+BEGIN_VERSE\n#+END_VERSE", {Verse("~", {})}},
        {"table", "| a | b |\n|---+---|\n  | *c* | d |  \nafter",
         {Verse("|", {{{T("| a | b |")}, {T("|---+---|")}, {T("| *c* | d |")}}}), Para({T("after")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_org, c.text, c.expected);
    }
}

TEST(OrgImport, ItemsAndFootnotes) {
    // Indentation rules differ by construct: a tab does not continue an item but does continue a
    // footnote, whose continuation lines are joined as text even when they look like items. ` :: `
    // splits a term only in a bullet and only with text after it. A footnote definition must start
    // in the first column and its label may not hold a hyphen; with a leading space, `[fn:1]` is
    // read as a reference inside a paragraph.
    const BlockCase cases[] = {
        {"description item", "- a :: b", {Sim("::", {Para({T("b")})}, Taxis::absent(), {T("a")})}},
        {"no description without text", "- a ::", {Item({T("a ::")})}},
        {"numbered items are never descriptions", "1. a :: b", {Sim(".", {Para({T("a :: b")})}, Taxis::of(1))}},
        {"parenthesis marker", "1) x", {Sim(".", {Para({T("x")})}, Taxis::of(1))}},
        {"continuation lines", "- a\n  b\n- c", {Item({T("a b")}), Item({T("c")})}},
        {"a tab does not continue", "- a\n\tb", {Item({T("a")}), Para({T("b")})}},
        {"nested items become siblings", "- a\n  - b", {Item({T("a")}), Item({T("b")})}},
        {"empty item keeps its paragraph", "- *", {Item({T("*")})}},
        {"footnote", "[fn:1] Note text\n  more",
         {Sim("^", {Para({T("Note text more")})}, Taxis::absent(), {}, {}, Sfx("1"))}},
        {"footnote continuation holds an item line", "[fn:x] a\n\t- b\nc",
         {Sim("^", {Para({T("a - b")})}, Taxis::absent(), {}, {}, Sfx("x")), Para({T("c")})}},
        {"empty footnote", "[fn:n]", {Sim("^", {Para({})}, Taxis::absent(), {}, {}, Sfx("n"))}},
        {"label with a hyphen", "[fn:note-1] x", {Para({T("[fn:note-1] x")})}},
        {"indented definition is a paragraph", " [fn:1] x", {Para({Deix("^", "1"), T(" x")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_blocks(import_org, c.text, c.expected);
    }
}

TEST(OrgImport, Failures) {
    // This kind puts the `missing or unreadable resource: ` prefix before every message below.
    const ErrorKind kind = ErrorKind::MissingResource;
    EXPECT_EQ(import_failure(import_org, "#+BEGIN_CENTER", kind),
              "missing or unreadable resource: org import: unsupported block `#+BEGIN_CENTER`");
    // An end line with no open block gets the same message as an unknown block, quoted without its
    // trailing spaces.
    EXPECT_EQ(import_failure(import_org, "a\n#+END_SRC  ", kind),
              "missing or unreadable resource: org import: unsupported block `#+END_SRC`");
    // An unterminated block is reported in upper case together with its argument, so `ini` shows
    // as `INI`. Unsupported blocks are quoted as typed.
    EXPECT_EQ(import_failure(import_org, "#+begin_src ini\nx", kind),
              "missing or unreadable resource: org import: unterminated #+BEGIN_SRC INI");
    EXPECT_EQ(import_failure(import_org, "#+BEGIN_QUOTE\n#+BEGIN_QUOTE\n#+END_QUOTE", kind),
              "missing or unreadable resource: org import: unterminated #+BEGIN_QUOTE");
    // The outer quote is closed here, so the failure can come only from its contents: an error
    // inside a quote must reach the caller.
    EXPECT_EQ(import_failure(import_org, "#+BEGIN_QUOTE\n#+begin_center\n#+END_QUOTE", kind),
              "missing or unreadable resource: org import: unsupported block `#+begin_center`");
}

// Builds `depth` opening lines, a single paragraph `x`, and as many closing lines, so the input is
// well formed and can fail only for its depth.
std::string nested_quotes(int depth) {
    std::string text;
    for (int k = 0; k < depth; ++k) text += "#+BEGIN_QUOTE\n";
    text += "x\n";
    for (int k = 0; k < depth; ++k) text += "#+END_QUOTE\n";
    return text;
}

// 62 quotes pass and 63 fail, although the message speaks of 64 levels: the quotes are not the
// only thing counted. A change in where the importer takes a level moves this boundary.
TEST(OrgImport, NestingLimit) {
    EXPECT_TRUE(import_org(nested_quotes(62)).ok());
    EXPECT_EQ(import_failure(import_org, nested_quotes(63), ErrorKind::MissingResource),
              "missing or unreadable resource: org import: nesting deeper than 64 levels");
    // The failed import has to give back every level it took. Otherwise later imports would start
    // partway to the limit, which the shallow import after this check would also meet.
    EXPECT_EQ(NestingGuard::depth(), 0u);
    expect_blocks(import_org, nested_quotes(1), {Quote({Para({T("x")})})});
}

// The reStructuredText tests define a struct of the same name. The unnamed namespace keeps the two
// apart as long as the files are compiled separately.
struct InlineCase {
    const char* text;
    Inlines expected;
};

TEST(OrgInlines, Cases) {
    // A marker opens only outside a word and with no space after it, and the first valid closer
    // wins. In `*a *b* c*` the star before `b` follows a space and cannot close, so the one after
    // `b` does, leaving ` c*` as text. Code spans and link descriptions are not read for markers.
    // Anchors need a name without spaces and exactly two angle brackets on each side.
    const InlineCase cases[] = {
        {"", {}},
        {"   ", {T("   ")}},
        {"*bold*", {Endo("*", {T("bold")})}},
        {"/it/ _u_ +s+", {Endo("/", {T("it")}), T(" "), Endo("_", {T("u")}), T(" "), Endo("+", {T("s")})}},
        {"=code= ~code~", {Verb("code"), T(" "), Verb("code")}},
        {"=a *b* c=", {Verb("a *b* c")}},
        {"(*x*).", {T("("), Endo("*", {T("x")}), T(").")}},
        {"a*b*c", {T("a*b*c")}},
        {"* x*", {T("* x*")}},
        {"*x *", {T("*x *")}},
        {"*x", {T("*x")}},
        {"**x**", {T("**x**")}},
        {"*a /b/ c*", {Endo("*", {T("a "), Endo("/", {T("b")}), T(" c")})}},
        {"*a *b* c*", {Endo("*", {T("a *b")}), T(" c*")}},
        {"see [[target]] here", {T("see "), Link("target"), T(" here")}},
        {"a [[target][Desc *x*]]", {T("a "), T("Desc *x* ("), Link("target"), T(")")}},
        {"[[a]b]]", {T("[[a]b]]")}},
        {"[[x", {T("[[x")}},
        {"[[]]", {Link("")}},
        {"[fn:1] and [fn:note2]", {Deix("^", "1"), T(" and "), Deix("^", "note2")}},
        {"[fn:a-b] [fn:] [fn:1", {T("[fn:a-b] [fn:] [fn:1")}},
        {"<<here>>", {Anchor("here")}},
        {"<<a b>> <<>> <<<a>> <<a>>>", {T("<<a b>> <<>> <<<a>> <<a>>>")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Inlines> got = parse_org_inlines(c.text);
        // The inline reader can fail, so the result is tested before it is dereferenced. A failure
        // ends the whole test, and the remaining rows do not run.
        ASSERT_TRUE(got.ok()) << got.error().display();
        EXPECT_TRUE(*got == c.expected) << "got: " << inlines_to_text(*got) << "\nexpected: " << inlines_to_text(c.expected);
    }
}

}  // namespace
}  // namespace ovren
