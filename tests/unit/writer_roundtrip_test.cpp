// The writers against the parser: every fixture under data/docs is in canonical form and
// reads back into the same tree from both spellings; non-canonical inputs settle into
// their canonical text after one rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;

// Two tests share these helpers. The first walks the fixture files: raw bytes go into the full
// parser, the resulting tree goes out through both writers, and each text is parsed again and
// compared with that tree. The full parse is needed there because its dialektos supplies the
// languages for the plerographic writer. The second test feeds literal inputs through the
// brachygraphic writer only. This directory is the fixture root, the place where the resolver
// looks up names, and the parent of the path given to the literal inputs.
const std::string kDocs = std::string(OVREN_TEST_DATA) + "/docs";

// Binary mode keeps line ends untranslated, which the exact text comparison relies on. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> fixture_documents() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kDocs))
        if (entry.path().extension() == ".ovd") files.push_back(entry.path());
    // Directory iteration has no specified order, so sorting keeps the order of checks and
    // failures stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

// The lambda holds its own copy of the directory, so the resolver stays usable after the argument
// is gone.
EnglossisResolver resolver_near(const std::string& directory) {
    return [directory](const std::string& name) { return resolve_dialektos_near(directory, name); };
}

TEST(WriterRoundTrip, FixturesAreCanonicalAndReadBack) {
    std::vector<fs::path> files = fixture_documents();
    // Without a minimum count, an empty directory would let the loop pass having checked nothing.
    ASSERT_GE(files.size(), 5u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string text = read_file(file);
        Result<ParseResult> parsed = parse_document_full(text, file.string());
        ASSERT_TRUE(parsed.ok()) << parsed.error().display();
        const Document& doc = parsed->document;

        std::string brachy = write_brachygraphic(doc);
        EXPECT_EQ(brachy, text);
        Result<Document> again = parse_document(brachy, file.string());
        ASSERT_TRUE(again.ok()) << again.error().display();
        EXPECT_EQ(*again, doc);
        EXPECT_EQ(write_brachygraphic(*again), brachy);

        // The plerographic text, in the sims' own names and in every glossa's language,
        // reads back into the same tree.
        std::vector<std::optional<std::string>> languages = {std::nullopt};
        // The list starts with nullopt, so a dialektos without glossae still gets one pass; two
        // glossae give three.
        for (const auto& [language, glossa] : parsed->dialektos.glossae) languages.push_back(language);
        for (const auto& language : languages) {
            SCOPED_TRACE(language.value_or("(own names)"));
            Result<std::string> plero = write_plerographic(doc, parsed->dialektos, language,
                                                           resolver_near(kDocs));
            ASSERT_TRUE(plero.ok()) << plero.error().display();
            Result<Document> back = parse_document(*plero, file.string());
            ASSERT_TRUE(back.ok()) << back.error().display() << "\n" << *plero;
            EXPECT_EQ(*back, doc);
        }
    }
}

TEST(WriterRoundTrip, NonCanonicalTextsSettle) {
    struct Case {
        const char* what;
        const char* input;
        const char* canonical;
    };
    const Case cases[] = {
        {"backslash sigil",
         "\\\\\\!koine\n\nmail a@b.org, \\/x/\\ and @\\ and \\\\\"v@\"\\\\\n",
         "@@@!koine\n\nmail a\\@b.org, @/x/@ and \\ and @@\"v@\"@@\n"},
        {"comments, blank lines and indentation",
         "@@@!koine\n@@/ a comment\n\n\n\n   first line\n  second @@/ note\n  line\n"
         "@@@/ block\ncomment\n/@@@\n\n\n@#(1) T\n   body\n#@\n",
         "@@@!koine\n\nfirst line\nsecond line\n\n@#(1) T\nbody\n#@\n"},
        {"separators that are not needed are dropped",
         "@@@!koine\n\n@/a/@| b @*c*@.g|, d|@*e*@\n",
         "@@@!koine\n\n@/a/@ b @*c*@.g, d@*e*@\n"},
        {"crlf line ends and trailing blank lines", "@@@!koine\r\n\r\ntext\r\n\r\n\r\n",
         "@@@!koine\n\ntext\n"},
        {"verbatim inline keeps its text", "@@@!koine\n\n   @@\" keep  @ this \\ \"@@\n",
         "@@@!koine\n\n@@\" keep  @ this \\ \"@@\n"},
        {"anaphor and media keep lines of their own",
         "@@@!koine\n\na\n\n@@@@(x\\ y.png)\n\n\n@@@(b.ovd)\n\nc\n",
         "@@@!koine\n\na\n@@@@(x\\ y.png)\n@@@(b.ovd)\nc\n"},
    };
    std::string path = kDocs + "/input.ovd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<Document> doc = parse_document(c.input, path);
        ASSERT_TRUE(doc.ok()) << doc.error().display();
        std::string written = write_brachygraphic(*doc);
        EXPECT_EQ(written, c.canonical);
        Result<Document> again = parse_document(written, path);
        ASSERT_TRUE(again.ok()) << again.error().display();
        // Stability is checked on the text: a second rewrite must change nothing.
        EXPECT_EQ(write_brachygraphic(*again), written);
    }
}

}  // namespace
}  // namespace ovren
