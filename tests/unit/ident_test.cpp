// The identifier rules and the closing symbol, one table per rule.
#include <gtest/gtest.h>

#include "ident/ident.hpp"

namespace ovren {
namespace {

// Runs tables of texts through the identifier predicates and through closing_symbol. A row of this
// type pairs a text with the verdict expected of a rule, and expect_rule applies the predicate it
// is given to each row. Single characters are checked in plain loops, and ClosingSymbols has a row
// type of its own because it expects a text, not a yes or no.
struct Case {
    const char* text;
    bool ok;
};

// Texts are passed on as C strings, so a row cannot hold a NUL byte. A mismatch does not stop the
// remaining rows.
void expect_rule(bool (*rule)(std::string_view), const char* rule_name,
                 std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(rule(c.text), c.ok) << rule_name << "(\"" << c.text << "\")";
}

TEST(Ident, SymbolicCharacters) {
    // Letters and digits of any script are out, even the superscript two U+00B2, and so are wide
    // and no-break spaces.
    for (char32_t c : {U'@', U'\\', U' ', U'\t', U'\u00A0', U'\u3000', U'a', U'\u03A9', U'\u0663',
                       U'\u00B2', U'Z', U'7'})
        EXPECT_FALSE(is_symbolic_char(c)) << static_cast<unsigned>(c);
    // Control characters such as U+0001 do count as symbolic.
    for (char32_t c : {U'#', U'(', U'\u00A7', U'\u2192', U'\u20AC', U'\'', U'"', U'\u0001', U'{'})
        EXPECT_TRUE(is_symbolic_char(c)) << static_cast<unsigned>(c);
}

TEST(Ident, SymbolRuns) {
    expect_rule(is_symbol_run, "is_symbol_run",
                {{"*", true}, {"**", true}, {">[", true}, {"=#=", true}, {"\u00A7", true},
                 {"a*", false}, {"*1", false}, {"* *", false}, {"@*", false}, {"\\*", false}});
    EXPECT_EQ(symbol_run_length("##x"), 2u);
    // The length is in bytes, not characters: two arrows of three UTF-8 bytes each make 6.
    EXPECT_EQ(symbol_run_length("\u2192\u2192 a"), 6u);
    EXPECT_EQ(symbol_run_length("x#"), 0u);
}

TEST(Ident, Names) {
    // Hyphens may be doubled inside a name but not stand at its ends; without dots and slashes no
    // path can pass as a name.
    expect_rule(is_valid_name, "is_valid_name",
                {{"heading-1", true}, {"a", true}, {"x--y", true}, {"ov-markdown", true},
                 {"\u1F00\u03C1\u03C7\u03AE", true}, {"Koine", true}, {"\u00B2", true},
                 {"", false}, {"-", false}, {"-a", false}, {"a-", false}, {"a_b", false},
                 {"a b", false}, {"a.b", false}, {"../x", false}, {"/etc/x", false}});
}

TEST(Ident, Onyms) {
    // Separators must stand singly between alphanumerics, so "a-_b" fails even though the two
    // differ.
    expect_rule(is_valid_onym, "is_valid_onym",
                {{"ch1", true}, {"gen.1:1", true}, {"a_b-c", true}, {"Verse-3", true},
                 {"0.1", true}, {"1a", true}, {"", false}, {".a", false}, {"a.", false},
                 {"a..b", false}, {"a-_b", false}, {"a b", false}, {"a/b", false},
                 {"a|b", false}});
}

TEST(Ident, Genoses) {
    // Stricter than names: no uppercase, no digit first, no doubled hyphen. A letter without case,
    // such as U+4E2D, passes.
    expect_rule(is_valid_genos, "is_valid_genos",
                {{"said", true}, {"red-letter", true}, {"x2", true},
                 {"\u1F00\u03C1\u03C7\u03AE", true}, {"\u4E2D", true},
                 // U+01C5 is title case without the Uppercase property.
                 {"\u01C5a", true}, {"", false}, {"Said", false}, {"saiD", false},
                 {"\u1F08\u03A1\u03A7\u0389", false}, {"2x", false}, {"1a", false},
                 {"-x", false}, {"x-", false}, {"x--y", false}, {"x_y", false}, {"x.y", false}});
}

TEST(Ident, MilestoneValues) {
    // "^" is accepted only as the whole first part, and a value must follow its bar.
    expect_rule(is_valid_milestone_value, "is_valid_milestone_value",
                {{"17a", true}, {"1.1", true}, {"17a|0.1", true}, {"17a|0.1.1", true},
                 {"^|0.1", true}, {"^|x", true}, {"^|", false}, {"", false}, {"|a", false},
                 {"a|", false}, {"a||b", false}, {"^a", false}, {"^|^|a", false},
                 {"x^|y", false}});
}

TEST(Ident, ClosingSymbols) {
    struct C {
        const char* symbol;
        bool mirrored;
        const char* closer;
    };
    // The symbol is reversed by character, and mirroring also swaps brackets: "<[" becomes "[<",
    // then "]>". Hence "{}" mirrored is itself again.
    const C cases[] = {
        {"#", true, "#"},        {"*/", true, "/*"},     {"=_", true, "_="},
        {"(", true, ")"},        {"(", false, "("},      {"<[", true, "]>"},
        {"<[", false, "[<"},     {"{", true, "}"},       {"{}", true, "{}"},
        {"{a}", false, "{a}"},   {"}{", true, "}{"},     {"", true, ""},
        {"\u2192(", true, ")\u2192"}, {"\u00A7\u2192", false, "\u2192\u00A7"},
    };
    for (const C& c : cases)
        EXPECT_EQ(closing_symbol(c.symbol, c.mirrored), c.closer)
            << c.symbol << " mirrored=" << c.mirrored;
}

}  // namespace
}  // namespace ovren
