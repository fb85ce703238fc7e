// The .exo reader and the template parser: sections, patterns, templates and every failure
// with its line.
#include <gtest/gtest.h>

#include "exo/exo.hpp"
#include "exo_test_util.hpp"

namespace ovren {
namespace {

using test::exo_test_dialektos;

// Parses text as if it stood in `t.html.exo` and belonged to dialektos `t`. The file name opens
// each error display, and the declaration inside the text has to agree with dialektos and target:
// `@=t=>latex` is refused here.
Result<Exomorphosis> read(const std::string& text, const std::string& target = "html") {
    return parse_exomorphosis(text, "t.html.exo", "t", target, exo_test_dialektos());
}

std::string with_header(const std::string& body) { return "@@@!ovren-exo\n@=t=>html\n" + body; }

// Returns a reference into `exo`, so the parsed result must outlive the use of the rule.
const ExoRule& only_rule(const Exomorphosis& exo, const ExoPattern& pattern) {
    // Static because it is returned by reference. After a failure the caller goes on with this
    // empty rule instead of an invalid iterator, and the test has already been marked as failed.
    static const ExoRule none;
    auto it = exo.rules.find(pattern);
    // Rules with different genos lists share one key and stand in a list under it, so finding the
    // key is not enough: two rules there would make `front()` an arbitrary choice. The end check
    // comes first, since the iterator may be read only when it points at an entry.
    if (it == exo.rules.end() || it->second.size() != 1) {
        ADD_FAILURE() << "no single rule for " << display_exo_pattern(pattern);
        return none;
    }
    return it->second.front();
}

TemplateParse parse(const std::string& body, char sigil = '@') {
    return parse_template(body, sigil, exo_test_dialektos());
}

// ---- Templates ----------------------------------------------------------------------------

TEST(ExoTemplate, PiecesOfWellFormedBodies) {
    using Tag = SlotKind::Tag;
    // Arguments come in the field order of piece::Slot: kind, raw, gate, prefix. An absent prefix
    // is nullopt, which differs from an empty string when pieces are compared.
    auto slot = [](Tag tag, bool raw = false, bool gate = false,
                   std::optional<std::string> prefix = std::nullopt) {
        return TemplatePiece(piece::Slot{SlotKind::of(tag), raw, gate, std::move(prefix)});
    };
    auto lit = [](std::string s) { return TemplatePiece(piece::Literal{std::move(s)}); };
    struct Case {
        std::string body;
        ExoTemplate expected;
    };
    // Double parentheses set raw, a leading `?` sets gate, and text after the colon is the prefix,
    // trailing spaces included. An escaped sigil merges with the text around it, so `a \@ b` is
    // one literal. A `]` or backslash that does not meet a sigil is plain text. Names of monosims
    // are resolved to symbols while parsing: `who` becomes `?:`. An empty body gives no pieces,
    // not one empty literal.
    const Case cases[] = {
        {"", {}},
        {"a\n  b\n", {lit("a\n  b\n")}},
        {"<p>@(grammata)</p>", {lit("<p>"), slot(Tag::Grammata), lit("</p>")}},
        {"<li@[ value=@(taxis)]@>",
         {lit("<li"), piece::Conditional{{lit(" value="), slot(Tag::TaxisSlot)}}, lit(">")}},
        {"@((grammata))", {slot(Tag::Grammata, true)}},
        {"@[@(?onym)]@", {piece::Conditional{{slot(Tag::Onym, false, true)}}}},
        {"@(grammata:  )", {slot(Tag::Grammata, false, false, "  ")}},
        {"@((content:> ))", {slot(Tag::Content, true, false, "> ")}},
        {"a \\@ b", {lit("a @ b")}},
        {"x]y\\z", {lit("x]y\\z")}},
        {"@(who)@(place)", {piece::Slot{SlotKind::named("?:"), false, false, std::nullopt},
                            piece::Slot{SlotKind::named("?."), false, false, std::nullopt}}},
    };
    for (const Case& c : cases) {
        TemplateParse r = parse(c.body);
        ASSERT_FALSE(r.failure) << c.body << ": " << *r.failure;
        EXPECT_EQ(r.pieces, c.expected) << c.body;
    }
}

// Under the backslash sigil `@` becomes the escape character, so `@\` yields a literal backslash,
// while `@@` has no sigil after it and stays as two characters.
TEST(ExoTemplate, BackslashSigilSwapsTheRoles) {
    TemplateParse r = parse("\\[<b>\\(onym)</b>]\\ @\\ and @@", '\\');
    ASSERT_FALSE(r.failure) << *r.failure;
    // The escape does not split the text after the section, so there are two pieces: the
    // conditional and one literal.
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_TRUE(r.pieces[0].as<piece::Conditional>());
    EXPECT_EQ(r.pieces[1], TemplatePiece(piece::Literal{" \\ and @@"}));
}

TEST(ExoTemplate, Failures) {
    // Messages show how far the parser got. Slot names are read up to the first character that
    // cannot belong to one, so `@(Lemma)` reports an empty name. The name is looked up before the
    // closing parenthesis is checked, so `@(nothing` is unknown while `@(onym` is malformed. A
    // section end with no open section counts as a bare sigil.
    const std::pair<std::string, std::string> cases[] = {
        {"@[x]@", "conditional section contains no slot"},
        {"@[@(onym)", "unterminated conditional section"},
        {"@[@[@(onym)]@]@", "conditional sections do not nest"},
        {"@(?onym)", "gate slot outside a conditional section"},
        {"@[@((?onym))]@", "a gate slot has no raw form"},
        {"@((?onym))", "a gate slot has no raw form"},
        {"@[@(?onym:x)]@", "gate slot `onym` takes no hanging prefix"},
        {"@(onym", "malformed slot near `onym`"},
        {"@(onym x)", "malformed slot near `onym`"},
        {"@((onym)", "malformed slot near `onym`"},
        {"@(Lemma)", "unknown slot ``"},
        {"@(nothing", "unknown slot `nothing`"},
        {"a @ b", "unescaped sigil in template (write it as an inactive-sigil escape)"},
        {"ends @", "unescaped sigil in template (write it as an inactive-sigil escape)"},
        {"@@", "unescaped sigil in template (write it as an inactive-sigil escape)"},
        {"x ]@", "unescaped sigil in template (write it as an inactive-sigil escape)"},
        {"@(box)", "slot `box` names a sim of dialektos `t` that is not a monosim"},
        {"@(person)", "slot `person` is ambiguous in dialektos `t` (several sims share the name)"},
    };
    for (const auto& [body, message] : cases) {
        TemplateParse r = parse(body);
        // ASSERT, because the next line dereferences the failure message.
        ASSERT_TRUE(r.failure) << body;
        EXPECT_EQ(*r.failure, message) << body;
        // Pieces read before the error are discarded: `a @ b` does not hand back its leading
        // literal.
        EXPECT_TRUE(r.pieces.empty());
    }
}

TEST(ExoTemplate, NamedSlotsAreCollectedDepthFirstWithRepeats) {
    // "prosopon" is the name of the ov-aphanes monosim "?:".
    TemplateParse r = parse_template("@(prosopon) @[@(chora)@(prosopon)]@ @(grammata)", '@',
                                     test::builtin_dialektos("ov-tei"));
    ASSERT_FALSE(r.failure) << *r.failure;
    // A section's slots are taken at the place where the section stands, and repeats are kept, so
    // `?:` appears on both sides of `?.`. The built-in `grammata` slot is left out.
    EXPECT_EQ(collect_named_slots(r.pieces), (std::vector<std::string>{"?:", "?.", "?:"}));
}

// ---- Patterns -----------------------------------------------------------------------------

TEST(ExoPatterns, DisplayForms) {
    EXPECT_EQ(display_exo_pattern(ExoPattern::milestone()), "*milestone");
    EXPECT_EQ(display_exo_pattern(ExoPattern::milestone("bible")), "*milestone bible");
    // The scheme is part of the key. A rule for one scheme and the general milestone rule can
    // therefore stand side by side without counting as duplicates.
    EXPECT_NE(ExoPattern::milestone(), ExoPattern::milestone("bible"));
    EXPECT_EQ(display_exo_pattern(ExoPattern::in("*paragraph", "~")), "*paragraph in ~");
    EXPECT_EQ(display_exo_pattern(ExoPattern::term("~", "psalm")), "~(psalm)");
    EXPECT_EQ(display_exo_pattern(ExoPattern::row("+")), "*row +");
    EXPECT_EQ(display_slot_kind(SlotKind::named("?:")), "Named(\"?:\")");
    // Quotes and backslashes within the symbol are escaped, so the quoted form stays unambiguous.
    EXPECT_EQ(display_slot_kind(SlotKind::named("\"\\")), "Named(\"\\\"\\\\\")");
    EXPECT_EQ(display_slot_kind(SlotKind::of(SlotKind::Tag::TaxisSlot)), "TaxisSlot");
}

TEST(ExoPatterns, PatternTextsAndTheirKeys) {
    struct Case {
        std::string text;
        ExoPattern pattern;
        std::vector<std::string> genoses;
    };
    // Genoses are kept on the rule and not in the key: `~.a.b` is filed under `~` with the list a,
    // b. In an `in` pattern they stand before the `in`. Spaces around a vocabulary term are
    // dropped, and `**paragraph in >` yields the same key as `*paragraph in >`.
    const Case cases[] = {
        {"~", ExoPattern::sim("~"), {}},
        {"~.table", ExoPattern::sim("~"), {"table"}},
        {"~.a.b", ExoPattern::sim("~"), {"a", "b"}},
        {"~ in >", ExoPattern::in("~", ">"), {}},
        {"~.x in >", ExoPattern::in("~", ">"), {"x"}},
        {"*paragraph.lead in >", ExoPattern::in("*paragraph", ">"), {"lead"}},
        {"**paragraph in >", ExoPattern::in("*paragraph", ">"), {}},
        {"~(psalm)", ExoPattern::term("~", "psalm"), {}},
        {"~( psalm ).x", ExoPattern::term("~", "psalm"), {"x"}},
        {"*milestone", ExoPattern::milestone(), {}},
        {"*milestone bible.v", ExoPattern::milestone("bible"), {"v"}},
        {"*solo /", ExoPattern::solo("/"), {}},
        {"*deixis  ?:.note", ExoPattern::deixis("?:"), {"note"}},
        {"*cell +", ExoPattern::cell("+"), {}},
        {"*verbatim-inline.python", ExoPattern::structural("verbatim-inline"), {"python"}},
        {"/.ελληνικά", ExoPattern::sim("/"), {"ελληνικά"}},
    };
    for (const Case& c : cases) {
        auto r = read(with_header("@-> " + c.text + "\nx\n>-@\n"));
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
        const ExoRule& rule = only_rule(*r, c.pattern);
        EXPECT_EQ(rule.genoses, c.genoses) << c.text;
        EXPECT_FALSE(rule.separator) << c.text;
    }
    // Rows are tested apart from the table because they need a separator. It is stored on the rule
    // as a code point, while the key holds only the symbol `+`.
    auto row = read(with_header("@-> *row + |\n@(cells)\n>-@\n"));
    ASSERT_TRUE(row.ok()) << row.error().display();
    EXPECT_EQ(only_rule(*row, ExoPattern::row("+")).separator, std::optional<char32_t>(U'|'));
}

TEST(ExoPatterns, PatternFailures) {
    // The argument of `in` must be one whole symbol: `>x` has trailing text, and `x` is no symbol
    // at all. Term, solo and milestone patterns refuse `in`, the first two with different messages
    // depending on whether a genos came before it. A genos may neither start with a capital nor
    // end in a hyphen.
    const std::pair<std::string, std::string> cases[] = {
        {"*nothing", "unknown structural pattern `*nothing`"},
        {"**nothing in ~", "unknown structural pattern `*nothing`"},
        {"*solo", "`*solo` requires a sim symbol argument"},
        {"*deixis x", "`*deixis` argument `x` does not start with a defined sim symbol of dialektos `t`"},
        {"*row +", "`*row` requires a separator character"},
        {"*milestone .x", "`*milestone` argument `.x` is not a scheme"},
        {"*solo /.x in ~", "`in` applies to a sim or structural pattern"},
        {"*milestone a.x in ~", "`in` applies to a sim or structural pattern"},
        {"*solo / in ~", "unexpected pattern suffix `in ~`"},
        {"~(psalm) in >", "`in` applies to a sim or structural pattern"},
        {"~()", "empty vocabulary term in pattern"},
        {"~ in >x", "`in >x`: trailing text after the symbol"},
        {"~ in x", "`in x` does not name a defined sim symbol of dialektos `t`"},
        {"~.Lead", "invalid genos suffix `.Lead`"},
        {"~.a-", "invalid genos suffix `.a-`"},
        {"~ x", "unexpected pattern suffix ` x`"},
        {"x~", "pattern `x~` does not start with a defined sim symbol of dialektos `t`"},
    };
    for (const auto& [pattern, message] : cases) {
        // No closing line: the pattern error comes first.
        auto r = read(with_header("\n@-> " + pattern + "\n"));
        ASSERT_FALSE(r.ok()) << pattern;
        EXPECT_EQ(r.error().display(), "t.html.exo:4:1: invalid exomorphosis definition: " + message)
            << pattern;
    }
}

// ---- The file -----------------------------------------------------------------------------

TEST(ExoReader, SectionsOfAFullText) {
    // Packs the lenient spots into one text: a shebang before the declaration, spaces around the
    // declaration and the rule's closing line, comments between sections, and the metamorphosis
    // line coming last. Inside an asset nothing is interpreted, so the comment-like line and the
    // indented ` END` are content, and only a line that is exactly the sentinel ends it.
    const std::string text =
        "#!/usr/bin/env ovren\n"
        "  @@@!ovren-exo  \n"
        "@@/ a comment\n"
        "@+dezovadorora => bib\n"
        "@+ x=>\n"
        "@=* style.css END\n"
        "  body { }\n"
        "@@/ kept\n"
        " END\n"
        "END\n"
        "@%\n"
        "& &amp;\n"
        " x\n"
        "\n"
        "\u00E9   e  \n"
        "%@\n"
        "@-> ~\n"
        "  <div>\n"
        "\n"
        "\\@\\@/ kept\n"
        " >-@ \n"
        "@= t => html\n";
    auto r = read(text);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->dialektos, "t");
    EXPECT_EQ(r->target, "html");
    // Order of appearance is kept, spaces around the names are trimmed, and an association with
    // nothing after the arrow has an empty target.
    EXPECT_EQ(r->associations,
              (std::vector<ExoAssociation>{{"dezovadorora", "bib"}, {"x", ""}}));
    ASSERT_EQ(r->assets.size(), 1u);
    EXPECT_EQ(r->assets[0], (ExoAsset{"style.css", "  body { }\n@@/ kept\n END\n"}));
    EXPECT_EQ(r->escapes.size(), 3u);
    EXPECT_EQ(*r->escapes.find(U'&'), "&amp;");
    // The first character of an entry line is its key, even when it is a space, so ` x` maps the
    // space to `x`. The empty line in the table is skipped.
    EXPECT_EQ(*r->escapes.find(U' '), "x");
    // Spaces between key and replacement are dropped, but the two at the end belong to the
    // replacement.
    EXPECT_EQ(*r->escapes.find(U'\u00E9'), "e  ");
    const ExoRule& rule = only_rule(*r, ExoPattern::sim("~"));
    // The newline before the closing line is not part of the template, while the blank line inside
    // it and the indentation are. A line that would read as a comment is written with escaped
    // sigils.
    EXPECT_EQ(rule.template_pieces,
              (ExoTemplate{piece::Literal{"  <div>\n\n@@/ kept"}}));

