// Para-simmeres and verse blocks: taxis, lemma and hypograph against the sim's definition,
// closing patterns, strophes, and where their errors are reported.
#include <gtest/gtest.h>

#include <vector>

#include "parser_test_util.hpp"

namespace ovren::test {
namespace {

std::string body(const std::string& text) {
    return outcome(parse_test_doc("@@@!t\n\n" + text));
}

void check_all(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [text, want] : cases) EXPECT_EQ(body(text), want) << text;
}

TEST(ParserSimBlock, TaxisLemmaHypograph) {
    check_all({
        {"@#() T\n#@", "ok: S#()['T']{}[]"},
        {"@# T\n#@", "ok: S#['T']{}[]"},
        {"@#(18446744073709551615)\n#@", "ok: S#(18446744073709551615)[]{}[]"},
        {"@#(123456789012345678901) T\n#@", "doc.ovd:3:1: invalid taxis `123456789012345678901`"},
        {"@#(18446744073709551616)\n#@", "doc.ovd:3:1: invalid taxis `18446744073709551616`"},
        // White space before the parenthesis makes it part of the lemma.
        {"@# (1) T\n#@", "ok: S#['(1) T']{}[]"},
        {"@##(2) Sub\nx\n##@  Under it ", "ok: S##(2)['Sub']{P['x']}['Under it']"},
        {"@## Sub\n##@ h", "doc.ovd:3:1: sim `sub` requires a taxis"},
        {"@##(2)\n##@ h", "doc.ovd:3:1: sim `sub` requires a lemma"},
        {"@##(2) S\n##@(o)  ", "doc.ovd:4:1: sim `sub` requires a hypograph"},
        {"@[()\n]@", "doc.ovd:3:1: sim `box` does not support a taxis"},
        {"@[ x\n]@", "doc.ovd:3:1: sim `box` does not support a lemma"},
        {"@-\n-@ h", "doc.ovd:4:1: sim `item` does not support a hypograph"},
        // A mirrored sim closes with the mirrored symbol.
        {"@[\nbody\n]@(n).g hyp @*x*@", "ok: S[[]{P['body']}['hyp ' *{'x'}!m](n).g"},
        {"@[\nbody", "doc.ovd:3:1: unmatched sim `block closed by `]@` (opened near here)` "
                         "(episim not found)"},
        // Opened by name, closed by name.
        {"@{section}(4) T\n#@\n{section}@", "doc.ovd:4:2: undefined sim `@`"},
        {"@{bold}x{bold}@", "ok: P[*{'x'}!m]"},
    });
}

TEST(ParserSimBlock, InlineErrorsInOpenerAndClosingLine) {
    // Lemma, hypograph and the rest of the closing line count columns from their own start.
    check_all({
        {"@#(1)   a @%\n#@", "doc.ovd:3:3: undefined sim `@%`"},
        {"@[\n]@  x @%", "doc.ovd:4:3: undefined sim `@%`"},
        {"@[\n  ]@(a b)", "doc.ovd:4:6: invalid onym identifier `a b`"},
    });
}

TEST(ParserSimBlock, VerseBlocks) {
    check_all({
        {"@~ L\na\nb\nc\n\nd\ne\n~@", "ok: V~['L']{'a' | 'b' | 'c' / 'd' | 'e'}[]"},
        {"@~\n\n\na\n\n\n\nb\n\n~@", "ok: V~[]{'a' / 'b'}[]"},
        // A line that comes to nothing is skipped and does not split the strophe.
        {"@~\na\n@@/ only a comment\nb\n~@", "ok: V~[]{'a' | 'b'}[]"},
        // Leading white space stays; trailing white space goes, also after a comment.
        {"@~\n  a  \nb @@@/c/@@@\n~@", "ok: V~[]{'  a' | 'b'}[]"},
        // Verse lines are never blocks, and enclosing closing patterns are not looked for.
        {"@@@.\n@~\n@@@. x\n~@\n.@@@", "doc.ovd:5:1: trigraph block form in endo-context"},
        {"@-\n@~\n-@*x*@\n~@\n-@", "ok: S-[]{V~[]{'-' *{'x'}!m}[]}[]"},
        {"@~\n  x @%\n~@", "doc.ovd:4:5: undefined sim `@%`"},
        {"@~ L\na\n", "doc.ovd:3:1: unmatched sim `@~` (episim not found)"},
        {"@{poem}\na", "doc.ovd:3:1: unmatched sim `@~` (episim not found)"},
        {"@{poem}\na\n{poem}@ h", "ok: V~[]{'a'}['h']"},
        {"@=(3)\na\n=@", "ok: V=(3)[]{'a'}[]"},
        {"@=\na\n=@", "doc.ovd:3:1: sim `verse` requires a taxis"},
        {"@=(1)\na\n=@ h", "doc.ovd:5:1: sim `verse` does not support a hypograph"},
    });
}

TEST(ParserSimBlock, AnonymousVerseBlock) {
    check_all({
        {"@@@= Any @*lemma*@\none\n two\n\nthree\n=@@@(o).g  and a hypograph",
         "ok: V=['Any ' *{'lemma'}!m]{'one' | ' two' / 'three'}['and a hypograph'](o).g"},
        {"@@@=\n=@@@", "ok: V=[]{}[]"},
        {"@@@=\nx", "doc.ovd:3:1: unmatched sim `@@@=` (episim not found)"},
    });
    auto r = parse_test_doc("@@@!t\n\n@@@=\nx\n=@@@\n");
    ASSERT_TRUE(r.ok());
    const auto* v = r->document.blocks[0].as<blocks::Stichoi>();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->symbol.has_value());
    EXPECT_EQ(v->taxis, Taxis::absent());
}

}  // namespace
}  // namespace ovren::test
