// Reading morphism texts: line shapes, operands and genoses, the declaration, iso texts and
// their reversed reading; then the checks against the two dialektoi, implicit identities,
// bijectivity and totality.
#include <gtest/gtest.h>

#include "morph_test_util.hpp"

namespace ovren::test {
namespace {

// Checks how parse_morphism turns a text into rules and when it refuses one. Line shapes and the
// declaration are judged while reading; operands, forms, duplicates, bijectivity of iso texts and
// totality follow against the two dialektoi, and sims without a line may gain an implicit
// identity. Most tests go through alpha_beta, with complete supplying rules for sims the test
// leaves open; others build small dialektoi on the spot. When a symbol has no rule, rule() records
// a failure and returns a static Drop, so its reference stays valid and the test goes on.
const SimRule& rule(const Morphism& m, const std::string& symbol) {
    static const SimRule none = simrule::Drop{};
    auto it = m.rules.find(symbol);
    EXPECT_NE(it, m.rules.end()) << symbol;
    return it == m.rules.end() ? none : it->second;
}

TEST(MorphReader, ReadsEveryRuleShape) {
    Result<Morphism> m = alpha_beta(complete(
        "@@/ a comment\n"
        "@=via alpha=>x\n"
        "  @:: * / .a .b-c  \r\n"
        "@<# # :\n"
        "@<# !\n"
        "@<< ^\n"
        "@># = % .w\n"
        "@>: $ :\n"));
    ASSERT_TRUE(m.ok()) << shown(m);
    EXPECT_EQ(m->source, "alpha");
    EXPECT_EQ(m->target, "beta");
    // Only via lines add hops on reading; the declaration alpha=>beta is not recorded here.
    EXPECT_EQ(m->provenance, std::vector<std::string>{"alpha=>x"});
    // The source line has blanks on both sides and a CR, none of which may reach the genos list.
    // The leading dot is syntax and is not stored: `.b-c` becomes b-c.
    EXPECT_EQ(rule(*m, "*"), SimRule(simrule::Rename{"/", {"a", "b-c"}}));
    // The second operand decides the mode: with `:` the lemma goes into a heading, and without
    // one, as for `!`, it is extracted plain.
    EXPECT_EQ(rule(*m, "#"), SimRule(simrule::Dissolve{DissolveMode::ExtractHeading, ":", {}}));
    EXPECT_EQ(rule(*m, "!"), SimRule(simrule::Dissolve{DissolveMode::ExtractPlain, {}, {}}));
    EXPECT_EQ(rule(*m, "^"), SimRule(simrule::Dissolve{DissolveMode::Unwrap, {}, {}}));
}

TEST(MorphReader, ReadsGroupLinesInOrder) {
    Result<Morphism> m = alpha_beta(complete(
        "@>< = % .g\n"
        "@>: $ : .p\n"
        "@>- <\n"
        "@># *\n"
        "@>: **\n"));
    ASSERT_TRUE(m.ok()) << shown(m);
    ASSERT_EQ(m->group_rules.size(), 5u);
    // `@>#` and `@><` differ only in the last flag of Group, which is false when the trigger's
    // content is discarded. Without a second operand the action changes: `@>#` alone gives Deplain
    // and `@>:` alone TriggerDeletion. The last number of a GroupRule is its position among the
    // group lines, counted from 0.
    EXPECT_EQ(m->group_rules[0], (GroupRule{"=", groupaction::Group{"%", {"g"}, false}, 0}));
    EXPECT_EQ(m->group_rules[1], (GroupRule{"$", groupaction::Relabel{":", {"p"}}, 1}));
    EXPECT_EQ(m->group_rules[2], (GroupRule{"<", groupaction::RegionDrop{}, 2}));
    EXPECT_EQ(m->group_rules[3], (GroupRule{"*", groupaction::Deplain{}, 3}));
    EXPECT_EQ(m->group_rules[4], (GroupRule{"**", groupaction::TriggerDeletion{}, 4}));
    // Group triggers count as accounted for; `*` still maps by identity.
    EXPECT_FALSE(m->rules.contains("="));
    // `*` has a counterpart of the same form in beta, so it gets an identity besides its group
    // rule. `=` has none and stays a trigger only.
    EXPECT_EQ(rule(*m, "*"), SimRule(simrule::Rename{"*", {}}));
}

TEST(MorphReader, HeaderShebangAndDeclarationPlacement) {
    Dialektos alpha = fixture_dialektos("alpha");
    Dialektos beta = fixture_dialektos("beta");
    std::string rules = complete("");
    // The whole text is passed here, because these cases vary what stands before and after the
    // rules.
    auto read = [&](const std::string& text) {
        return parse_morphism(text, "t.hom", MorphismKind::Hom, false, alpha, beta);
    };
    // A `#!` line is accepted only ahead of the header; after it, the same start is an unexpected
    // line, as FirstPhaseRefusals shows.
    EXPECT_TRUE(read("#!/usr/bin/env ovren\n@@@!ovren-hom\n@=alpha=>beta\n" + rules).ok());
    // The declaration may follow the rules; CRLF line ends read like LF.
    EXPECT_TRUE(read("@@@!ovren-hom\r\n" + rules + "@= alpha => beta \r\n").ok());
}

// Tests that go through alpha_beta put only rule lines in text. The message leaves out the common
// prefix, which each test adds before comparing.
struct ReadCase {
    const char* text;  // the whole text, read as a hom between alpha and beta
    const char* message;
};

TEST(MorphReader, FirstPhaseRefusals) {
    // Many texts lack a declaration but are refused for a bad line, because a missing declaration
    // is known only once the whole text was read. `@=via` without a hop counts as a declaration,
    // so it is malformed on its own and a duplicate after a real one. A bare `@<<` has a valid
    // shape with an empty operand and fails only when that operand is looked up in alpha.
    const ReadCase cases[] = {
        {"", "missing `@@@!ovren-hom` declaration"},
        {"\n@@@!ovren-hom\n@=alpha=>beta\n", "missing `@@@!ovren-hom` declaration"},
        {"@@@!ovren-iso\n@=alpha=>beta\n", "missing `@@@!ovren-hom` declaration"},
        {"@@@!ovren-hom\n", "missing morphism declaration"},
        {"@@@!ovren-hom\n@=alpha=>beta\n@=alpha=>beta\n", "duplicate morphism declaration"},
        {"@@@!ovren-hom\n@=alpha=>beta\n@=via\n", "duplicate morphism declaration"},
        {"@@@!ovren-hom\n@=via\n", "malformed morphism declaration `@=via` (expected `=>`)"},
        {"@@@!ovren-hom\n@=alpha<=>beta\n", "declaration `@=alpha<=>beta` does not match `alpha.beta`"},
        {"@@@!ovren-hom\n@=beta=>alpha\n", "declaration `@=beta=>alpha` does not match `alpha.beta`"},
        {"@@@!ovren-hom\n@=via a-b\n", "malformed provenance hop `@=via a-b` (expected `a=>b`)"},
        {"@@@!ovren-hom\n@::\n", "malformed rename `@::`"},
        {"@@@!ovren-hom\n@:: *\n", "malformed rename `@:: *`"},
        {"@@@!ovren-hom\n@:: * / a\n", "malformed rename `@:: * / a`"},
        {"@@@!ovren-hom\n@:: * / .Bad\n", "invalid genos `.Bad` in `@:: * / .Bad`"},
        {"@@@!ovren-hom\n@<#\n", "malformed extract `@<#`"},
        {"@@@!ovren-hom\n@<# # : x\n", "malformed extract `@<# # : x`"},
        {"@@@!ovren-hom\n@>#\n", "malformed group rule `@>#`"},
        {"@@@!ovren-hom\n@># = % x\n", "malformed group rule `@># = % x`"},
        {"@@@!ovren-hom\n@>< =\n", "group rule `@>< =` needs a wrapper sim operand"},
        {"@@@!ovren-hom\n@>- = %\n", "region drop `@>- = %` takes only a trigger operand"},
        {"@@@!ovren-hom\n@@@!ovren-hom\n", "unexpected line: `@@@!ovren-hom`"},
        {"@@@!ovren-hom\n#!again\n", "unexpected line: `#!again`"},
        {"@@@!ovren-hom\n@\n", "unexpected line: `@`"},
        // Operands are checked only after the whole text was read.
        {"@@@!ovren-hom\n@-- a b\n@=alpha=>beta\n", "`a b` is not defined in dialektos `alpha`"},
        {"@@@!ovren-hom\n@<<\n@=alpha=>beta\n", "`` is not defined in dialektos `alpha`"},
    };
    for (const ReadCase& c : cases) {
        Result<Morphism> m = parse_morphism(c.text, "t.hom", MorphismKind::Hom, false,
                                            fixture_dialektos("alpha"), fixture_dialektos("beta"));
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.error().kind(), ErrorKind::InvalidMorphism) << c.text;
        EXPECT_EQ(m.error().display(), std::string("invalid morphism definition: t.hom: ") + c.message)
            << c.text;
        // The error carries no location, so the text's name and the quoted line are all that
        // points to the fault.
        EXPECT_FALSE(m.error().location().has_value());
    }
}

TEST(MorphReader, IsoTextsAllowOnlyPlainRenames) {
    // `@--` and `@>-` stand without operands: the ban on the rule kind comes before any look at
    // operands, so the message names the kind.
    const ReadCase cases[] = {
        {"@:: * / .g\n", "genos-adding renames are not allowed in an .iso"},
        {"@<# #\n", "extract rules are not allowed in an .iso"},
        {"@<< ^\n", "unwrap rules are not allowed in an .iso"},
        {"@--\n", "drop rules are not allowed in an .iso"},
        {"@>-\n", "group rules are not allowed in an .iso"},
    };
    for (const ReadCase& c : cases) {
        Result<Morphism> m = alpha_beta(c.text, MorphismKind::Iso);
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.error().display(), std::string("invalid morphism definition: t.hom: ") + c.message);
    }
}

