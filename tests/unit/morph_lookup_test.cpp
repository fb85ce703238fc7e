// Finding morphisms: candidate order beside the document and in the built-in library, the
// derived embedding, named variants; and route discovery over the known dialektoi.
#include <gtest/gtest.h>

#include "dialektos_test_util.hpp"
#include "morph_test_util.hpp"

namespace ovren::test {
namespace {

// Checks which morphism load_morphism picks for a pair of dialektoi, and how
// discover_morphism_route chains morphisms into a shortest route. Files live in a MemorySource
// under their names, so `a.b.hom` is the file for a=>b; built-in dialektoi and morphisms are found
// even when the source is empty. RecordingSource also logs the names read, which shows what was
// asked for and how often. kTiny defines one sim and imports nothing, so two copies link only
// through a morphism file, never through a derived embedding.
const std::string kTiny = "@@@!ovren\n\n@=== e\n@* grammata *@\n===@\n";

// Without rules the text is still total between two kTiny dialektoi, because `*` maps by implicit
// identity.
std::string hom(const std::string& from, const std::string& to, const std::string& rules = "") {
    return "@@@!ovren-hom\n@=" + from + "=>" + to + "\n" + rules;
}

TEST(MorphLookup, FileBesideTheDocumentBeforeTheBuiltInRow) {
    // This file drops `--` while the built-in row unwraps it, so the rule for `--` tells which of
    // the two was loaded.
    MemorySource beside(std::map<std::string, std::string>{
        {"ov-html.ov-markdown.hom",
         hom("ov-html", "ov-markdown",
             "@:: / *\n@:: ! **\n@-- --\n@-- ..\n@-- ,\n@-- _\n@-- ~\n")}});
    Result<Morphism> m = load_morphism(beside, "ov-html", "ov-markdown", std::nullopt);
    ASSERT_TRUE(m.ok()) << shown(m);
    EXPECT_EQ(m->rules.at("--"), SimRule(simrule::Drop{}));

    // An iso beside the document comes after the built-in row of the first candidate.
    MemorySource iso(std::map<std::string, std::string>{
        {"ov-html.ov-markdown.iso", "@@@!ovren-iso\n@=ov-html<=>ov-markdown\n"}});
    Result<Morphism> b = load_morphism(iso, "ov-html", "ov-markdown", std::nullopt);
    ASSERT_TRUE(b.ok()) << shown(b);
    // An iso text cannot hold an unwrap rule, so this result can only come from the built-in hom.
    EXPECT_EQ(b->rules.at("--"), SimRule(simrule::Dissolve{DissolveMode::Unwrap, {}, {}}));
}

TEST(MorphLookup, BuiltInIsoIsReadInReverse) {
    MemorySource empty;
    Result<Morphism> m = load_morphism(empty, "ov-markdown", "ov-djot", std::nullopt);
    ASSERT_TRUE(m.ok()) << shown(m);
    EXPECT_EQ(m->source, "ov-markdown");
    // The row is stored as ov-djot to ov-markdown. Its `_` to `*` and `*` to `**` are swapped one
    // by one, so `*` leads to `_` and `**` to `*`.
    EXPECT_EQ(m->rules.at("*"), SimRule(simrule::Rename{"_", {}}));
    EXPECT_EQ(m->rules.at("**"), SimRule(simrule::Rename{"*", {}}));
}

TEST(MorphLookup, DerivedEmbeddingFromImportLines) {
    MemorySource empty;
    Result<Morphism> m = load_morphism(empty, "ov-markdown", "ov-html", std::nullopt);
    ASSERT_TRUE(m.ok()) << shown(m);
    // An embedding leads a symbol of the importing dialektos back to the symbol it has in the
    // imported one: markdown's `*` is html's `/`, and its `**` is html's `!`.
    EXPECT_EQ(m->rules.at("*"), SimRule(simrule::Rename{"/", {}}));
    EXPECT_EQ(m->rules.at("**"), SimRule(simrule::Rename{"!", {}}));
    EXPECT_EQ(m->rules.at("#"), SimRule(simrule::Rename{"#", {}}));
    // The footnote is markdown's own; excluded sims map nowhere.
    EXPECT_FALSE(m->rules.contains("^"));
    // A derived embedding may thus leave source sims without a rule, whereas a morphism read from
    // a text must account for all of them.
    EXPECT_FALSE(m->rules.contains("--"));
    EXPECT_TRUE(m->group_rules.empty());

    // A source that imports the target with an empty listed set still embeds, with no rules.
    MemorySource listed(std::map<std::string, std::string>{
        {"a.dia", "@@@!ovren\n\n@@::b::[]\n\n@=== x\n@/ grammata /@\n===@\n"},
        {"b.dia", kTiny}});
    Dialektos a = resolve_in(listed, "a");
    ASSERT_EQ(a.imports.size(), 1u);
    Result<Morphism> e = load_morphism(listed, "a", "b", std::nullopt);
    ASSERT_TRUE(e.ok()) << shown(e);
    // The import line alone makes the embedding possible. The `/` that a defines itself gets no
    // rule, and that does not count as a failure.
    EXPECT_TRUE(e->rules.empty());
}

TEST(MorphLookup, VariantsAreLookedUpBesideTheDocumentOnly) {
    RecordingSource source({});
    // A built-in row exists for this pair, but a request with a variant does not fall back to it.
    Result<Morphism> m = load_morphism(source, "ov-html", "ov-markdown", "v");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), ErrorKind::UnresolvedMorphism);
    EXPECT_EQ(m.error().display(),
              "cannot resolve morphism `ov-html=>ov-markdown (variant v)`: no .hom/.iso file and no "
              "derivable embedding");
    // Three candidates are tried, once each: the hom and the iso in the asked direction, then the
    // iso of the opposite direction, which can be read in reverse.
    EXPECT_EQ(source.count("ov-html.ov-markdown.v.hom"), 1);
    EXPECT_EQ(source.count("ov-html.ov-markdown.v.iso"), 1);
    EXPECT_EQ(source.count("ov-markdown.ov-html.v.iso"), 1);