    // CRLF line ends read the same.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto r2 = read(crlf);
    ASSERT_TRUE(r2.ok()) << r2.error().display();
    // Comparing the whole results shows that no carriage return remains in an asset, a replacement
    // or a template.
    EXPECT_TRUE(*r == *r2);
}

TEST(ExoReader, BackslashSigilFile) {
    auto r = read("\\\\\\!ovren-exo\n\\=t=>html\n\\\\/ comment\n\\-> ~\n<\\(grammata)>\n>-\\\n");
    ASSERT_TRUE(r.ok()) << r.error().display();
    // Three pieces, `<`, the slot and `>`, which means the sigil taken from the declaration line
    // also reaches the template parser.
    EXPECT_EQ(only_rule(*r, ExoPattern::sim("~")).template_pieces.size(), 3u);
    // The "@" comment form is no comment under the backslash sigil.
    auto bad = read("\\\\\\!ovren-exo\n\\=t=>html\n@@/ x\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "t.html.exo:3:1: invalid exomorphosis definition: unexpected line: `@@/ x`");
}

TEST(ExoReader, EscapeTablesMayFollowAnEmptyOne) {
    // An empty table does not count as the file's escape table, so a filled one may come after it.
    // Its closing line may have spaces around it.
    auto ok = read(with_header("@%\n%@\n@%\n< &lt;\n %@ \n"));
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok->escapes.size(), 1u);
    auto bad = read(with_header("@%\n%@\n@%\n< &lt;\n%@\n@%\n%@\n"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "t.html.exo:8:1: invalid exomorphosis definition: duplicate escape table");
}

TEST(ExoReader, RulesOfOnePatternDifferByGenosList) {
    // The reader compares genos lists in order, so `.a.b` and `.b.a` are two rules to it. Whether
    // they clash for a given node is decided later, at lookup.
    auto ok = read(with_header("@-> ~.a.b\n>-@\n@-> ~.b.a\n>-@\n@-> ~\n>-@\n"));
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok->rules.at(ExoPattern::sim("~")).size(), 3u);
}

TEST(ExoReader, FailuresWithTheirLines) {
    struct Case {
        std::string text;
        std::size_t line;
        std::string message;
    };
    const Case cases[] = {
        {"", 1, "missing `@@@!ovren-exo` declaration"},
        {"#!x", 2, "missing `@@@!ovren-exo` declaration"},
        {"\n@@@!ovren-exo\n", 1, "missing `@@@!ovren-exo` declaration"},
        {"@@@!ovren-exo x\n", 1, "missing `@@@!ovren-exo` declaration"},
        {"@@@!ovren-exo\n", 1, "missing metamorphosis declaration"},
        {"@@@!ovren-exo\n@-> ~\n>-@\n", 1, "missing metamorphosis declaration"},
        {"@@@!ovren-exo\nhello\n@=t=>html\n", 2, "unexpected line: `hello`"},
        {"@@@!ovren-exo\n@=t=>html\n@=t=>html\n", 3, "duplicate metamorphosis declaration"},
        {"@@@!ovren-exo\n@=t html\n", 2, "malformed metamorphosis declaration `@=t html`"},
        {"@@@!ovren-exo\n@=t=>latex\n", 2,
         "metamorphosis declaration `t=>latex` does not match `t.html.exo`"},
        {with_header("@+t\n"), 3, "malformed association `@+t` (expected `@+dialect=>target`)"},
        {with_header("@=* a.css\n"), 3,
         "malformed asset section `@=* a.css` (expected `@=* <filename> <sentinel>`)"},
        {with_header("@=* a b c\n"), 3,
         "malformed asset section `@=* a b c` (expected `@=* <filename> <sentinel>`)"},
        {with_header("@=* ../a END\nEND\n"), 3,
         "asset filename `../a` must not contain path separators"},
        {with_header("@=* a\\b END\nEND\n"), 3,
         "asset filename `a\\b` must not contain path separators"},
        {with_header("@=* a END\nEND\n@=* a END\nEND\n"), 5, "duplicate asset `a`"},
        {with_header("@=* a END\nx\nEND \n"), 3, "asset `a`: missing sentinel line `END`"},
        {with_header("\n@%\n&\n%@\n"), 5, "escape entry for `&` has no replacement"},
        {with_header("@%\n& a\n& b\n%@\n"), 5, "duplicate escape for `&`"},
        {with_header("@%\n& a\n\n"), 5, "unterminated escape table"},
        {with_header("@-> ~\n<p>\n"), 3, "unterminated rule `~`"},
        {with_header("@-> ~\na @ b\n>-@\n"), 3,
         "unescaped sigil in template (write it as an inactive-sigil escape)"},
        {with_header("@-> ~.a\n>-@\n@-> ~.a\n>-@\n"), 5, "duplicate pattern `~.a`"},
        {"@@@!ovren-exo\n@-> ~\nbad @\n>-@\n", 2,
         "unescaped sigil in template (write it as an inactive-sigil escape)"},
    };
    for (const Case& c : cases) {
        auto r = read(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidExomorphosis) << c.text;
        // The column is fixed at 1, since these errors carry only a line.
        EXPECT_EQ(r.error().display(), "t.html.exo:" + std::to_string(c.line) +
                                           ":1: invalid exomorphosis definition: " + c.message)
            << c.text;
    }
}

// Both helpers return the longest valid start of the text and leave the rest to the caller. A
// capital ends a name at once, so `Solo` gives an empty string. Genos names also accept digits and
// letters beyond ASCII, and accented letters are taken whole.
TEST(ExoReader, NameHelpers) {
    EXPECT_EQ(take_pattern_name("verbatim-inline.x"), "verbatim-inline");
    EXPECT_EQ(take_pattern_name("Solo"), "");
    EXPECT_EQ(take_genos_name("ab-c1.d"), "ab-c1");
    EXPECT_EQ(take_genos_name("\u00E9t\u00E9X"), "\u00E9t\u00E9");
}

}  // namespace
}  // namespace ovren
