// What the lightweight markup importers share: the delimiter searches and their memos, the
// numbered-item marker, whole fixture documents that must be canonical and read back
// through the parser, and long runs of delimiters that must stay linear.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "markup_test_util.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;
using namespace markup;

TEST(DelimiterScanning, FindDelimiterCached) {
    Chars text = to_chars("a)b)");
    DelimiterCache cache(text);
    Found f = find_delimiter_cached(cache, 0, U")");
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.position, 1u);
    // The stored occurrence lies before the new start, so the search runs again.
    f = find_delimiter_cached(cache, 2, U")");
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.position, 3u);
    // A start before the stored one searches again too.
    f = find_delimiter_cached(cache, 0, U")");
    EXPECT_EQ(f.position, 1u);
    EXPECT_FALSE(find_delimiter_cached(cache, 4, U")").found);
    EXPECT_EQ(cache.entries.size(), 1u);

    Chars short_text = to_chars("a]");
    DelimiterCache other(short_text);
    EXPECT_FALSE(find_delimiter_cached(other, 0, U"]]").found);
    EXPECT_FALSE(find_delimiter_cached(other, 5, U"]").found);
    EXPECT_TRUE(find_delimiter_cached(other, 0, U"]").found);
}

TEST(DelimiterScanning, FindClosingRun) {
    struct Case {
        const char* text;
        std::size_t length;
        bool found;
        std::size_t position;
    };
    const Case cases[] = {
        {"*a*", 1, true, 2},     {"* a*", 1, false, 0},  {"*a *", 1, false, 0},
        {"*a**b*", 1, true, 5},  {"****", 2, true, 2},   {"***", 3, false, 0},
        {"**a**", 2, true, 3},   {"**a ***", 2, true, 5}, {"*", 1, false, 0},
        {"***a***", 3, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Chars text = to_chars(c.text);
        RunCache cache;
        Found f = find_closing_run(text, cache, 0, c.length);
        EXPECT_EQ(f.found, c.found);
        if (c.found) {
            EXPECT_EQ(f.position, c.position);
        }
    }
    // The memo answers a later opener like a fresh search would.
    Chars text = to_chars("*a* *b* *c");
    RunCache cache;
    EXPECT_EQ(find_closing_run(text, cache, 0, 1).position, 2u);
    EXPECT_EQ(find_closing_run(text, cache, 4, 1).position, 6u);
    EXPECT_FALSE(find_closing_run(text, cache, 8, 1).found);
    EXPECT_FALSE(find_closing_run(text, cache, 8, 1).found);
}

TEST(DelimiterScanning, OpeningAndClosingDelimiters) {
    struct Opening {
        const char* text;
        std::size_t at;
        bool opens;
    };
    const Opening openings[] = {
        {"say _x_", 4, true}, {"(_x_)", 1, true}, {"a_x_", 1, false}, {"_ x_", 0, false},
        {"**x", 0, false},    {"a _", 2, false},  {"\"_x", 1, true},   {"{*x", 1, true},
    };
    for (const auto& c : openings) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_opening_delimiter(to_chars(c.text), c.at), c.opens);
    }
    struct Closing {
        const char* text;
        bool found;
        std::size_t position;
    };
    const Closing closings[] = {
        {"_a_b_", true, 4}, {"_a_, b", true, 2}, {"_a _", false, 4}, {"_snake_case_", true, 11},
    };
    for (const auto& c : closings) {
        SCOPED_TRACE(c.text);
        Chars text = to_chars(c.text);
        Found f = find_closing_delimiter(text, 0);
        EXPECT_EQ(f.found, c.found);
        EXPECT_EQ(f.position, c.position);
        CloserCache cache;
        Found cached = find_closing_delimiter_cached(text, cache, 0);
        EXPECT_EQ(cached.found, f.found);
        EXPECT_EQ(cached.position, f.position);
    }
    // A closer found at or before a later opener is not reused.
    Chars text = to_chars("_a_ _b_");
    CloserCache cache;
    EXPECT_EQ(find_closing_delimiter_cached(text, cache, 0).position, 2u);
    EXPECT_EQ(find_closing_delimiter_cached(text, cache, 4).position, 6u);
}

TEST(DelimiterScanning, OrderedMarker) {
    std::optional<OrderedMarker> m = ordered_marker("12. x");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->number, 12u);
    EXPECT_EQ(m->rest, "x");
    m = ordered_marker("3) y");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->number, 3u);
    EXPECT_EQ(m->rest, "y");
    m = ordered_marker("0. ");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->number, 0u);
    EXPECT_EQ(m->rest, "");
    m = ordered_marker("18446744073709551615. max");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->number, 18446744073709551615u);
    for (const char* no : {"3.", "3.x", "x3. y", "18446744073709551616. x", "999999999999999999999. x", ". x"})
        EXPECT_FALSE(ordered_marker(no)) << no;
}

