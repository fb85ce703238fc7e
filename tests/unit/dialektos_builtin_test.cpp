// The built-in tables: their rows in order, and every built-in text loads.
#include <gtest/gtest.h>

#include "dialektos/dialektos.hpp"

namespace ovren {
namespace {

// The lists are compared in table order, so adding, removing or moving a row in either table means
// changing the matching list here.
TEST(BuiltinTables, RowsInOrder) {
    std::vector<std::string> names;
    for (const BuiltinDialektos& row : builtin_dialektoi()) names.emplace_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ov-djot", "koine", "ov-prosa", "ov-poesia", "ov-drama", "ov-aphanes",
                         "ov-epimerismos", "ov-docbook", "ov-html", "ov-markdown", "ov-org",
                         "ov-rst", "ov-tei", "ov-usfm", "zaduvovodi", "dezovadorora",
                         "dovevovodu"}));
    std::vector<std::string> glossae;
    for (const BuiltinGlossa& row : builtin_glossae())
        glossae.push_back(std::string(row.dialektos) + "." + std::string(row.language));
    EXPECT_EQ(glossae, (std::vector<std::string>{"ov-aphanes.en", "ov-aphanes.ru",
                                                 "ov-epimerismos.en", "ov-epimerismos.ru"}));
    // Names match exactly: neither a capital nor a trailing space is forgiven.
    EXPECT_FALSE(find_builtin_dialektos("Koine").has_value());
    EXPECT_FALSE(find_builtin_dialektos("koine ").has_value());
    ASSERT_TRUE(find_builtin_dialektos("koine").has_value());
    // Nine characters of declaration plus CR and LF make the 11 compared, so the table holds this
    // text with CRLF line ends.
    EXPECT_EQ(find_builtin_dialektos("koine")->substr(0, 11), "@@@!ovren\r\n");
}

TEST(BuiltinTables, EveryDialektosResolves) {
    // A source without files leaves the built-in tables as the place a name can come from,
    // including names that the definitions import.
    MemorySource empty;
    for (const BuiltinDialektos& row : builtin_dialektoi()) {
        LoadingStack stack;
        auto r = resolve_dialektos(empty, std::string(row.name), stack);
        ASSERT_TRUE(r.ok()) << row.name << ": " << r.error().display();
        EXPECT_EQ(r->name, row.name);
        EXPECT_FALSE(r->sims.empty()) << row.name;
        for (const auto& [symbol, sim] : r->sims)
            EXPECT_TRUE(sim.short_description.has_value()) << row.name << " " << symbol;
    }
}

TEST(BuiltinTables, EveryGlossaParses) {
    MemorySource empty;
    for (const BuiltinGlossa& row : builtin_glossae()) {
        LoadingStack stack;
        auto d = resolve_dialektos(empty, std::string(row.dialektos), stack);
        ASSERT_TRUE(d.ok()) << d.error().display();
        auto g = parse_glossa(row.text, *d, std::string(row.language));
        ASSERT_TRUE(g.ok()) << row.dialektos << "." << row.language << ": " << g.error().display();
        // Each built-in glossa names seven symbols; a new entry in one of the four texts has to be
        // matched here.
        EXPECT_EQ(g->size(), 7u);
    }
}

TEST(BuiltinTables, ImportsCarryGlossaeAndSims) {
    MemorySource empty;
    LoadingStack stack;
    auto md = resolve_dialektos(empty, "ov-markdown", stack);
    ASSERT_TRUE(md.ok()) << md.error().display();
    EXPECT_EQ(md->sims.size(), 13u);
    // The count of 13 alone would not show which sims were left out, so the seven missing symbols
    // are checked by name.
    for (const char* gone : {"--", "..", ",", "_", "/", "!", "~"}) EXPECT_FALSE(md->sims.count(gone)) << gone;
    EXPECT_EQ(md->sims.at("*").name, "emphasis");
    EXPECT_EQ(md->sims.at("**").name, "strong");

    auto z = resolve_dialektos(empty, "zaduvovodi", stack);
    ASSERT_TRUE(z.ok()) << z.error().display();
    // RowsInOrder lists no glossa row for zaduvovodi, so this Russian name has to reach it from a
    // definition it imports.
    EXPECT_EQ(z->glossae.at("ru").at("!="), "\u043B\u0435\u043A\u0441\u0435\u043C\u0430");
}

}  // namespace
}  // namespace ovren
