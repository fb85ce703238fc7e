// Resolution by name: search order, labels, built-ins and their glossae, the loaders of a
// definition file, and the sim look-ups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dialektos/dialektos.hpp"
#include "dialektos_test_util.hpp"
#include "temp_dir.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;
using test::RecordingSource;

// Temporary directories named after this test file.
class TempDir : public test::TempDir {
public:
    TempDir() : test::TempDir("ovren-resolve") {}
};

// This is the smallest useful definition, with a single sim. Its symbol, the section sign, serves
// as a marker: finding it in a result shows that the local file was read.
const std::string kOneSim = "@@@!ovren\n\n@=== mark\n@\u00A7 grammata \u00A7@\n===@\n";

// The stack starts empty and must be empty again afterwards, on failure as well as on success. A
// name left on it would make a later look-up of that name look like a cycle.
Result<Dialektos> resolve(const SourceProvider& source, const std::string& name) {
    LoadingStack stack;
    auto r = resolve_dialektos(source, name, stack);
    EXPECT_TRUE(stack.empty());
    return r;
}

TEST(Resolution, LektosBeforeDiaBeforeBuiltin) {
    // The `.dia` text is not a definition and would fail if parsed. The read count of zero goes
    // further and shows that it is not even fetched once the `.lektos` file is found.
    RecordingSource both({{"koine.lektos", kOneSim}, {"koine.dia", "garbage"}});
    auto r = resolve(both, "koine");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->sims.size(), 1u);
    EXPECT_EQ(r->name, "koine");
    EXPECT_EQ(both.count("koine.dia"), 0);

    // A local koine is what the built-in zaduvovodi imports.
    MemorySource local(std::map<std::string, std::string>{{"koine.dia", kOneSim}});
    // `zaduvovodi` has no local file and comes from the built-ins, yet its import of `koine` still
    // goes through the given source. The local file wins there too, so the marker symbol is
    // present and the built-in `koine` does not supply `--`.
    auto z = resolve(local, "zaduvovodi");
    ASSERT_TRUE(z.ok()) << z.error().display();
    EXPECT_TRUE(z->sims.count("\u00A7"));
    EXPECT_FALSE(z->sims.count("--"));

    MemorySource empty;
    auto k = resolve(empty, "koine");
    ASSERT_TRUE(k.ok()) << k.error().display();
    EXPECT_EQ(k->sims.size(), 25u);
}

TEST(Resolution, UnreadableLektosEndsTheSearch) {
    // A file that fails to read is different from one that is absent. The good `x.dia` would
    // resolve, but falling back to it would hide the failure of `x.lektos`, so the search stops
    // with the read error.
    RecordingSource source({{"x.dia", kOneSim}}, {"x.lektos"});
    auto r = resolve(source, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "missing or unreadable resource: x.lektos: refused");
    EXPECT_EQ(source.count("x.dia"), 0);
}

TEST(Resolution, LabelsAndDirectories) {
    TempDir dir;
    // A directory that bears the name of a candidate is passed over as if it were absent, and the
    // search goes on to `x.dia`. The label in the error below is the bare file name, without the
    // temporary path.
    fs::create_directory(dir.at("x.lektos"));
    dir.write("x.dia", "@@@!ovren\n\nbroken line\n");
    FileSystemSource source(dir.path());
    auto r = resolve(source, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "x.dia:3:1: invalid dialektos definition: unexpected line: `broken line`");
    EXPECT_EQ(builtin_label("koine"), "std:/koine.dia");

    // The byte 0xFF occurs nowhere in valid UTF-8. The resulting error concerns the input as a
    // whole, so it has no label or line.
    dir.write("y.dia", "@@@!ovren\n\xFF\n");
    auto bad = resolve(source, "y");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "input is not valid UTF-8");
}

TEST(Resolution, UnknownAndInvalidNames) {
    RecordingSource source({});
    for (const char* name : {"Koine", "nosuch", "../koine", ""}) {
        auto r = resolve(source, name);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::UnresolvedDialektos);
        // The four names fail at different stages but give the same message. No import line is
        // involved, so there is no location to report.
        EXPECT_EQ(r.error().display(),
                  std::string("cannot resolve dialektos `") + name + "`: no local .lektos/.dia file");
        EXPECT_FALSE(r.error().location().has_value());
    }
    // Only the first two names reach the source, each as `.lektos` and then `.dia`. The name with
    // a path and the empty name are refused before any read. `Koine` is looked up as written and
    // does not match the built-in `koine`, so case matters.
    EXPECT_EQ(source.reads, (std::vector<std::string>{"Koine.lektos", "Koine.dia", "nosuch.lektos",
                                                      "nosuch.dia"}));
}

