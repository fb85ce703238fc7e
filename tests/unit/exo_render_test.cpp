// Rendering: rule selection, template instantiation and escaping, inline and block nodes,
// verse and tables, englossis blocks and the export driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exo/exo.hpp"
#include "exo_test_util.hpp"
#include "temp_dir.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;
using test::builtin_rules;
using test::parse_builtin_doc;

// The two rules that nearly any document needs, since neither a document nor a paragraph is
// rendered without one. The document rule adds nothing around the body, so expected texts show
// only what the tested rules write.
const char* const kFrame =
    "@-> *document\n@(grammata)\n>-@\n"
    "@-> *paragraph\n<p>@(grammata)</p>\n>-@\n";

// Builds an exomorphosis for `zaduvovodi` from rule text alone. The text is still read by the rule
// parser, so a state which that parser refuses has to be made by changing the result afterwards.
Exomorphosis zad(const std::string& rules) { return builtin_rules("zaduvovodi", rules); }

// The main text of a zaduvovodi document rendered through the rules, or the error display.
std::string render(const std::string& body, const Exomorphosis& exo,
                   const std::string& directory = test::kNowhere) {
    Document doc = parse_builtin_doc("zaduvovodi", body);
    auto r = apply_exomorphosis(doc, exo, directory);
    // Success and failure come back as one string, so a test can compare either with a single
    // expectation. Side outputs are dropped here; tests that need them call apply_exomorphosis
    // themselves.
    return r.ok() ? r->text : "error: " + r.error().display();
}

// ---- Rule selection -----------------------------------------------------------------------

// The literal body of the rule chosen for `/` with the given genoses.
std::string pick(const Exomorphosis& exo, std::vector<std::string> genoses) {
    // The lookup has three outcomes: an error for a tie, a null pointer when nothing applies, and
    // otherwise the rule.
    auto r = find_exo_rule(exo, ExoPattern::sim("/"), genoses);
    if (!r.ok()) return "error: " + r.error().display();
    if (!*r) return "none";
    // An empty template has no pieces, so index 0 may be read only after this check.
    if ((*r)->template_pieces.empty()) return "";
    return (*r)->template_pieces[0].as<piece::Literal>()->text;
}

TEST(ExoSelection, MostSpecificApplicableRuleWins) {
    // Both orders of the same rules are tried, so a lookup that simply took the first or last
    // applicable rule would fail one of the rounds.
    for (const char* rules : {"@-> /\nnone\n>-@\n@-> /.a\na\n>-@\n@-> /.a.b\nab\n>-@\n",
                              "@-> /.a.b\nab\n>-@\n@-> /.a\na\n>-@\n@-> /\nnone\n>-@\n"}) {
        Exomorphosis exo = zad(rules);
        EXPECT_EQ(pick(exo, {"a", "b"}), "ab");
        // A rule applies when all its genoses are on the node. Their order and any extra ones do
        // not matter, so b, a, c still selects `.a.b`, which beats `.a` by two matches to one.
        EXPECT_EQ(pick(exo, {"b", "a", "c"}), "ab");
        EXPECT_EQ(pick(exo, {"a"}), "a");
        EXPECT_EQ(pick(exo, {"c"}), "none");
        EXPECT_EQ(pick(exo, {}), "none");
    }
}

TEST(ExoSelection, TiesAreAmbiguousWhateverTheOrder) {
    // On a node with a and b both rules match one genos, and the lookup reports this instead of
    // preferring the earlier one. On a node with only c neither applies.
    Exomorphosis two = zad("@-> /.a\na\n>-@\n@-> /.b\nb\n>-@\n");
    EXPECT_EQ(pick(two, {"a", "b"}),
              "error: ambiguous exomorphosis rules of equal specificity for `/`");
    EXPECT_EQ(pick(two, {"c"}), "none");
    // A tie below the top does no harm: `.a` and `.b` match one genos each, but `.a.b` matches two
    // and wins alone.
    Exomorphosis three = zad("@-> /.a\na\n>-@\n@-> /.a.b\nab\n>-@\n@-> /.b\nb\n>-@\n");
    EXPECT_EQ(pick(three, {"a", "b"}), "ab");
    // The reader accepts these as different lists, yet at lookup they have the same genoses and so
    // the same weight.
    Exomorphosis swapped = zad("@-> /.a.b\nab\n>-@\n@-> /.b.a\nba\n>-@\n");
    EXPECT_EQ(pick(swapped, {"a", "b"}),
              "error: ambiguous exomorphosis rules of equal specificity for `/`");
    // A genos repeated in the rule needs to be on the node only once.
    Exomorphosis repeated = zad("@-> /.a.a\naa\n>-@\n");
    EXPECT_EQ(pick(repeated, {"a"}), "aa");
    Exomorphosis empty_list = zad("");
    // Indexing the map creates the key with an empty list, a state distinct from a missing key.
    // The lookup must treat it as no rule.
    empty_list.rules[ExoPattern::sim("/")];
    EXPECT_EQ(pick(empty_list, {}), "none");
}

// ---- Templates ----------------------------------------------------------------------------

class ExoTemplateRender : public ::testing::Test {
protected:
    // The context holds a pointer to the fixture's own `exo`, which therefore has to stay in place
    // while templates are rendered. The table maps only `&` and `<`, so `>` stays as it is in the
    // expected texts.
    ExoTemplateRender() : exo(zad("@%\n& &amp;\n< &lt;\n%@\n")) { context.exomorphosis = &exo; }

