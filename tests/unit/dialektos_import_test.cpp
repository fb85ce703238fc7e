// Definition imports: the four modes, what they carry over, and their failures.
#include <gtest/gtest.h>

#include "dialektos/dialektos.hpp"
#include "dialektos_test_util.hpp"

namespace ovren {
namespace {

using test::RecordingSource;

// "d" exports "/" (genos vocabulary v), "!" and "#", vocabularies v and w, and an English
// glossa naming "/" and "#".
const std::map<std::string, std::string> kLibrary = {
    {"d.dia",
     "@@@!ovren\n\n"
     "@=== emphasis\n@/ grammata /@\n@% v\n===@\n"
     "@=== strong\n@! grammata !@\n===@\n"
     "@=== section\n@# lemma\ngrammata\n#@\n===@\n"
     "@==% v\na: b\n%==@\n@==% w\nc: d\n%==@\n"},
    {"d.en.glossa", "@@@!ovren-glossa\n@=d=>en\n@/ italic\n@# part\n"},
    {"broken.dia", "@@@!ovren\n\n\n\nnonsense\n"},
    {"a.dia", "@@@!ovren\n@@::b\n"},
    {"b.dia", "@@@!ovren\n\n@@::a\n"},
    {"top.dia", "@@@!ovren\n@@::left\n@@::right\n"},
    {"left.dia", "@@@!ovren\n@@::base::[]\n"},
    {"right.dia", "@@@!ovren\n@@::base::[]\n"},
    {"base.dia", "@@@!ovren\n"},
};

Result<Dialektos> read_with(const std::string& body, const SourceProvider& source) {
    LoadingStack stack{"t"};
    auto r = parse_definition("@@@!ovren\n\n" + body, "t.dia", "t", source, stack);
    EXPECT_EQ(stack, LoadingStack{"t"});
    return r;
}

Dialektos read_ok(const std::string& body) {
    MemorySource source(kLibrary);
    auto r = read_with(body, source);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display()) << "\n" << body;
    return r.ok() ? std::move(r).value() : Dialektos{};
}

std::string failure(const std::string& body) {
    MemorySource source(kLibrary);
    auto r = read_with(body, source);
    return r.ok() ? "(read without error)" : r.error().display();
}

std::string symbols(const Dialektos& d) {
    std::string out;
    for (const auto& [symbol, sim] : d.sims) out += symbol + " ";
    return out;
}

TEST(DefinitionImports, Modes) {
    Dialektos all = read_ok("@@::d\n");
    EXPECT_EQ(symbols(all), "! # / ");
    EXPECT_EQ(all.vocabularies.size(), 2u);
    EXPECT_EQ(all.glossae.at("en"), (Glossa{{"#", "part"}, {"/", "italic"}}));
    EXPECT_EQ(all.imports, (std::vector<DialektosImport>{{"d", importmode::All{}}}));

    Dialektos excluding = read_ok("@@::d:-:[# zz]\n");
    EXPECT_EQ(symbols(excluding), "! / ");
    EXPECT_EQ(excluding.vocabularies.size(), 2u);
    EXPECT_EQ(excluding.imports[0].mode, ImportMode(importmode::Excluding{{"#", "zz"}}));

    Dialektos single = read_ok("@@::d::/ *\n");
    EXPECT_EQ(symbols(single), "* ");
    EXPECT_EQ(single.sims.at("*").name, "emphasis");
    EXPECT_TRUE(single.sims.at("*").is_endo());
    EXPECT_EQ(single.glossae.at("en"), (Glossa{{"*", "italic"}}));
    EXPECT_EQ(single.vocabularies.size(), 1u);
    EXPECT_TRUE(single.vocabularies.count("v"));
    EXPECT_EQ(single.imports[0].mode, ImportMode(importmode::Single{"/", "*"}));

    Dialektos plain = read_ok("@@::d::!\n");
    EXPECT_EQ(symbols(plain), "! ");
    EXPECT_TRUE(plain.vocabularies.empty());
    EXPECT_TRUE(plain.glossae.at("en").empty());  // the language is carried, with no names
    EXPECT_EQ(plain.imports[0].mode, ImportMode(importmode::Single{"!", std::nullopt}));

    Dialektos including = read_ok("@@::d :: [! /]\n");
    EXPECT_EQ(symbols(including), "! / ");
    EXPECT_EQ(including.vocabularies.size(), 1u);
    EXPECT_EQ(including.imports[0].mode, ImportMode(importmode::Including{{"!", "/"}}));

    Dialektos twice = read_ok("@@::d@1::/ *\n@@::d::/ _\n");
    EXPECT_EQ(symbols(twice), "* _ ");
    EXPECT_EQ(twice.imports.size(), 2u);
    EXPECT_EQ(twice.imports[0].dialektos, "d");
}

TEST(DefinitionImports, ImportsTakeEffectWhereTheyStand) {
    // A sim below the import may name the imported vocabulary and parent; a later block of
    // the same vocabulary extends it.
    Dialektos d = read_ok("@@::d::[/]\n@=== item\n@- lemma=v\ngrammata\n-@\n@^(/)\n===@\n"
                          "@==% v\nx: y\n%==@\n");
    EXPECT_EQ(d.vocabularies.at("v").terms.size(), 2u);
}

TEST(DefinitionImports, Failures) {
    struct Case {
        std::string body;
        std::string display;
    };
    const Case cases[] = {
        {"@@::d:-:x\n", "t.dia:3:1: invalid dialektos definition: expected `[sym ...]`, found `x`"},
        {"@@::d::[/\n", "t.dia:3:1: invalid dialektos definition: expected `[sym ...]`, found `[/`"},
        {"@@::d::/ * +\n", "t.dia:3:1: invalid dialektos definition: malformed import: `/ * +`"},
        {"@@::d::\n", "t.dia:3:1: invalid dialektos definition: malformed import: ``"},
        {"@@::d::/ a\n",
         "t.dia:3:1: invalid dialektos definition: import alias `a`: a symbol is a run of "
         "symbolic characters"},
        {"@@::d::/ {\n",
         "t.dia:3:1: invalid dialektos definition: import alias `{`: `{` and `}` are reserved "
         "and cannot appear in a symbol"},
        {"@@::d::[/ q]\n", "t.dia:3:1: undefined sim `q`"},
        {"@@::d::q\n", "t.dia:3:1: undefined sim `q`"},
        {"@=== mine\n@# grammata #@\n===@\n@@::d\n",
         "t.dia:6:1: conflicting definitions for sim symbol `#`"},
        {"@@::d\n@=== mine\n@# grammata #@\n===@\n",
         "t.dia:4:1: conflicting definitions for sim symbol `#`"},
        {"@@::d::!\n@@::d::/ !\n", "t.dia:4:1: conflicting definitions for sim symbol `!`"},
        {"@@::nosuch:-:x\n", "t.dia:3:1: cannot resolve dialektos `nosuch`: no local .lektos/.dia file"},
        {"@@::broken\n",
         "t.dia:3:1: invalid dialektos definition: unexpected line: `nonsense`"},
        {"@@::t\n", "t.dia:3:1: dialektos inheritance cycle through `t`"},
        {"@@::a\n", "t.dia:3:1: dialektos inheritance cycle through `a`"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.display) << c.body;
}

TEST(DefinitionImports, InvalidNamesAreNeverLookedUp) {
    for (const char* name : {"../x", "/etc/passwd", "a b", "x.y", "-x"}) {
        RecordingSource source({{std::string(name) + ".dia", "@@@!ovren\n"}});
        auto r = read_with(std::string("@@::") + name + "\n", source);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), std::string("t.dia:3:1: cannot resolve dialektos `") +
                                           name + "`: no local .lektos/.dia file");
        EXPECT_TRUE(source.reads.empty()) << name;
    }
}

TEST(DefinitionImports, NothingIsCached) {
    RecordingSource source(kLibrary);
    auto r = read_with("@@::top\n", source);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(source.count("base.dia"), 2);
}

TEST(DefinitionImports, DeepChainsAreRefusedCleanly) {
    std::map<std::string, std::string> chain;
    const int depth = 400;
    for (int k = 0; k < depth; ++k)
        chain["n" + std::to_string(k) + ".dia"] = "@@@!ovren\n@@::n" + std::to_string(k + 1) + "\n";
    chain["n" + std::to_string(depth) + ".dia"] = "@@@!ovren\n";
    MemorySource source(chain);
    auto deep = read_with("@@::n0\n", source);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().display(),
              "t.dia:3:1: dialektos imports nest deeper than 256 levels");
    auto shallow = read_with("@@::n300\n", source);
    EXPECT_TRUE(shallow.ok());
}

}  // namespace
}  // namespace ovren
