// The language server's analysis: lines and positions, URIs, the declared dialektos,
// diagnostics and the semantic-token encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lsp/analysis.hpp"
#include "lsp/params.hpp"
#include "lsp/store.hpp"

namespace ovren::lsp {
namespace {

Range range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return {{l1, c1}, {l2, c2}};
}

TEST(LspLines, CutAtLineFeedsKeepingLoneCarriageReturns) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n", {"a", "b\rc"}},
        {"x\n", {"x"}},
        {"", {}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const Case& c : cases) EXPECT_EQ(client_lines(c.text), c.lines) << c.text;
}

TEST(LspPositions, ColumnToCharIndexCountsSurrogatePairs) {
    const std::string line = "a\xF0\x9F\x98\x80"  // a, U+1F600
                             "b";
    const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 2},
                                                           {3, 2}, {4, 3}, {99, 3}};
    for (auto [column, index] : cases) EXPECT_EQ(column_to_char_index(line, column), index) << column;
    EXPECT_EQ(column_to_char_index("", 5), 0u);
    EXPECT_EQ(utf16_units(line), 4u);
    EXPECT_EQ(utf16_units("\xC3\xA9\xE2\x80\x94"), 2u);  // é and an em dash
}

TEST(LspPositions, TextRangeOnLine) {
    const std::vector<std::string> lines = {"see (x) and (x)", "", "\xF0\x9F\x98\x80 (y)",
                                            "caf\xC3\xA9"};
    EXPECT_EQ(text_range_on_line(lines, 1, "(x)"), range(0, 4, 0, 7));  // first occurrence
    EXPECT_EQ(text_range_on_line(lines, 3, "(y)"), range(2, 3, 2, 6));  // after a pair
    EXPECT_EQ(text_range_on_line(lines, 1, "(z)"), range(0, 0, 0, 15)); // not found: whole line
    EXPECT_EQ(text_range_on_line(lines, 2, "(z)"), range(1, 0, 1, 0));  // empty line
    EXPECT_EQ(text_range_on_line(lines, 9, "(z)"), range(8, 0, 8, 0));  // missing line
    EXPECT_EQ(text_range_on_line(lines, 0, "see"), range(0, 0, 0, 0));  // line 0 is empty
    EXPECT_EQ(text_range_on_line(lines, 1, ""), range(0, 0, 0, 0));
    // The needle spelled decomposed is not found in the composed line.
    EXPECT_EQ(text_range_on_line(lines, 4, "cafe\xCC\x81"), range(3, 0, 3, 4));
}

TEST(LspUri, FileUrisToPaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///home/a%20b/doc.ovd", "/home/a b/doc.ovd"},
        {"file://host/share/doc.ovd", "/share/doc.ovd"},
        {"file://doc.ovd", "doc.ovd"},
        {"file:///x%zz%4", "/x%zz%4"},
        {"file:///x%2", "/x%2"},
        {"file:///caf%C3%A9", "/caf\xC3\xA9"},
        {"file:///%FF", "/\xEF\xBF\xBD"},
        {"file:///a%2fb", "/a/b"},
        {"file:///a%00b", "/a%00b"},  // a NUL byte would cut the path short
        {"file:///tmp/notes[1].ovd", "/tmp/notes[1].ovd"},
        {"file:///tmp/notes%5B1%5D.ovd", "/tmp/notes[1].ovd"},
        {"file:///tmp/caf\xC3\xA9 {a}.ovd", "/tmp/caf\xC3\xA9 {a}.ovd"},
        {"untitled:Untitled-1", "untitled.ovd"},
        {"FILE:///home/doc.ovd", "untitled.ovd"},
        {"file:/home/doc.ovd", "untitled.ovd"},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(uri_to_path(uri), path) << uri;
}

TEST(LspUri, AcceptsWhatClientsLeaveUnescaped) {
    const std::pair<std::string, bool> cases[] = {
        {"file:///tmp/notes[1].ovd", true},
        {"file:///tmp/caf\xC3\xA9.ovd", true},
        {"file:///tmp/%E2%80%94/{a}|b^`c\\d.ovd", true},
        {"file://[::1]/tmp/a.ovd", true},
        {"untitled:Untitled-1", true},
        {"file:///tmp/a b.ovd", false},   // a space is a delimiter, not a file-name character
        {"file:///tmp/a\tb.ovd", false},
        {"file:///tmp/a%zz.ovd", false},
        {"/tmp/notes[1].ovd", false},     // no scheme
        {"caf\xC3\xA9:x", false},
        {"", false},
    };
    for (const auto& [uri, accepted] : cases) EXPECT_EQ(is_acceptable_uri(uri), accepted) << uri;
}