    // Parses the body and renders it with the given values. Different prefixes separate a template
    // that does not parse from one that fails while rendering.
    std::string run(const std::string& body, const SlotValues& values) {
        TemplateParse t = parse_template(body, '@', test::builtin_dialektos("zaduvovodi"));
        if (t.failure) return "parse: " + *t.failure;
        auto r = render_template(context, t.pieces, values);
        return r.ok() ? *r : "error: " + r.error().display();
    }

    Exomorphosis exo;
    ExoRenderContext context;
};

TEST_F(ExoTemplateRender, ConditionalsGatesAndEscaping) {
    SlotValues none;
    // Set to an empty string on purpose: an empty value is available and drops its section, while
    // a value left unset makes the rendering fail.
    none.onym = "";
    none.genoses = "";
    SlotValues some;
    some.onym = "n<1>";
    some.genoses = "a&b";
    some.grammata = "<b>x&amp;</b>";
    some.taxis = "3";
    some.content = "a<b";
    const std::string section = "<div@[ id=\"@(onym)\"]@>";
    EXPECT_EQ(run(section, none), "<div>");
    EXPECT_EQ(run(section, some), "<div id=\"n&lt;1>\">");
    // The gate slot only tests whether its value is empty and writes nothing itself, so the output
    // is `<hr/>` without the genoses.
    const std::string gate = "@[<hr@(?genoses)/>]@";
    EXPECT_EQ(run(gate, none), "");
    EXPECT_EQ(run(gate, some), "<hr/>");
    EXPECT_EQ(run("@(content)|@((content))", some), "a&lt;b|a<b");
    // `grammata` holds output that is already rendered, so it is not escaped a second time and
    // `&amp;` survives. The genoses are source text and do get escaped.
    EXPECT_EQ(run("@(taxis) @(genoses) @(grammata)", some), "3 a&amp;b <b>x&amp;</b>");
}

TEST_F(ExoTemplateRender, HangingPrefix) {
    SlotValues v;
    v.grammata = "one\n\nthree\n";
    // The prefix goes after each newline that has more text behind it, not before the first line,
    // which follows the template's own `> `. On the empty second line its trailing space is
    // trimmed, giving `  >`, and after the final newline nothing is added.
    EXPECT_EQ(run("> @(grammata:  > )", v), "> one\n  >\n  > three\n");
    v.grammata = "\n";
    // A value that is a single newline has no line after it to indent, so no spaces appear before
    // the bracket.
    EXPECT_EQ(run("[@(grammata:  )]", v), "[\n]");
    v.grammata = "";
    EXPECT_EQ(run("[@(grammata:  )]", v), "[]");
}

TEST_F(ExoTemplateRender, NamedSlotsJoinTheParametersOfTheirMonosims) {
    auto mono = [](std::string param) {
        return Inline(inlines::Monosim{"?:", std::move(param), {}});
    };
    // The text between the monosims is not gathered; only the parameters are, joined by single
    // spaces.
    Inlines xyz{mono("x"), Inline(inlines::Text{"t"}), mono("y"), mono("z")};
    // The first parameter is empty and has to be skipped, or the result would start with a stray
    // space: `y z`, not ` y z`.
    Inlines eyz{mono(""), mono("y"), mono("z")};
    // A monosim of another symbol contributes nothing, so the slot is empty and the section around
    // it is dropped.
    Inlines other{Inline(inlines::Monosim{"?-", "1999", {}})};
    SlotValues v;
    const std::string body = "@[who=@(prosopon);]@";
    v.named_inlines = &xyz;
    EXPECT_EQ(run(body, v), "who=x y z;");
    v.named_inlines = &eyz;
    EXPECT_EQ(run(body, v), "who=y z;");
    v.named_inlines = &other;
    EXPECT_EQ(run(body, v), "");
    // With no inlines to search, a named slot is just empty. Built-in slots differ: left unset,
    // they are an error.
    v.named_inlines = nullptr;
    EXPECT_EQ(run("[@(prosopon)]", v), "[]");
}

TEST_F(ExoTemplateRender, UnavailableSlotFailsEvenInADroppedSection) {
    SlotValues v;
    v.onym = "";
    // The empty `onym` alone would drop the section, but the unset `taxis` beside it is still
    // looked up and fails. A rule that asks for a slot its node cannot offer is thus reported even
    // when the section would not have shown.
    EXPECT_EQ(run("@[@(onym)@(taxis)]@", v),
              "error: invalid exomorphosis definition: slot `TaxisSlot` is not available to "
              "this rule's node kind");
    EXPECT_EQ(run("@(lemma)", v),
              "error: invalid exomorphosis definition: slot `Lemma` is not available to this "
              "rule's node kind");
}

// ---- Inline nodes -------------------------------------------------------------------------

TEST(ExoInline, TextIsEscapedWithOrWithoutATextRule) {
    // Text is the inline kind with a built-in fallback: without a `*text` rule it is escaped and
    // written as it is. With one, the rule has both the escaped and the raw form of `content` at
    // hand, but no genoses.
    const std::string escapes = "@%\n& &amp;\n%@\n";
    EXPECT_EQ(render("a & b", zad(kFrame + escapes)), "<p>a &amp; b</p>");
    EXPECT_EQ(render("a & b", zad(kFrame + escapes + "@-> *text\n[@(content)|@((content))]\n>-@\n")),
              "<p>[a &amp; b|a & b]</p>");
    EXPECT_EQ(render("a & b", zad(kFrame + escapes + "@-> *text\n@(genoses)\n>-@\n")),
              "error: invalid exomorphosis definition: slot `Genoses` is not available to this "
              "rule's node kind");
}

