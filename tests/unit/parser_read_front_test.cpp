// A parse told to report how far it has read: the bytes behind the reported place are never
// read again and the tree keeps none of them. The owner here wipes those bytes as soon as
// they are reported (and, under AddressSanitizer, makes any later read of them fail), so a
// parse that looked back, or a tree that pointed into its text, would differ or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/io.hpp"
#include "parser/parser.hpp"
#include "random_tree.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVREN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OVREN_TEST_ASAN 1
#endif
#ifdef OVREN_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace ovren {
namespace {

namespace fs = std::filesystem;

const std::string kPath = "/nonexistent-ovren-read-front/doc.ovd";

// A copy of a text whose bytes are wiped and fenced off as the parse reports them read.
class WipedText {
public:
    explicit WipedText(std::string_view text) : bytes_(text) {}
    ~WipedText() { unfence(); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    std::string_view view() const { return bytes_; }

    // Wipes everything up to `front`, which must lie in the text and never move back.
    void give_back(const char* front) {
        const char* begin = bytes_.data();
        ASSERT_GE(front, begin + wiped_);
        ASSERT_LE(front, begin + bytes_.size());
        const auto upto = static_cast<std::size_t>(front - begin);
        wipe(wiped_, upto);
        wiped_ = upto;
        ++reports_;
    }
    // Wipes the whole text.
    void give_back_all() {
        wipe(wiped_, bytes_.size());
        wiped_ = bytes_.size();
    }
    std::size_t reports() const { return reports_; }

private:
    void wipe(std::size_t from, std::size_t to) {
        if (to <= from) return;
        // Sigils and line feeds, so that a look back would read different constructs.
        for (std::size_t i = from; i < to; ++i) bytes_[i] = i % 2 ? '@' : '\n';
#ifdef OVREN_TEST_ASAN
        ASAN_POISON_MEMORY_REGION(bytes_.data() + from, to - from);
#endif
    }
    void unfence() {
#ifdef OVREN_TEST_ASAN
        ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), bytes_.size());
#endif
    }

    std::string bytes_;
    std::size_t wiped_ = 0;
    std::size_t reports_ = 0;
};

// Parses the text plainly and through a wiped copy, then wipes the copy whole: both trees
// must be equal. Returns how many places the parse reported.
std::size_t expect_same_tree_when_wiped(std::string_view text, const std::string& what) {
    Result<ParsedSource> plain = parse_source_text(text, kPath);
    WipedText copy(text);
    Result<ParsedSource> wiped =
        parse_source_text(copy.view(), kPath, [&copy](const char* front) { copy.give_back(front); });
    copy.give_back_all();
    EXPECT_EQ(plain.ok(), wiped.ok()) << what;
    if (plain.ok() && wiped.ok()) {
        const auto* a = std::get_if<Document>(&*plain);
        const auto* b = std::get_if<Document>(&*wiped);
        EXPECT_TRUE(a && b && *a == *b) << what;
    } else if (!plain.ok() && !wiped.ok()) {
        EXPECT_EQ(plain.error().display(), wiped.error().display()) << what;
    }
    return copy.reports();
}

TEST(ParserReadFront, RandomTreesOfEveryBuiltinDialektos) {
    for (const BuiltinDialektos& b : builtin_dialektoi()) {
        Result<Dialektos> d = resolve_dialektos_near("/nonexistent-ovren-read-front", std::string(b.name));
        ASSERT_TRUE(d.ok()) << b.name;
        for (int seed = 0; seed < 20; ++seed) {
            treegen::SeededSource source(static_cast<std::uint64_t>(seed));
            treegen::TreeGen gen(source, *d, true);
            Document doc = gen.document();
            expect_same_tree_when_wiped(write_brachygraphic(doc, {&*d}),
                                        std::string(b.name) + " seed " + std::to_string(seed));
        }
    }
}

// Comments (whose closers are searched ahead), nested blocks, verse, literal blocks,
// indented paragraph lines, carriage returns and errors found late in the text.
TEST(ParserReadFront, ConstructsThatLookAheadAndLateErrors) {
    const std::string body =
        "Intro @/text/@.\n\n"
        "@@@/ a comment\nover lines\n/@@@\n\n"
        "@@@.\nInner paragraph\n  indented line\r\n\n@@@.\ndeeper\n.@@@\n.@@@\n\n"
        "@@@\"\nliteral @/not parsed\n\"@@@\n\n"
        "@@@/ one line /@@@\n\n"
        "Last paragraph.\n";
    std::string many;
    for (int i = 0; i < 50; ++i) many += body;
    const std::vector<std::string> texts = {
        "@@@!koine\n\n" + many,
        "\xEF\xBB\xBF#!/usr/bin/env ovren\n@@@!koine\n\n" + many,
        "@@@!koine\n\n" + many + "@@@/ never closed\n",
        "@@@!koine\n\n" + many + "@@@.\nopen at the end\n",
        "@@@!koine\n\n" + many + "Bad @% sim.\n",
    };
    for (std::size_t k = 0; k < texts.size(); ++k) {
        std::size_t reports = expect_same_tree_when_wiped(texts[k], "text " + std::to_string(k));
        EXPECT_GT(reports, 100u) << "text " << k;
    }
    // A text that needs normalising is parsed from a copy, so nothing is reported.
    EXPECT_EQ(expect_same_tree_when_wiped("@@@!koine\n\ne\xCC\x81\n\nx\n", "decomposed"), 0u);
}