TEST(LspDeclaredDialektos, ReadsOnlyTheFirstContentLine) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"#!/usr/bin/env ovren\n\n   @@@!koine@1.0\n", "koine"},
        {"@@@!koine@2\n", "koine"},
        {"\\\\\\!ov-prosa\n", "ov-prosa"},
        {"@@@!  koine  extra\n", "koine"},
        {"@@@!\n", std::nullopt},
        {"@@@!   @1.0\n", std::nullopt},
        {"hello\n@@@!koine\n", std::nullopt},
        {"\xEF\xBB\xBF@@@!koine\n", std::nullopt},
        {"", std::nullopt},
        {"@@@", std::nullopt},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(read_declared_dialektos(text), name) << text;
}

TEST(LspDiagnostics, WellFormedTextsGiveNone) {
    EXPECT_TRUE(compute_diagnostics("@@@!koine@1.0\n\nHello @/world/@.\n", "doc.ovd").empty());
    EXPECT_TRUE(compute_diagnostics("@@@!ovren\n", "def.dia").empty());
}

TEST(LspDiagnostics, RangesMapTheErrorColumnToTheReceivedLine) {
    struct Case {
        std::string text;
        Range range;
        std::string message;
    };
    const Case cases[] = {
        // Column 7 of "hello @~x~@ there": from the sim to the end of the line.
        {"@@@!koine@1.0\n\nhello @~x~@ there\n", range(2, 6, 2, 17),
         "doc.ovd:3:7: undefined sim `@~`"},
        // A 12-character declaration line in error at column 1.
        {"@@@!koine@x1\n", range(0, 0, 0, 12), "doc.ovd:1:1: invalid dialektos declaration: koine@x1"},
        // The column at the end of the line: the whole line.
        {"@@@!koine@1.0\n\nab @/x\n", range(2, 0, 2, 6), ""},
        // An error on an empty line.
        {"\n\nhello\n", range(0, 0, 0, 0), ""},
        // A decomposed letter before the error: both of its characters come first.
        {"@@@!koine@1.0\r\n\r\ne\xCC\x81@~x~@\r\n", range(2, 2, 2, 7), "doc.ovd:3:2: undefined sim `@~`"},
        // A character beyond U+FFFF counts two units.
        {"@@@!koine@1.0\n\n\xF0\x9F\x98\x80 @~x~@\n", range(2, 3, 2, 8), ""},
        // No location: line 0, columns 0 to 0.
        {"@@@!nosuch-dialektos\n\nx\n", range(0, 0, 0, 0),
         "cannot resolve dialektos `nosuch-dialektos`: no local .lektos/.dia file"},
    };
    for (const Case& c : cases) {
        std::vector<Diagnostic> d = compute_diagnostics(c.text, "doc.ovd");
        ASSERT_EQ(d.size(), 1u) << c.text;
        EXPECT_EQ(d[0].range, c.range) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(d[0].message, c.message);
        }
    }
}

TEST(LspDiagnostics, DefinitionErrorsAndUntitledPaths) {
    std::vector<Diagnostic> d =
        compute_diagnostics("@@@!ovren\n\n@=== foo\n@~ grammata ~@\n", "def.dia");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].range, range(3, 0, 3, 14));
    EXPECT_TRUE(d[0].message.starts_with("def.dia:4:1: ")) << d[0].message;

    // An error inside a definition the document relies on has no line in the document.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "ovren-lsp-diag-test";
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "broken.dia").string()) << "@@@!ovren\n\n@=== foo\n@~ grammata ~@\n";
    d = compute_diagnostics("@@@!broken\n\nA line long enough to hold column one.\n",
                            (dir / "doc.ovd").string());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].range, range(0, 0, 0, 0));
    EXPECT_NE(d[0].message.find("broken.dia:4:1: "), std::string::npos) << d[0].message;

    d = compute_diagnostics("hello\n", uri_to_path("untitled:Untitled-1"));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].message.starts_with("untitled.ovd:1:1: ")) << d[0].message;
}