TEST(ExoInline, NamedMonosimsAreReadNotRendered) {
    // The `/` rule reads `prosopon`, so the `?:(ann)` inside that sim supplies the title and
    // vanishes from its text. The paragraph rule does not read it, so `?:(bob)` goes through its
    // own rule and gives `{bob}`.
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> /\n<i@[ title=\"@(prosopon)\"]@>@(grammata)</i>\n>-@\n"
                           "@-> ?:\n{@(param)}\n>-@\n");
    EXPECT_EQ(render("@/@?:(ann)said/@ then @?:(bob)", exo),
                     "<p><i title=\"ann\">said</i> then {bob}</p>");
}

TEST(ExoInline, RawGrammataStopsEscapingAtEveryDepth) {
    // The raw slot in the `/` rule turns escaping off for all that is rendered beneath it,
    // including the `*` rule, whose own slot is the plain form, and the parameter of `?:`. Once
    // the sim closes, escaping is back on. The raw slot of the `*diaphane-inline` rule has no such
    // effect here: the last `&` still comes out as `&amp;`.
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@%\n& &amp;\n%@\n"
                           "@-> /\n<i>@((grammata))</i>\n>-@\n"
                           "@-> *\n<b>@(grammata)</b>\n>-@\n"
                           "@-> ?:\n@(param)\n>-@\n"
                           "@-> *diaphane-inline\n@((grammata))\n>-@\n");
    EXPECT_EQ(render("& @/& @*&*@ @?:(a&b)/@ @@.&.@@", exo),
              "<p>&amp; <i>& <b>&</b> a&b</i> &amp;</p>");
}

TEST(ExoInline, MilestonesPreferTheirSchemeRule) {
    const std::string both = std::string(kFrame) +
                             "@-> *milestone v\n[v @(value)]\n>-@\n"
                             "@-> *milestone\n[@(scheme):@(value)@[ @(genoses)]@]\n>-@\n";
    // `v:1` finds the rule for its scheme. `w:2` has none and falls back to the general rule,
    // which has to write the scheme itself.
    EXPECT_EQ(render("a@(\"v:1\")b@(\"w:2\").x", zad(both)), "<p>a[v 1]b[w:2 x]</p>");
    // When neither rule exists, the message names the general pattern without the scheme.
    EXPECT_EQ(render("a@(\"v:1\")", zad(kFrame)),
              "error: no exomorphosis rule matches `*milestone` (and no default)");
}

TEST(ExoInline, MissingRulesNameTheirPatterns) {
    // Pairs a body with the pattern the error must name. A deixis is looked up under the symbol of
    // the sim it points to, hence `*deixis ^`, while a sim is looked up under its bare symbol.
    const std::pair<std::string, std::string> cases[] = {
        {"see @^(n1)", "*deixis ^"},
        {"see @>(n1)", ">"},
        {"an @/x/@", "/"},
        {"code @@\"x\"@@", "*verbatim-inline"},
        {"@(anchor) here", "*onym-anchor"},
    };
    for (const auto& [body, pattern] : cases)
        EXPECT_EQ(render(body, zad(kFrame)),
                  "error: no exomorphosis rule matches `" + pattern + "` (and no default)")
            << body;
}

TEST(ExoInline, OtherInlineKindsOfferTheirValues) {
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> *deixis ^\n<sup>@(onym)@[ @(genoses)]@</sup>\n>-@\n"
                           "@-> *verbatim-inline\n<code@[ class=\"@(genoses)\"]@>@(content)</code>\n>-@\n"
                           "@-> *onym-anchor\n<a id=\"@(onym)\"/>\n>-@\n"
                           "@-> >\n<a href=\"#@(param)\"@[ id=\"@(onym)\"]@>@(param)</a>\n>-@\n");
    // In `@>(n1)(r1)` the first parentheses fill `param` and the second `onym`. The inline
    // diaphane at the end has no rule in this set and still renders, as its bare content.
    EXPECT_EQ(render("@^(n1).x @@\"a<b\"@@.py @(here)@>(n1)(r1) @@.plain.@@", exo),
              "<p><sup>n1 x</sup> <code class=\"py\">a<b</code> <a id=\"here\"/>"
              "<a href=\"#n1\" id=\"r1\">n1</a> plain</p>");
}

// A pointer reads as what its target is called: its taxis, its lemma or heading text, or its
// place among the blocks of its kind; an unknown onym reads as itself. A rule that reads
// `grammata` carries the target's body to the first pointer only.
TEST(ExoInline, PointersReadAsTheirTargets) {
    // The note `o7` reads as 1 and `o3` as 2 because of where their blocks stand, not because of
    // the digits in the onyms. `x` has the taxis 4, which is used as it is, and the heading is
    // escaped like any text. The rule for `^` is empty, yet each of the two notes still takes its
    // place among the blocks, so three newlines follow the first paragraph.
    Exomorphosis exo = zad(std::string("@%\n< &lt;\n%@\n") + kFrame +
                           "@-> *deixis ^\n[@(lemma)]\n>-@\n"
                           "@-> *deixis _\n<a>@(lemma)</a>\n>-@\n"
                           "@-> *deixis #\n<a>@(lemma)</a>\n>-@\n"
                           "@-> ^\n>-@\n@-> _\n@(grammata)\n>-@\n@-> #\n@(grammata)\n>-@\n");
    EXPECT_EQ(render("a@^(o7) b@^(o3) @_(x) @#(h) @^(gone)\n\n@^\nOne.\n^@(o7)\n\n@^\nTwo & 3.\n^@(o3)\n\n"
                     "@_(4)\ny\n_@(x)\n\n@# Head <1>\nz\n#@(h)",
                     exo),
              "<p>a[1] b[2] <a>4</a> <a>Head &lt;1></a> [gone]</p>\n\n\n<p>y</p>\n<p>z</p>");
    // The first pointer carries the body of the note. The note also points to itself, and that
    // inner pointer gets an empty `grammata`, so its section is dropped and the rendering does not
    // go round in circles. The second pointer in the paragraph comes out empty for the same
    // reason. The final newline separates the paragraph from the note's own block, which renders
    // to nothing.
    Exomorphosis carry = zad(std::string(kFrame) +
                             "@-> *deixis ^\n@[<fn>@(grammata)</fn>]@\n>-@\n@-> ^\n>-@\n");
    EXPECT_EQ(render("a@^(n1) b@^(n1)\n\n@^\nOne@^(n1).\n^@(n1)", carry),
              "<p>a<fn><p>One.</p></fn> b</p>\n");
}