    // A variant that holds a path separator names no file beside the document.
    RecordingSource escaping({});
    Result<Morphism> up = load_morphism(escaping, "ov-html", "ov-markdown", "x/../../y");
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(up.error().kind(), ErrorKind::UnresolvedMorphism);
    for (const std::string& name : escaping.reads)
        EXPECT_EQ(name.find('/'), std::string::npos) << name;

    MemorySource beside(std::map<std::string, std::string>{
        {"ov-html.ov-markdown.v.hom", std::string(builtin_morphisms()[0].text)}});
    // The variant is part of the file name only. The text is a built-in row's own and declares the
    // pair without naming a variant.
    Result<Morphism> found = load_morphism(beside, "ov-html", "ov-markdown", "v");
    ASSERT_TRUE(found.ok()) << shown(found);
    EXPECT_EQ(found->rules.at("/"), SimRule(simrule::Rename{"*", {}}));
}

TEST(MorphLookup, MalformedFileEndsTheLookup) {
    MemorySource source(std::map<std::string, std::string>{
        {"ov-html.ov-markdown.hom", "@@@!ovren-hom\n@=ov-html=>ov-markdown\n@!!\n"}});
    // The built-in row for the same pair would load, but a file that is present and malformed is
    // reported, not passed over.
    Result<Morphism> m = load_morphism(source, "ov-html", "ov-markdown", std::nullopt);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().display(),
              "invalid morphism definition: ov-html.ov-markdown.hom: unexpected line: `@!!`");
}

TEST(MorphLookup, UnresolvableDialektosFailsBeforeAnyCandidate) {
    RecordingSource source({});
    Result<Morphism> m = load_morphism(source, "ov-html", "nowhere", std::nullopt);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), ErrorKind::UnresolvedDialektos);
    // Both dialektoi are resolved first, so an unknown name is reported as an unresolved dialektos
    // and no candidate file is asked for.
    EXPECT_EQ(source.count("ov-html.nowhere.hom"), 0);

    // Here both names resolve, but neither definition imports the other, so there is nothing to
    // derive an embedding from.
    MemorySource none(std::map<std::string, std::string>{{"a.dia", kTiny}, {"b.dia", kTiny}});
    Result<Morphism> n = load_morphism(none, "a", "b", std::nullopt);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().display(),
              "cannot resolve morphism `a=>b`: no .hom/.iso file and no derivable embedding");
}

