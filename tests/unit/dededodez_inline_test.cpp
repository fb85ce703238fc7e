// The raw-source inline pass, seen through whole compilations of one-paragraph sources.
#include <gtest/gtest.h>

#include <string>

#include "dededodez/dededodez.hpp"
#include "dededodez_test_util.hpp"

namespace ovren {
namespace {

std::string body(const std::string& source) { return test::raw_body(source); }

struct Case {
    const char* source;
    const char* expected;
};

TEST(DededodezInline, Emphasis) {
    const Case cases[] = {
        {"a /b/ c", "a @/b/@ c"},
        {"*/x/*", "@*/x/*@"},
        {"/a *b* c/", "@/a @*b*@ c/@"},
        {"/*a*/", "@/@*a*@/@"},
        {"2*3*4", "2*3*4"},
        {"and/or", "and/or"},
        {"a * b", "a * b"},
        {"x:/y/", "x:/y/"},
        {"*a*b", "*a*b"},
        {"(/x/)", "(@/x/@)"},
        {"\u00ab*x*\u00bb", "\u00ab@*x*@\u00bb"},
        // Line feeds count as white space: an emphasis may close on a later line.
        {"a *b\nc* d", "a @*b\nc*@ d"},
        // An escaped closer is not a closer.
        {"*a\\*", "*a*"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

TEST(DededodezInline, UnclosedEmphasisNamesTheInnermostOpener) {
    EXPECT_EQ(body("*a /b* c/"),
              "ERROR dededodez: emphasis opened with `*` is never closed in its paragraph");
}

TEST(DededodezInline, CodeSpansAutolinksEscapesDashes) {
    const Case cases[] = {
        {"`a*b`", "@@\"a*b\"@@"},
        {"``x`` and `y`", "@@\"x\"@@ and @@\"y\"@@"},
        {"`x", "`x"},
        {"a ```", "a ```"},
        // An unclosed run gives one backquote; the rest of the run may still open a span.
        {"`` a ` b", "`@@\" a \"@@ b"},
        {"<abc:def>", "@><abc:def><@"},
        {"<https://e.org/a?b>", "@><https://e.org/a?b><@"},
        {"<Abc:def>", "<Abc:def>"},
        {"<a b:c>", "<a b:c>"},
        {"<:x>", "<:x>"},
        {"<a:>", "<a:>"},
        {"[a] (b)", "[a] (b)"},
        {"\\*", "*"},
        {"\\@", "\\@"},
        {"\\q", "\\q"},
        {"end\\", "end\\"},
        {"\\\\x", "\\x"},
        {"a\u2013b\u2014c", "a-b--c"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

TEST(DededodezInline, ZaduvovodiFormsPassThrough) {
    const Case cases[] = {
        {"@*as /is/ *x*@", "@*as /is/ *x*@"},
        {"@* no closer", "@* no closer"},
        {"@@\"*a*\"@@ b", "@@\"*a*\"@@ b"},
        {"@$x*y*z$@", "@$x*y*z$@"},
        {"@:( enters", "@:( enters ):@"},
        {"@:( enters ):@ /x/", "@:( enters ):@ @/x/@"},
        {"@:_ said _:@", "@:_ said _:@"},
        {"@|(n)", "@|(n)"},
        {"mail @", "mail @"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

TEST(DededodezInline, Refusals) {
    EXPECT_EQ(body("see [a](b) now"),
              "ERROR dededodez: `[a](b)\u2026`: [text](url) links are reserved pending ovren F9 "
              "(zaduvovodi has no hidden-href sim yet); write the URL as an autolink <url> or "
              "escape the bracket");
    // The excerpt is cut after 30 characters.
    std::string long_link = "[" + std::string(40, 'x') + "](u)";
    std::string display = body(long_link);
    EXPECT_NE(display.find("`[" + std::string(29, 'x') + "\u2026`"), std::string::npos) << display;
    EXPECT_EQ(body("@|aside|x"),
              "ERROR dededodez: inline asides are not supported by the pilot compiler; use the "
              "block form");
}

TEST(DededodezInline, InlineNotesAndCallouts) {
    // An inline note gets a generated id; its body is written at the end.
    EXPECT_EQ(body("x @^ a note ^@ y"), "x @^(ovr-fn-1) y\n\n@^\n a note \n^@(ovr-fn-1)");
    EXPECT_EQ(body("see @^intro."), "see @^(intro).");
    EXPECT_EQ(body("@^^(ch-2)"), "@^^(ch-2)");
    // Only the inner note is taken when another opener stands before the closer.
    EXPECT_EQ(body("@^ a @^ b ^@"), "@^ a @^(ovr-fn-1)\n\n@^\n b \n^@(ovr-fn-1)");
    // A closer on a later line of the paragraph does not close the note.
    EXPECT_EQ(body("a @^x\ny ^@"), "a @^(x)\ny ^@");
    // Each kind counts its own ids; a note body is compiled too.
    EXPECT_EQ(body("a @^^^ /e/ ^^^@ b @^! m !^@ c @^ f ^@"),
              "a @^^^(ovr-en-1) b @^!(ovr-mn-1) c @^(ovr-fn-1)\n\n@^\n f \n^@(ovr-fn-1)\n\n"
              "@^^^\n @/e/@ \n^^^@(ovr-en-1)\n\n@^!\n m \n!^@(ovr-mn-1)");
}

}  // namespace
}  // namespace ovren
