// Autonyms, deixis checks, onym renaming, taxis numbering and duplicate milestones.
#include "kanonizo/onym_table.hpp"
#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

Inline text(std::string s) { return Inline(inlines::Text{std::move(s)}); }

TEST(OnymFromLemma, Cases) {
    struct Case {
        Inlines lemma;
        Taxis taxis;
        std::optional<std::string> onym;
    };
    const Case cases[] = {
        {{text("\xC3\x9C" "ber die Natur")}, Taxis::absent(), "\xC3\x9C" "ber-die-Natur"},
        {{text("  x, y! ")}, Taxis::of(2), "x-y-2"},
        {{}, Taxis::of(3), "3"},
        {{text("?! ...")}, Taxis::absent(), std::nullopt},
        {{text("?!")}, Taxis::empty(), std::nullopt},
        {{text("a "), Inline(inlines::EndoSimmere{"*", {text("bold")}, {}, true}),
          Inline(inlines::Monosim{">", "skip", {}}), Inline(inlines::Enlexis{"skip", {}})},
         Taxis::absent(), "a-bold"},
        {{text("x\xE2\x85\xA7y")}, Taxis::absent(), "x\xE2\x85\xA7y"},  // a Roman numeral is kept
    };
    for (const Case& c : cases) {
        std::string shown;
        autonym_lemma_text(c.lemma, shown);
        EXPECT_EQ(onym_from_lemma(c.lemma, c.taxis), c.onym) << shown;
    }
}

// The autonyms of a probe body: the onyms of its entries in document order, or the error.
std::string autonyms_of(const std::string& body) {
    Blocks blocks = probe_blocks(body);
    Result<AutonymSet> set = assign_autonyms(blocks, probe_dialektos(), kanonizo_data());
    if (!set.ok()) return set.error().display();
    return blocks_to_text(blocks);
}

TEST(Autonyms, OnymsAndHomographNumbers) {
    EXPECT_EQ(autonyms_of("@! The Word\nx\n!@\n"), "@! The Word\nx\n!@(The-Word)\n");
    EXPECT_EQ(autonyms_of("@!(1) The Word\nx\n!@\n"), "@!(1) The Word\nx\n!@(The-Word-1)\n");
    EXPECT_EQ(autonyms_of("@!() a\n!@\n\n@!() a\n!@\n\n@!() a\n!@\n"),
              "@!(1) a\n!@(a-1)\n\n@!(2) a\n!@(a-2)\n\n@!(3) a\n!@(a-3)\n");
    EXPECT_EQ(autonyms_of("@! a\n!@(a)\n"), "@! a\n!@(a)\n");
    // Nested in sections, paradiaphanes and englossis blocks of the same dialektos.
    EXPECT_EQ(autonyms_of("@#\n@@@.\n@@@!(probe)\n@! deep\n!@\n!@@@\n.@@@\n#@\n"),
              "@#\n@@@.\n@@@!(probe)\n@! deep\n!@(deep)\n!@@@\n.@@@\n#@\n");
}

TEST(Autonyms, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {"@!(2) The Word\n!@\n",
         "autonym homographs of `The-Word`: taxis must run 1..n (found 2 where 1 was expected)"},
        {"@!(1) x\n!@\n\n@!(3) x\n!@\n",
         "autonym homographs of `x`: taxis must run 1..n (found 3 where 2 was expected)"},
        {"@! a b\n!@\n\n@! a-b\n!@\n",
         "autonym sim `!`: duplicate onym `a-b` (disambiguate homographs with a taxis)"},
        {"@!(1) x\n!@\n\n@! x\n!@\n", "autonym homographs of `x` must all carry a taxis"},
        {"@! x\n!@(y)\n", "autonym sim `!`: explicit onym `y` contradicts the computed `x`"},
        {"@! ?!\n!@\n", "autonym sim `!`: the lemma yields no valid onym"},
    };
    for (const auto& [body, message] : cases) EXPECT_EQ(autonyms_of(body), message) << body;
}

std::string deixis_check(const std::string& body) {
    Blocks blocks = probe_blocks(body);
    Status status = check_deixes(blocks);
    return status.ok() ? "ok" : status.error().display();
}