TEST(MarkupLines, SplitAtLineFeeds) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_lines_one_cr(""), V{});
    EXPECT_EQ(split_lines_one_cr("\n"), V{""});
    EXPECT_EQ(split_lines_one_cr("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(split_lines_one_cr("a\r\r\nb\r"), (V{"a\r", "b\r"}));
    EXPECT_EQ(split_lines_one_cr("a\n\nb"), (V{"a", "", "b"}));
}

// --- Fixture documents ---------------------------------------------------------------------

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

markup_test::Importer importer_for(const std::string& extension) {
    if (extension == ".md") return import_markdown;
    if (extension == ".dj") return import_djot;
    if (extension == ".org") return import_org;
    if (extension == ".rst") return import_rst;
    if (extension == ".html") return import_html;
    return nullptr;
}

// Every fixture imports to its expected deltos, which passes the canonical spelling check,
// parses against the built-in dialektos, and is written again unchanged.
TEST(MarkupFixtures, ImportCanonicalAndReadBack) {
    const fs::path root = fs::path(OVREN_TEST_DATA) / "endo";
    std::vector<fs::path> inputs;
    for (const char* format : {"markdown", "djot", "org", "rst", "html"})
        for (const auto& entry : fs::directory_iterator(root / format))
            if (importer_for(entry.path().extension().string())) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 5u);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        Result<Document> doc = importer_for(input.extension().string())(read_file(input));
        ASSERT_TRUE(doc.ok()) << doc.error().display();
        ASSERT_TRUE(check_canonical_spelling(*doc).ok());
        const std::string text = write_brachygraphic(*doc);
        fs::path expected = input;
        expected.replace_extension(".ovd");
        EXPECT_EQ(text, read_file(expected));

        // A directory without definitions: only the built-in library answers.
        Result<Document> back = parse_document(text, "/nonexistent-ovren-test/doc.ovd");
        ASSERT_TRUE(back.ok()) << back.error().display();
        EXPECT_EQ(back->dialektos, doc->dialektos);
        EXPECT_EQ(write_brachygraphic(*back), text);
    }
}

// --- Long runs ----------------------------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t total) {
    std::string out;
    out.reserve(total + piece.size());
    while (out.size() < total) out.append(piece);
    return out;
}

// Runs of 100,000 characters of one delimiter (or a short repeated pattern) in a reader,
// with the pieces that exercise its searches: `pieces` repeated on one line, `lines`
// repeated as whole lines. A reader that rescanned the rest of the line for every opener
// would take minutes here; each of these takes moments.
void expect_linear(markup_test::Importer importer, std::initializer_list<const char*> pieces,
                   std::initializer_list<const char*> lines) {
    constexpr std::size_t kRun = 100000;
    for (const char* piece : pieces) {
        SCOPED_TRACE(piece);
        Result<Document> doc = importer(repeat(piece, kRun));
        // Nested markers on one line run into the nesting limit; nothing else fails.
        if (!doc.ok()) {
            EXPECT_NE(doc.error().display().find("nesting deeper than 64 levels"), std::string::npos);
        }
    }
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        (void)importer(repeat(std::string(line) + "\n", kRun));
    }
    EXPECT_EQ(NestingGuard::depth(), 0u);
}

TEST(MarkupLongRuns, MarkdownStaysLinear) {
    expect_linear(import_markdown,
                  {"*", "`", "[", "<", "\\", "[^", "*a", "a*", "** a", "*a **", "[a](", "[](x", "<a:", "> ", "- "},
                  {"> a", "- a", "1. a", "[^a]: b", "```"});
}

TEST(MarkupLongRuns, DjotStaysLinear) {
    expect_linear(import_djot, {"*", "_", "[", "<", "[^", "_a", "a_", "*a _", "[a](", "[](x", "<a:", "` "},
                  {"> a", "- a", "[^a]: b", "a"});
}

TEST(MarkupLongRuns, OrgStaysLinear) {
    expect_linear(import_org, {"*", "/", "=", "~", "+", "_", "[", "[[", "<<", "[fn:", "][", "]]", "*a", "a /"},
                  {"| a", "- a", "  b", "#+BEGIN_QUOTE", "[fn:1] a"});
}

TEST(MarkupLongRuns, RstStaysLinear) {
    expect_linear(import_rst, {"*", "`", "``", "`_", "[#", "*a", "a*", "** a", "`a <", "- ", "1. "},
                  {"- a", "   a", "a", "==="});
}

TEST(MarkupLongRuns, HtmlStaysLinear) {
    constexpr std::size_t kRun = 100000;
    EXPECT_TRUE(import_html("<p>" + repeat("<em>a</em>", kRun) + "</p>").ok());
    EXPECT_TRUE(import_html("<p>" + repeat("&amp;", kRun) + "</p>").ok());
    EXPECT_TRUE(import_html(repeat("<!---->", kRun)).ok());
    EXPECT_TRUE(import_html("<ul>" + repeat("<li>x</li>", kRun) + "</ul>").ok());
    EXPECT_FALSE(import_html(repeat("<", kRun)).ok());
    EXPECT_FALSE(import_html("<p>" + repeat("'", kRun) + ">").ok());
    EXPECT_EQ(NestingGuard::depth(), 0u);
}

}  // namespace
}  // namespace ovren