// Two dialektoi with one inventory under different symbols, as an iso pairs them.
struct IsoPair {
    // `*` is st on the left but em on the right, so matching by symbol would pair different sims.
    // That is why an iso between the two needs a line for both `_` and `*`.
    Dialektos left = dialektos_from("left", endo_sim("em", "_") + endo_sim("st", "*"));
    Dialektos right = dialektos_from("right", endo_sim("em", "*") + endo_sim("st", "**"));
};

TEST(MorphReader, IsoReadReversedSwapsEveryRename) {
    IsoPair p;
    const std::string text = "@@@!ovren-iso\n@=left<=>right\n@:: _ *\n@:: * **\n";
    Result<Morphism> forward = parse_morphism(text, "left.right.iso", MorphismKind::Iso, false,
                                              p.left, p.right);
    ASSERT_TRUE(forward.ok()) << shown(forward);
    EXPECT_EQ(rule(*forward, "_"), SimRule(simrule::Rename{"*", {}}));

    // For a reversed reading the dialektoi are passed in the direction wanted, right then left,
    // while the text keeps the order left<=>right.
    Result<Morphism> back = parse_morphism(text, "left.right.iso", MorphismKind::Iso, true,
                                           p.right, p.left);
    ASSERT_TRUE(back.ok()) << shown(back);
    EXPECT_EQ(back->source, "right");
    EXPECT_EQ(back->target, "left");
    // Each line is swapped on its own: `@:: _ *` gives `*` to `_`, and `@:: * **` gives `**` to
    // `*`. The symbol `*` occurs in both lines, so the swaps must not feed into one another.
    EXPECT_EQ(rule(*back, "*"), SimRule(simrule::Rename{"_", {}}));
    EXPECT_EQ(rule(*back, "**"), SimRule(simrule::Rename{"*", {}}));

    // Reversed, the file must still declare its own direction.
    Result<Morphism> wrong = parse_morphism("@@@!ovren-iso\n@=right<=>left\n@:: * _\n@:: ** *\n",
                                            "left.right.iso", MorphismKind::Iso, true, p.right,
                                            p.left);
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().display().find("does not match `left.right`"), std::string::npos);
}