TEST(ExoInline, UnexpandedAxiomataAreRefused) {
    // Expansion has to happen before rendering. The renderer does not expand the form itself and
    // reports it instead of leaving it out.
    EXPECT_EQ(render("see @@(:x:)", zad(kFrame)),
              "error: exomorphosis input must be a kanon (unexpanded form found)");
}

// ---- Blocks -------------------------------------------------------------------------------

TEST(ExoBlock, SoloRulesServeSimsStandingAlone) {
    // Each sim has both a solo rule and an inline rule, so the output shows which was used. A sim
    // alone in its paragraph takes the solo rule, and no `<p>` is written around it. Any text
    // beside it, before or after, brings back the paragraph and the inline rule.
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> *solo =\n<h1@[ class=\"@(genoses)\"]@>@(grammata)</h1>\n>-@\n"
                           "@-> *solo =#=\n<toc depth=\"@(param)\"/>\n>-@\n"
                           "@-> =\n<span>@(grammata)</span>\n>-@\n"
                           "@-> =#=\n[toc @(param)]\n>-@\n");
    EXPECT_EQ(render("@=Title=@.big", exo), "<h1 class=\"big\">Title</h1>");
    EXPECT_EQ(render("@=#=(2)", exo), "<toc depth=\"2\"/>");
    EXPECT_EQ(render("@=#=(2) more", exo), "<p>[toc 2] more</p>");
    EXPECT_EQ(render("x @=T=@", exo), "<p>x <span>T</span></p>");
    // Without a solo rule a lone sim is a plain paragraph.
    EXPECT_EQ(render("@/T/@", zad(std::string(kFrame) + "@-> /\n<i>@(grammata)</i>\n>-@\n")),
              "<p><i>T</i></p>");
}

TEST(ExoBlock, ParagraphsLookForTheirEnclosingSim) {
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> _\n<div>@(grammata)</div>\n>-@\n"
                           "@-> *paragraph in _\n[@(grammata)]\n>-@\n");
    // The inner paragraph sits in a diaphane inside `_`, and the `in _` rule still applies: the
    // lookup goes by the nearest enclosing sim, and a diaphane in between does not hide it. Having
    // no rule or genos here, the diaphane adds no markup of its own.
    EXPECT_EQ(render("top\n\n@_\n@@@.\ninner\n.@@@\n_@", exo), "<p>top</p>\n<div>[inner]</div>");
    // The second container is empty but still counts as a block, which leaves the newline at the
    // end.
    EXPECT_EQ(render("@@@.\nx\n.@@@\n\n@@@.\n.@@@", zad(kFrame)), "<p>x</p>\n");
}

TEST(ExoBlock, ParaSimmereRuleChoice) {
    // Each rule writes a different word, so the output names the choice. A rule for the vocabulary
    // term comes first, then one for the enclosing sim, then the plain one.
    const std::string rules = std::string(kFrame) +
                              "@-> #\nsection\n>-@\n"
                              "@-> #(Intro)\nterm\n>-@\n"
                              "@-> _\n@(grammata)\n>-@\n"
                              "@-> # in _\nin\n>-@\n";
    EXPECT_EQ(render("@# Other\nx\n#@", zad(rules)), "section");
    // The lemma is compared without the spaces around it, so `  Intro ` matches the term.
    EXPECT_EQ(render("@#  Intro \nx\n#@", zad(rules)), "term");
    // A lemma with markup is not a term, even if its visible text is the same, so the plain rule
    // is used.
    EXPECT_EQ(render("@# @/Intro/@\nx\n#@", zad(rules + "@-> /\ni\n>-@\n")), "section");
    EXPECT_EQ(render("@_\n@# Other\nx\n#@\n_@", zad(rules)), "in");
    EXPECT_EQ(render("@_\n@# Intro\nx\n#@\n_@", zad(rules)), "term");
    // The In lookup is made even when the Term rule was found, and its failure counts.
    const std::string tie = std::string(kFrame) +
                            "@-> #(Intro)\nterm\n>-@\n@-> _\n@(grammata)\n>-@\n"
                            "@-> #.a in _\na\n>-@\n@-> #.b in _\nb\n>-@\n";
    // `Intro` has its own term rule, but the two `in _` rules tie on the genoses a and b, and that
    // error takes precedence.
    EXPECT_EQ(render("@_\n@# Intro\nx\n#@.a.b\n_@", zad(tie)),
              "error: ambiguous exomorphosis rules of equal specificity for `# in _`");
    EXPECT_EQ(render("@_\n@_\nx\n_@\n_@", zad(kFrame)),
              "error: no exomorphosis rule matches `_` (and no default)");
}

