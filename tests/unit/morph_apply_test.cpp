// Applying morphisms to documents: the entry checks, sim rules on blocks and inlines, the
// group pass with its regions, deixes that follow their sims, the checks on the result; and
// carrying a document along a route, fused or staged.
#include <gtest/gtest.h>

#include <fstream>

#include "morph_test_util.hpp"

namespace ovren::test {
namespace {

Morphism alpha_beta_ok(const std::string& rules) {
    Result<Morphism> m = alpha_beta(complete(rules));
    EXPECT_TRUE(m.ok()) << shown(m);
    return m.ok() ? std::move(m).value() : Morphism{};
}

// The body of an alpha document mapped under `rules` and written out, or the error.
std::string mapped(const std::string& body, const std::string& rules) {
    Document doc = fixture_document("@@@!alpha\n\n" + body);
    Result<Document> out = apply_morphism(doc, alpha_beta_ok(rules));
    if (!out.ok()) return out.error().display();
    std::string text = write_brachygraphic(*out);
    const std::string head = "@@@!beta\n\n";
    return text.starts_with(head) ? text.substr(head.size()) : text;
}

struct Case {
    const char* rules;
    const char* body;
    const char* expected;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(mapped(c.body, c.rules), c.expected) << c.rules << "---\n" << c.body;
}

TEST(MorphApply, EntryChecks) {
    Document beta_doc = fixture_document("@@@!beta\n\ntext\n");
    Result<Document> wrong = apply_morphism(beta_doc, alpha_beta_ok(""));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().display(),
              "invalid morphism definition: document declares `beta` but the morphism is from "
              "`alpha`");

