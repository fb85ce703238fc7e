// Whole raw sources compile to the expected deltos text, and that text parses as a
// zaduvovodi document.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dededodez/dededodez.hpp"
#include "parser/parser.hpp"

namespace ovren {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DededodezFixture : public testing::TestWithParam<const char*> {};

TEST_P(DededodezFixture, CompilesToExpectedParsableText) {
    const std::string dir = std::string(OVREN_TEST_DATA) + "/dededodez/";
    const std::string name = GetParam();
    auto compiled = compile_raw_source(read_file(dir + name + ".ovr"));
    ASSERT_TRUE(compiled.ok()) << compiled.error().display();
    EXPECT_EQ(*compiled, read_file(dir + name + ".ovd"));
    // Parsed beside a directory that does not exist: only the built-in library answers.
    auto document = parse_document(*compiled, "/nonexistent-ovren-test/" + name + ".ovd");
    ASSERT_TRUE(document.ok()) << document.error().display();
    EXPECT_EQ(document->dialektos, "zaduvovodi");
    EXPECT_FALSE(document->blocks.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, DededodezFixture, testing::Values("novel", "lists"));

}  // namespace
}  // namespace ovren