TEST(Resolution, CyclesAndTheLoadingStack) {
    MemorySource source({{"a.dia", "@@@!ovren\n@@::b\n"},
                         {"b.dia", "@@@!ovren\n\n@@::a\n"},
                         {"c.dia", "@@@!ovren\n@@::c\n"}});
    LoadingStack stack{"outer"};
    auto a = resolve_dialektos(source, "a", stack);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().display(), "a.dia:2:1: dialektos inheritance cycle through `a`");
    // The names pushed on the way are removed after the failure, and the caller's own entry stays.
    EXPECT_EQ(stack, LoadingStack{"outer"});
    auto c = resolve_dialektos(source, "c", stack);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().display(), "c.dia:2:1: dialektos inheritance cycle through `c`");
    // `outer` is already on the stack and the source has no file for it. The error is a cycle and
    // not an unresolved name, so the stack is checked before the search. Without an import line
    // there is no location.
    auto outer = resolve_dialektos(source, "outer", stack);
    ASSERT_FALSE(outer.ok());
    EXPECT_EQ(outer.error().display(), "dialektos inheritance cycle through `outer`");
}

TEST(Resolution, BuiltinGlossaeThenDirectoryGlossae) {
    MemorySource empty;
    auto builtin = resolve(empty, "ov-aphanes");
    ASSERT_TRUE(builtin.ok()) << builtin.error().display();
    ASSERT_EQ(builtin->glossae.size(), 2u);
    EXPECT_EQ(builtin->glossae.at("en").at("?:"), "person");
    EXPECT_EQ(builtin->glossae.at("ru").at("?:"), "\u043B\u0438\u0446\u043E");

    MemorySource local(std::map<std::string, std::string>{{"ov-aphanes.en.glossa", "@@@!ovren-glossa\n@=ov-aphanes=>en\n@?: someone\n"}});
    auto merged = resolve(local, "ov-aphanes");
    ASSERT_TRUE(merged.ok()) << merged.error().display();
    // The whole glossa is compared, so the local file's single entry is all that `en` holds. The
    // language `ru` has no local file and keeps its built-in glossa.
    EXPECT_EQ(merged->glossae.at("en"), (Glossa{{"?:", "someone"}}));
    EXPECT_EQ(merged->glossae.at("ru").at("?:"), "\u043B\u0438\u0446\u043E");

    // The pair line inside the file must agree with the file name: `=>de` in a file named for `en`
    // is refused. The error fails the whole resolution, although the dialektos itself is built in.
    MemorySource bad(std::map<std::string, std::string>{{"ov-aphanes.en.glossa", "@@@!ovren-glossa\n@=ov-aphanes=>de\n"}});
    auto failed = resolve(bad, "ov-aphanes");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(),
              "invalid dialektos definition: glossa: pair `@=ov-aphanes=>de` does not match "
              "`ov-aphanes.en`");
}

TEST(Resolution, NearADirectory) {
    TempDir dir;
    dir.write("sub/local.dia", kOneSim);
    auto r = resolve_dialektos_near(dir.at("sub"), "local");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->sims.size(), 1u);

    // The empty directory stands for the current one.
    std::string cwd = fs::current_path().string();
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked and before the temporary directory goes away.
    fs::current_path(dir.at("sub"));
    auto here = resolve_dialektos_near("", "local");
    fs::current_path(cwd);
    EXPECT_TRUE(here.ok());
}

TEST(LoadDefinition, NamesDirectoriesAndCycles) {
    TempDir dir;
    dir.write("defs/base.dia", kOneSim);
    // Imports are looked for in the directory of the given path. `base` is found beside
    // `ov-prosa.dia`, although that file is never written: only its path matters, for the name and
    // for the directory.
    auto r = load_definition_text("@@@!ovren\n@@::base\n", dir.at("defs/ov-prosa.dia"));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->name, "ov-prosa");
    EXPECT_EQ(r->sims.size(), 1u);

    struct C {
        const char* path;
        const char* name;
    };
    // The name is the last path component without its final extension, so `a.b.dia` gives `a.b`. A
    // leading dot does not begin an extension, which leaves `.dia` whole. `..` gives an empty
    // name, unlike `stem()` of the standard library, which returns `..`.
    for (const C& c : {C{"x.dia", "x"}, C{"a.b.dia", "a.b"}, C{".dia", ".dia"}, C{"x", "x"},
                       C{"d/x.", "x"}, C{"..", ""}})
        EXPECT_EQ(load_definition_text("@@@!ovren\n", c.path).value().name, c.name) << c.path;

    // The name taken from the path counts as being loaded, so a text that imports itself is a
    // cycle even though no `a.dia` exists on disk. Here the label is the full path as given.
    auto cycle = load_definition_text("@@@!ovren\n\n@@::a\n", dir.at("a.dia"));
    ASSERT_FALSE(cycle.ok());
    EXPECT_EQ(cycle.error().display(),
              dir.at("a.dia") + ":3:1: dialektos inheritance cycle through `a`");

    // The text is read in NFC: a decomposed symbol is the composed one.
    auto nfc = load_definition_text("@@@!ovren\n@=== e\n@\u00A7e\u0301 grammata e\u0301\u00A7@\n===@\n",
                                    "n.dia");
    ASSERT_TRUE(nfc.ok()) << nfc.error().display();
    EXPECT_EQ(nfc->sims.begin()->first, "\u00A7");  // the symbol stops at the letter
}

