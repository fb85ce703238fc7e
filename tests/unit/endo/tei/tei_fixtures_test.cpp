// TEI fixtures end to end: each imports into its expected text, passes the canonical
// spelling check, and reads back through the parser into a tree that writes the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "endo/tei/tei.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

// The data directory comes from the macro OVREN_TEST_DATA, which the build must define.
const std::string kDir = std::string(OVREN_TEST_DATA) + "/endo/tei/";

// Binary mode keeps line endings as stored, since the text is compared byte for byte. A missing
// file records a failure and yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name serves for both the .xml input and the .ovd expected text. An absent line_milestones
// means no milestones are inserted.
struct Fixture {
    const char* name;
    std::optional<std::string_view> line_milestones;
    const char* dialektos;
};

// The spelling check works on the imported tree, before it is written. The last step parses the
// text just written, so a fixture passes only if importer, writer and parser agree.
TEST(TeiFixtures, ImportReadBackAndMatchTheExpectedText) {
    const Fixture fixtures[] = {
        {"novel", std::nullopt, "zaduvovodi"},     {"verse", "verse", "zaduvovodi"},
        {"drama", std::nullopt, "zaduvovodi"},     {"apparatus", std::nullopt, "zaduvovodi"},
        {"dictionary", std::nullopt, "dovevovodu"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Result<Document> imported = import_tei(read_file(kDir + f.name + ".xml"), f.line_milestones);
        ASSERT_TRUE(imported.ok()) << imported.error().display();
        EXPECT_EQ(imported->dialektos, f.dialektos);
        EXPECT_FALSE(imported->version.has_value());
        Status canonical = check_canonical_spelling(*imported);
        ASSERT_TRUE(canonical.ok()) << canonical.error().display();

        std::string text = write_brachygraphic(*imported);
        EXPECT_EQ(text, read_file(kDir + f.name + ".ovd"));

        Result<Document> parsed = parse_document(text, kDir + f.name + ".ovd");
        ASSERT_TRUE(parsed.ok()) << parsed.error().display();
        EXPECT_EQ(write_brachygraphic(*parsed), text);
    }
}

}  // namespace
}  // namespace ovren
