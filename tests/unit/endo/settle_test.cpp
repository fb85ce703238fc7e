// The last step of every import: values that are no identifier go and their text stays, sims
// with nothing to spell give way to what they hold, and numbered runs kanonization would
// refuse lose their numbers.
#include <gtest/gtest.h>

#include "markup/markup_test_util.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

using markup_test::imported_text;

TEST(SettleImport, ListNumbersThatWouldNotCountBecomeEmpty) {
    struct Case {
        const char* markdown;
        const char* expected;
    };
    const Case cases[] = {
        {"1. a\n2. b\n", "@.(1)\na\n.@\n\n@.(2)\nb\n.@\n"},
        {"1. a\n1. b\n1. c\n", "@.()\na\n.@\n\n@.()\nb\n.@\n\n@.()\nc\n.@\n"},
        {"3. a\n4. b\n\nx\n\n1. c\n", "@.()\na\n.@\n\n@.()\nb\n.@\n\nx\n\n@.(1)\nc\n.@\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(imported_text(import_markdown, c.markdown), c.expected) << c.markdown;
}

TEST(SettleImport, NamesThatAreNoIdentifiersGoAndTheirTextStays) {
    EXPECT_EQ(imported_text(import_markdown, "```C++\nx\n```\n\n```rust,ignore\ny\n```\n\n```c\nz\n```\n"),
              "@@@\"\nx\n\"@@@\n\n@@@\"\ny\n\"@@@\n\n@@@\"\nz\n\"@@@.c\n");
    EXPECT_EQ(imported_text(import_html, "<div class=\"note_box ok\"><p id=\"a(b)\">x</p></div>"),
              "@_\nx\n_@.ok\n");
}

TEST(SettleImport, SimsWithNothingToSpellGiveWayToTheirContent) {
    // An empty heading goes; an empty inline sim goes, and the texts around it join.
    EXPECT_EQ(imported_text(import_html, "<h1></h1><p>a <strong></strong>b.</p>"), "a b.\n");
    EXPECT_EQ(imported_text(import_markdown, "# \n\ntext\n"), "text\n");
}

}  // namespace
}  // namespace ovren
