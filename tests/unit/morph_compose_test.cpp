// Writing `.hom` texts and composing morphisms.
#include <gtest/gtest.h>

#include "morph_test_util.hpp"

namespace ovren::test {
namespace {

// Checks that write_hom emits text which parse_morphism reads back to the same rules, and that
// compose_morphisms fuses two morphisms into one rule table or refuses with an exact message.
// Tests build small dialektoi, turn rule lines into Morphisms, then compare rules, group_rules and
// provenance. Factors are given in the order they apply, and the first must end in the dialektos
// where the second starts. read_hom adds header and declaration, so callers pass bare rule lines;
// when reading fails it records the failure and returns an empty Morphism, so the test runs on.
Morphism read_hom(const Dialektos& source, const Dialektos& target, const std::string& rules) {
    Result<Morphism> m =
        parse_morphism("@@@!ovren-hom\n@=" + source.name + "=>" + target.name + "\n" + rules,
                       source.name + "." + target.name + ".hom", MorphismKind::Hom, false, source,
                       target);
    EXPECT_TRUE(m.ok()) << shown(m);
    return m.ok() ? std::move(m).value() : Morphism{};
}

// The early return keeps error() from being called on a success; its "(ok)" then fails the
// caller's text comparison as well. Whatever the reason in the text, the kind must be
// InvalidMorphism.
std::string refusal(const Result<Morphism>& m) {
    EXPECT_FALSE(m.ok());
    if (m.ok()) return "(ok)";
    EXPECT_EQ(m.error().kind(), ErrorKind::InvalidMorphism);
    return m.error().text();
}

// --- The writer ---------------------------------------------------------------------------

TEST(MorphWriter, IdentitiesAreLeftOut) {
    // No line maps `*` or `#`, so the reader supplies both rules. With nothing left to write, even
    // the blank line between declaration and rules is absent.
    Dialektos a = dialektos_from("a", endo_sim("e", "*") + para_sim("s", "#", " [lemma]"));
    Dialektos b = dialektos_from("b", endo_sim("e", "*") + para_sim("s", "#"));
    // `#` loses its optional lemma one way: still an identity the reader restores.
    EXPECT_EQ(write_hom(read_hom(a, b, ""), true), "@@@!ovren-hom\n@=a=>b\n");
}

TEST(MorphWriter, WritesSortedRulesAfterGroupLinesAndReadsBack) {
    Morphism m = read_hom(fixture_dialektos("alpha"), fixture_dialektos("beta"),
                          "@=via alpha=>x\n@=via x=>beta\n"
                          "@>: $ : .part\n"
                          "@># = % .wrapped\n"
                          "@:: < [\n"
                          "@<< ^\n"
                          "@:: ** * .note .warning\n"
                          "@:: * * .self\n"
                          "@<# # : .h\n"
                          "@<# !\n"
                          "@-- ~\n");
    // Plain rules are sorted by the bytes of the source symbol, not by rule kind: `!` (0x21), `#`,
    // `*`, `**`, `<` (0x3C), `^`, `~` (0x7E), so `@<<` comes after `@::` here. `@:: * * .self`
    // maps `*` onto itself but must be written, since leaving it out would lose the genos.
    const std::string expected =
        "@@@!ovren-hom\n@=alpha=>beta\n@=via alpha=>x\n@=via x=>beta\n\n"
        "@>: $ : .part\n"
        "@># = % .wrapped\n"
        "@<# !\n"
        "@<# # : .h\n"
        "@:: * * .self\n"
        "@:: ** * .note .warning\n"
        "@:: < [\n"
        "@<< ^\n"
        "@-- ~\n";
    std::string text = write_hom(m, true);
    EXPECT_EQ(text, expected);

    Result<Morphism> back = parse_morphism(text, "back", MorphismKind::Hom, false,
                                           m.source_dialektos, m.target_dialektos);
    ASSERT_TRUE(back.ok()) << shown(back);
    // Comparing whole morphisms also covers provenance, so the two via hops must survive in their
    // order.
    EXPECT_EQ(*back, m);

    // The flag decides whether hops are written. Leaving them out must cost no rule, so the second
    // read expects an empty provenance but the same rules.
    std::string bare = write_hom(m, false);
    EXPECT_EQ(bare.find("@=via"), std::string::npos);
    Result<Morphism> bare_back = parse_morphism(bare, "back", MorphismKind::Hom, false,
                                                m.source_dialektos, m.target_dialektos);
    ASSERT_TRUE(bare_back.ok()) << shown(bare_back);
    EXPECT_TRUE(bare_back->provenance.empty());
    EXPECT_EQ(bare_back->rules, m.rules);
}

TEST(MorphWriter, EveryBuiltInMorphismWritesAndReadsBack) {
    // Loading by source and target also covers the row of kind iso; written out, it gets a hom
    // header and a `=>` declaration like the others.
    for (const BuiltinMorphism& row : builtin_morphisms()) {
        Result<Morphism> m = load_morphism(MemorySource(), std::string(row.source),
                                           std::string(row.target), std::nullopt);
        ASSERT_TRUE(m.ok()) << row.key << ": " << shown(m);
        std::string text = write_hom(*m, true);
        EXPECT_TRUE(text.starts_with("@@@!ovren-hom\n@=" + m->source + "=>" + m->target + "\n"));
        Result<Morphism> back = parse_morphism(text, "back", MorphismKind::Hom, false,
                                               m->source_dialektos, m->target_dialektos);
        ASSERT_TRUE(back.ok()) << row.key << ": " << shown(back) << "\n" << text;
        EXPECT_EQ(back->rules, m->rules) << row.key;
        EXPECT_EQ(back->group_rules, m->group_rules) << row.key;
    }
}

// --- Composition --------------------------------------------------------------------------

TEST(MorphCompose, RenamesChainWithTheirGenoses) {
    Dialektos a = dialektos_from("a", endo_sim("e", "*"));
    Dialektos b = dialektos_from("b", endo_sim("e", "!"));
    Dialektos c = dialektos_from("c", endo_sim("e", "**"));
    Morphism ab = read_hom(a, b, "@:: * ! .g1\n");
    Morphism bc = read_hom(b, c, "@:: ! ** .g2\n");
    Result<Morphism> ac = compose_morphisms(ab, bc);
    ASSERT_TRUE(ac.ok()) << shown(ac);
    EXPECT_EQ(ac->source, "a");
    EXPECT_EQ(ac->target, "c");
    // `*` becomes `!` with g1, then `!` becomes `**` with g2. The composite goes straight to `**`
    // and holds both genoses, the first factor's first.
    EXPECT_EQ(ac->rules.at("*"), SimRule(simrule::Rename{"**", {"g1", "g2"}}));
    EXPECT_EQ(ac->provenance, (std::vector<std::string>{"a=>b", "b=>c"}));
    EXPECT_EQ(ac->source_dialektos, a);
    EXPECT_EQ(ac->target_dialektos, c);

    Dialektos d = dialektos_from("d", endo_sim("e", "**"));
    // ac is itself a composite, so its two recorded hops are carried over and only c=>d is added;
    // a single a=>c hop would hide the way through b.
    Result<Morphism> ad = compose_morphisms(*ac, read_hom(c, d, ""));
    ASSERT_TRUE(ad.ok()) << shown(ad);
    EXPECT_EQ(ad->provenance, (std::vector<std::string>{"a=>b", "b=>c", "c=>d"}));

    EXPECT_EQ(refusal(compose_morphisms(bc, ab)), "cannot compose b=>c with a=>b");
}

TEST(MorphCompose, RenameThenDropOrDissolve) {
    Dialektos a = dialektos_from("a", endo_sim("x", "*") + endo_sim("y", "/"));
    Dialektos b = dialektos_from("b", endo_sim("x", "!") + endo_sim("y", ","));
    Dialektos c = dialektos_from("c", endo_sim("z", "_"));
    Result<Morphism> ac = compose_morphisms(read_hom(a, b, "@:: * ! .g\n@:: / , .g\n"),
                                            read_hom(b, c, "@-- !\n@<< ,\n"));
    ASSERT_TRUE(ac.ok()) << shown(ac);
    // The second factor decides what becomes of a renamed sim: `*` turns into `!`, which is
    // dropped, and `/` into `,`, which is unwrapped. The genos `.g` goes too, as no sim remains to
    // carry it.
    EXPECT_EQ(ac->rules.at("*"), SimRule(simrule::Drop{}));
    EXPECT_EQ(ac->rules.at("/"), SimRule(simrule::Dissolve{DissolveMode::Unwrap, {}, {}}));
}

TEST(MorphCompose, LemmaDroppedByTheFirstRename) {
    Dialektos a = dialektos_from("a", para_sim("s", "#", " [lemma]"));
    Dialektos b = dialektos_from("b", para_sim("s", "#"));
    Dialektos c = dialektos_from("c", para_sim("s", "#", " [lemma]") + endo_sim("h", ":"));
    Morphism ab = read_hom(a, b, "");

    // Extracting a block whose lemma is already gone leaves only its grammata.
    Result<Morphism> extracted = compose_morphisms(ab, read_hom(b, c, "@<# # :\n"));
    ASSERT_TRUE(extracted.ok()) << shown(extracted);
    // Keeping the extract would put the lemma of a's `#` into a `:` heading that the two separate
    // steps cannot produce.
    EXPECT_EQ(extracted->rules.at("#"), SimRule(simrule::Dissolve{DissolveMode::Unwrap, {}, {}}));

    // A fused rename would keep the lemma that the staged route loses.
    EXPECT_EQ(refusal(compose_morphisms(ab, read_hom(b, c, ""))),
              "cannot fuse a=>b with b=>c: the rename `#` -> `#` drops the lemma that `#` carries "
              "again; apply the route staged");
}

TEST(MorphCompose, ExtractedHeadingFollowsTheSecondFactor) {
    Dialektos a = dialektos_from("a", para_sim("s", "#", " [lemma]"));
    Dialektos b = dialektos_from("b", endo_sim("h", ":"));
    Dialektos c = dialektos_from("c", endo_sim("h", "/"));
    // The heading `:` is a sim of b, so b=>c must say what becomes of it; the genos `.h` travels
    // with it.
    Morphism ab = read_hom(a, b, "@<# # : .h\n");
    struct Case {
        const char* second;
        SimRule composite;
    };
    // Dropping `:` loses the lemma, which equals a plain unwrap. Unwrapping `:` keeps the lemma
    // without a heading sim. Renaming `:` to `/` changes the heading and joins the genoses as h,
    // then k.
    const Case cases[] = {
        {"@-- :\n", simrule::Dissolve{DissolveMode::Unwrap, {}, {}}},
        {"@<< :\n", simrule::Dissolve{DissolveMode::ExtractPlain, {}, {}}},
        {"@:: : / .k\n", simrule::Dissolve{DissolveMode::ExtractHeading, "/", {"h", "k"}}},
    };
    for (const Case& c2 : cases) {
        Result<Morphism> ac = compose_morphisms(ab, read_hom(b, c, c2.second));
        ASSERT_TRUE(ac.ok()) << c2.second << shown(ac);
        EXPECT_EQ(ac->rules.at("#"), c2.composite) << c2.second;
    }
    // A second factor without a rule for the heading (as a derived embedding may be).
    Morphism partial = read_hom(b, c, "@:: : /\n");
    // c has no `:`, so a text without a rule for it would fail the totality check on reading; the
    // entry is therefore erased afterwards.
    partial.rules.erase(":");
    EXPECT_EQ(refusal(compose_morphisms(ab, partial)),
              "cannot compose: heading `:` has no mapping in b=>c");
}

TEST(MorphCompose, FirstFactorGroupsFollowTheirWrapper) {
    Dialektos a = dialektos_from("a", endo_sim("t", "="));
    Dialektos b = dialektos_from("b", para_sim("w", "%", " [lemma]") + endo_sim("h", ":"));
    Dialektos c = dialektos_from("c", para_sim("v", "+") + endo_sim("h", ":") +
                                          para_sim("u", "%", " [lemma]"));
    Morphism grouped = read_hom(a, b, "@># = % .g\n");
    struct Case {
        const char* second;
        GroupAction action;
    };
    // A group makes the trigger's content the lemma of `%`, so the fate of that lemma picks the
    // action. `@<< %` loses it and only deletes the trigger, `@<# %` leaves it as plain content,
    // and `@<# % : .k` puts it in `:` with g and k. Dropping `%` takes the whole region with it.
    const Case cases[] = {
        {"@-- %\n", groupaction::RegionDrop{}},
        {"@<< %\n", groupaction::TriggerDeletion{}},
        {"@<# %\n", groupaction::Deplain{}},
        {"@<# % : .k\n", groupaction::Relabel{":", {"g", "k"}}},
        // The new wrapper forbids a lemma: the trigger's content is discarded instead.
        {"@:: % + .k\n", groupaction::Group{"+", {"g", "k"}, false}},
    };
    for (const Case& c2 : cases) {
        Result<Morphism> ac = compose_morphisms(grouped, read_hom(b, c, c2.second));
        ASSERT_TRUE(ac.ok()) << c2.second << shown(ac);
        ASSERT_EQ(ac->group_rules.size(), 1u);
        EXPECT_EQ(ac->group_rules[0], (GroupRule{"=", c2.action, 0})) << c2.second;
    }
}

TEST(MorphCompose, SecondFactorGroupsNeedAPureRenameTable) {
    Dialektos a = dialektos_from("a", endo_sim("p", "*") + endo_sim("q", "!"));
    Dialektos b = dialektos_from("b", endo_sim("t", "="));
    Dialektos c = dialektos_from("c", para_sim("w", "%", " [lemma]"));
    // A composite group needs a trigger in a, so `=` must be traced back through the first factor
    // to exactly one source sim.
    Morphism groups = read_hom(b, c, "@># = % .g2\n");

    EXPECT_EQ(refusal(compose_morphisms(read_hom(a, b, "@:: * =\n@:: ! =\n"), groups)),
              "cannot fuse a=>b with b=>c: two source sims rename onto the group trigger `=`; "
              "apply the route staged");
    EXPECT_EQ(refusal(compose_morphisms(read_hom(a, b, "@:: * =\n@-- !\n"), groups)),
              "cannot fuse a=>b with b=>c: the second factor groups and the first is not a pure "
              "rename table; apply the route staged");

    Dialektos a1 = dialektos_from("a", endo_sim("p", "*"));
    Result<Morphism> ac = compose_morphisms(read_hom(a1, b, "@:: * = .g1\n"), groups);
    ASSERT_TRUE(ac.ok()) << shown(ac);
    ASSERT_EQ(ac->group_rules.size(), 1u);
    // `=` is traced back through `*` to `=`, so `*` starts the group in a. The wrapper's genoses
    // join as g1, then g2.
    EXPECT_EQ(ac->group_rules[0],
              (GroupRule{"*", groupaction::Group{"%", {"g1", "g2"}, true}, 0}));
    EXPECT_TRUE(ac->rules.empty()) << "the trigger has no rule of its own in b=>c";
    // A trigger counts as accounted for, so `*` needs no plain rule for the composite to be total.
    EXPECT_TRUE(unaccounted_sims(*ac).empty());
}

}  // namespace
}  // namespace ovren::test