// --- Route discovery ----------------------------------------------------------------------

// Four tiny dialektoi and the morphism files named in `edges` ("a.b" for a=>b).
MemorySource graph(std::initializer_list<const char*> edges,
                   std::map<std::string, std::string> extra = {}) {
    // Entries in extra are laid down first, so a definition or edge of the same name added below
    // replaces them.
    std::map<std::string, std::string> files = std::move(extra);
    for (const char* name : {"a", "b", "c", "d"}) files[std::string(name) + ".dia"] = kTiny;
    for (std::string edge : edges) {
        // The split is at the first dot: "a.b" gives a and b. Names that hold a dot themselves
        // must come in through extra.
        std::string from = edge.substr(0, edge.find('.'));
        std::string to = edge.substr(edge.find('.') + 1);
        files[edge + ".hom"] = hom(from, to);
    }
    return MemorySource(std::move(files));
}

TEST(MorphRoute, DirectMorphismIsOneStep) {
    // The detour a => c => b exists too, but one step beats two.
    MemorySource source = graph({"a.b", "a.c", "c.b"});
    Result<MorphismRoute> route = discover_morphism_route(source, "a", "b");
    ASSERT_TRUE(route.ok()) << shown(route);
    EXPECT_EQ(route_chain_text(*route), "a => b");
}

TEST(MorphRoute, ShortestRouteThroughBuiltIns) {
    MemorySource empty;
    // No single morphism joins this pair, so the two built-in ones that meet at ov-html are
    // chained.
    Result<MorphismRoute> route = discover_morphism_route(empty, "ov-org", "ov-markdown");
    ASSERT_TRUE(route.ok()) << shown(route);
    EXPECT_EQ(route_chain_text(*route), "ov-org => ov-html => ov-markdown");
}

TEST(MorphRoute, SeveralShortestRoutesAreAmbiguous) {
    MemorySource source = graph({"a.b", "a.c", "b.d", "c.d"});
    // Both routes take two steps and neither is preferred, so the search refuses to choose and
    // lists both.
    Result<MorphismRoute> route = discover_morphism_route(source, "a", "d");
    ASSERT_FALSE(route.ok());
    EXPECT_EQ(route.error().display(),
              "ambiguous morphism route; add a direct morphism or morph explicitly through an "
              "intermediate: a => b => d | a => c => d");

    // The added a.d gives a route of one step, shorter than both rivals, which ends the ambiguity
    // as the message advises.
    MemorySource direct = graph({"a.b", "a.c", "b.d", "c.d", "a.d"});
    Result<MorphismRoute> one = discover_morphism_route(direct, "a", "d");
    ASSERT_TRUE(one.ok()) << shown(one);
    EXPECT_EQ(route_chain_text(*one), "a => d");
}

TEST(MorphRoute, LongerRoutesAreNeverReported) {
    // a => b => d takes two steps and a => b => c => d takes three. The longer one neither wins
    // nor makes the result ambiguous.
    MemorySource source = graph({"a.b", "b.c", "c.d", "b.d"});
    Result<MorphismRoute> route = discover_morphism_route(source, "a", "d");
    ASSERT_TRUE(route.ok()) << shown(route);
    EXPECT_EQ(route_chain_text(*route), "a => b => d");
}

TEST(MorphRoute, NoRoute) {
    MemorySource source = graph({"a.b"});
    // A route from a dialektos to itself is an unresolved morphism, not an empty route.
    Result<MorphismRoute> to_self = discover_morphism_route(source, "a", "a");
    ASSERT_FALSE(to_self.ok());
    EXPECT_EQ(to_self.error().kind(), ErrorKind::UnresolvedMorphism);
    EXPECT_EQ(to_self.error().text(), "a=>a");

    // d is a known dialektos, but the only edge ends at b. The error names the pair asked for, not
    // the point where the search stopped.
    Result<MorphismRoute> none = discover_morphism_route(source, "a", "d");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "a=>d");
}