TEST(LoadDefinition, Files) {
    TempDir dir;
    dir.write("ok.dia", kOneSim);
    // 0xC3 opens a two-byte sequence and needs a second byte from 0x80 to 0xBF. 0x28 is outside
    // that range.
    dir.write("bad.dia", "@@@!ovren\n\xC3\x28\n");
    EXPECT_TRUE(load_definition_file(dir.at("ok.dia")).ok());
    auto bad = load_definition_file(dir.at("bad.dia"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "input is not valid UTF-8");
    auto missing = load_definition_file(dir.at("missing.dia"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "missing or unreadable resource: " + dir.at("missing.dia") +
                                             ": No such file or directory");
}

// The sims are built directly, without parsing, so the look-up tests depend only on symbols and
// names. `emplace` keeps the first entry if a symbol is repeated.
Dialektos with_sims(std::initializer_list<std::pair<const char*, const char*>> sims) {
    Dialektos d;
    d.name = "t";
    for (const auto& [symbol, name] : sims) {
        SimDef s;
        s.symbol = symbol;
        s.name = name;
        d.sims.emplace(symbol, s);
    }
    return d;
}

TEST(SimLookup, BySymbolTakesTheLongest) {
    Dialektos d = with_sims({{"#", "section"}, {"##", "subsection"}, {"#$%", "odd"}, {"\u2192", "arrow"}});
    struct C {
        const char* text;
        const char* symbol;  // null: nothing
    };
    // The symbol must stand at the very start of the text, so `x#` and `@#` find nothing. The
    // longest full match wins: `###` gives `##`, and `#$x` falls back to `#` because `#$%` matches
    // only in part.
    for (const C& c : {C{"##x", "##"}, C{"#x", "#"}, C{"#", "#"}, C{"x#", nullptr},
                       C{"#$x", "#"}, C{"#$%%", "#$%"}, C{"###", "##"}, C{"\u2192\u2192", "\u2192"},
                       C{"", nullptr}, C{"@#", nullptr}}) {
        const SimDef* s = find_sim_by_symbol(d, c.text);
        if (!c.symbol) {
            EXPECT_EQ(s, nullptr) << c.text;
        } else {
            ASSERT_NE(s, nullptr) << c.text;
            EXPECT_EQ(s->symbol, c.symbol) << c.text;
        }
    }
    Dialektos only_double = with_sims({{"##", "subsection"}});
    // A text that holds just the beginning of a symbol does not match it.
    EXPECT_EQ(find_sim_by_symbol(only_double, "#x"), nullptr);
    // A long run costs no more than the longest symbol.
    EXPECT_EQ(find_sim_by_symbol(d, std::string(1 << 20, '#'))->symbol, "##");
}

TEST(SimLookup, ByNameAcrossGlossae) {
    Dialektos d = with_sims({{"#", "section"}, {"##", "subsection"}, {"~", "verse"}});
    d.glossae["en"] = {{"#", "section"}, {"##", "part"}};
    d.glossae["ru"] = {{"~", "part"}, {"#", "razdel"}};
    // The lambda captures `d` by reference, so it also sees the sim renamed further down.
    auto kind = [&](const char* name) { return find_sim_by_name(d, name).kind; };
    // `section` is both the sim's own name and its English one, but both lead to `#`. Several hits
    // on one sim count as Found.
    EXPECT_EQ(kind("section"), SimNameLookup::Kind::Found);
    EXPECT_EQ(find_sim_by_name(d, "section").sim->symbol, "#");
    EXPECT_EQ(find_sim_by_name(d, "razdel").sim->symbol, "#");
    // `part` means `##` in English and `~` in Russian. Names are searched across all glossae at
    // once, so two different sims make the name Shared.
    EXPECT_EQ(kind("part"), SimNameLookup::Kind::Shared);
    EXPECT_EQ(kind("nothing"), SimNameLookup::Kind::NotFound);
    d.sims.at("~").name = "subsection";
    EXPECT_EQ(kind("subsection"), SimNameLookup::Kind::Shared);
}

}  // namespace
}  // namespace ovren
