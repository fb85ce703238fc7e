// The definition reader: sim forms, body lines, vocabularies, and every failure with its line.
#include <gtest/gtest.h>

#include "dialektos/dialektos.hpp"

namespace ovren {
namespace {

// Every expected failure begins with the label `t.dia` passed here. The source is empty, so no
// import can be met by a local file, and the stack already holds `t`, the name under which the
// text is read.
Result<Dialektos> read(const std::string& text) {
    MemorySource none;
    LoadingStack stack{"t"};
    return parse_definition(text, "t.dia", "t", none, stack);
}

// EXPECT_TRUE is used because a fatal ASSERT cannot stand in a function that returns a value. A
// text that fails to read therefore yields an empty Dialektos, and the caller goes on to its own
// checks with that.
Dialektos read_ok(const std::string& text) {
    auto r = read(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display()) << "\n" << text;
    return r.ok() ? std::move(r).value() : Dialektos{};
}

// A text that reads without error returns a sentence that equals no expected display, so an
// unexpected success shows up as an ordinary string mismatch.
std::string failure(const std::string& text) {
    auto r = read(text);
    return r.ok() ? "(read without error)" : r.error().display();
}

const std::string kHead = "@@@!ovren\n\n";

TEST(DefinitionReader, SimForms) {
    // The vocabulary `campi` stands after the sim that names it, which reads without error because
    // vocabulary references are checked only at the end of the text. The failure cases for
    // undefined vocabularies confirm this by naming the last line.
    Dialektos d = read_ok(kHead +
                          "@=== emphasis\n@* grammata *@\n@\"emphasis\"@\n===@\n"
                          "@=== round\n@( grammata )@\n===@\n"
                          "@=== plain\n@< grammata <@\n===@\n"
                          "@=== who\n@?:(who)\n===@\n"
                          "@=== key\n@>[(key)\n===@\n"
                          "@=== numbered\n@.(taxis)\ngrammata\n.@\n===@\n"
                          "@=== section\n@#[(taxis)] lemma\n\ngrammata\n#@\n===@\n"
                          "@=== header-row\n@+=\nheader\ncells\n=+@\n===@\n"
                          "@=== verse\n@~ [lemma]\nautonym\nstichos\n~@ [hypograph]\n===@\n"
                          "@=== field\n@: [lemma=campi]\nrows\n:@ hypograph\n===@\n"
                          "@==% campi\n%==@\n");
    // The map is keyed by symbol, not by the name after `@===`, and the vocabulary block adds
    // nothing to it. All the look-ups below therefore use symbols such as `*` and `>[`.
    ASSERT_EQ(d.sims.size(), 10u);
    EXPECT_EQ(d.name, "t");
    const SimDef& em = d.sims.at("*");
    EXPECT_TRUE(em.is_endo());
    EXPECT_TRUE(em.mirrored);
    EXPECT_EQ(em.short_description, std::optional<std::string>("emphasis"));
    EXPECT_TRUE(d.sims.at("(").is_endo() && d.sims.at("(").mirrored);
    // `(` closes with its mirror image `)`, and `*` is its own mirror image, so both count as
    // mirrored. `<` closes with `<` again instead of `>`, which makes it an endo form that is not
    // mirrored.
    EXPECT_TRUE(d.sims.at("<").is_endo() && !d.sims.at("<").mirrored);
    // The symbol ends where the parenthesis opens: `@?:(who)` gives the symbol `?:` and the
    // parameter `who`, and `@>[(key)` gives `>[` and `key`. A square bracket directly after the
    // sigil thus belongs to the symbol.
    EXPECT_EQ(d.sims.at("?:").monosim()->param, "who");
    EXPECT_EQ(d.sims.at(">[").monosim()->param, "key");

    simform::Para numbered{};
    // A bare `(taxis)` in the header means the part must be present.
    numbered.taxis = Presence::Required;
    EXPECT_EQ(d.sims.at(".").form, SimForm(numbered));

    simform::Para section{};
    // Square brackets make a part optional: `[(taxis)]` is Optional while the bare `lemma` beside
    // it stays Required.
    section.taxis = Presence::Optional;
    section.lemma = Presence::Required;
    EXPECT_EQ(d.sims.at("#").form, SimForm(section));

    simform::Para row{};
    // The `header` keyword stands on its own line above `cells`, and the two set separate flags of
    // the same form.
    row.cells = row.header = true;
    EXPECT_EQ(d.sims.at("+=").form, SimForm(row));

    simform::Para verse{};
    verse.stichos = verse.autonym = true;
    // The two optional parts come from different lines: `[lemma]` from the opening line and
    // `[hypograph]` from the episim line after `~@`.
    verse.lemma = verse.hypograph = Presence::Optional;
    EXPECT_EQ(d.sims.at("~").form, SimForm(verse));

    simform::Para field{};
    field.rows = true;
    // `[lemma=campi]` does two things: the brackets make the lemma optional in the form, and the
    // name after `=` goes into the vocabulary field of the SimDef. The form comparison below
    // therefore sees only the presence.
    field.lemma = Presence::Optional;
    field.hypograph = Presence::Required;
    EXPECT_EQ(d.sims.at(":").form, SimForm(field));
    EXPECT_EQ(d.sims.at(":").lemma_vocabulary, std::optional<std::string>("campi"));

    // Sims iterate by the bytes of their symbols.
    std::string order;
    for (const auto& [symbol, sim] : d.sims) order += symbol + " ";
    EXPECT_EQ(order, "# ( * += . : < >[ ?: ~ ");
}

TEST(DefinitionReader, BodyLines) {
    // The sim `-` gets every kind of body line, with the short description given twice. The sim
    // `=` gets the empty variants. No sim `--` is defined here, so reading succeeds without the
    // parent being known.
    Dialektos d = read_ok(kHead +
                          "@=== item\n@- grammata -@\n"
                          "@\"first\"@\n@\" second \"@\n"
                          "@^(--)\n@% kinds\n"
                          "@\"\"\n  line one  \n\n  line two\n\"\"@\n"
                          "===@\n"
                          "@=== bare\n@= grammata =@\n@\" \"@\n@\"\"\"\"@\n@^()\n===@\n"
                          "@==% kinds\na: b\n%==@\n");
    const SimDef& item = d.sims.at("-");
    // The later of two short descriptions wins, and the spaces around it are trimmed: `" second "`
    // replaces `first` as `second`.
    EXPECT_EQ(item.short_description, std::optional<std::string>("second"));
    EXPECT_EQ(item.parent, std::optional<std::string>("--"));
    EXPECT_EQ(item.genos_vocabulary, std::optional<std::string>("kinds"));
    // Only the outer edges of the long description are trimmed. The two spaces after `line one`,
    // the blank line and the indent of `line two` are inside the text and survive.
    EXPECT_EQ(item.long_description, std::optional<std::string>("line one  \n\n  line two"));
    const SimDef& bare = d.sims.at("=");
    // Written but empty is not the same as absent. `@" "@`, `@""""@` and `@^()` each store an
    // empty string, where a missing line would leave the optional unset.
    EXPECT_EQ(bare.short_description, std::optional<std::string>(""));
    EXPECT_EQ(bare.long_description, std::optional<std::string>(""));
    EXPECT_EQ(bare.parent, std::optional<std::string>(""));
}

TEST(DefinitionReader, DeclarationsCommentsAndSigils) {
    // A `#!` line may come before the declaration, and a definition without sims is valid.
    EXPECT_EQ(read_ok("#!/usr/bin/env ovren\n@@@!ovren\n").sims.size(), 0u);
    // This text has CRLF line ends throughout, a declaration with `@2` after the name, and three
    // comment shapes: a block closed on its own line, a line comment, and a block over several
    // lines. None of them leaves a sim behind.
    EXPECT_EQ(read_ok("@@@!ovren@2\r\n@@@/ note /@@@\r\n@@/ line\r\n@@@/\r\nx\r\n/@@@\r\n").sims.size(), 0u);
    Dialektos at = read_ok(kHead + "@=== strong\n@** grammata **@\n===@\n"
                                   "@=== list\n@--\ngrammata\n--@\n===@\n");
    // The declaration chooses the sigil: after `\\\!ovren` the backslash does everywhere what `@`
    // does in the text above. Comparing the two whole results shows that the choice of sigil
    // leaves no difference between them.
    Dialektos back = read_ok("\\\\\\!ovren\n\n\\=== strong\n\\** grammata **\\\n===\\\n"
                             "\\=== list\n\\--\ngrammata\n--\\\n===\\\n");
    back.name = at.name;
    EXPECT_EQ(at, back);
}

TEST(DefinitionReader, Vocabularies) {
    // Two blocks with the same name are merged into one vocabulary, and a term repeated within a
    // block collects the aliases of all its lines. `boek` is given twice for `liber`, which is no
    // conflict because both claims come from the same term.
    Dialektos d = read_ok(kHead + "@==% genera\nliber: boek bog\nliber: book  boek\n\nars:\n%==@\n"
                                  "@==% genera\nopus: work\n%==@\n");
    const auto& terms = d.vocabularies.at("genera").terms;
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms.at("liber"), (std::set<std::string>{"boek", "bog", "book"}));
    // A term with nothing after its colon is kept with an empty alias set, while the blank line
    // before it adds no term. That is why the count is three.
    EXPECT_TRUE(terms.at("ars").empty());
    EXPECT_EQ(terms.at("opus"), (std::set<std::string>{"work"}));
}

TEST(DefinitionReader, Failures) {
    // The whole display string is compared, so a change to a message's wording or to the location
    // it reports fails here just as a wrong error kind would.
    struct Case {
        std::string text;
        std::string display;
    };
    const std::string sim = kHead + "@=== note\n";
    const Case cases[] = {
        {"", "t.dia:1:1: missing dialektos declaration on the first content line"},
        {"#!x\n", "t.dia:2:1: missing dialektos declaration on the first content line"},
        {"\n@@@!ovren\n", "t.dia:1:1: missing dialektos declaration on the first content line"},
        {"@@@\n", "t.dia:1:1: missing dialektos declaration on the first content line"},
        {"@@@!\n",
         "t.dia:1:1: invalid dialektos definition: definition files must declare the `ovren` "
         "meta-dialektos, found ``"},
        {"@@@!ovren2\n",
         "t.dia:1:1: invalid dialektos definition: definition files must declare the `ovren` "
         "meta-dialektos, found `ovren2`"},
        {kHead + "hello\n", "t.dia:3:1: invalid dialektos definition: unexpected line: `hello`"},
        {kHead + "\\=== x\n", "t.dia:3:1: invalid dialektos definition: unexpected line: `\\=== x`"},
        {kHead + "@@@/ open\n@=== a\n@* grammata *@\n===@\n",
         "t.dia:3:1: unmatched sim `@@@/` (episim not found)"},
        {"\\\\\\!ovren\n\\\\\\/\n", "t.dia:2:1: unmatched sim `\\\\\\/` (episim not found)"},
        {kHead + "@=== a_b\n",
         "t.dia:3:1: invalid dialektos definition: sim name `a_b`: letters, digits, and hyphens "
         "only, beginning and ending alphanumeric"},
        {sim + "\n\n", "t.dia:4:1: invalid dialektos definition: sim `note`: missing ostensive definition"},
        {sim + "\n* grammata *@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: ostensive definition must start "
         "with the sigil"},
        {sim + "@a grammata a@\n", "t.dia:4:1: invalid dialektos definition: sim `note`: empty symbol"},
        {sim + "@{ grammata }@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: `{` and `}` are reserved and "
         "cannot appear in a symbol"},
        {sim + "@! grammata\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: unexpected header content "
         "`grammata`"},
        {sim + "@. (n)\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: unexpected header content `(n)`"},
        {sim + "@. lemma=\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: `lemma=` names no vocabulary"},
        {sim + "@. [lemma= ]\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: `lemma=` names no vocabulary"},
        {sim + "@.\ngrammata\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: episim line not found"},
        {sim + "@.\n\n.@\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: expected optional property "
         "keywords (`autonym`) followed by a `grammata`, `stichos`, `rows` or `cells` line in "
         "the ostensive definition"},
        {sim + "@.\nautonym\n.@\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: expected optional property "
         "keywords (`autonym`) followed by a `grammata`, `stichos`, `rows` or `cells` line in "
         "the ostensive definition"},
        {sim + "@.\nnumbered\ngrammata\n.@\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: unknown property keyword "
         "`numbered` (expected `autonym` or `header`)"},
        {sim + "@.\nheader\ngrammata\n.@\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: the `header` keyword belongs to a "
         "`cells`-form sim"},
        {sim + "@.\nheader\nverse\n.@\n===@\n",
         "t.dia:4:1: invalid dialektos definition: sim `note`: the `header` keyword belongs to a "
         "`cells`-form sim"},
        {sim + "@.\ngrammata\n.@ hypo\n===@\n",
         "t.dia:6:1: invalid dialektos definition: sim `note`: unexpected episim-line content "
         "`hypo`"},
        {sim + "@. grammata .@\n@\"\"\nnever closed\n===@\n",
         "t.dia:5:1: unmatched sim `@\"\"` (episim not found)"},
        {sim + "@. grammata .@\n@\"open\n===@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: malformed short description"},
        {sim + "@. grammata .@\n@\"@\n===@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: malformed short description"},
        {sim + "@. grammata .@\n@^(\n===@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: malformed parent reference"},
        {sim + "@. grammata .@\n@^(#\n===@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: malformed parent reference"},
        {sim + "@. grammata .@\n@@/ comment\n===@\n",
         "t.dia:5:1: invalid dialektos definition: sim `note`: unexpected definition content "
         "`@@/ comment`"},
        {sim + "@. grammata .@\n\n", "t.dia:4:1: unmatched sim `@=== note` (episim not found)"},
        {sim + "@. grammata .@\n===@\n@=== again\n@. grammata .@\n===@\n",
         "t.dia:6:1: conflicting definitions for sim symbol `.`"},
        {kHead + "@==% v\nno colon\n%==@\n",
         "t.dia:4:1: invalid dialektos definition: vocabulary `v`: malformed line `no colon`"},
        {kHead + "@==% v\n : x\n%==@\n",
         "t.dia:4:1: invalid dialektos definition: vocabulary `v`: line `: x` names no canonical "
         "term"},
        {kHead + "@==% v\na: x y\na: z\nb: x\n%==@\n",
         "t.dia:7:1: invalid dialektos definition: vocabulary `v`: alias `x` is claimed by both "
         "`a` and `b`"},
        {kHead + "@==% v\na: x\n%==@\n@==% v\nb: x\n%==@\n",
         "t.dia:8:1: invalid dialektos definition: vocabulary `v`: alias `x` is claimed by both "
         "`a` and `b`"},
        {kHead + "@==% v\na: x\n\n", "t.dia:5:1: invalid dialektos definition: unterminated vocabulary `v`"},
        {sim + "@.\ngrammata\n.@\n===@\n@=== item\n@- lemma=v\ngrammata\n-@\n===@\n\n",
         "t.dia:13:1: invalid dialektos definition: sim `item`: lemma vocabulary `v` is not "
         "defined"},
        {sim + "@.\ngrammata\n.@\n@% w\n===@\n",
         "t.dia:8:1: invalid dialektos definition: sim `note`: genos vocabulary `w` is not "
         "defined"},
    };
    // The text is printed with a mismatch because the table has no case names. The check is not
    // fatal, so the remaining cases still run.
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.display) << c.text;
}