TEST(ExoBlock, ParaSimmereSlotValues) {
    // The `"` rule writes each slot between bars, so an empty value stays visible. In the first
    // text ann and bob lead the paragraph and fill `who`; cy comes after text, so it is removed
    // but not listed; and dan, in the hypograph, is rendered by its own rule as `{dan}`.
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@%\n& &amp;\n%@\n"
                           "@-> \"\n<q@[ who=\"@(prosopon)\"]@>@(lemma)|@(grammata)|@(hypograph)"
                           "|@(taxis)|@(genoses)|@(onym)</q>\n>-@\n"
                           "@-> _\n<d n=\"@(taxis)\">@((grammata))</d>\n>-@\n"
                           "@-> ?:\n{@(param)}\n>-@\n");
    // The leading monosims are read; every one the rule reads leaves the first paragraph.
    EXPECT_EQ(render("@\"\n@?:(ann)@?:(bob) Hi & bye @?:(cy)\n\"@(q1).a.b by @?:(dan)", exo),
              "<q who=\"ann bob\">|<p>Hi &amp; bye </p>|by {dan}||a b|q1</q>");
    // Reading stops at the first text: bob comes after `x`, so only ann is listed, and both leave
    // the paragraph.
    EXPECT_EQ(render("@\"\n@?:(ann) x @?:(bob)\n\"@", exo), "<q who=\"ann\">|<p>x </p>||||</q>");
    // A first paragraph made only of the named monosims disappears.
    EXPECT_EQ(render("@\"\n@?:(ann)\n\nrest\n\"@", exo), "<q who=\"ann\">|<p>rest</p>||||</q>");
    // `@_()` has an empty taxis, which is an available value, so the attribute is written empty
    // and no error is raised. The raw slot keeps the `&` in the first block unescaped.
    EXPECT_EQ(render("@_(12)\n& x\n_@\n\n@_()\ny\n_@", exo),
              "<d n=\"12\"><p>& x</p></d>\n<d n=\"\"><p>y</p></d>");
}

TEST(ExoBlock, LemmaFailureWinsOverGrammataFailure) {
    // There is no rule for `/`, used in the lemma, nor for `*`, used in the body. The error must
    // name `/`, which fixes the order in which the two values are rendered.
    Exomorphosis exo = zad(std::string(kFrame) + "@-> #\n@(lemma) @(grammata)\n>-@\n");
    EXPECT_EQ(render("@# @/L/@\n@*g*@\n#@", exo),
              "error: no exomorphosis rule matches `/` (and no default)");
}

TEST(ExoBlock, ContainersMediaAndVerbatim) {
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> *diaphane\n<div@[ class=\"@(genoses)\"]@>@(grammata)</div>\n>-@\n"
                           "@-> *media\n<img src=\"@(param)\"/>\n>-@\n"
                           "@-> *verbatim\n<pre@[ lang=\"@(genoses)\"]@>@(content)</pre>\n>-@\n");
    // Verbatim content keeps its last newline, so `</pre>` starts a new line. This rule set has no
    // escape table, which is why `<x>` passes through unchanged.
    EXPECT_EQ(render("@@@.\na\n\nb\n.@@@.box\n\n@@@@(media/m1.png)\n\n@@@\"\ncode <x>\n\"@@@.py", exo),
              "<div class=\"box\"><p>a</p>\n<p>b</p></div>\n<img src=\"media/m1.png\"/>\n"
              "<pre lang=\"py\">code <x>\n</pre>");
    // With only the frame rules, these block kinds have nothing to fall back on, and the error
    // names the structural pattern that is absent.
    for (const auto& [body, pattern] :
         {std::pair<std::string, std::string>{"@@@@(m.png)", "*media"},
          {"@@@\"\nx\n\"@@@", "*verbatim"},
          {"@@@!(koine)\nx\n!@@@", "*englossis"}})
        EXPECT_EQ(render(body, zad(kFrame)),
                  "error: no exomorphosis rule matches `" + pattern + "` (and no default)");
}

TEST(ExoBlock, UnexpandedBlocksAreRefusedAnywhere) {
    // The last body hides the unexpanded form inside a container that does have a rule, so a check
    // of the top level alone would miss it.
    for (const std::string& body :
         {std::string("@@@(:x:)"), std::string("@@@(target.ovd)"), std::string("@@@+(t.txt)"),
          std::string("@@@:\nx\n:@@@(ax)"), std::string("@_\n@@@(other.ovd)\n_@")}) {
        Document doc = parse_builtin_doc("zaduvovodi", body);
        auto r = apply_exomorphosis(doc, zad(std::string(kFrame) + "@-> _\n@(grammata)\n>-@\n"),
                                    test::kNowhere);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().display(),
                  "exomorphosis input must be a kanon (unexpanded form found)")
            << body;
    }
    // The pinned form is built directly as a tree here instead of being parsed from text, and is
    // placed inside a container so that the nested case is covered as well.
    blocks::ParaSimmere container;
    container.symbol = "_";
    container.grammata.push_back(Block(blocks::EnmediaPinned{std::string(64, 'a')}));
    Document pinned{"zaduvovodi", {Block(std::move(container))}, std::nullopt};
    auto r = apply_exomorphosis(pinned, zad(std::string(kFrame) + "@-> _\n@(grammata)\n>-@\n"),
                                test::kNowhere);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "exomorphosis input must be a kanon (unexpanded form found)");
}

// ---- Verse and tables ---------------------------------------------------------------------