TEST(MorphRoute, NodesComeOnlyFromPlainDefinitionNames) {
    // x.y.dia and .dia add no node: the route through them is not found.
    MemorySource source = graph({}, {{"x.y.dia", kTiny},
                                     {".dia", kTiny},
                                     {"a.x.y.hom", hom("a", "x.y")},
                                     {"x.y.d.hom", hom("x.y", "d")}});
    // The two morphism files would link a => x.y => d, so only the refusal of the dotted name as a
    // node keeps this search from succeeding.
    Result<MorphismRoute> route = discover_morphism_route(source, "a", "d");
    ASSERT_FALSE(route.ok());
    EXPECT_EQ(route.error().kind(), ErrorKind::UnresolvedMorphism);
}

TEST(MorphRoute, BrokenDefinitionEndsTheSearch) {
    MemorySource source = graph({"a.b"}, {{"broken.dia", "not a definition\n"}});
    Result<MorphismRoute> route = discover_morphism_route(source, "a", "d");
    ASSERT_FALSE(route.ok());
    // broken lies on no path from a to d, yet its error is the one reported. Were it skipped, the
    // search would end as UnresolvedMorphism, since a=>b does not lead to d.
    EXPECT_NE(route.error().kind(), ErrorKind::UnresolvedMorphism) << shown(route);
}

TEST(MorphRoute, EachEdgeIsTestedOncePerSearch) {
    // Two shortest paths meet at e and both go on to t; the edge e=>t is tested once.
    std::map<std::string, std::string> files;
    for (const char* name : {"s", "b", "c", "e", "t"}) files[std::string(name) + ".dia"] = kTiny;
    for (const char* edge : {"s.b", "s.c", "b.e", "c.e", "e.t"}) {
        std::string e = edge;
        // Names here have one letter, so position 0 is the source and position 2, after the dot,
        // the target.
        files[e + ".hom"] = hom(e.substr(0, 1), e.substr(2));
    }
    RecordingSource source(files);
    Result<MorphismRoute> route = discover_morphism_route(source, "s", "t");
    ASSERT_FALSE(route.ok());
    EXPECT_EQ(route.error().text(), "s => b => e => t | s => c => e => t");
    // Testing e=>t again for the second path would raise this count to 2.
    EXPECT_EQ(source.count("e.t.hom"), 1);
}

TEST(MorphRoute, AFailedSearchReadsEachDefinitionOnce) {
    // Thirty unrelated dialektoi beside the document: every pair is considered, but each
    // definition is read once and no morphism file that is not there is asked for.
    std::map<std::string, std::string> files;
    // With s and t there are 32 dialektoi beside the document, or 32 * 31 = 992 ordered pairs, so
    // reading definitions anew for each pair would show up at once in the counts.
    for (int i = 0; i < 30; ++i) files["n" + std::to_string(i) + ".dia"] = kTiny;
    files["s.dia"] = kTiny;
    files["t.dia"] = kTiny;
    // This edge takes the search past its start node; n3 leads nowhere, so it still fails.
    files["s.n3.hom"] = hom("s", "n3");
    RecordingSource source(files);
    Result<MorphismRoute> route = discover_morphism_route(source, "s", "t");
    ASSERT_FALSE(route.ok());
    EXPECT_EQ(route.error().kind(), ErrorKind::UnresolvedMorphism) << shown(route);
    for (const auto& [name, text] : files) EXPECT_LE(source.count(name), 1) << name;
    for (const std::string& name : source.reads) {
        if (name.ends_with(".hom") || name.ends_with(".iso")) {
            // The three names allowed though absent are the candidates for s=>t itself. Any other
            // morphism name that was read must be a file in the source.
            EXPECT_TRUE(files.contains(name) || name == "s.t.hom" || name == "s.t.iso" ||
                        name == "t.s.iso")
                << name;
        }
    }
}

}  // namespace
}  // namespace ovren::test