TEST(DefinitionReader, ParaEpisimSearchCrossesSimBlocks) {
    // The missing episim line of `a` is found in `b`; the lines between are then content.
    EXPECT_EQ(failure(kHead + "@=== a\n@.\ngrammata\n===@\n@=== b\n@.\ngrammata\n.@\n===@\n"),
              "t.dia:4:1: invalid dialektos definition: sim `a`: unknown property keyword "
              "`grammata` (expected `autonym` or `header`)");
}

TEST(DefinitionReader, InsertSimKeepsTheFirstDefinition) {
    std::map<std::string, SimDef> sims;
    SimDef a;
    a.name = "a";
    a.symbol = "#";
    ASSERT_TRUE(insert_sim(sims, {"x.dia", 3, 1}, a).ok());
    // The copy keeps the symbol `#` and changes only the name, so the refusal can come only from
    // the symbol.
    SimDef b = a;
    b.name = "b";
    Status st = insert_sim(sims, {"x.dia", 9, 1}, b);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display(), "x.dia:9:1: conflicting definitions for sim symbol `#`");
    // A refused insertion must not replace the entry, or the sim in use would depend on a
    // definition that was reported as an error.
    EXPECT_EQ(sims.at("#").name, "a");
}

}  // namespace
}  // namespace ovren