const char* const kVerse =
    "@-> ~\n<verse@[ n=\"@(taxis)\"]@>@[<h>@(lemma)</h>]@@(grammata)@[<by>@(hypograph)</by>]@"
    "</verse>\n>-@\n"
    "@-> *strophe\n<s>@(grammata)</s>\n>-@\n"
    "@-> *stichos\n<l>@(grammata)</l>\n>-@\n"
    "@-> *stichoi\n<anon>@(grammata)</anon>\n>-@\n";

TEST(ExoStichoi, VerseLinesAndStrophes) {
    Exomorphosis exo = zad(std::string(kFrame) + kVerse + "@-> /\n<i>@(grammata)</i>\n>-@\n");
    // No `*row ~` rule exists in this set, so `~` is verse and the bar in the first line is
    // ordinary text. The blank line starts a new strophe, and the indentation of a line is kept
    // inside its `<l>`.
    EXPECT_EQ(render("@~ Song\none | two\n  @/three/@\n\nfour\n~@ Anon", exo),
              "<verse><h>Song</h><s><l>one | two</l>\n<l>  <i>three</i></l></s>\n"
              "<s><l>four</l></s><by>Anon</by></verse>");
    // The anonymous form has no symbol and goes through the `*stichoi` rule. Its strophes and
    // lines use the same rules as named verse.
    EXPECT_EQ(render("@@@=\na\n=@@@", exo), "<anon><s><l>a</l></s></anon>");
    EXPECT_EQ(render("@@@=\na\n=@@@", zad(kFrame)),
              "error: no exomorphosis rule matches `*stichoi` (and no default)");
}

// A line made of one sim looks up its line rule with that sim's genoses, so a line that
// carries its own markup can be told from a bare one.
TEST(ExoStichoi, LineRuleSeesTheGenosesOfALoneSim) {
    // The rule `*stichos.q2` leaves out the `<q>` that the bare line rule adds, so the output
    // shows which of the two was selected.
    Exomorphosis exo = zad(std::string(kFrame) +
                           "@-> *stichoi\n@(grammata)\n>-@\n@-> *strophe\n@(grammata)\n>-@\n"
                           "@-> *stichos\n<q>@(grammata)</q>\n>-@\n@-> *stichos.q2\n@(grammata)\n>-@\n"
                           "@-> ,\n<c>@(grammata)</c>\n>-@\n");
    // Spaces around the sim do not stop it from counting as alone; the leading one is kept in the
    // output and the trailing one dropped. In the third line the text `x` stands beside the sim,
    // so its genos is not consulted and the bare rule applies.
    EXPECT_EQ(render("@@@=\nbare\n @,lone,@.q2 \n@,two,@.q2 x\n=@@@", exo),
              "<q>bare</q>\n <c>lone</c>\n<q><c>two</c> x</q>");
}

// Line rules are looked up only when there is a line to render. This set has no `*stichos` rule,
// and an empty strophe still succeeds.
TEST(ExoStichoi, EmptyStropheNeedsOnlyAStropheRule) {
    Exomorphosis exo = zad(std::string(kFrame) + "@-> ~\n@(grammata)\n>-@\n"
                                                 "@-> *strophe\n[@(grammata)]\n>-@\n");
    ExoRenderContext context;
    context.exomorphosis = &exo;
    blocks::Stichoi block;
    block.symbol = "~";
    // One strophe without lines, added by hand and passed straight to the block renderer, so
    // neither the parser nor the document rule takes part.
    block.strophes.emplace_back();
    auto r = render_stichoi_block(context, block);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, "[]");
}

// The row rule is what turns `~` from verse into a table, and its bar is the character that splits
// the lines. Only cells have a separate header rule; header and body rows share the one row rule.
const char* const kTable =
    "@-> ~\n<table>\n@(grammata)\n</table>\n>-@\n"
    "@-> *row ~ |\n<tr>@(cells)</tr>\n>-@\n"
    "@-> *cell ~\n<td>@(grammata)</td>\n>-@\n"
    "@-> *cell ~.header\n<th>@(grammata)</th>\n>-@\n";

TEST(ExoStichoi, TablesWithHeaderRows) {
    Exomorphosis exo = zad(std::string(kFrame) + kTable + "@-> /\n<i>@(grammata)</i>\n>-@\n");
    // A line of dashes makes the rows above it headers and is not written itself. The bar inside
    // `@/a|b/@` belongs to the sim and does not split the cell. The blank line starts a second
    // group with its own dashes, so x, an empty cell and y are headers too.
    EXPECT_EQ(render("@~\n| A | B |\n|---|---|\n| @/a|b/@ | c |\n\nx||y\n---\n~@", exo),
              "<table>\n<tr><th>A</th><th>B</th></tr>\n<tr><td><i>a|b</i></td><td>c</td></tr>\n"
              "<tr><th>x</th><th></th><th>y</th></tr>\n</table>");
}

