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

// Compares what import_bibtex makes of literal inputs with trees built by Field and Entry, and its
// errors with full expected strings. One table of refused inputs drives both the plain failure
// test and the streaming test, so a row added there is checked through both entry points. The
// streaming tests take the whole import as the reference: import_bibtex_blocks must hand its sink
// the same blocks in the same order, or end in the same error.
Block Field(std::string name, std::string value) { return field_block(std::move(name), std::move(value)); }
Block Entry(std::string key, std::string type, Blocks fields) {
    return entry_block(std::move(key), std::move(type), std::move(fields));
}

TEST(EndoBibtex, Entries) {
    // Entry types and field names come out in lower case, and keys lose the space around them. A
    // comment with braces is skipped to its balancing brace; one without is passed over up to the
    // next at sign, which is how key1 is still found. Stray commas add no field.
    Result<Document> doc = import_bibtex(
        "@comment{skip {nested} this}\n@Comment free text @ARTICLE{ key1 ,\n"
        "  Title = {The {Braced} Word},\n  year=1999, note = \"a {\"quoted\"}\n   value\" ,\n"
        "  Empty = {}, empty={ }, , x-y_2 = 7\n}\n@book{k2}@misc{k3,}\n@misc{with space, title={\u00E9\u3000t}}");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->dialektos, "dezovadorora");
    // Only the outer delimiters of a value go: inner braces stay, and quotes inside braces do not
    // end a quoted value. The newline and indent in note shrink to one space, as does the wide
    // space U+3000. Both fields named empty are kept, in order.
    EXPECT_EQ(doc->blocks,
              (Blocks{Entry("key1", "article",
                            {Field("title", "The {Braced} Word"), Field("year", "1999"),
                             Field("note", "a {\"quoted\"} value"), Field("empty", ""), Field("empty", ""),
                             Field("x-y_2", "7")}),
                      Entry("k2", "book", {}), Entry("k3", "misc", {}),
                      Entry("with space", "misc", {Field("title", "\u00E9 t")})}));
    // Input that holds no entry is a success with no blocks.
    Result<Document> empty = import_bibtex(" \n@comment{x}\n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->blocks.empty());
}

struct FailureCase {
    std::string text;
    std::string display;
};

const std::vector<FailureCase>& failure_cases() {
    static const std::string p = "missing or unreadable resource: bibtex import: ";
    // Brace counts decide which message applies. In title={b} at the end of input, the one closing
    // brace ends the value, so the entry is unterminated; with {b}}} the third brace stands where
    // an entry should start; with {b{c} the depth only falls from 2 to 1, so the value itself is
    // unterminated.
    static const std::vector<FailureCase> cases = {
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
        {"@book{ok, year=1}\n@misc{a, month=jan}",
         p + "unsupported value form for `month` (macros/concatenation are out of subset)"},
    };
    return cases;
}

TEST(EndoBibtex, Failures) {
    for (const FailureCase& c : failure_cases()) {
        Result<Document> r = import_bibtex(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.display) << c.text;
    }
}

// Entries handed over one at a time are the blocks of the whole import, in order, and an
// input the whole import refuses is refused with the same error.
TEST(EndoBibtex, StreamedAsWhole) {
    std::vector<std::string> texts = {
        "\xEF\xBB\xBF@comment{x} @article{k1, title = {A {B}\n c}, year = 1999}\n@Book{k2}\n"
        "@misc{k3, note = \"q\", empty = {}}",
        "",
        " \n@comment{x}\n",
    };
    for (const FailureCase& c : failure_cases()) texts.push_back(c.text);
    for (const std::string& text : texts) {
        Result<Document> whole = import_bibtex(text);
        Blocks streamed;
        Status status = import_bibtex_blocks(text, [&streamed](Block block) -> Status {
            streamed.push_back(std::move(block));
            return {};
        });
        ASSERT_EQ(status.ok(), whole.ok()) << text;
        if (whole.ok()) {
            EXPECT_EQ(whole->dialektos, kBibtexDialektos);
            EXPECT_EQ(streamed, whole->blocks) << text;
        } else {
            // Only the error is compared: blocks may have reached the sink before the fault, as
            // with the valid book entry in the last failure case.
            EXPECT_EQ(status.error().display(), whole.error().display()) << text;
        }
    }
}

// A sink that refuses an entry is sent no further one, but the input is read to its end: a
// fault of the input is named before the refusal, as a whole import would name it.
TEST(EndoBibtex, StreamedSinkRefusal) {
    const std::string entries = "@misc{a}\n@misc{b}\n@misc{c}\n";
    for (bool faulty : {false, true}) {
        std::size_t sent = 0;
        Status status = import_bibtex_blocks(entries + (faulty ? "@string{x = {y}}" : ""), [&sent](Block) -> Status {
            ++sent;
            return Error::message("refused");
        });
        // The first of three entries is refused, so the count stays at 1 whether or not a fault
        // follows.
        EXPECT_EQ(sent, 1u);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().display(), faulty ? "missing or unreadable resource: bibtex import: "
                                                     "@string is not supported"
                                                   : "refused");
    }
}

// Runs become one space and the ends are trimmed; the no-break space U+00A0 counts as white space
// here.
TEST(EndoBibtex, SqueezeWhitespace) {
    EXPECT_EQ(squeeze_whitespace("  a \n\t b\u00A0 "), "a b");
    EXPECT_EQ(squeeze_whitespace(""), "");
}

}  // namespace
}  // namespace ovren