TEST(MorphReader, IsoMustBeBijective) {
    IsoPair p;
    // `_` onto `*` collides with the implicit identity of `*`.
    Result<Morphism> m = parse_morphism("@@@!ovren-iso\n@=left<=>right\n@:: _ *\n", "i",
                                        MorphismKind::Iso, false, p.left, p.right);
    // The `**` on the right is left without a source. The message names the two sims in byte
    // order, `*` (0x2A) before `_` (0x5F), not in the order of the lines.
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().display(),
              "invalid morphism definition: i: not bijective: both `*` and `_` map to `*`");
}

TEST(MorphChecks, SecondPhaseRefusals) {
    // These rule lines leave many sims of alpha unaccounted for, yet the bad rule is what gets
    // reported, so rules are checked before totality. A second line for a sim is refused and does
    // not replace the first, even if the kinds differ, as with `@-- *` and `@:: * /`.
    const ReadCase cases[] = {
        {"@:: * nope\n", "`nope` is not defined in dialektos `beta`"},
        {"@:: nope *\n", "`nope` is not defined in dialektos `alpha`"},
        {"@:: * #\n", "rename `*` -> `#` is form-incompatible: different form kinds"},
        {"@:: ! ~\n", "rename `!` -> `~` is form-incompatible: stichoi-form flag differs"},
        {"@<< ~\n", "stichoi-form sim `~` cannot be unwrapped"},
        {"@<< >\n", "monosim `>` cannot be unwrapped"},
        {"@<# *\n", "extract of `*`: source must be an ordinary para-simmere"},
        {"@<# ~\n", "extract of `~`: source must be an ordinary para-simmere"},
        {"@<# # +\n", "extract target `+` is not an endo-simmere of `beta`"},
        {"@-- *\n@:: * /\n", "duplicate rule for `*`"},
        {"@># #\n", "group trigger `#` is not an endo-simmere of `alpha`"},
        {"@># = nope\n", "`nope` is not defined in dialektos `beta`"},
        // The second token is an operand even when it looks like a genos.
        {"@># = .x\n", "`.x` is not defined in dialektos `beta`"},
        {"@># =\n@>- =\n", "duplicate group rule for `=`"},
        {"@># = :\n", "group target `:` is not an ordinary para-simmere of `beta`"},
        {"@># = ~\n", "group target `~` is not an ordinary para-simmere of `beta`"},
        {"@># = +\n", "group target `+` cannot carry a lemma"},
        {"@>: = %\n", "relabel target `%` is not an endo-simmere of `beta`"},
    };
    for (const ReadCase& c : cases) {
        std::string message = c.message;
        Result<Morphism> m = alpha_beta(c.text);
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.error().display(), "invalid morphism definition: t.hom: " + message) << c.text;
    }
}