TEST(ExoStichoi, TableRowsFindTheirRules) {
    Exomorphosis exo = zad(std::string(kFrame) + kTable);
    // A dashes line holding a colon is an ordinary row; lines after the dashes are body rows.
    EXPECT_EQ(render("@~\n| a |\n|:-:|\n--\nb|c|\n~@", exo),
              "<table>\n<tr><th>a</th></tr>\n<tr><th>:-:</th></tr>\n<tr><td>b</td><td>c</td>"
              "</tr>\n</table>");
    // Rows exist only for the header genos: body rows fail.
    Exomorphosis header_only = zad(std::string(kFrame) +
                                   "@-> ~\n@(grammata)\n>-@\n@-> *row ~ |.header\n@(cells)\n>-@\n"
                                   "@-> *cell ~\n@(grammata)\n>-@\n");
    // Row a stands above the dashes and finds the `.header` rule. Row b carries no genos, so that
    // rule does not apply to it and the whole table fails.
    EXPECT_EQ(render("@~\na\n-\nb\n~@", header_only), "error: no exomorphosis rule matches `*row ~` (and no default)");
    // A row rule without a separator character makes no table.
    Exomorphosis no_separator = zad(std::string(kFrame) + kTable);
    // The reader refuses a row rule without a separator, so this state can only be reached by
    // clearing the field after parsing.
    no_separator.rules[ExoPattern::row("~")].front().separator.reset();
    EXPECT_EQ(render("@~\na\n~@", no_separator),
              "error: invalid exomorphosis definition: `*row ~` rule has no separator");
    Exomorphosis row_without_grammata = zad(std::string(kFrame) + kTable);
    // Replaces the row rule with one that asks for `grammata`. A row offers its content as
    // `cells`, so the slot is refused.
    row_without_grammata.rules[ExoPattern::row("~")].front() =
        zad("@-> *row ~ |\n@(grammata)\n>-@\n").rules.at(ExoPattern::row("~")).front();
    EXPECT_EQ(render("@~\na\n~@", row_without_grammata),
              "error: invalid exomorphosis definition: slot `Grammata` is not available to this "
              "rule's node kind");
}

TEST(ExoStichoi, SplittingTableLines) {
    auto text = [](std::string s) { return Inline(inlines::Text{std::move(s)}); };
    // Flattens each cell to a string, with `<sim>` standing in for a nested sim, so whole lines
    // can be compared as lists.
    auto cells_of = [&](Inlines line) {
        std::vector<std::string> out;
        for (const Inlines& cell : split_table_line(line, U'|')) {
            std::string s;
            for (const Inline& node : cell) {
                if (const auto* t = node.as<inlines::Text>()) s += t->text;
                else s += "<sim>";
            }
            out.push_back(s);
        }
        return out;
    };
    using V = std::vector<std::string>;
    // One leading and one trailing bar are only the frame of the row and make no cells, and the
    // spaces around each cell are trimmed.
    EXPECT_EQ(cells_of({text(" | a | b | ")}), (V{"a", "b"}));
    EXPECT_EQ(cells_of({text("a||b")}), (V{"a", "", "b"}));
    EXPECT_EQ(cells_of({text("a | b |")}), (V{"a", "b"}));
    // A lone bar still gives one empty cell, as does an empty line, so the result has at least one
    // cell in both cases.
    EXPECT_EQ(cells_of({text("|")}), (V{""}));
    EXPECT_EQ(cells_of({}), (V{""}));
    // The bar inside the sim is not a separator. The space between the sim and `b` is kept,
    // because trimming affects only the outer ends of a cell.
    EXPECT_EQ(cells_of({text("a |"), Inline(inlines::EndoSimmere{"/", {text("x|y")}, {}, true}),
                        text(" b")}),
              (V{"a", "<sim> b"}));
    // The separator is compared as a whole code point, so a character that takes several bytes in
    // UTF-8 splits the line in the same way.
    EXPECT_EQ(split_table_line({text("x\u2016y")}, U'\u2016').size(), 2u);
}

// ---- Englossis blocks and the driver ------------------------------------------------------

// Temporary directories named after this test file.
class TempDir : public test::TempDir {
public:
    TempDir() : test::TempDir("ovren-exo") {}
};

// Text before and after the englossis shows that the main output goes on around a block that is
// sent elsewhere.
const char* const kBibEnglossis =
    "before\n\n@@@!(dezovadorora)\n@& k1\n@: titulus\nWar & Peace\n:@\n&@.liber\n!@@@\n\nafter";

TEST(ExoEnglossis, AssociatedBlocksBecomeSideOutputs) {
    TempDir dir;
    // The name has the form dialektos, target, `exo`, and the file is looked up in the directory
    // passed to the driver. In its first rule the escaped sigil writes a real `@` before the
    // genoses, which gives `@liber`.
    dir.write("dezovadorora.bib.exo",
              "@@@!ovren-exo\n@=dezovadorora=>bib\n@-> &\n\\@@(genoses){@(lemma),\n@(grammata)}\n>-@\n"
              "@-> :\n  @(lemma) = {@(grammata)}\n>-@\n@-> *paragraph\n@(grammata)\n>-@\n");
    Exomorphosis exo = zad(std::string(kFrame) + "@+dezovadorora=>bib\n"
                                                 "@-> *englossis\n<bib@[ src=\"@(grammata)\"]@/>\n>-@\n"
                                                 "@=* a.sty END\nA\nEND\n@=* b.sty END\nB\nEND\n");
    Document doc = parse_builtin_doc("zaduvovodi", kBibEnglossis);
    auto r = apply_exomorphosis(doc, exo, dir.path());
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The block's text went to the side output, so `grammata` is empty for the `*englossis` rule
    // and the `src` section is dropped.
    EXPECT_EQ(r->text, "<p>before</p>\n<bib/>\n<p>after</p>");
    // Dialect outputs come first, then the assets in file order under the name `*asset`. The `&`
    // stays bare because the side output is rendered with the associated exomorphosis, which has
    // no escape table.
    EXPECT_EQ(r->extras,
              (std::vector<ExoExtraOutput>{
                  {"dezovadorora", "bib", "@liber{k1,\n  titulus = {War & Peace}}"},
                  {"*asset", "a.sty", "A\n"},
                  {"*asset", "b.sty", "B\n"}}));
}