// A check drops every block and inline as soon as it is read; its verdict and its error are
// those of the parse that keeps the whole tree, on documents, definitions and bytes that are
// refused, and on long blocks (one paragraph, a section of paragraphs, a verse block, a long
// endo-simmere) with errors early, late and at their very end.
TEST(CheckSourceFile, SameVerdictAsTheWholeParse) {
    const fs::path dir = fs::temp_directory_path() /
                         ("ovren-check-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    std::string many;
    for (int i = 0; i < 200; ++i) many += "Paragraph " + std::to_string(i) + " @/with/@ @*inlines*@.\n\n";
    // One paragraph of 2,000 lines; `paragraphs` the same lines as paragraphs of their own.
    std::string lines, paragraphs;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "x @*a*@ @/b/@ @@(:r:) \\@ @@.d.@@ " + std::to_string(i);
        lines += line + "\n";
        paragraphs += line + "\n\n";
    }
    const std::string head = "@@@!koine\n\n";
    // Each text with whether it parses.
    const std::vector<std::pair<std::string, bool>> texts = {
        {head + lines, true},
        {head + "x @% early\n" + lines, false},
        {head + lines.substr(0, lines.size() / 2) + "late @/b @*c/@*@\n" + lines, false},
        {head + lines + "unclosed at the end @/b", false},
        {head + lines + "  indented @*a*@ \xC3\xA9 @@\"lit\"@@ @/", false},
        {head + "@#(1) Title\n" + paragraphs + "#@\n", true},
        {head + "@#(1) Title\n" + paragraphs + "bad @%\n#@\n", false},
        {head + "@#(1) Title\n" + paragraphs, false},
        {head + "@@@.\n" + paragraphs + "@@@\"\nliteral\n\"@@@\n.@@@\n", true},
        {head + "@@@=\n" + lines + "\n" + lines + "=@@@\n", true},
        {head + "@@@=\n" + lines + "last @(bad onym\n=@@@\n", false},
        {head + "@/" + lines + "/@ after\n", true},
        {head + "@/" + lines + "\n", false},
        {head + many, true},
        {head + many + "@@@.\nopen at the end\n", false},
        {head + many + "Bad @% sim.\n", false},
        {head + "@@@.\n" + many + ".@@@\n\nlast @/unclosed\n", false},
        {head + "e\xCC\x81 decomposed\n\n" + many, true},
        {"@@@!no-such-dialektos\n\ntext\n", false},
        {"@@@!ovren\n", true},
        {"no declaration\n", false},
        {head + "bad \xFF byte\n", false},
        {"", false},
    };
    auto verdict = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().display(); };
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const auto& [text, parses] = texts[k];
        const fs::path path = dir / ("doc" + std::to_string(k) + ".ovd");
        std::ofstream(path, std::ios::binary) << text;
        const std::string whole = verdict(parse_source_file(path.string()));
        EXPECT_EQ(whole == "ok", parses) << "text " << k << ": " << whole;
        EXPECT_EQ(verdict(check_source_file(path.string())), whole) << "text " << k;
        // The text itself, its bytes taken as UTF-8 as the callers have checked them.
        if (is_valid_utf8(text)) {
            EXPECT_EQ(verdict(check_source_text(text, path.string())), verdict(parse_source_text(text, path.string())))
                << "text " << k;
        }
    }
    EXPECT_FALSE(check_source_file((dir / "missing.ovd").string()).ok());
    fs::remove_all(dir);
}

// Giving back pages of a mapped file keeps its bytes readable and equal to the file's.
TEST(MapFileBytes, PagesGivenBackStillReadTheFile) {
    const fs::path path = fs::temp_directory_path() /
                          ("ovren-release-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::string bytes;
    for (int i = 0; bytes.size() < (std::size_t{5} << 20); ++i) bytes += "line " + std::to_string(i) + "\n";
    std::ofstream(path, std::ios::binary) << bytes;
    auto mapped = map_file_bytes(path.string());
    ASSERT_TRUE(mapped.ok());
    FileBytes file = std::move(mapped).value();
    std::string_view view = file.view();
    ASSERT_EQ(view.size(), bytes.size());
    std::string outside = "x";
    file.release_before(outside.data());  // not in the mapping: nothing happens
    for (std::size_t at : {std::size_t{100}, std::size_t{3} << 20, bytes.size()}) {
        file.release_before(view.data() + at);
        EXPECT_TRUE(view == bytes) << at;
    }
    fs::remove(path);
}

}  // namespace
}  // namespace ovren
