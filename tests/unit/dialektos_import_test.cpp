// Definition imports: the four modes, what they carry over, and their failures.
#include <gtest/gtest.h>

#include "dialektos/dialektos.hpp"
#include "dialektos_test_util.hpp"
#include "source/load_session.hpp"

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

// The last link of the doubling chain below. Its importer takes it with `[]`, so its sim goes no
// further up and the repeated imports have nothing to conflict over.
const std::string kOneSimLike = "@@@!ovren\n\n@=== mark\n@\u00A7 grammata \u00A7@\n===@\n";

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
    // After a failure an empty definition is returned, so the caller's own checks still run; its
    // `.at()` lookups then throw.
    return r.ok() ? std::move(r).value() : Dialektos{};
}

std::string failure(const std::string& body) {
    MemorySource source(kLibrary);
    auto r = read_with(body, source);
    // An unexpected success gives a text that matches no expected display, so the comparison fails
    // and shows what happened.
    return r.ok() ? "(read without error)" : r.error().display();
}

// A space follows each symbol, the last one too, so the expected strings end in a space. The order
// is that of the map, not of the import line.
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

    // An excluded symbol that `d` lacks, here `zz`, is no error and stays in the recorded mode,
    // whereas including an unknown symbol fails. Excluding `#` leaves both vocabularies in place.
    Dialektos excluding = read_ok("@@::d:-:[# zz]\n");
    EXPECT_EQ(symbols(excluding), "! / ");
    EXPECT_EQ(excluding.vocabularies.size(), 2u);
    EXPECT_EQ(excluding.imports[0].mode, ImportMode(importmode::Excluding{{"#", "zz"}}));

    // Renaming `/` to `*` moves its glossa entry to the new key as well. Vocabulary `v` comes
    // along because the sim refers to it; `w` is left behind.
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

    // The `@1` after the name is not kept in the recorded dialektos. The same sim may come in
    // twice under different aliases, and vocabulary `v` arriving with both is no conflict.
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
    // One term, `a`, comes from the import and the other, `x`, from the block below it.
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
        // The source does hold a file under this very name, so a lookup that skipped the name
        // check would find it, and the recorded reads would show it.
        RecordingSource source({{std::string(name) + ".dia", "@@@!ovren\n"}});
        auto r = read_with(std::string("@@::") + name + "\n", source);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), std::string("t.dia:3:1: cannot resolve dialektos `") +
                                           name + "`: no local .lektos/.dia file");
        EXPECT_TRUE(source.reads.empty()) << name;
    }
}

TEST(DefinitionImports, EachDefinitionIsReadOncePerLookup) {
    // `top` reaches `base` by two ways, through `left` and through `right`.
    RecordingSource source(kLibrary);
    auto r = read_with("@@::top\n", source);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(source.count("base.dia"), 1);

    // Thirty definitions, each importing the next twice: every one is read once, not 2^30
    // times, and the run's budget counts one load per definition.
    std::map<std::string, std::string> chain;
    const int length = 30;
    for (int k = 0; k < length; ++k) {
        std::string next = "n" + std::to_string(k + 1);
        chain["n" + std::to_string(k) + ".dia"] = "@@@!ovren\n@@::" + next + "::[]\n@@::" + next + "::[]\n";
    }
    chain["n" + std::to_string(length) + ".dia"] = kOneSimLike;
    RecordingSource doubling(chain);
    // The scope outlives both reads below, so they share one session; the second read depends on
    // this to find `n5` already loaded.
    LoadScope run;
    auto d = read_with("@@::n0\n@@::n0\n", doubling);
    ASSERT_TRUE(d.ok()) << d.error().display();
    for (const auto& [name, text] : chain) EXPECT_EQ(doubling.count(name), 1) << name;
    // The 31 loads are `n0` to `n30`. The text of `t` is handed in directly and does not count.
    EXPECT_EQ(run.session().loads(), static_cast<std::uint64_t>(length + 1));

    // A lookup within the same run reads nothing again.
    doubling.reads.clear();
    ASSERT_TRUE(read_with("@@::n5::[]\n", doubling).ok());
    EXPECT_TRUE(doubling.reads.empty());
}

TEST(DefinitionImports, TheLoadBudgetEndsARunawayLookup) {
    // Distinct definitions each importing two more: the budget stops the lookup.
    std::map<std::string, std::string> tree;
    // A binary tree numbered like a heap: `tk` imports `t2k` and `t2k+1`, so `t63` imports `t126`
    // and `t127`. With the 64 leaves that makes 127 definitions, more than the 100 loads allowed
    // below.
    for (int k = 1; k < 64; ++k)
        tree["t" + std::to_string(k) + ".dia"] = "@@@!ovren\n@@::t" + std::to_string(2 * k) +
                                               "::[]\n@@::t" + std::to_string(2 * k + 1) + "::[]\n";
    for (int k = 64; k < 128; ++k) tree["t" + std::to_string(k) + ".dia"] = "@@@!ovren\n";
    MemorySource source(tree);
    {
        LoadScope run(LoadLimits{.max_loads = 100});
        auto r = read_with("@@::t1::[]\n", source);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().display().find(
                      "loading refused: more than 100 transclusions and definition loads in one run"),
                  std::string::npos)
            << r.error().display();
    }
    {
        // Each limit is tried in a scope of its own, so loads counted under one do not use up the
        // next. The texts total well over 1000 bytes, the 63 importing ones alone taking more than
        // 30 each.
        LoadScope run(LoadLimits{.max_bytes = 1000});
        auto r = read_with("@@::t1::[]\n", source);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().display().find("exceed 1000 bytes in one run"), std::string::npos)
            << r.error().display();
    }
    // The default limits let the same tree through, which shows that the refusals above come from
    // the lowered limits and not from the tree.
    LoadScope run;
    EXPECT_TRUE(read_with("@@::t1::[]\n", source).ok());
    EXPECT_EQ(run.session().loads(), 127u);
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
    // `t` and `n0` to `n254` make 256 levels, so `n255` is one too many. The display names the
    // import in `t`, not the place deep in the chain.
    EXPECT_EQ(deep.error().display(),
              "t.dia:3:1: dialektos imports nest deeper than 256 levels");
    // `n300` to `n400` are 101 levels, 102 with `t`, well within the limit.
    auto shallow = read_with("@@::n300\n", source);
    EXPECT_TRUE(shallow.ok());

    // A definition already read at a shallow level still counts its whole depth where it is
    // imported again: n146 spans 255 levels below t's import of it and fits once (t, then
    // n146..n400), but one level deeper, through "via", it does not.
    chain["via.dia"] = "@@@!ovren\n@@::n146\n";
    MemorySource with_via(chain);
    EXPECT_TRUE(read_with("@@::n146\n", with_via).ok());
    LoadScope run;
    ASSERT_TRUE(read_with("@@::n147\n", with_via).ok());
    auto again = read_with("@@::n146\n@@::via\n", with_via);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().display(), "t.dia:4:1: dialektos imports nest deeper than 256 levels");
}

}  // namespace
}  // namespace ovren
