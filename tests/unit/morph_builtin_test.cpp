// The ten built-in morphisms, the reversed iso and a derived embedding: each loads against
// its built-in dialektoi and maps a small fixture document (canonicalized first, as `morph`
// does) onto the expected text, which parses again in the target dialektos.
#include <gtest/gtest.h>

#include <fstream>

#include "kanonizo/kanonizo.hpp"
#include "morph_test_util.hpp"

namespace ovren::test {
namespace {

std::string builtin_dir() { return morph_data() + "/builtin"; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MorphBuiltin, TableRowsAndTexts) {
    ASSERT_EQ(builtin_morphisms().size(), 10u);
    for (const BuiltinMorphism& row : builtin_morphisms()) {
        EXPECT_EQ(row.key, std::string(row.source) + "." + std::string(row.target) + "." +
                               std::string(row.kind));
        EXPECT_TRUE(row.text.starts_with(row.kind == "iso" ? "@@@!ovren-iso\r\n"
                                                           : "@@@!ovren-hom\r\n"))
            << row.key;
        EXPECT_TRUE(row.text.ends_with("\r\n")) << row.key;
    }
    EXPECT_EQ(builtin_morphisms()[1].key, "ov-djot.ov-markdown.iso");
}

TEST(MorphBuiltin, EveryMorphismMapsItsFixture) {
    const std::pair<const char*, const char*> pairs[] = {
        {"ov-html", "ov-markdown"},   {"ov-djot", "ov-markdown"},  {"ov-org", "ov-html"},
        {"ov-html", "ov-org"},        {"ov-rst", "ov-html"},       {"ov-html", "ov-rst"},
        {"zaduvovodi", "ov-html"},    {"zaduvovodi", "ov-docbook"}, {"zaduvovodi", "ov-tei"},
        {"ov-docbook", "zaduvovodi"},
        // The built-in iso read in reverse, and the embedding derived from import lines.
        {"ov-markdown", "ov-djot"},   {"ov-markdown", "ov-html"},
    };
    for (const auto& [source, target] : pairs) {
        SCOPED_TRACE(std::string(source) + " => " + target);
        Result<Morphism> m = load_morphism(MemorySource(), source, target, std::nullopt);
        ASSERT_TRUE(m.ok()) << shown(m);
        Result<Kanon> kanon = kanonize_with_defaults(builtin_dir() + "/" + source + ".ovd");
        ASSERT_TRUE(kanon.ok()) << shown(kanon);
        Result<Document> out = apply_morphism(kanon->document, *m);
        ASSERT_TRUE(out.ok()) << shown(out);
        std::string text = write_brachygraphic(*out);
        EXPECT_EQ(text, read_file(builtin_dir() + "/" + source + "." + target + ".ovk"));
        Result<Document> again = parse_document(text, builtin_dir() + "/out.ovk");
        ASSERT_TRUE(again.ok()) << shown(again);
        EXPECT_EQ(write_brachygraphic(*again), text);
    }
}

}  // namespace
}  // namespace ovren::test