TEST(ExoEnglossis, OwnAndForeignDialektoi) {
    TempDir dir;
    Exomorphosis exo = zad(std::string(kFrame) + "@-> *englossis\n<g lang=\"@(dialect)\">@(grammata)</g>\n>-@\n");
    // A block in the document's own dialektos is rendered with the exomorphosis already loaded, so
    // the empty directory is no obstacle.
    EXPECT_EQ(render("@@@!(zaduvovodi)\nin place\n!@@@", exo, dir.path()),
              "<g lang=\"zaduvovodi\"><p>in place</p></g>");
    EXPECT_EQ(render("@@@!(koine)\nx\n!@@@", exo, dir.path()),
              "error: cannot resolve exomorphosis `koine=>t`: no local or standard .exo file");
    // Writing the file is enough for the same block to succeed. The paragraph inside now follows
    // the `koine` rules, while the `<g>` around it still comes from the outer `*englossis` rule.
    // The file has no `*document` rule, and an embedded block does not need one.
    dir.write("koine.t.exo", "@@@!ovren-exo\n@=koine=>t\n@-> *paragraph\n(@(grammata))\n>-@\n");
    EXPECT_EQ(render("@@@!(koine)\nx\n!@@@", exo, dir.path()),
              "<g lang=\"koine\">(x)</g>");
}

TEST(ExoDriver, DocumentRuleAndItsFailures) {
    // An empty document has an empty body, so the section is dropped, but the document rule still
    // runs.
    EXPECT_EQ(render("", zad("@-> *document\n<body>@[<main>@(grammata)</main>]@</body>\n>-@\n")),
              "<body></body>");
    // The document rule reads the title (the first sim standing alone that a solo rule
    // renders) as `lemma`, or the name it is given when the document has none.
    Exomorphosis titled = zad(std::string("@%\n& &amp;\n< &lt;\n%@\n") + kFrame +
                              "@-> *solo =:\n>-@\n@-> *solo =\n>-@\n@-> /\n>-@\n");
    // The frame already has a document rule, and the reader would refuse a second with the same
    // genos list, so the existing one is replaced in place by a rule that shows only the title.
    titled.rules[ExoPattern::structural("document")][0] = zad("@-> *document\n<t>@(lemma)</t>\n>-@\n")
        .rules[ExoPattern::structural("document")][0];
    EXPECT_EQ(render("x\n\n@=:Ann:=@\n\n@=War & @/Peace/@=@", titled), "<t>Ann</t>");
    // The first sim is empty and is passed over as a title. The `/` rule is empty too, yet `Peace`
    // appears: the title is taken as plain text, not through the inline rules, and is escaped
    // afterwards.
    EXPECT_EQ(render("@=::=@\n\n@=War & @/Peace/@=@", titled), "<t>War &amp; Peace</t>");
    Document untitled = parse_builtin_doc("zaduvovodi", "x");
    // The fourth argument is the fallback name. It is escaped like a real title, so `a<b` gives
    // `a&lt;b`.
    auto named = apply_exomorphosis(untitled, titled, test::kNowhere, "a<b");
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->text, "<t>a&lt;b</t>");
    EXPECT_EQ(render("", zad("@-> *document\n@(taxis)\n>-@\n")),
              "error: invalid exomorphosis definition: slot `TaxisSlot` is not available to this "
              "rule's node kind");
    // A named slot in the document rule is empty and not an error, unlike `taxis` in the
    // expectation before it.
    EXPECT_EQ(render("", zad("@-> *document\n[@(prosopon)]\n>-@\n")), "[]");
    EXPECT_EQ(render("x", zad("@-> *paragraph\nx\n>-@\n")),
              "error: no exomorphosis rule matches `*document` (and no default)");
    // The body is rendered first, so its failure is reported.
    EXPECT_EQ(render("x", zad("")), "error: no exomorphosis rule matches `*paragraph` (and no default)");
    Exomorphosis two = zad("@-> *document\na\n>-@\n");
    // Copies the rule within its list, which the reader would refuse as a duplicate pattern. Both
    // copies have no genoses, so they tie.
    two.rules[ExoPattern::structural("document")].push_back(
        two.rules[ExoPattern::structural("document")].front());
    EXPECT_EQ(render("", two),
              "error: ambiguous exomorphosis rules of equal specificity for `*document`");

    Document koine_doc = parse_builtin_doc("koine", "x");
    // The check compares the dialektos declared by the document with the one of the exomorphosis,
    // and runs even though the frame rules would fit the content.
    auto mismatch = apply_exomorphosis(koine_doc, zad(kFrame), test::kNowhere);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().display(),
              "invalid exomorphosis definition: document declares `koine` but the exomorphosis "
              "is for `zaduvovodi`");
}

TEST(ExoDriver, DeepNestingFailsCleanly) {
    Blocks inner{Block(blocks::Paragraph{{Inline(inlines::Text{"x"})}})};
    // 2000 levels are far beyond the limit of 512, so the renderer has to stop with an error
    // instead of recursing until the stack runs out.
    for (int i = 0; i < 2000; ++i) {
        blocks::Paradiaphane d;
        d.blocks = std::move(inner);
        // A moved-from vector is valid but its content is unspecified, so it is cleared before the
        // new outer container goes in. Each round thus leaves exactly one block that holds the
        // whole tree so far.
        inner.clear();
        inner.push_back(Block(std::move(d)));
    }
    Document doc{"zaduvovodi", std::move(inner), std::nullopt};
    auto r = apply_exomorphosis(doc, zad(kFrame), test::kNowhere);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "nesting exceeds 512 levels");
}

}  // namespace
}  // namespace ovren