TEST(Deixes, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"@# A\nx\n#@(a)\n", "ok"},
        {"@# A\nx\n#@(a)\n\nsee @#(a)\n", "ok"},
        {"see @#(nowhere)\n", "deixis reference `nowhere` is not a declared onym"},
        {"@$ A\nx\n$@(a)\n\nsee @#(a)\n", "deixis `@#(a)` does not point at a `@#` simmere"},
        {"x @(a) and @#(a)\n", "deixis `@#(a)` does not point at a `@#` simmere"},
        {"x @*y*@(a) and @#(a)\n", "deixis `@#(a)` does not point at a `@#` simmere"},
        {"@@@.\nx\n.@@@(a)\n\nsee @#(a)\n", "deixis `@#(a)` does not point at a `@#` simmere"},
        // The block's own onym comes before the onyms inside it.
        {"@# A\nx @(a)\n#@(a)\n\nsee @#(a)\n", "ok"},
        {"@# A\n@$ B\nx\n$@(a)\n#@(a)\n\nsee @$(a)\n",
         "deixis `@$(a)` does not point at a `@$` simmere"},
        // Deixes are found in lemmas, verse lines and englossis blocks; parameters are not.
        {"@# see @#(q)\nx\n#@\n", "deixis reference `q` is not a declared onym"},
        {"@~\nline @#(q)\n~@\n", "deixis reference `q` is not a declared onym"},
        {"@@@!(probe)\nsee @#(q)\n!@@@\n", "deixis reference `q` is not a declared onym"},
        {"x @>(q)\n", "ok"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(deixis_check(body), expected) << body;
}

// Many onyms, so that the table grows several times and probe sequences collide: each keeps
// the number of its first insertion, and onyms never added are not found.
TEST(OnymTable, NumbersOnymsInInsertionOrderThroughGrowth) {
    OnymTable table;
    std::vector<std::string> onyms;
    for (int i = 0; i < 5000; ++i) onyms.push_back((i % 3 ? "n" : "onym-") + std::to_string(i));
    onyms.push_back("");
    for (std::size_t i = 0; i < onyms.size(); ++i) {
        EXPECT_EQ(table.insert(onyms[i]), std::make_pair(i, true));
        EXPECT_EQ(table.insert(onyms[i / 2]), std::make_pair(i / 2, false));
    }
    ASSERT_EQ(table.size(), onyms.size());
    for (std::size_t i = 0; i < onyms.size(); ++i) {
        EXPECT_EQ(table.find(onyms[i]), i);
        EXPECT_EQ(table.at(i), onyms[i]);
    }
    for (const char* absent : {"n0", "onym-1", "n5000", "x"}) EXPECT_FALSE(table.contains(absent)) << absent;
}

std::string renamed(const std::string& body, const AutonymSet& autonyms = {}) {
    Blocks blocks = probe_blocks(body);
    rename_onyms(blocks, autonyms);
    return blocks_to_text(blocks);
}

TEST(OnymRenaming, ReferencedOnymsAreNumberedInDeclarationOrder) {
    EXPECT_EQ(renamed("@# B\nx\n#@(b)\n\n@# C\ny\n#@(c)\n\n@# A\nz\n#@(a)\n\n"
                      "see @#(a) and @#(b)\n"),
              "@# B\nx\n#@(o1)\n\n@# C\ny\n#@\n\n@# A\nz\n#@(o2)\n\nsee @#(o2) and @#(o1)\n");
    // An onym declared twice gets one name; a monosim parameter keeps an onym alive.
    EXPECT_EQ(renamed("x @(k) y @*w*@(k) @>(k) @>(free)\n"),
              "x @(o1) y @*w*@(o1) @>(o1) @>(free)\n");
}

TEST(OnymRenaming, GeneratedNamesSkipAutonyms) {
    // The entry keeps its autonym o1, so the referenced section becomes o2 and the deixis
    // still points at the section, not at the entry.
    EXPECT_EQ(renamed("@! o1\nx\n!@(o1)\n\n@# S\ny\n#@(sec)\n\nsee @#(sec) and @!(o1)\n", {"o1"}),
              "@! o1\nx\n!@(o1)\n\n@# S\ny\n#@(o2)\n\nsee @#(o2) and @!(o1)\n");
}

TEST(OnymRenaming, UnreferencedOnymsGoAndAutonymsStay) {
    EXPECT_EQ(renamed("@! Word\nx @(gone)\n!@(Word)\n\nsee @!(Word) @*y*@(z).v\n", {"Word"}),
              "@! Word\nx \n!@(Word)\n\nsee @!(Word) @*y*@.v\n");
    Blocks blocks = probe_blocks("@(lonely)\n\n@~\n@(a)\nkept\n\n@(b)\n~@\n");
    rename_onyms(blocks, {});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].as<blocks::Paragraph>()->inlines.empty());
    const auto* verse = blocks[1].as<blocks::Stichoi>();
    ASSERT_NE(verse, nullptr);
    ASSERT_EQ(verse->strophes.size(), 1u);
    EXPECT_EQ(verse->strophes[0], (Strophe{{text("kept")}}));
    // A verse line that loses its last anchor loses the white space before it too, as the
    // reader would; a line left with only white space goes with the anchor.
    EXPECT_EQ(renamed("@~\nline @(xy)\n  @(b)\nend\n~@\n"), "@~\nline\nend\n~@\n");
    // Two anchors at the end leave two texts of white space: both go.
    EXPECT_EQ(renamed("@~\nline @(x) @(y)\nnext @(x)\t@(y) \n~@\n"), "@~\nline\nnext\n~@\n");
}

