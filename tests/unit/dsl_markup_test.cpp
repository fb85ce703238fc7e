// DSL inline markup, language codes and lookup keys.
#include <gtest/gtest.h>

#include <string>

#include "dsl/dsl.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

// The converted line in brachygraphic spelling, with the margin and media when present.
std::string convert(std::string_view line, const std::string& key = "", const std::string& code = "ru",
                    const DslLinkMap* links = nullptr) {
    DslCardContext context{key, code, links};
    DslLine out = convert_dsl_markup(context, line);
    std::string text = inlines_to_text(out.inlines);
    // Zero stands for no margin, so the suffix appears only when a margin tag was recognised.
    if (out.margin != 0) text += " |m" + std::to_string(out.margin);
    for (const std::string& m : out.media) text += " |s:" + m;
    return text;
}

// Input and expected output of one table row; the language code test uses it too, with a language
// name as the line.
struct Case {
    const char* line;
    const char* expected;
};

TEST(DslMarkup, Tags) {
    const Case cases[] = {
        {"[b]bold", "@*bold*@"},
        {"a[/i]b", "ab"},
        {"[b]x[i]y[/b]z[/i]", "@*x@/y/@*@z"},
        {"[c red]word[/c] [com]note[/com]", "word note"},
        {"[m2]1. text[/m]", "1. text |m2"},
        {"[m10]x", "x"},
        {"\\[b\\]", "[b]"},
        {"a [b", "a [b"},
        {"end\\", "end\\"},
        {"[s]cat.wav[/s] cat", "cat |s:cat.wav"},
        {"[s][/s]x", "x"},
        {"[p]n[/p] [t]kat[/t] [ex]e[/ex] [url]u[/url]", "@[n]@ @=%kat%=@ @~e~@ @><u><@"},
        {"[trn]cat[/trn]", "@=>cat<=@.ru"},
        {"[lang name=\"Russian\"]x[/lang]", "@,x,@.ru"},
        {"[lang]x[/lang]", "x"},
        {"[*]more[/*]", "@@.more.@@.secondary"},
        {"[B]x[/B]", "x"},
        {"[ b]x", "x"},
        {"   ", ""},
    };
    // The default code "ru" supplies the suffix expected after [trn]. In the crossed case, [/b]
    // also closes the [i] inside it, so z is plain and the late [/i] is dropped.
    for (const Case& c : cases) EXPECT_EQ(convert(c.line), c.expected) << c.line;
    // With an empty language code the translation carries no suffix.
    EXPECT_EQ(convert("[trn]cat[/trn]", "", ""), "@=>cat<=@");
}

TEST(DslMarkup, AccentKeyAndReferences) {
    DslCardContext context{"glass", "", nullptr};
    DslLine stressed = convert_dsl_markup(context, "[']a[/']");
    // The accent is a combining U+0301 placed after its letter, and both must end up in a single
    // text node.
    ASSERT_EQ(stressed.inlines.size(), 1u);
    EXPECT_EQ(stressed.inlines[0].as<inlines::Text>()->text, "a\u0301");
    EXPECT_EQ(convert("~ of water", "glass"), "glass of water");
    // An escaped tilde stays a tilde instead of becoming the headword.
    EXPECT_EQ(convert("\\~ x", "glass"), "~ x");

    DslLinkMap links{{"house", "house-2"}, {"\u0434\u043e\u043c", "dom"}};
    // The onym comes from the map: made from the text alone it would have no "-2".
    EXPECT_EQ(convert("see <<house>>", "", "", &links), "see @>(house-2)");
    // A reference that is never closed runs to the end of the line.
    EXPECT_EQ(convert("<<house", "", "", &links), "@>(house-2)");
    // No key: the onym is made from the text; a tag between the pairs is text.
    EXPECT_EQ(convert("<<big  [b]cat>>", "", "", &links), "@>(big-b-cat)");
    // A stressed reference finds the unstressed key.
    EXPECT_EQ(convert("[ref]\u0434\u043e\u0301\u043c[/ref]", "", "", &links), "@>(dom)");

    // Of keys given more than once, the empty key too, the first counts.
    DslLinkMap repeated;
    // Remainders 0 to 4 give the keys "k0" to "k4", eight times each, and 5 to 7 give the empty
    // key. The first empty key comes at k = 5, hence "o5" below.
    for (int k = 0; k < 64; ++k) {
        std::size_t onym = repeated.add_onym("o" + std::to_string(k));
        repeated.add_key(k % 8 >= 5 ? std::string() : "k" + std::to_string(k % 8), onym);
    }
    // Sealing comes after the last key is added and before the first lookup.
    repeated.seal();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(repeated.find("k" + std::to_string(k)), "o" + std::to_string(k));
    EXPECT_EQ(repeated.find(""), "o5");
    // No "k5" was ever added, because remainder 5 went to the empty key.
    EXPECT_EQ(repeated.find("k5"), std::nullopt);
}

TEST(DslMarkup, DeepTagNestingIsBounded) {
    std::string line;
    // Far more open tags than the converter will nest; none of them is closed.
    for (int k = 0; k < 100000; ++k) line += "[b]";
    line += "x";
    DslLine out = convert_dsl_markup(DslCardContext{}, line);
    std::size_t depth = 0;
    const Inlines* level = &out.inlines;
    // Follows the first child downwards, counting one level per nested node, until it reaches
    // something else, such as the text.
    while (!level->empty() && level->front().as<inlines::EndoSimmere>()) {
        ++depth;
        level = &level->front().as<inlines::EndoSimmere>()->content;
    }
    EXPECT_EQ(depth, 100u);
}

TEST(DslText, LanguageCodesAndLookupKeys) {
    const Case codes[] = {
        {"Russian", "ru"}, {"RUSSIAN", "ru"}, {"  \"Russian\" ", "ru"},
        {"Ancient Greek", "grc"}, {"AncientGreek", "grc"},
        {"Old Church Slavonic", "old-church-slavonic"},
        {"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
        {"Ancient  Greek", "ancient--greek"}, {"", ""}, {"\"\"", ""},
    };
    // Case, outer blanks and quotes do not matter for known names. An unknown name is lowercased
    // with a hyphen for each space, so the doubled space in "Ancient  Greek" misses "grc" and
    // gives two hyphens. The Cyrillic name comes back unchanged, capital included.
    for (const Case& c : codes) EXPECT_EQ(dsl_language_code(c.line), c.expected) << c.line;
    // The spelling as written comes first, then the one without its marks.
    EXPECT_EQ(dsl_lookup_keys("do\u0301m"), (std::vector<std::string>{"do\u0301m", "dom"}));
    // A precomposed letter loses its accent just like one followed by a combining mark.
    EXPECT_EQ(dsl_lookup_keys("caf\u00e9"), (std::vector<std::string>{"caf\u00e9", "cafe"}));
    // Without marks both forms are equal, and the key is listed once.
    EXPECT_EQ(dsl_lookup_keys("dom"), (std::vector<std::string>{"dom"}));
}

}  // namespace
}  // namespace ovren