TEST(MorphChecks, GroupWrapperRequirements) {
    Dialektos src = dialektos_from("src", endo_sim("t", "="));
    // A group can fill only the wrapper's lemma, from the trigger's content. The wrappers here
    // differ in which parts they require: `#` a taxis, `&` a lemma, `$` a hypograph, and `%` both
    // a taxis and a hypograph.
    Dialektos dst = dialektos_from(
        "dst", para_sim("both", "!", "(taxis) [lemma]") + para_sim("taxed", "#", "(taxis)") +
                   para_sim("named", "&", " lemma") +
                   "@=== signed\n@$\ngrammata\n$@ hypograph\n===@\n\n" +
                   "@=== all\n@%(taxis)\ngrammata\n%@ hypograph\n===@\n\n");
    auto read = [&](const std::string& line) {
        return parse_morphism("@@@!ovren-hom\n@=src=>dst\n" + line, "g", MorphismKind::Hom, false,
                              src, dst);
    };
    // `%` lacks two parts but is refused for its hypograph, so that part is checked before the
    // taxis.
    const std::pair<const char*, const char*> cases[] = {
        {"@># = #\n", "group target `#` requires a taxis grouping cannot supply"},
        {"@># = $\n", "group target `$` requires a hypograph grouping cannot supply"},
        {"@># = %\n", "group target `%` requires a hypograph grouping cannot supply"},
        {"@>< = &\n", "group target `&` requires a lemma the rule discards"},
    };
    for (const auto& [line, message] : cases) {
        Result<Morphism> m = read(line);
        ASSERT_FALSE(m.ok()) << line;
        EXPECT_EQ(m.error().display(), std::string("invalid morphism definition: g: ") + message);
    }
    // `@>#` hands the trigger's content to `&` as the lemma it requires. The same wrapper failed
    // above under `@><`, which discards that content.
    EXPECT_TRUE(read("@># = &\n").ok());
}

