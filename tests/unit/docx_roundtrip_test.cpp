// A document exported to DOCX and imported back keeps its structure: front matter, sections,
// inline formatting, links, lists, tables with spans and captions, verbatim text, pictures,
// citations, notes (renamed by kind) and the bibliography.
#include <fstream>

#include "docx_test_util.hpp"
#include "parser/parser.hpp"

namespace ovren::test {
namespace {

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/docx/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

TEST(DocxRoundTrip, TheStructureSurvivesExportAndImport) {
    std::string original = read_fixture("roundtrip.ovd");
    Result<Document> parsed = parse_document(original, "roundtrip.ovd");
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();

    const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);
    MediaReader reader = [&](std::string_view target) -> std::optional<std::string> {
        if (target == "media/salon.png") return picture;
        return std::nullopt;
    };
    Result<std::string> package = export_docx(*parsed, reader);
    ASSERT_TRUE(package.ok()) << package.error().display();
    DocxImport imported = import_ok(*package);

    // Notes come back named by their kind and the order of their first references.
    std::string expected = original;
    replace_all(expected, "(n1)", "(f1)");
    replace_all(expected, "(n2)", "(e1)");
    replace_all(expected, "(n3)", "(c1)");
    std::string written = write_brachygraphic(imported.document);
    // The writer sets a media block beside its neighbours without blank lines.
    replace_all(expected, "\"@@@\n\n@@@@(media/salon.png)\n\nSee", "\"@@@\n@@@@(media/salon.png)\nSee");
    EXPECT_EQ(written, expected);
    ASSERT_EQ(imported.media.size(), 1u);
    EXPECT_EQ(imported.media[0], (DocxMedia{"salon.png", picture}));

    // What the import wrote is a document of its own dialektos that reads back unchanged.
    EXPECT_TRUE(check_canonical_spelling(imported.document).ok());
    Result<Document> reread = parse_document(written, "roundtrip.ovd");
    ASSERT_TRUE(reread.ok()) << reread.error().display();
    EXPECT_EQ(write_brachygraphic(*reread), written);

    // Exporting the imported document gives the same package again.
    Result<std::string> again = export_docx(imported.document, reader);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *package);
}

}  // namespace
}  // namespace ovren::test
