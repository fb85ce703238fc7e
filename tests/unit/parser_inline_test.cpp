// The inline parser: constructs, escapes, separators, suffixes, error kinds and locations.
#include <gtest/gtest.h>

#include <vector>

#include "parser_test_util.hpp"

namespace ovren::test {
namespace {

// Holds the parse result together with the place where the cursor stopped, so a caller can also
// check how much of the text was used.
struct Parsed {
    Result<Inlines> result;
    std::size_t position;
};

// Parses `text` as an inline text on source line 1 of "doc", nested one block level deep.
Parsed parse_inline(std::string_view text, char sigil = '@', std::size_t first_line = 0,
                    std::vector<std::uint32_t> offsets = {}) {
    // The cursor holds a pointer to the path, so the string must outlive it. Being static, the
    // path and the dialektos are also built once and shared by all calls.
    static const std::string path = "doc";
    static const Dialektos d = test_dialektos();
    parser::InlineCursor cur;
    cur.text = text;
    cur.path = &path;
    // One number for each line of the text, added to the columns reported on that line.
    cur.column_offsets = offsets;
    cur.first_line = first_line;
    cur.depth = 1;
    cur.sigil = sigil;
    auto r = parser::parse_nested_inlines(cur, d, std::nullopt);
    // The position is read after the parse has moved the cursor.
    return {std::move(r), cur.position};
}

// Gives the error's text, or the shown inlines. On success it also expects the cursor at the end
// of the text, so a parse that stops early fails even if its nodes look right.
std::string inline_outcome(std::string_view text, char sigil = '@') {
    Parsed p = parse_inline(text, sigil);
    if (!p.result.ok()) return p.result.error().display();
    EXPECT_EQ(p.position, text.size()) << text;
    return show(*p.result);
}

TEST(ParserInline, Constructs) {
    // A bar before "(intro)" keeps it from being read as a suffix and is itself dropped, while the
    // bar in "a|b" stays. A dot followed by a space, a digit or nothing begins no genos and
    // remains text. A line comment takes its line end and the next line's indent with it, giving
    // 'a b'; a block comment leaves the spaces on both sides, giving two. The names `strong` and
    // `bold` lead to the same sim.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a @*b*@ c", "'a ' *{'b'}!m ' c'"},
        {"a\nb", "'a\\nb'"},
        {"@*a @<b>@ c*@", "*{'a ' <{'b'} ' c'}!m"},
        {"@{strong}x{strong}@", "*{'x'}!m"},
        {"@{bold}x{bold}@", "*{'x'}!m"},
        {"@(\"v:1:2\")", "ms(v:1:2)"},
        {"@(\"v:1\").kind.other", "ms(v:1).kind.other"},
        {"@(\"quasi:^|0.1\")", "ms(quasi:^|0.1)"},
        {"@(gen.1:1) x", "anchor(gen.1:1) ' x'"},
        {"@#(ch1) text", "deixis#(ch1) ' text'"},
        {"@#(ch1)(x).g", "deixis#(ch1)(x).g"},
        {"@>(a\\ b)", "mono>(a b)"},
        {"@>(f(x))", "mono>(f(x))"},
        {"@>(a\\b)", "mono>(a\\b)"},
        {"@@(::)", "ref()"},
        {"@@(:intro:)", "ref(intro)"},
        {"@@+(:a:)", "ref+(a)"},
        {"@@\"a @*b\\\"@@", "enlexis\"a @*b\\\""},
        {"@@\"x\"@@(n).g", "enlexis\"x\"(n).g"},
        {"@@.x @*y*@.@@.g", "dia{'x ' *{'y'}!m}.g"},
        {"@@:def @*x*@:@@(term)", "axioma(term){'def ' *{'x'}!m}"},
        {"a @@/ note\n   b", "'a b'"},
        {"a @@/ note", "'a '"},
        {"a @@@/ x\n y /@@@ b", "'a  b'"},
        {"@*x*@(intro).note", "*{'x'}(intro).note!m"},
        {"@*x*@(intro).ἀρχή-2", "*{'x'}(intro).ἀρχή-2!m"},
        {"@*x*@|(intro)", "*{'x'}!m '(intro)'"},
        {"@*x*@. end", "*{'x'}!m '. end'"},
        {"@*x*@.5", "*{'x'}!m '.5'"},
        {"@*x*@.", "*{'x'}!m '.'"},
        {"x |@*y*@ a|b", "'x ' *{'y'}!m ' a|b'"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(inline_outcome(text), want) << text;
}

TEST(ParserInline, EscapesAndTerminators) {
    // A backslash is dropped before the sigil or a bar and kept before other characters or at the
    // end. In the last row "@<x>@" closes at column 5, "*y*" becomes plain text, and the "@>" at
    // columns 9 and 10 is read as a monosim, so its missing parameter is reported at 11.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\@x", "'@x'"},
        {"\\|x", "'|x'"},
        {"\\x", "'\\x'"},
        {"a\\", "'a\\'"},
        {"\\\\@*x*", "'\\@*x*'"},  // no escaped escape: the second one escapes the sigil
        // The terminator is tested before the escape; the escaped sigil breaks the closing text.
        {"@*2*\\@3*@", "*{'2*@3'}!m"},
        // A separator keeps a closing text apart from the construct that follows.
        {"@<x>|@*y*@>@", "<{'x>' *{'y'}!m}"},
        {"@<x>@*y*@>@", "doc:1:11: monosim `@>` requires `(param)`"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(inline_outcome(text), want) << text;
}

TEST(ParserInline, BackslashSigil) {
    // With a backslash as sigil the two characters swap roles: "@" before a backslash is the
    // escape and is dropped, while "@x" is ordinary text.
    EXPECT_EQ(inline_outcome("\\*x*\\ and @\\ and @x", '\\'), "*{'x'}!m ' and \\ and @x'");
    EXPECT_EQ(inline_outcome("\\\\\"v\"\\\\ \\(\"s:1\")", '\\'), "enlexis\"v\" ' ' ms(s:1)");
    EXPECT_EQ(inline_outcome("\\%", '\\'), "doc:1:1: undefined sim `\\%`");
    // The text has four characters, and the missing episim is reported just past its end, at
    // column 5.
    EXPECT_EQ(inline_outcome("\\\\.x", '\\'), "doc:1:5: unmatched sim `\\\\.` (episim not found)");
}

TEST(ParserInline, Errors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"@(\"v:1", "doc:1:7: unterminated milestone"},
        {"@(\"verse\")", "doc:1:11: milestone `verse` has no scheme separator `:`"},
        {"@(\"V:1\")", "doc:1:9: invalid milestone scheme `V`"},
        {"@(\"v:\")", "doc:1:8: invalid milestone value ``"},
        {"@(\"v:a||b\")", "doc:1:12: invalid milestone value `a||b`"},
        {"@(\"v:1\")(x)", "doc:1:12: a milestone cannot carry an onym suffix"},
        {"@(a", "doc:1:4: unterminated onym anchor"},
        {"@(a b)", "doc:1:7: invalid onym identifier `a b`"},
        {"@{x", "doc:1:1: unterminated plerographic name reference"},
        {"x @{nope}", "doc:1:3: undefined sim `{nope}`"},
        {"@{}", "doc:1:1: undefined sim `{}`"},
        {"@{item}", "doc:1:1: sim name `item` is duplicated in this dialektos and not "
                    "plerographically addressable"},
        {"ab @%x", "doc:1:4: undefined sim `@%`"},
        {"é @%%x", "doc:1:3: undefined sim `@%%`"},
        {"@a", "doc:1:1: undefined sim `@`"},
        {"x @", "doc:1:3: undefined sim `@`"},
        {"@*abc", "doc:1:6: unmatched sim `@*` (episim not found)"},
        {"@{strong}abc*", "doc:1:14: unmatched sim `@*` (episim not found)"},
        {"@# text", "doc:1:3: endo-simmere formatted to mimic a para-simmere"},
        {"@#(a", "doc:1:5: unterminated deixis reference"},
        {"@#(a..b)", "doc:1:9: invalid onym identifier `a..b`"},
        {"@> x", "doc:1:3: monosim `@>` requires `(param)`"},
        {"@>(f(x)", "doc:1:8: unterminated monosim parameter"},
        {"@>(a b)", "doc:1:8: monosim parameter contains whitespace: `a b`"},
        {"@>(a\tb\\ c)", "doc:1:11: monosim parameter contains whitespace: `a\tb c`"},
        {"@@\"abc", "doc:1:7: unmatched sim `@@\"` (episim not found)"},
        {"@@(x", "doc:1:5: unterminated axioma reference"},
        {"@@(x)", "doc:1:6: expected `(:ref:)` axioma reference, found `(x)`"},
        {"@@+x", "doc:1:4: malformed axioma-enlexis reference"},
        {"@@.x", "doc:1:5: unmatched sim `@@.` (episim not found)"},
        {"@@:x", "doc:1:5: unmatched sim `@@:` (episim not found)"},
        {"@@:x:@@ y", "doc:1:8: endo-axioma requires `(onym)` after its episim"},
        {"@@:x:@@(y", "doc:1:10: unterminated axioma onym"},
        {"@@:x:@@(-)", "doc:1:11: invalid onym identifier `-`"},
        {"@@x", "doc:1:1: undefined sim `@@x`"},
        {"a @@é", "doc:1:3: undefined sim `@@é`"},
        {"@@", "doc:1:1: undefined sim `@@`"},
        {"@@@/ x", "doc:1:7: unmatched sim `@@@/` (episim not found)"},
        {"x @@@(y)", "doc:1:3: anaphor (file transclusion) form in endo-context"},
        {"@@@+(y)", "doc:1:1: anaphor (file transclusion) form in endo-context"},
        {"@@@x", "doc:1:1: trigraph block form in endo-context"},
        {"@@@", "doc:1:1: trigraph block form in endo-context"},
        {"@@@@(x)", "doc:1:1: enmedia is only valid in para-context"},
        {"ab @@@@@@", "doc:1:4: sigil run of 6 characters (maximum is four)"},
        {"@*x*@(a", "doc:1:8: unterminated onym suffix"},
        {"@*x*@(-)", "doc:1:9: invalid onym identifier `-`"},
        {"@*x*@.Note", "doc:1:11: invalid genos identifier `Note`"},
        {"@*x*@.a--b", "doc:1:11: invalid genos identifier `a--b`"},
        {"a\nbc @%", "doc:2:4: undefined sim `@%`"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(inline_outcome(text), want) << text;
}

TEST(ParserInline, LocationsAddColumnOffsetsPerLine) {
    // The text's first line is source line 5 with two characters before it; its second line
    // starts at column 1.
    Parsed second = parse_inline("abc\nxyz@%", '@', 4, {2, 0});
    ASSERT_FALSE(second.result.ok());
    EXPECT_EQ(second.result.error().display(), "doc:6:4: undefined sim `@%`");
    // On the text's first line the offset counts: column 1 plus 2 gives 3.
    Parsed first = parse_inline("@%\nx", '@', 4, {2, 0});
    ASSERT_FALSE(first.result.ok());
    EXPECT_EQ(first.result.error().display(), "doc:5:3: undefined sim `@%`");
}

TEST(ParserInline, TextNodesAreNeverEmptyOrAdjacent) {
    // The escape and both comments split the text as it is read, but the pieces "a@b ", "d " and "
    // f|g " must end up in one node, and no empty node may follow the anchor.
    Parsed p = parse_inline("a\\@b @@/ c\nd @@@/ e /@@@ f|g @(x)");
    ASSERT_TRUE(p.result.ok());
    ASSERT_EQ(p.result->size(), 2u);
    EXPECT_EQ(show(*p.result), "'a@b d  f|g ' anchor(x)");
}

TEST(ParserInline, NestingCountsOnFromTheBlockDepth) {
    // At cursor depth 1 the text itself parses at 2, so 254 nested endo-simmeres fit.
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "@*";
        s += "x";
        for (int i = 0; i < n; ++i) s += "*@";
        return s;
    };
    // Depth 2 plus 254 levels is exactly the limit of 256.
    EXPECT_TRUE(parse_inline(nested(254)).result.ok());
    // One level more fails. The 255th opener takes columns 509 and 510, so its content, where the
    // limit is noticed, starts at 511.
    Parsed deep = parse_inline(nested(255));
    ASSERT_FALSE(deep.result.ok());
    EXPECT_EQ(deep.result.error().display(), "doc:1:511: nesting exceeds 256 levels");
    // A million openers fail at the limit, without exhausting the stack.
    std::string openers;
    for (int i = 0; i < 1000000; ++i) openers += "@<";
    Parsed many = parse_inline(openers);
    ASSERT_FALSE(many.result.ok());
    // The openers are never closed, so the kind matters: an unmatched-sim error would mean the
    // parser had gone past the limit to the end of the text.
    EXPECT_EQ(many.result.error().kind(), ErrorKind::Message);
}

TEST(ParserInline, LongInputsStayFlat) {
    std::string escapes;
    for (int i = 0; i < 100000; ++i) escapes += "\\@";
    Parsed p = parse_inline(escapes);
    ASSERT_TRUE(p.result.ok());
    // All the escapes must join into a single text node instead of leaving one node each. The size
    // is asserted before the first node is read.
    ASSERT_EQ(p.result->size(), 1u);
    EXPECT_EQ((*p.result)[0].as<inlines::Text>()->text, std::string(100000, '@'));

    std::string unclosed;
    // No quote here is followed by "@@", so the first enlexis never closes. The later openers are
    // part of its verbatim text and do not nest; if they did, the nesting limit would give another
    // error kind.
    for (int i = 0; i < 100000; ++i) unclosed += "a @@\" b ";
    Parsed u = parse_inline(unclosed);
    ASSERT_FALSE(u.result.ok());
    EXPECT_EQ(u.result.error().kind(), ErrorKind::UnmatchedSim);
}

// The parser's sim table finds, for any text, the sim of the longest symbol that begins it,
// as the dialektos itself does: every symbol of every built-in dialektos, cut short, as it
// is, and run on into each first byte of a symbol.
TEST(ParserInline, SimTableMatchesTheLongestSymbol) {
    for (const BuiltinDialektos& b : builtin_dialektoi()) {
        // The directory does not exist, so no local definition file can take the place of the
        // built-in one.
        Result<Dialektos> d = resolve_dialektos_near("/nonexistent-ovren-sims", std::string(b.name));
        ASSERT_TRUE(d.ok()) << b.name;
        const parser::SimTable table(*d, '@');
        // Holds the characters tried after each piece of a symbol: three fixed ones, then the
        // first byte of each symbol, added once. Empty symbols are passed over because they have
        // no first byte.
        std::string follow = "x( ";
        for (const auto& [symbol, sim] : d->sims)
            if (!symbol.empty() && follow.find(symbol[0]) == std::string::npos) follow += symbol[0];
        std::size_t texts = 0;
        for (const auto& [symbol, sim] : d->sims) {
            for (std::size_t cut = 0; cut <= symbol.size(); ++cut) {
                // The last value of k stands for nothing added, so the piece is also tried on its
                // own. A symbol of two bytes gives three cuts, each tried with every follower and
                // once without.
                for (std::size_t k = 0; k <= follow.size(); ++k) {
                    const std::string text = symbol.substr(0, cut) + (k < follow.size() ? std::string(1, follow[k]) : "");
                    const parser::SimEntry* found = table.match(text);
                    // Compares the sims by address, with null for no match, so finding a different
                    // sim with equal content would fail too.
                    EXPECT_EQ(found ? found->sim : nullptr, find_sim_by_symbol(*d, text)) << b.name << ": " << text;
                    ++texts;
                }
            }
        }
        // Without symbols the loops would check nothing and the test would pass, so at least one
        // text must have been tried for each dialektos.
        EXPECT_GT(texts, 0u) << b.name;
    }
}

}  // namespace
}  // namespace ovren::test