    // A morphism built without totality (a derived embedding, for one) may lack rules.
    Morphism partial = alpha_beta_ok("");
    partial.rules.erase("^");
    partial.rules.erase("**");
    Document doc = fixture_document("@@@!alpha\n\n@^a^@ @**b**@ @^c^@\n");
    Result<Document> unmapped = apply_morphism(doc, partial);
    ASSERT_FALSE(unmapped.ok());
    EXPECT_EQ(unmapped.error().display(), "sims with no mapping under the morphism: **, ^");
}

TEST(MorphApply, InlineRules) {
    run_cases({
        // Renames keep the genoses and append the rule's; the closing follows the target.
        {"@:: * / .c\n@:: < [\n", "@*x*@.a.b and @<q<@ and @>(p).\n",
         "@/x/@.a.b.c and @[q]@ and @>(p).\n"},
        // An unwrapped note gives up its content in place.
        {"@<< ^\n@:: ** *\n", "Text@^note @**in**@^@(n) then.\n", "Textnote @*in*@ then.\n"},
        // Inner sims are rewritten before an unwrapped outer one is spliced in.
        {"@<< ^\n@:: ** *\n", "@^a @**b @^c^@**@^@\n", "a @*b c*@\n"},
        // A dropped sim takes its content; an emptied paragraph disappears.
        {"@-- **\n", "@**gone @*too*@**@\n\nkept @**x**@\n", "kept \n"},
    });
}

TEST(MorphApply, BlockRules) {
    run_cases({
        // Onto a sim that forbids taxis and lemma: both go.
        {"@:: # +\n", "@#(2) Head\nbody\n#@\n", "@+\nbody\n+@\n"},
        {"@<< !\n", "@!\nboxed\n!@\n\n@!\n!@\n\nafter\n", "boxed\n\nafter\n"},
        {"@<# #\n", "@# Head\nbody\n#@(s)\n\n@#\nonly\n#@\n", "Head\n\nbody\n\nonly\n"},
        {"@<# # : .h\n", "@# Head @*x*@\nbody\n#@ below\n", "@:Head @*x*@:@.h\n\nbody\n"},
        {"@-- #\n", "@# Head\n@*x*@\n#@\n\nrest\n", "rest\n"},
        // Identity renames keep every part; empty taxeis are numbered afresh.
        {"", "@#() A\nx\n#@ note\n\n@#() B\ny\n#@\n",
         "@#(1) A\nx\n#@ note\n\n@#(2) B\ny\n#@\n"},
        {"@-- ~\n", "@~\nline one\n~@\n\nprose\n", "prose\n"},
    });
}

TEST(MorphApply, GroupRegionsNestByOrder) {
    run_cases({
        {"@># = % .w\n@># $ %\n",
         "@=a=@\n\np1\n\n@$b$@\n\np2\n\n@=c=@\n\np3\n",
         "@% a\np1\n\n@% b\np2\n%@\n%@.w\n\n@% c\np3\n%@.w\n"},
        // A region drop reaches to the next trigger of its own or an earlier line.
        {"@># = %\n@>- $\n", "@=a=@\n\np1\n\n@$b$@\n\np2\n\n@=c=@\n\np3\n",
         "@% a\np1\n%@\n\n@% c\np3\n%@\n"},
        // Deletion closes later regions and keeps what follows in place.
        {"@>< = %\n@>: $\n", "lead\n\n@=a=@\n\np1\n\n@$b$@\n\np2\n",
         "lead\n\n@%\np1\n\np2\n%@\n"},
        {"@># $\n", "@$$@\n\np1\n\n@$b @*c*@$@(o).g\n\np2\n", "p1\n\nb @*c*@\n\np2\n"},
        {"@>: $ : .part\n", "@$b$@.g\n\np1\n", "@:b:@.g.part\n\np1\n"},
        // A trigger inside grammata groups only those grammata.
        {"@># = %\n@:: ! +\n", "@!\n@=a=@\n\ninner\n!@\n\nouter\n",
         "@+\n@% a\ninner\n%@\n+@\n\nouter\n"},
        // Without group rules a lone endo-simmere is running text.
        {"@:: = :\n@:: $ :\n", "@=a=@\n\np\n", "@:a:@\n\np\n"},
        // The trigger's rename still applies inside running text.
        {"@># = %\n@:: = :\n", "@=a=@\n\nsee @=b=@ here\n", "@% a\nsee @:b:@ here\n%@\n"},
    });
}

TEST(MorphApply, DeixesFollowTheirSims) {
    run_cases({
        // Deixes to an unwrapped block go with it.
        {"@<< !\n", "@!\nboxed\n!@(n)\n\nsee @!(n).\n", "boxed\n\nsee .\n"},
        {"@:: # +\n", "@#\nx\n#@(s)\n\nsee @#(s).\n", "@+\nx\n+@(s)\n\nsee @+(s).\n"},
        // A deixis whose onym went with a dropped region fails the result.
        {"@>- =\n", "see @#(s).\n\n@=a=@\n\n@#\nx\n#@(s)\n",
         "deixis reference `s` is not a declared onym"},
        {"", "@#(1) A\nx\n#@\n\n@#(3) B\ny\n#@\n", "inconsistent taxis: expected 2, found 3"},
    });
}

Inlines text(const char* t) { return {inlines::Text{t}}; }

// A document whose trigger `=` declares the onym t, pointed at from the next paragraph.
Document pointed_at_trigger() {
    inlines::EndoSimmere trigger{"=", text("a"), {}, true};
    trigger.episim.onym = "t";
    Inlines see = text("p1 ");
    see.emplace_back(inlines::Deixis{"=", "t", {}});
    see.emplace_back(inlines::Text{"."});
    return Document{"alpha", {blocks::Paragraph{{trigger}}, blocks::Paragraph{see}}, std::nullopt};
}

TEST(MorphApply, DeixesFollowGroupTriggers) {
    // The wrapper takes the trigger's onym, and the deixis follows it to the wrapper.
    Result<Document> out = apply_morphism(pointed_at_trigger(), alpha_beta_ok("@># = %\n"));
    ASSERT_TRUE(out.ok()) << shown(out);
    EXPECT_EQ(write_brachygraphic(*out), "@@@!beta\n\n@% a\np1 @%(t).\n%@(t)\n");

    // Under the other actions: the relabelled sim, or nothing when the trigger goes.
    const std::pair<const char*, const char*> cases[] = {
        {"@>: = :\n", ":"}, {"@># =\n", ""}, {"@>- =\n", ""}, {"@>: =\n", ""}};
    for (const auto& [rules, symbol] : cases) {
        Inlines list{inlines::Deixis{"=", "t", {}}};
        rewrite_inlines(list, alpha_beta_ok(rules));
        if (*symbol == '\0') {
            EXPECT_TRUE(list.empty()) << rules;
        } else {
            ASSERT_EQ(list.size(), 1u) << rules;
            EXPECT_EQ(list[0].as<inlines::Deixis>()->symbol, symbol);
        }
    }
}

TEST(MorphApply, EnglossisAndDocumentShape) {
    run_cases({
        {"@:: * /\n",
         "@@@!(alpha)\n@*x*@\n!@@@\n\n@@@!(beta)\n@/y/@\n!@@@\n",
         "@@@!(beta)\n@/x/@\n!@@@\n\n@@@!(beta)\n@/y/@\n!@@@\n"},
    });
    Document doc = fixture_document("@@@!alpha@1.0\n");
    ASSERT_TRUE(doc.version.has_value());
    Result<Document> out = apply_morphism(doc, alpha_beta_ok(""));
    ASSERT_TRUE(out.ok()) << shown(out);
    EXPECT_EQ(*out, (Document{"beta", {}, std::nullopt}));
}

// --- Routes -------------------------------------------------------------------------------

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MorphRouteApply, RefusedFusionIsAppliedStaged) {
    // gamma has beta's sims; beta=>gamma groups beta's headings, which alpha=>beta (it drops
    // sims) cannot be fused with.
    MemorySource source(std::map<std::string, std::string>{
        {"gamma.dia", file_text(morph_data() + "/beta.dia")}});
    Dialektos gamma = resolve_in(source, "gamma");
    Morphism ab = alpha_beta_ok("@:: $ :\n@<< ^\n");
    Result<Morphism> bc = parse_morphism("@@@!ovren-hom\n@=beta=>gamma\n@># : % .g\n", "bc",
                                         MorphismKind::Hom, false, ab.target_dialektos, gamma);
    ASSERT_TRUE(bc.ok()) << shown(bc);
    ASSERT_FALSE(compose_morphisms(ab, *bc).ok());

    Document doc = fixture_document("@@@!alpha\n\n@$Head$@\n\nbody @^n^@\n\n@$Next$@\n\nmore\n");
    Result<Document> routed = apply_morphism_route(doc, {ab, *bc});
    ASSERT_TRUE(routed.ok()) << shown(routed);
    Result<Document> first = apply_morphism(doc, ab);
    ASSERT_TRUE(first.ok());
    Result<Document> second = apply_morphism(*first, *bc);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*routed, *second);
    EXPECT_EQ(write_brachygraphic(*routed),
              "@@@!gamma\n\n@% Head\nbody n\n%@.g\n\n@% Next\nmore\n%@.g\n");
}

