// The glossa reader and the merge of a source's glossa files.
#include <gtest/gtest.h>

#include "dialektos/dialektos.hpp"

namespace ovren {
namespace {

// Feeds glossa texts to parse_glossa and whole sets of files to merge_directory_glossae. Both work
// against the dialektos built here, whose symbols #, ## and ?: are the only ones an entry may
// name; that is why entries for ~ fail. Bad texts go through failure(), which turns a parse into
// its error text for comparison, while the merge tests read from a MemorySource and look at the
// dialektos or the status afterwards.
Dialektos koine_like() {
    Dialektos d;
    d.name = "koine";
    for (const char* symbol : {"#", "##", "?:"}) {
        SimDef s;
        s.symbol = symbol;
        s.name = "n";
        d.sims.emplace(symbol, s);
    }
    return d;
}

// A text that parses yields a marker that matches no expected message, so its row fails visibly.
std::string failure(const std::string& text, const std::string& language = "en") {
    auto r = parse_glossa(text, koine_like(), language);
    if (r.ok()) return "(read without error)";
    EXPECT_FALSE(r.error().location().has_value());
    return r.error().display();
}

TEST(Glossa, Reads) {
    // One text gathers what is tolerated: a "#!" line first, CRLF endings, blank and comment
    // lines, blanks around the pair and the names, and a last line without an ending.
    auto r = parse_glossa("#!/bin/x\r\n@@@!ovren-glossa\r\n\r\n@@/ comment first\r\n@@/\r\n"
                          "@= koine => en \r\n@#\tsection\r\n@##   sub-part  \r\n@?: \u043B\u0438\u0446\u043E",
                          koine_like(), "en");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, (Glossa{{"#", "section"}, {"##", "sub-part"}, {"?:", "\u043B\u0438\u0446\u043E"}}));
    // Entries are optional: the declaration and the pair alone give an empty glossa, not an error.
    auto empty = parse_glossa("@@@!ovren-glossa\n@=koine=>EN\n", koine_like(), "EN");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(Glossa, Failures) {
    const std::string head = "@@@!ovren-glossa\n";
    // A valid opening, so that rows built on it fail at the entry they add.
    const std::string pair = head + "@=koine=>en\n";
    struct Case {
        std::string text;
        std::string message;
    };
    // The declaration must come first: an empty line or a byte order mark before it is refused,
    // though a "#!" line may precede it.
    const Case cases[] = {
        {"", "missing `@@@!ovren-glossa` declaration"},
        {"\n" + pair, "missing `@@@!ovren-glossa` declaration"},
        {"\xEF\xBB\xBF" + pair, "missing `@@@!ovren-glossa` declaration"},
        {"#!x", "missing `@@@!ovren-glossa` declaration"},
        {head, "missing pair declaration"},
        {head + "@# section\n", "expected the `@=<dialektos>=><lang>` pair, found `@# section`"},
        {head + "@=koine en\n", "malformed pair `@=koine en` (expected `=>`)"},
        {head + "@=koine=>de\n", "pair `@=koine=>de` does not match `koine.en`"},
        {head + "@=koinex=>en\n", "pair `@=koinex=>en` does not match `koine.en`"},
        {pair + "# section\n", "unexpected line: `# section`"},
        {pair + "@#\n", "malformed name line: `@#`"},
        {pair + "@=koine=>en\n", "malformed name line: `@=koine=>en`"},
        {pair + "@# two words\n",
         "name `two words` for `#`: letters, digits, and hyphens only, beginning and ending "
         "alphanumeric"},
        {pair + "@~ verse\n", "`~` is not defined in dialektos `koine`"},
        {pair + "@# a\n@# b\n", "duplicate entry for `#`"},
        {pair + "@# part\n@## part\n", "name `part` is shared by `#` and `##`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.text), "invalid dialektos definition: glossa: " + c.message) << c.text;
}

TEST(Glossa, MergeTakesOnlyThisDialektosFiles) {
    const std::string en = "@@@!ovren-glossa\n@=koine=>en\n@# section\n";
    // "junk" has no declaration and would fail to parse, so a successful merge proves that those
    // files were passed over.
    MemorySource source({{"koine.en.glossa", en},
                         {"koine.EN.glossa", "@@@!ovren-glossa\n@=koine=>EN\n@# SECTION\n"},
                         {"koine.en.old.glossa", "junk"},
                         {"koine..glossa", "junk"},
                         {"koine.glossa", "junk"},
                         {"koine.en.GLOSSA", "junk"},
                         {"koinex.en.glossa", "junk"},
                         {"koine.fr.glossa", "@@@!ovren-glossa\n@=koine=>fr\n@#\xC2\xA0partie\n"}});
    Dialektos d = koine_like();
    // The file for en replaces this glossa as a whole: "##" is gone afterwards. No file exists for
    // ru, so its entry stays.
    d.glossae["en"] = {{"##", "old"}};
    d.glossae["ru"] = {{"##", "kept"}};
    ASSERT_TRUE(merge_directory_glossae(source, d).ok());
    // en, EN, fr and ru: languages that differ only in case are kept apart.
    EXPECT_EQ(d.glossae.size(), 4u);
    EXPECT_EQ(d.glossae.at("en"), (Glossa{{"#", "section"}}));
    EXPECT_EQ(d.glossae.at("EN"), (Glossa{{"#", "SECTION"}}));
    // In that file a no-break space (C2 A0) parts the symbol from the name.
    EXPECT_EQ(d.glossae.at("fr"), (Glossa{{"#", "partie"}}));
    EXPECT_EQ(d.glossae.at("ru"), (Glossa{{"##", "kept"}}));
}

TEST(Glossa, MergeStopsAtTheFirstFailure) {
    // Only the first file is faulty; its error must come back although the second would parse.
    MemorySource source({{"koine.a.glossa", "@@@!ovren-glossa\n@=koine=>a\n@~ x\n"},
                         {"koine.b.glossa", "@@@!ovren-glossa\n@=koine=>b\n"}});
    Dialektos d = koine_like();
    Status st = merge_directory_glossae(source, d);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display(),
              "invalid dialektos definition: glossa: `~` is not defined in dialektos `koine`");
}

}  // namespace
}  // namespace ovren