TEST(MorphChecks, TotalityListsUnaccountedSimsByBytes) {
    // `**` has its rule, and `*`, `#`, `~` and `>` gain implicit identities. The rest are listed
    // by byte value: `!` 0x21, `$` 0x24, `<` 0x3C, `=` 0x3D, `^` 0x5E. The kind differs from that
    // of the other refusals, so callers can tell an incomplete text from a wrong one.
    Result<Morphism> m = alpha_beta("@:: ** *\n");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), ErrorKind::MorphismNotTotal);
    EXPECT_EQ(m.error().display(),
              "morphism is not total over its source dialektos; unaccounted sims (map, group, or "
              "drop explicitly with @--): t.hom: !, $, <, =, ^");
}

TEST(MorphChecks, ImplicitIdentitiesFollowFormsNotNames) {
    Result<Morphism> m = alpha_beta(complete(""));
    ASSERT_TRUE(m.ok()) << shown(m);
    // Same symbol, compatible form: identity, whatever the sims are called.
    for (const char* symbol : {"*", "#", "~", ">"})
        EXPECT_EQ(rule(*m, symbol), SimRule(simrule::Rename{symbol, {}})) << symbol;

    // `!` is a para-simmere in alpha; a target `!` of another form gives no identity.
    Dialektos src = dialektos_from("src", para_sim("box", "!") + endo_sim("em", "*"));
    // `em` agrees in symbol and form and gets its identity, so `!` alone must be reported as
    // unaccounted for.
    Dialektos dst = dialektos_from("dst", endo_sim("bang", "!") + endo_sim("em", "*"));
    Result<Morphism> n = parse_morphism("@@@!ovren-hom\n@=src=>dst\n", "n", MorphismKind::Hom,
                                        false, src, dst);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().text(), "n: !");
}

// from and to are specs that form_of turns into forms; a header spec such as " [lemma]" includes
// its leading blank, as it is placed right after the symbol.
struct FormCase {
    const char* from;  // header after the symbol, "" for none; "endo" and "mono" for those
    const char* to;
    // When true, optional parts that the target forbids may be dropped, as in a one-way rename. It
    // does not excuse a part that the target requires, nor a different form kind.
    bool lenient;
    const char* reason;  // "" for compatible
};