TEST(MorphRouteApply, FusedAndStagedAgreeAlongBuiltIns) {
    Result<MorphismRoute> route = discover_morphism_route(MemorySource(), "ov-org", "ov-markdown");
    ASSERT_TRUE(route.ok()) << shown(route);
    ASSERT_EQ(route->size(), 2u);
    ASSERT_TRUE(compose_morphisms((*route)[0], (*route)[1]).ok());
    Result<Document> doc = parse_document_file(morph_data() + "/builtin/ov-org.ovd");
    ASSERT_TRUE(doc.ok()) << shown(doc);
    Result<Document> fused = apply_morphism_route(*doc, *route);
    Result<Document> staged = apply_route_staged(*doc, *route);
    ASSERT_TRUE(fused.ok()) << shown(fused);
    ASSERT_TRUE(staged.ok()) << shown(staged);
    EXPECT_EQ(*fused, *staged);
}

TEST(MorphRouteApply, StagedStepFailureAndEmptyRoute) {
    Document doc = fixture_document("@@@!alpha\n\ntext\n");
    for (auto apply : {&apply_morphism_route, &apply_route_staged}) {
        Result<Document> empty = apply(doc, {});
        ASSERT_FALSE(empty.ok());
        EXPECT_EQ(empty.error().display(), "invalid morphism definition: empty morphism route");
    }
    // The second step does not start from the first step's target.
    Morphism ab = alpha_beta_ok("");
    Result<Document> broken = apply_route_staged(doc, {ab, ab});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().display(),
              "invalid morphism definition: document declares `beta` but the morphism is from "
              "`alpha`");
}

}  // namespace
}  // namespace ovren::test
