// The canonical spelling check: a text ending in a backslash right before a construct.
#include <gtest/gtest.h>

#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Gives the message of a failed check, or the empty string for one that passes, so both tables can
// compare plain strings. The two expectations hold for every failure: its kind is Message and it
// carries no location.
std::string failure_of(const Blocks& blocks) {
    Status s = check_blocks_canonical_spelling(blocks);
    if (s.ok()) return "";
    EXPECT_EQ(s.error().kind(), ErrorKind::Message);
    EXPECT_FALSE(s.error().location().has_value());
    return s.error().display();
}

// The tail is the quoted end of the offending text, backslash included.
std::string message_for(const std::string& tail) {
    return "a literal backslash directly before a sim has no canonical spelling (text ends `" +
           tail + "`); wrap it in a verbatim inline";
}

// A final backslash matters only if a construct follows in the same list. At the end of a lemma, a
// line of verse or the content of an endo there is none, even though the outer text goes on;
// verbatim content is not looked at.
TEST(CanonicalSpelling, Passes) {
    struct Case {
        const char* what;
        Blocks blocks;
    };
    const Case cases[] = {
        {"last inline of a paragraph", {Para({Anchor("a"), T("x\\")})}},
        {"last inline of lemma and hypograph",
         {Sim("#", {}, Taxis::absent(), {Anchor("a"), T("l\\")}, {Anchor("b"), T("h\\")})}},
        {"last inline of a stichos line", {Verse("~", {{{Anchor("a"), T("s\\")}}})}},
        {"last inline of endo content", {Para({Endo("*", {T("e\\")}), T("x")})}},
        {"backslash not last", {Para({T("a\\b"), Anchor("c")})}},
        {"backslash in verbatim inline", {Para({Verb("a\\"), Anchor("c")})}},
        {"before another text", {Para({T("a\\"), T("b")})}},
        {"verbatim block", {VerbBlock("x\\")}},
    };
    // The empty string stands for a check that passed.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.blocks), "") << c.what;
}

// The check goes down into every kind of content and stops at the first fault it meets, which is
// why the last row names only "first\\".
TEST(CanonicalSpelling, Fails) {
    struct Case {
        const char* what;
        Blocks blocks;
        const char* tail;
    };
    // The quoted tail holds at most 12 characters, the backslash among them: of
    // "abcdefghijklmn\\", 15 long, the last 12 start at "d". The Greek row has 14 characters but
    // 27 bytes, so counting bytes would cut into a letter.
    const Case cases[] = {
        {"before an onym anchor", {Para({T("a\\"), Anchor("x")})}, "a\\"},
        {"before a milestone", {Para({T("b\\"), Mile("v", "1")})}, "b\\"},
        {"before a monosim", {Para({T("c\\"), Mono(">", "p")})}, "c\\"},
        {"before an axioma reference", {Para({T("d\\"), AxRef("r")})}, "d\\"},
        {"inside a para-axioma", {ParaAx("p", {Para({T("e\\"), Verb("v")})})}, "e\\"},
        {"inside an englossis", {Glossis("x", {Para({T("f\\"), Anchor("v")})})}, "f\\"},
        {"inside an endo-axioma",
         {Para({EndoAx("p", {T("g\\"), Endo("*", {T("y")})})})}, "g\\"},
        {"inside a hypograph",
         {Sim("#", {}, Taxis::absent(), {}, {T("h\\"), Anchor("x")})}, "h\\"},
        {"in a stichos line", {Verse(std::nullopt, {{{T("ok")}, {T("i\\"), Anchor("x")}}})}, "i\\"},
        {"quoted by its last 12 characters", {Para({T("abcdefghijklmn\\"), Anchor("x")})},
         "defghijklmn\\"},
        {"counted in characters", {Para({T("αβγδεζηθικλμν\\"), Anchor("x")})},
         "γδεζηθικλμν\\"},
        {"the first in document order",
         {Para({T("first\\"), Anchor("x")}), Para({T("second\\"), Anchor("y")})}, "first\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.blocks), message_for(c.tail)) << c.what;
}

// The check has an entry for a whole document, one for blocks and one for inlines; the last is
// shown reaching into the content of a diaphane.
TEST(CanonicalSpelling, DocumentForm) {
    EXPECT_TRUE(check_canonical_spelling(Doc("koine", {Para({T("a")})})).ok());
    EXPECT_FALSE(check_canonical_spelling(Doc("koine", {Para({T("a\\"), Anchor("x")})})).ok());
    EXPECT_FALSE(check_inlines_canonical_spelling({Dia({T("a\\"), Anchor("x")})}).ok());
}

}  // namespace
}  // namespace ovren