// A known word selects a ready-made body, and anything else, the empty string included, goes to
// para_sim as header text. A misspelled word would therefore be taken for a header. Every body
// uses the symbol `!`, so a single lookup serves all specs.
SimForm form_of(const std::string& spec) {
    std::string body = spec == "endo"   ? endo_sim("s", "!")
                       : spec == "mono" ? std::string("@=== s\n@!(p)\n===@\n\n")
                       : spec == "mono2" ? std::string("@=== s\n@!(q)\n===@\n\n")
                       : spec == "stichos" ? std::string("@=== s\n@!\nstichos\n!@\n===@\n\n")
                       : spec == "rows"    ? std::string("@=== s\n@!\nrows\n!@\n===@\n\n")
                       : spec == "autonym" ? std::string("@=== s\n@! lemma\nautonym\ngrammata\n!@\n===@\n\n")
                       : spec == "hypo"    ? std::string("@=== s\n@!\ngrammata\n!@ [hypograph]\n===@\n\n")
                                           : para_sim("s", "!", spec);
    Dialektos d = dialektos_from("f", body);
    // at() would throw for a missing symbol; the default form lets the caller's comparison report
    // the failure instead.
    return d.sims.count("!") ? d.sims.at("!").form : SimForm{};
}

TEST(MorphChecks, FormIncompatibility) {
    // " [lemma]" onto "" shows the effect of lenient: true lets the lemma be dropped, false
    // refuses. "[(taxis)]" onto "(taxis)" fails even when lenient, because a missing taxis cannot
    // be supplied. The two monosims differ only in their bodies, `(p)` and `(q)`, which does not
    // matter.
    const FormCase cases[] = {
        {"endo", "", true, "different form kinds"},
        {"endo", "endo", false, ""},
        {"mono", "mono2", false, ""},
        {"stichos", "", true, "stichoi-form flag differs"},
        {"rows", "", true, "rows/cells-form flag differs"},
        {"autonym", " lemma", false, ""},
        {" [lemma]", "", true, ""},
        {" [lemma]", "", false, "source may carry a lemma the target does not support"},
        {"[(taxis)]", "(taxis)", true, "target requires a taxis the source may omit"},
        {"", " [lemma]", false, ""},
        {"hypo", "", false, "source may carry a hypograph the target does not support"},
    };
    for (const FormCase& c : cases) {
        std::optional<std::string> reason =
            form_incompatibility(form_of(c.from), form_of(c.to), c.lenient);
        // An empty optional means compatible; turning it into "" lets one comparison cover both
        // outcomes.
        EXPECT_EQ(reason.value_or(""), c.reason) << c.from << " -> " << c.to;
    }
    // A required taxis fits an optional one, so the forward check passes and the fault appears in
    // reverse, which the message says. With the arguments swapped, the forward check itself fails
    // and its reason stands without that prefix.
    EXPECT_EQ(form_incompatibility_both_ways(form_of("(taxis)"), form_of("[(taxis)]")).value_or(""),
              "in the reverse direction, target requires a taxis the source may omit");
    EXPECT_EQ(form_incompatibility_both_ways(form_of("[(taxis)]"), form_of("(taxis)")).value_or(""),
              "target requires a taxis the source may omit");
}

TEST(MorphChecks, OneWayRenameMayDropPartsTheTargetForbids) {
    // alpha `#` may carry taxis, lemma and hypograph; beta `+` forbids all three.
    EXPECT_TRUE(alpha_beta(complete("@:: # +\n")).ok());
}

TEST(MorphChecks, TriggerMayAlsoBeRenamed) {
    // Group rules and plain rules are kept in separate tables, so `=` may have an entry in each.
    // Duplicates are refused only within a table: two group lines for one trigger, or two plain
    // rules for one sim.
    Result<Morphism> m = alpha_beta(complete("@># = % .w\n@:: = :\n"));
    ASSERT_TRUE(m.ok()) << shown(m);
    EXPECT_EQ(rule(*m, "="), SimRule(simrule::Rename{":", {}}));
    EXPECT_EQ(m->group_rules.size(), 1u);
}

}  // namespace
}  // namespace ovren::test