// A document's analysis is kept until a text changes; a change to another one (such as the
// definition it is read against) makes it anew from what is on disk.
TEST(LspStore, AnotherDocumentsChangeRenewsTheAnalysis) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "ovren-lsp-store-test";
    std::filesystem::create_directories(dir);
    const std::string definition = (dir / "local.dia").string();
    std::ofstream(definition) << "@@@!ovren\n\n@=== foo\n@~ grammata ~@\n";
    const std::string doc = "file://" + (dir / "doc.ovd").string();
    DocumentStore store;
    store.insert_or_replace(doc, "@@@!local\n\nA line.\n");
    EXPECT_EQ(store.analysis(doc)->diagnostics().size(), 1u);

    const std::string fixed = "@@@!ovren\n";
    std::ofstream(definition, std::ios::trunc) << fixed;
    EXPECT_EQ(store.analysis(doc)->diagnostics().size(), 1u);  // kept while nothing changes
    store.insert_or_replace("file://" + definition, fixed);
    EXPECT_TRUE(store.analysis(doc)->diagnostics().empty());
    std::filesystem::remove_all(dir);
}

TEST(LspAnalysis, ModelOnlyForDocumentsThatParse) {
    EXPECT_FALSE(analyze_document("@@@!ovren\n", "def.dia"));
    EXPECT_FALSE(analyze_document("@@@!koine@1.0\n\nhello @~x~@\n", "doc.ovd"));

    // The lines are the received ones; the outline counts lines of the normalised text.
    const std::string text = "@@@!koine@1.0\r\n\r\n@#(1) Cafe\xCC\x81\r\nText.\r\n#@(intro)\r\n";
    std::optional<DocumentModel> model = analyze_document(text, "doc.ovd");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->dialektos.name, "koine");
    EXPECT_EQ(model->lines, (std::vector<std::string>{"@@@!koine@1.0", "", "@#(1) Cafe\xCC\x81",
                                                      "Text.", "#@(intro)"}));
    ASSERT_EQ(model->outline.blocks.size(), 1u);
    EXPECT_EQ(model->outline.blocks[0].start, 3u);
    EXPECT_EQ(model->outline.blocks[0].end, 5u);
    EXPECT_EQ(model->outline.blocks[0].lemma, "Caf\xC3\xA9");
}

TEST(LspSemanticScan, DialektosChoice) {
    EXPECT_FALSE(prepare_semantic_scan("@@@!ovren\n", "def.dia"));
    EXPECT_FALSE(prepare_semantic_scan("hello\n", "doc.ovd"));
    EXPECT_FALSE(prepare_semantic_scan("@@@!no-such-one\n", "doc.ovd"));
    EXPECT_FALSE(prepare_semantic_scan("\xEF\xBB\xBF@@@!koine\n", "doc.ovd"));
    std::optional<Dialektos> d = prepare_semantic_scan("@@@!koine@1.0\n", "doc.ovd");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "koine");

    // A definition beside the document wins over the built-in library.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "ovren-lsp-scan-test";
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "koine.dia").string()) << "@@@!ovren\n\n@=== star\n@* grammata *@\n===@\n";
    d = prepare_semantic_scan("@@@!koine\n", (dir / "doc.ovd").string());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sims.size(), 1u);
    EXPECT_TRUE(d->sims.contains("*"));
    // A declared name with a path in it reaches no file outside the document's directory.
    std::filesystem::create_directories(dir / "sub");
    EXPECT_FALSE(prepare_semantic_scan("@@@!../koine\n", (dir / "sub" / "doc.ovd").string()));
    EXPECT_FALSE(prepare_semantic_scan("@@@!" + (dir / "koine").string() + "\n", "doc.ovd"));
    std::filesystem::remove_all(dir);
}

TEST(LspSemanticTokens, EncodedRelativeInPositionOrder) {
    std::vector<ScanToken> tokens = {
        {3, 10, 2, TokenKind::Sim},
        {3, 4, 1, TokenKind::Sigil},
        {5, 7, 3, TokenKind::Comment},
        {0, 0, 4, TokenKind::Declaration},
    };
    std::vector<std::uint32_t> expected = {
        0, 0, 4, 5, 0,  // line 0 at 0
        3, 4, 1, 6, 0,  // line 3 at 4
        0, 6, 2, 1, 0,  // same line at 10
        2, 7, 3, 2, 0,  // line 5: absolute start
    };
    EXPECT_EQ(encode_semantic_tokens(tokens), expected);
    EXPECT_TRUE(encode_semantic_tokens({}).empty());
    // Equal positions keep the scanner's order.
    std::vector<std::uint32_t> tied = encode_semantic_tokens(
        {{2, 1, 1, TokenKind::Number}, {2, 1, 1, TokenKind::Parameter}});
    EXPECT_EQ(tied, (std::vector<std::uint32_t>{2, 1, 1, 3, 0, 0, 0, 1, 4, 0}));
}

}  // namespace
}  // namespace ovren::lsp
