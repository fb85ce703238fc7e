// Resolution of a rule set along the dialektos lineage: import filters and renames, the
// overlay of a dialektos's own rules and of a named variant, files hiding built-in texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dialektos_test_util.hpp"
#include "exo/exo.hpp"

namespace ovren {
namespace {

using Texts = std::map<std::string, std::string>;

// "base" has the sims ~ (para), / and ! (endo) and ? (monosim); its rules for target "t"
// carry an escape table, an asset and an association.
const Texts kLibrary{
    {"base.dia",
     "@@@!ovren\n"
     "@=== box\n@~\ngrammata\n~@\n===@\n"
     "@=== em\n@/ grammata /@\n===@\n"
     "@=== strong\n@! grammata !@\n===@\n"
     "@=== mark\n@?(m)\n===@\n"},
    {"base.t.exo",
     "@@@!ovren-exo\n@=base=>t\n@% \n& &amp;\n< &lt;\n%@\n@=* base.css END\nx\nEND\n@+x=>y\n"
     "@-> *document\nbase-doc\n>-@\n@-> *paragraph\nbase-p\n>-@\n@-> *milestone\nbase-ms\n>-@\n"
     "@-> ~\nbase-box\n>-@\n@-> *solo ~\nbase-solo\n>-@\n@-> ~ in ~\nbase-in\n>-@\n"
     "@-> /\nbase-em\n>-@\n@-> /.x\nbase-em-x\n>-@\n@-> *deixis ~\nbase-deixis\n>-@\n"
     "@-> !\nbase-strong\n>-@\n@-> ?\nbase-mark\n>-@\n"},
    {"kid.dia", "@@@!ovren\n@@::base\n@=== plus\n@+\ngrammata\n+@\n===@\n"},
    {"other.dia", "@@@!ovren\n@=== plus\n@+\ngrammata\n+@\n===@\n"},
    {"other.t.exo",
     "@@@!ovren-exo\n@=other=>t\n@% \n# \\#\n%@\n@-> *paragraph\nother-p\n>-@\n"
     "@-> *text\nother-text\n>-@\n"},
    {"two.dia", "@@@!ovren\n@@::base\n@@::other:-:[+]\n"},
    {"two.t.exo",
     "@@@!ovren-exo\n@=two=>t\n@-> *text\ntwo-text\n>-@\n@-> *text.y\ntwo-text-y\n>-@\n"},
    {"excl.dia", "@@@!ovren\n@@::base:-:[~ /]\n"},
    {"single.dia", "@@@!ovren\n@@::base::/ *\n"},
    {"only.dia", "@@@!ovren\n@@::base::[]\n"},
    {"md.dia", "@@@!ovren\n@@::base:-:[/ !]\n@@::base::/ *\n@@::base::! **\n"},
};

// The literal bodies of a pattern's rules, in stored order.
std::vector<std::string> bodies(const Exomorphosis& exo, const ExoPattern& pattern) {
    // An absent pattern and one stored with no rules both come back as an empty list, so a caller
    // that must tell them apart checks rules.contains instead.
    std::vector<std::string> out;
    auto it = exo.rules.find(pattern);
    if (it == exo.rules.end()) return out;
    // Only the first template piece is read, and it is taken to be literal text. That holds for
    // the fixtures, whose bodies are plain words; a rule with no pieces still adds an empty
    // string, so positions keep matching the stored order.
    for (const ExoRule& rule : it->second)
        out.push_back(rule.template_pieces.empty()
                          ? std::string()
                          : rule.template_pieces[0].as<piece::Literal>()->text);
    return out;
}

// A failed resolution is recorded with its message but does not stop the test: the caller gets an
// empty set and its later expectations run against that.
Exomorphosis resolve_ok(const Texts& texts, const std::string& d, const std::string& t = "t",
                        const std::optional<std::string>& v = std::nullopt) {
    MemorySource source(texts);
    auto r = resolve_exomorphosis_variant(source, d, t, v);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return Exomorphosis{};
    }
    return std::move(r).value();
}

// Success gives "ok", so an unexpected success shows up as a plain string mismatch against the
// expected message.
std::string resolve_error(const Texts& texts, const std::string& d, const std::string& t = "t",
                          const std::optional<std::string>& v = std::nullopt) {
    MemorySource source(texts);
    auto r = resolve_exomorphosis_variant(source, d, t, v);
    return r.ok() ? "ok" : r.error().display();
}

using V = std::vector<std::string>;

// The library has no kid.t.exo, so everything found here comes through the import of "base", yet
// the result carries the requested name.
TEST(ExoResolve, InheritedRulesAreRelabelledForThePair) {
    Exomorphosis kid = resolve_ok(kLibrary, "kid");
    EXPECT_EQ(kid.dialektos, "kid");
    EXPECT_EQ(kid.target, "t");
    // The class is not part of the map key: `/` and `/.x` are two rules under the one pattern for
    // the sim.
    EXPECT_EQ(bodies(kid, ExoPattern::sim("/")), (V{"base-em", "base-em-x"}));
    EXPECT_EQ(kid.escapes.size(), 2u);
    EXPECT_EQ(kid.assets.size(), 1u);
    EXPECT_EQ(kid.associations.size(), 1u);
    // The message names the pair that was asked for, not the ancestor where the search ended.
    EXPECT_EQ(resolve_error(kLibrary, "kid", "z"),
              "cannot resolve exomorphosis `kid=>z`: no local or standard .exo file");
}

// "two" imports "base", then "other" without `+`, and adds its own file. A later rule replaces an
// earlier one only where pattern and class both match: other-p displaces base-p, two-text
// displaces other-text, and `*text.y` stands beside it.
TEST(ExoResolve, LaterImportsAndOwnRulesWin) {
    Exomorphosis two = resolve_ok(kLibrary, "two");
    EXPECT_EQ(bodies(two, ExoPattern::structural("paragraph")), (V{"other-p"}));
    EXPECT_EQ(bodies(two, ExoPattern::structural("document")), (V{"base-doc"}));
    EXPECT_EQ(bodies(two, ExoPattern::structural("text")), (V{"two-text", "two-text-y"}));
    // The later import's escape table replaces the whole earlier one.
    EXPECT_EQ(two.escapes.size(), 1u);
    EXPECT_TRUE(two.escapes.find(U'#'));
    EXPECT_EQ(two.assets.size(), 1u);
}

// An exclusion list drops each pattern built on a listed sim, including the solo and nested forms,
// while structural patterns and the bare milestone name no sim and stay.
TEST(ExoResolve, ImportFiltersAndRenames) {
    Exomorphosis excl = resolve_ok(kLibrary, "excl");
    EXPECT_FALSE(excl.rules.contains(ExoPattern::sim("/")));
    EXPECT_FALSE(excl.rules.contains(ExoPattern::sim("~")));
    EXPECT_FALSE(excl.rules.contains(ExoPattern::solo("~")));
    EXPECT_FALSE(excl.rules.contains(ExoPattern::in("~", "~")));
    EXPECT_TRUE(excl.rules.contains(ExoPattern::sim("!")));
    for (const char* name : {"document", "paragraph"})
        EXPECT_TRUE(excl.rules.contains(ExoPattern::structural(name))) << name;
    EXPECT_TRUE(excl.rules.contains(ExoPattern::milestone()));

    // Importing a single sim under a new name brings that sim's rules alone, with no structural
    // ones. The one remaining key still holds both the plain and the `.x` rule, and the escape
    // table arrives unfiltered.
    Exomorphosis single = resolve_ok(kLibrary, "single");
    EXPECT_EQ(single.rules.size(), 1u);
    EXPECT_EQ(bodies(single, ExoPattern::sim("*")), (V{"base-em", "base-em-x"}));
    EXPECT_EQ(single.escapes.size(), 2u);

    // An empty import list selects no rules at all, not even structural ones; escapes, assets and
    // associations are outside the filter and come across whole.
    Exomorphosis only = resolve_ok(kLibrary, "only");
    EXPECT_TRUE(only.rules.empty());
    EXPECT_EQ(only.escapes.size(), 2u);
    EXPECT_EQ(only.assets.size(), 1u);
    EXPECT_EQ(only.associations.size(), 1u);

    // Three imports of the same dialektos add up: the first supplies all but `/` and `!`, the
    // other two bring those back as `*` and `**`. The narrow later imports do not wipe out what
    // the first one gave.
    Exomorphosis md = resolve_ok(kLibrary, "md");
    EXPECT_EQ(bodies(md, ExoPattern::sim("*")), (V{"base-em", "base-em-x"}));
    EXPECT_EQ(bodies(md, ExoPattern::sim("**")), (V{"base-strong"}));
    EXPECT_FALSE(md.rules.contains(ExoPattern::sim("/")));
    EXPECT_FALSE(md.rules.contains(ExoPattern::sim("!")));
    EXPECT_EQ(bodies(md, ExoPattern::in("~", "~")), (V{"base-in"}));
    EXPECT_EQ(bodies(md, ExoPattern::structural("document")), (V{"base-doc"}));

    // Indexing creates keys with empty rule lists, which is enough because renaming works on the
    // keys. The call gets only the new symbol, never the old one: the first symbol of the in and
    // term patterns becomes `*`, while the second argument and the milestone's name stay as they
    // were.
    ExoRuleMap rules;
    rules[ExoPattern::in("/", "~")];
    rules[ExoPattern::term("/", "t")];
    rules[ExoPattern::milestone("s")];
    ExoRuleMap renamed = rename_rules_along_aliases(std::move(rules), "*");
    EXPECT_TRUE(renamed.contains(ExoPattern::in("*", "~")));
    EXPECT_TRUE(renamed.contains(ExoPattern::term("*", "t")));
    EXPECT_TRUE(renamed.contains(ExoPattern::milestone("s")));
}

TEST(ExoResolve, OwnRulesOverlayTheInheritedSet) {
    Texts texts = kLibrary;
    texts["kid.t.exo"] =
        "@@@!ovren-exo\n@=kid=>t\n@% \n< [\n%@\n"
        "@-> /\nkid-em\n>-@\n@-> /.z\nkid-em-z\n>-@\n@-> +\nkid-plus\n>-@\n";
    Exomorphosis kid = resolve_ok(texts, "kid");
    // An overriding rule takes the place of the one it replaces, and a new class goes to the end:
    // kid-em lands in the first slot, base-em-x is untouched, kid-em-z is appended.
    EXPECT_EQ(bodies(kid, ExoPattern::sim("/")), (V{"kid-em", "base-em-x", "kid-em-z"}));
    EXPECT_EQ(bodies(kid, ExoPattern::sim("+")), (V{"kid-plus"}));
    // The tables are not merged: the single own entry displaces both inherited ones, so `&` has no
    // escape any more.
    EXPECT_EQ(kid.escapes.size(), 1u);
    EXPECT_EQ(*kid.escapes.find(U'<'), "[");
    EXPECT_EQ(kid.assets.size(), 1u);
}

TEST(ExoResolve, FilesHideBuiltInTextsAlongTheLineage) {
    const std::string minimal =
        "@@@!ovren-exo\n@=koine=>latex\n@-> *document\nmine\n>-@\n";
    // The file replaces the built-in text entirely instead of overlaying it, hence one rule and no
    // assets.
    Exomorphosis koine = resolve_ok({{"koine.latex.exo", minimal}}, "koine", "latex");
    EXPECT_EQ(koine.rules.size(), 1u);
    EXPECT_TRUE(koine.assets.empty());
    // The same file also acts when "koine" is reached as an ancestor: the paragraph and `/` rules
    // vanish, while `!` survives because another text supplies it.
    Exomorphosis dict = resolve_ok({{"koine.latex.exo", minimal}}, "dovevovodu", "latex");
    EXPECT_FALSE(dict.rules.contains(ExoPattern::structural("paragraph")));
    EXPECT_FALSE(dict.rules.contains(ExoPattern::sim("/")));
    EXPECT_TRUE(dict.rules.contains(ExoPattern::sim("!")));
    // Control case: with no files the same two patterns are present, so their absence above is due
    // to the file.
    Exomorphosis builtin = resolve_ok({}, "dovevovodu", "latex");
    EXPECT_TRUE(builtin.rules.contains(ExoPattern::structural("paragraph")));
    EXPECT_TRUE(builtin.rules.contains(ExoPattern::sim("/")));
}

TEST(ExoResolve, Variants) {
    Texts texts = kLibrary;
    texts["base.t.print.exo"] =
        "@@@!ovren-exo\n@=base=>t\n@=* print.css END\ny\nEND\n"
        "@-> *document\nprint-doc\n>-@\n@-> /.q\nprint-em-q\n>-@\n";
    // A variant's file must declare the plain pair, `base=>t`; putting the variant name in the
    // declaration is an error, checked below.
    texts["base.t.wrong.exo"] = "@@@!ovren-exo\n@=base=>t.wrong\n";
    Exomorphosis print = resolve_ok(texts, "base", "t", "print");
    // The variant selects an extra overlay but does not become part of the target.
    EXPECT_EQ(print.target, "t");
    EXPECT_EQ(bodies(print, ExoPattern::structural("document")), (V{"print-doc"}));
    EXPECT_EQ(bodies(print, ExoPattern::sim("/")), (V{"base-em", "base-em-x", "print-em-q"}));
    // A variant that declares assets replaces the list, so base.css is gone; it has no escape
    // table, so both base escapes remain.
    ASSERT_EQ(print.assets.size(), 1u);
    EXPECT_EQ(print.assets[0].file_name, "print.css");
    EXPECT_EQ(print.escapes.size(), 2u);
    EXPECT_EQ(resolve_error(texts, "base", "t", "none"),
              "cannot resolve exomorphosis `base=>t variant `none``: no local or standard .exo file");
    EXPECT_EQ(resolve_error(texts, "base", "t", "wrong"),
              "base.t.wrong.exo:2:1: invalid exomorphosis definition: metamorphosis declaration "
              "`base=>t.wrong` does not match `base.t.exo`");
    // Without rules for the plain pair the variant is not reported at all; compare the message for
    // `none`, where the pair exists.
    EXPECT_EQ(resolve_error(texts, "base", "u", "print"),
              "cannot resolve exomorphosis `base=>u`: no local or standard .exo file");
}

TEST(ExoResolve, FailuresPassThrough) {
    test::RecordingSource failing(kLibrary, {"base.t.exo"});
    // "kid" reaches base.t.exo only through its import, so the error has to travel up from the
    // ancestor to the caller.
    auto r = resolve_exomorphosis_variant(failing, "kid", "t", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::MissingResource);
    EXPECT_EQ(resolve_error(kLibrary, "nobody"),
              "cannot resolve dialektos `nobody`: no local .lektos/.dia file");
    // An error in an import's rules ends the resolution, even though "kid" needs none.
    Texts broken = kLibrary;
    broken["base.t.exo"] = "@@@!ovren-exo\n@=base=>t\n@-> nope\n>-@\n";
    broken["kid.t.exo"] = "@@@!ovren-exo\n@=kid=>t\n@-> *document\nk\n>-@\n";
    // The position refers to the imported file: its header and declaration take two lines, so the
    // bad pattern is at 3:1.
    EXPECT_EQ(resolve_error(broken, "kid"),
              "base.t.exo:3:1: invalid exomorphosis definition: pattern `nope` does not start "
              "with a defined sim symbol of dialektos `base`");
    // A target or variant holding a path separator names no file beside the document.
    test::RecordingSource recording(kLibrary);
    auto sneaky = resolve_exomorphosis_variant(recording, "base", "t/../t", std::nullopt);
    ASSERT_FALSE(sneaky.ok());
    // Failing is not enough; the joined name, "base." + "t/../t" + ".exo", must never have been
    // requested from the source.
    EXPECT_EQ(recording.count("base.t/../t.exo"), 0);
    auto variant = resolve_exomorphosis_variant(recording, "base", "t", std::string("../x"));
    ASSERT_FALSE(variant.ok());
    // Likewise for the variant: "base.t." + "../x" + ".exo" gives the three dots in this name.
    EXPECT_EQ(recording.count("base.t.../x.exo"), 0);
}

TEST(ExoResolve, EmptyDirectoryMeansTheCurrentOne) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the X characters in place, so the string has to be mutable.
    std::string tmpl = (fs::temp_directory_path() / "ovren-exo-cwd-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    // Each temporary stream closes at the end of its statement, so the files are fully written
    // before anything loads them.
    for (const auto& [name, text] : kLibrary) std::ofstream(dir + "/" + name) << text;
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    // All three calls must run while the working directory is the temporary one, since the empty
    // directory argument refers to it.
    auto associated = load_associated_exomorphosis("", "kid", "t");
    auto resolved = resolve_exomorphosis("", "kid", "t", std::nullopt);
    auto missing = load_associated_exomorphosis("", "kid", "z");
    // The working directory belongs to the whole process and a failing ASSERT returns at once, so
    // it is restored and the files removed before any check.
    fs::current_path(previous);
    fs::remove_all(dir);
    ASSERT_TRUE(associated.ok()) << associated.error().display();
    // No kid.t.exo is on disk either, so this rule shows that loading the associated set also
    // follows the imports.
    EXPECT_TRUE(associated->rules.contains(ExoPattern::sim("/")));
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "cannot resolve exomorphosis `kid=>z`: no local or standard .exo file");
}

}  // namespace
}  // namespace ovren