std::string numbered(const std::string& body, const std::unordered_set<std::string>& excluded = {}) {
    Blocks blocks = probe_blocks(body);
    Status status = number_taxis(blocks, excluded, TaxisScope{"probe", kanonizo_data()});
    if (!status.ok()) return status.error().display();
    return blocks_to_text(blocks);
}

TEST(TaxisNumbering, Runs) {
    EXPECT_EQ(numbered("@#()\n#@\n\n@#()\n#@\n\n@#()\n#@\n"), "@#(1)\n#@\n\n@#(2)\n#@\n\n@#(3)\n#@\n");
    EXPECT_EQ(numbered("@#(1)\n#@\n\n@#()\n#@\n\n@#(3)\n#@\n"), "@#(1)\n#@\n\n@#(2)\n#@\n\n@#(3)\n#@\n");
    // A paragraph or an unnumbered block of the same sim ends the run.
    EXPECT_EQ(numbered("@#()\n#@\n\nx\n\n@#()\n#@\n\n@#\n#@\n\n@#()\n#@\n"),
              "@#(1)\n#@\n\nx\n\n@#(1)\n#@\n\n@#\n#@\n\n@#(1)\n#@\n");
    // Alternating sims start a new run at every block; children count among themselves.
    EXPECT_EQ(numbered("@#()\n#@\n\n@$()\n$@\n\n@#()\n@#()\n#@\n\n@#()\n#@\n#@\n\n@#()\n#@\n"),
              "@#(1)\n#@\n\n@$(1)\n$@\n\n@#(1)\n@#(1)\n#@\n\n@#(2)\n#@\n#@\n\n@#(2)\n#@\n");
    // Excluded sims are left alone and end the run; verse blocks are numbered.
    EXPECT_EQ(numbered("@#()\n#@\n\n@!() a\n!@\n\n@#()\n#@\n", {"!"}),
              "@#(1)\n#@\n\n@!() a\n!@\n\n@#(1)\n#@\n");
    EXPECT_EQ(numbered("@~()\nx\n~@\n\n@~()\ny\n~@\n"), "@~(1)\nx\n~@\n\n@~(2)\ny\n~@\n");
}

TEST(TaxisNumbering, InconsistentNumbers) {
    EXPECT_EQ(numbered("@#(1)\n#@\n\n@#(3)\n#@\n"), "inconsistent taxis: expected 2, found 3");
    EXPECT_EQ(numbered("@#(2)\n#@\n"), "inconsistent taxis: expected 1, found 2");
}

TEST(TaxisNumbering, AutonymSimsOfADialektos) {
    EXPECT_EQ(autonym_sim_symbols(probe_dialektos()), (std::unordered_set<std::string>{"!"}));
}

// Milestones are checked by the whole run, once the axiomata are expanded.
TEST(DuplicateMilestones, Cases) {
    std::ifstream probe(kanonizo_data() + "/probe.dia", std::ios::binary);
    TempDir dir;
    dir.write("probe.dia", std::string{std::istreambuf_iterator<char>(probe), {}});
    FakeFetcher fetcher;
    auto check = [&](const std::string& body) {
        dir.write("d.ovd", "@@@!probe\n\n" + body);
        Result<Kanon> kanon = kanonize_file(dir.at("d.ovd"), fetcher, no_pause());
        return kanon.ok() ? std::string("ok") : kanon.error().kind_message();
    };
    EXPECT_EQ(check("@(\"v:1\") a @(\"w:1\") @(\"v:A\") @(\"v:a\")\n"), "ok");
    EXPECT_EQ(check("@(\"v:1\") @@\"@(\"v:1\")\"@@\n"), "ok");
    EXPECT_EQ(check("@# @(\"v:1\")\n@~\nx @(\"v:1\")\n~@\n#@\n"), "duplicate milestone `v:1`");
    EXPECT_EQ(check("@@:@(\"v:2\"):@@(m) @@(:m:) @@(:m:)\n"), "duplicate milestone `v:2`");
}

}  // namespace
}  // namespace ovren::test
