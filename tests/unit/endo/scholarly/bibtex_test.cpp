// BibTeX import: entries, keys, field values in their three forms, comments and the
// refusals of the parts of BibTeX outside the subset.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "../endo_test_util.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

Block Field(std::string name, std::string value) { return field_block(std::move(name), std::move(value)); }
Block Entry(std::string key, std::string type, Blocks fields) {
    return entry_block(std::move(key), std::move(type), std::move(fields));
}

TEST(EndoBibtex, Entries) {
    Result<Document> doc = import_bibtex(
        "@comment{skip {nested} this}\n@Comment free text @ARTICLE{ key1 ,\n"
        "  Title = {The {Braced} Word},\n  year=1999, note = \"a {\"quoted\"}\n   value\" ,\n"
        "  Empty = {}, empty={ }, , x-y_2 = 7\n}\n@book{k2}@misc{k3,}\n@misc{with space, title={\u00E9\u3000t}}");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->dialektos, "dezovadorora");
    EXPECT_EQ(doc->blocks,
              (Blocks{Entry("key1", "article",
                            {Field("title", "The {Braced} Word"), Field("year", "1999"),
                             Field("note", "a {\"quoted\"} value"), Field("empty", ""), Field("empty", ""),
                             Field("x-y_2", "7")}),
                      Entry("k2", "book", {}), Entry("k3", "misc", {}),
                      Entry("with space", "misc", {Field("title", "\u00E9 t")})}));
    Result<Document> empty = import_bibtex(" \n@comment{x}\n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->blocks.empty());
}

TEST(EndoBibtex, Failures) {
    const std::string p = "missing or unreadable resource: bibtex import: ";
    struct Case {
        std::string text;
        std::string display;
    };
    const Case cases[] = {
        {"% comment\n@misc{a}", p + "expected `@` at an entry, found `%`"},
        {"@{a}", p + "entry without a type"},
        {"@comment{ {x}", p + "unterminated @comment"},
        {"@STRING{a = {b}}", p + "@string is not supported"},
        {"@Preamble{x}", p + "@preamble is not supported"},
        {"@misc(a, title={b})", p + "expected `{` after @misc"},
        {"@misc", p + "expected `{` after @misc"},
        {"@misc{ ,title={x}}", p + "@misc entry without a citation key"},
        {"@misc{a, title={b}", p + "unterminated @misc{a}"},
        {"@misc{a", p + "unterminated @misc{a}"},
        {"@misc{a, title = {b} # {c}}", p + "malformed field in @misc{a}"},
        {"@misc{a, \u00E9={b}}", p + "malformed field in @misc{a}"},
        {"@misc{a, Title {b}}", p + "field `title` without `=`"},
        {"@misc{a, title={b}", p + "unterminated @misc{a}"},
        {"@misc{a, title={b}}}", p + "expected `@` at an entry, found `}`"},
        {"@misc{a, title={b{c}", p + "unterminated braced value of `title`"},
        {"@misc{a, title=\"b{\"}", p + "unterminated quoted value of `title`"},
        {"@misc{a, month=jan}", p + "unsupported value form for `month` (macros/concatenation are out of subset)"},
        {"@misc{a, month=", p + "unsupported value form for `month` (macros/concatenation are out of subset)"},
    };
    for (const Case& c : cases) {
        Result<Document> r = import_bibtex(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.display) << c.text;
    }
}

TEST(EndoBibtex, SqueezeWhitespace) {
    EXPECT_EQ(squeeze_whitespace("  a \n\t b\u00A0 "), "a b");
    EXPECT_EQ(squeeze_whitespace(""), "");
}

}  // namespace
}  // namespace ovren
