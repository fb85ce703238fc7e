// The block parser: line dispatch, paragraphs, comments, verbatim and body blocks, spans,
// nesting, and its errors (all at column 1 of the line concerned).
#include <gtest/gtest.h>

#include <vector>

#include "parser_test_util.hpp"

namespace ovren::test {
namespace {

// The body starts on line 3.
std::string body(const std::string& text) {
    return outcome(parse_test_doc("@@@!t\n\n" + text));
}

using Cases = std::vector<std::pair<std::string, std::string>>;

void check_all(const Cases& cases) {
    // An expectation rather than an assertion, so that one failing case does not hide those after
    // it; the input is printed to tell them apart.
    for (const auto& [text, want] : cases) EXPECT_EQ(body(text), want) << text;
}

TEST(ParserBlock, TetragraphAndTrigraphForms) {
    // A monosim must fill its line, so even one trailing space makes "@@@@(x) " malformed. White
    // space in a parameter needs a backslash, and inner parentheses must balance. Overlong sigil
    // runs are reported at column 1 even when the line is indented.
    check_all({
        {"@@@@(img.png)", "ok: media(img.png)"},
        {"@@@@(a\\ b.png)\n@@@@(f(1).png)", "ok: media(a b.png) media(f(1).png)"},
        {"@@@@(x) ", "doc.ovd:3:1: malformed enmedia monosim"},
        {"@@@@x", "doc.ovd:3:1: malformed enmedia monosim"},
        {"@@@@(a b)", "doc.ovd:3:1: monosim parameter contains whitespace: `a b`"},
        {"@@@@(a(b)", "doc.ovd:3:1: unbalanced parentheses in monosim parameter"},
        {"@@@@(a)b(c)", "doc.ovd:3:1: unbalanced parentheses in monosim parameter"},
        {"@@@(:intro:)\n@@@+(:intro:)\n@@@(::)", "ok: ref(intro) ref+(intro) ref()"},
        {"@@@(ch.ovd)\n@@@+(notes.txt)", "ok: anaphor(ch.ovd) anaphor+(notes.txt)"},
        {"@@@(", "doc.ovd:3:1: malformed trigraph monosim"},
        {"@@@(x", "doc.ovd:3:1: malformed trigraph monosim"},
        {"@@@+x", "doc.ovd:3:1: malformed anaphor-enlexis monosim"},
        {"@@@+", "doc.ovd:3:1: malformed anaphor-enlexis monosim"},
        {"@@@!", "doc.ovd:3:1: dialektos declaration is only valid on the first content line"},
        {"@@@!t", "doc.ovd:3:1: dialektos declaration is only valid on the first content line"},
        {"@@@!(other", "doc.ovd:3:1: malformed monad-englossis header"},
        {"@@@x", "doc.ovd:3:1: undefined sim `@@@x`"},
        {"@@@", "doc.ovd:3:1: undefined sim `@@@`"},
        {"@@@@@x", "doc.ovd:3:1: sigil run of 5 characters (maximum is four)"},
        {"  @@@@@@@", "doc.ovd:3:1: sigil run of 7 characters (maximum is four)"},
    });
}

TEST(ParserBlock, EnlexisBlock) {
    check_all({
        {"@@@\"  \nline 1\n  @*not parsed*@\n\n.@@@\n\"@@@(v).g", "ok: L\"line 1\\n  @*not parsed*@\\n\\n.@@@\\n\"(v).g"},
        {"@@@\"\n\"@@@", "ok: L\"\""},
        {"@@@\" x", "doc.ovd:3:1: content after monad-enlexis opener"},
        {"text\n\n@@@\"\nnever closed", "doc.ovd:5:1: unmatched sim `@@@\"` (episim not found)"},
        {"@@@\"\nx\n\"@@@ junk", "doc.ovd:5:1: unexpected content after `\"@@@`: `junk`"},
    });
    // Inside a body the enclosing closing pattern is not looked for.
    EXPECT_EQ(body("@@@.\n@@@\"\n.@@@\n\"@@@\n.@@@"), "ok: D{L\".@@@\\n\"}");
}

TEST(ParserBlock, BodiesAndClosingLines) {
    // Text after "@@@." or "@@@:" on the opening line is dropped. A bad genos is reported at its
    // dot, column 5 after the four characters of ".@@@". Inside "@@@!(other)" only the sims of
    // that dialektos count: "@%" works there and not outside, while "@#" does the reverse.
    check_all({
        {"@@@. dropped\ntext\n  .@@@(n).g", "ok: D{P['text']}(n).g"},
        {"@@@.\n\n.@@@", "ok: D{}"},
        {"@@@.\n.@@@ junk", "doc.ovd:4:1: unexpected content after `.@@@`: `junk`"},
        {"@@@.\n.@@@.Bad", "doc.ovd:4:5: invalid genos identifier `Bad`"},
        {"@@@.\ntext", "doc.ovd:3:1: unmatched sim `block closed by `.@@@` (opened near here)` "
                       "(episim not found)"},
        {"@@@: dropped\ntext\n:@@@(def)", "ok: A(def){P['text']}"},
        {"@@@:\n:@@@(def) ", "ok: A(def){}"},
        {"@@@:\n:@@@", "doc.ovd:4:1: para-axioma requires `(onym)` on its episim"},
        {"@@@:\n:@@@(a).g", "doc.ovd:4:1: para-axioma requires `(onym)` on its episim"},
        {"@@@:\n:@@@(a b)", "doc.ovd:4:1: invalid onym identifier `a b`"},
        {"@@@!(other)\n@% N\ntext\n%@\n!@@@(o)", "ok: G(other){S%['N']{P['text']}[]}(o)"},
        {"@@@!(other)\n@#\n#@\n!@@@", "doc.ovd:4:1: undefined sim `@#`"},
        {"@% N\n%@", "doc.ovd:3:1: undefined sim `@%`"},
        {"@@@!(nope)\n!@@@", "cannot resolve dialektos `nope`: no local .lektos/.dia file"},
        {"@@@!(a b)\n!@@@", "doc.ovd:3:1: monosim parameter contains whitespace: `a b`"},
    });
}

TEST(ParserBlock, Comments) {
    // A comment is a block of its own only if nothing but white space follows its closer.
    // Otherwise the line belongs to a paragraph, the comment is cut out and the rest stays, so
    // "@@@/ a /@@@ b" leaves " b". The same test decides whether a comment ends a running
    // paragraph: "a" and "b" are split in the first two look-ahead cases and joined in the next
    // two.
    check_all({
        {"@@@/ one line /@@@\ntext", "ok: P['text']"},
        {"@@@/\nmulti\n  /@@@  \ntext", "ok: P['text']"},
        {"text\n\n@@@/ never closed\nmore", "doc.ovd:5:1: unmatched sim `@@@/` (episim not found)"},
        // A closer elsewhere on the line, or a later line holding one otherwise: a paragraph.
        {"@@@/ a /@@@ b", "ok: P[' b']"},
        {"@@@/ a\nb /@@@ c", "ok: P[' c']"},
        // In the paragraph look-ahead.
        {"a\n@@@/ c /@@@\nb", "ok: P['a'] P['b']"},
        {"a\n@@@/ c\n/@@@\nb", "ok: P['a'] P['b']"},
        {"a\n@@@/ c /@@@ d\nb", "ok: P['a\\n d\\nb']"},
        {"a\n@@@/ c\nx /@@@ y\nb", "ok: P['a\\n y\\nb']"},
        {"a\n@@@/ c", "doc.ovd:4:1: unmatched sim `@@@/` (episim not found)"},
    });
}

TEST(ParserBlock, ParagraphBoundaries) {
    // What ends a paragraph depends on the dialektos as well as the characters: "@-" is a para sim
    // and ends it, but "@%" is undefined, so the line stays in the paragraph and the error comes
    // from the inline parser.
    check_all({
        {"a\nb\n\n  \nc", "ok: P['a\\nb'] P['c']"},
        // Two sigils, endo sims, monosims, deixes and anchors continue a paragraph.
        {"a\n@@\"v\"@@\n@*b*@\n@#(ch) x\n@>(y)\n@(z)", "ok: P['a\\n' enlexis\"v\" '\\n' *{'b'}!m '\\n' "
                                                      "deixis#(ch) ' x\\n' mono>(y) '\\n' anchor(z)]"},
        // A forbidden taxis makes a parenthesised number a deixis.
        {"@-(12) x", "ok: P[deixis-(12) ' x']"},
        {"@#(12) T\n#@", "ok: S#(12)['T']{}[]"},
        // Para sims, trigraph openers and four sigils end it.
        {"a\n@-\nb\n-@", "ok: P['a'] S-[]{P['b']}[]"},
        {"a\n@{section}\n{section}@", "ok: P['a'] S#[]{}[]"},
        {"a\n@@@.\n.@@@", "ok: P['a'] D{}"},
        {"a\n@@@@(x)", "ok: P['a'] media(x)"},
        // Undefined names and symbols, an unterminated brace and other trigraphs stay inside it.
        {"a\n@%", "doc.ovd:4:1: undefined sim `@%`"},
        {"a\n@{nope}", "doc.ovd:4:1: undefined sim `{nope}`"},
        {"a\n@{x", "doc.ovd:4:1: unterminated plerographic name reference"},
        {"a\n@@@x", "doc.ovd:4:1: trigraph block form in endo-context"},
        {"a\n@@@@@", "doc.ovd:4:1: sigil run of 5 characters (maximum is four)"},
    });
    // Columns count the white space removed at the start of each line.
    EXPECT_EQ(body("  a @%"), "doc.ovd:3:5: undefined sim `@%`");
    // Space, tab and space count as one column each, which puts "b" at 4 and the sigil at 6.
    EXPECT_EQ(body("a\n \t b @%"), "doc.ovd:4:6: undefined sim `@%`");
    // The ideographic space counts as one column although it takes three bytes in UTF-8; counted
    // in bytes, the sigil would be at 6 instead of 4.
    EXPECT_EQ(body("a\n\u3000b @%"), "doc.ovd:4:4: undefined sim `@%`");
}

TEST(ParserBlock, SimOpenersAtLineStart) {
    // A sim opened by name is closed by name, "{section}@", and yields the same block as its
    // symbol. A name shared by two sims cannot be used this way. In "@x" no symbol follows the
    // sigil, so the error names the bare "@".
    check_all({
        {"@{section} T\nbody\n{section}@", "ok: S#['T']{P['body']}[]"},
        {"@{nope}", "doc.ovd:3:1: undefined sim `{nope}`"},
        {"@{item}", "doc.ovd:3:1: sim name `item` is duplicated in this dialektos and not "
                    "plerographically addressable"},
        {"@{x", "doc.ovd:3:1: unterminated plerographic name reference"},
        {"@%x", "doc.ovd:3:1: undefined sim `@%`"},
        {"@x", "doc.ovd:3:1: undefined sim `@`"},
        {"@*x*@ y", "ok: P[*{'x'}!m ' y']"},
        {"@(a) b", "ok: P[anchor(a) ' b']"},
        {"@@(:a:) b", "ok: P[ref(a) ' b']"},
    });
}

TEST(ParserBlock, BackslashSigil) {
    // The declaration line itself is written with backslashes, which makes the backslash the sigil
    // for the document. The shared helper cannot be used because it always declares with at-signs.
    auto doc = [](const std::string& text) { return outcome(parse_test_doc("\\\\\\!t\n\n" + text)); };
    // The two characters swap roles: the at-sign now escapes, so "@\" gives a literal backslash.
    EXPECT_EQ(doc("\\\\\\.\n\\*x*\\ @\\\n.\\\\\\"), "ok: D{P[*{'x'}!m ' \\']}");
    EXPECT_EQ(doc("@@@.\nx"), "ok: P['@@@.\\nx']");
    EXPECT_EQ(doc("\\\\\\@@@@(a@ b)"), "doc.ovd:3:1: undefined sim `\\\\\\@`");
    EXPECT_EQ(doc("\\\\\\\\(a@ b)"), "ok: media(a b)");
    EXPECT_EQ(doc("\\\\\\.\nx"),
              "doc.ovd:3:1: unmatched sim `block closed by `.\\\\\\` (opened near here)` (episim not found)");
}

std::string nested_diaphanes(int n) {
    std::string s = "@@@!t\n\n";
    for (int i = 0; i < n; ++i) s += "@@@.\n";
    for (int i = 0; i < n; ++i) s += ".@@@\n";
    return s;
}

TEST(ParserBlock, NestingLimit) {
    EXPECT_TRUE(parse_test_doc(nested_diaphanes(255)).ok());
    auto deep = parse_test_doc(nested_diaphanes(256));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().display(), "doc.ovd:258:1: nesting exceeds 256 levels");
    // A million openers fail at the limit without exhausting the stack.
    auto huge = parse_test_doc(nested_diaphanes(1000000));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().display(), "doc.ovd:258:1: nesting exceeds 256 levels");

    // Block and inline nesting share the limit: one block level deeper, one endo-simmere less.
    auto paragraph_in = [](int bodies, int endos) {
        std::string s = "@@@!t\n\n";
        for (int i = 0; i < bodies; ++i) s += "@@@.\n";
        s += "x ";
        for (int i = 0; i < endos; ++i) s += "@*";
        for (int i = 0; i < endos; ++i) s += "*@";
        s += "\n";
        for (int i = 0; i < bodies; ++i) s += ".@@@\n";
        return parse_test_doc(s);
    };
    // In a paragraph, bodies and endo-simmeres together may reach 254: 0 + 254 and 1 + 253 pass,
    // one more of either kind fails.
    EXPECT_TRUE(paragraph_in(0, 254).ok());
    EXPECT_FALSE(paragraph_in(0, 255).ok());
    EXPECT_TRUE(paragraph_in(1, 253).ok());
    auto over = paragraph_in(1, 254);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().display(), "doc.ovd:4:511: nesting exceeds 256 levels");
}

TEST(ParserBlock, SpansInClosingOrder) {
    // The trailing numbers are the source lines the spans below refer to; adding or removing a
    // line here shifts the expected ranges.
    auto r = parse_test_doc(
        "@@@!t\n"
        "\n"
        "@#(1)  Intro @*x\ty*@  end\n"  // 3
        "@@@.\n"                        // 4
        "a\n"                           // 5
        ".@@@(d).g\n"                   // 6
        "#@(intro).h.i\n"               // 7
        "@@@!(other)\n"                 // 8
        "!@@@\n"                        // 9
        "@@@= L @>(q) M\n"              // 10
        "v\n"                           // 11
        "=@@@\n"                        // 12
        "@~\n"                          // 13
        "~@\n");                        // 14
    ASSERT_TRUE(r.ok()) << r.error().display();
    std::vector<std::string> spans;
    for (const BlockSpan& s : r->spans) spans.push_back(show_span(s));
    EXPECT_EQ(spans, (std::vector<std::string>{
                         "diaphane - '' (d) .g depth 1 lines 4-6",
                         "para # 'Intro x y end' (intro) .h .i depth 0 lines 3-7",
                         "englossis other '' depth 0 lines 8-9",
                         "stichoi - 'L M' depth 0 lines 10-12",
                         "stichoi ~ '' depth 0 lines 13-14",
                     }));
    EXPECT_EQ(r->dialektos.name, "t");
}

TEST(ParserBlock, CommentLookAheadStaysLinear) {
    // Every comment opener of the paragraph looks ahead to the same far closer, which holds
    // text after it: each line stays in the paragraph, and no line may rescan the rest.
    std::string s = "@@@!t\n\nstart\n";
    // Looking ahead afresh from each opener would visit about 50000 * 50000 / 2 lines, over a
    // billion. Nothing here measures time, so a return to that would show only as a very slow
    // test.
    for (int i = 0; i < 50000; ++i) s += "@@@/ x\n";
    s += "y /@@@ z\n";
    auto r = parse_test_doc(s);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // Comments do not nest: the first opener runs to the single closer and swallows all the
    // openers between them, leaving only " z" after the first line.
    EXPECT_EQ(show(r->document.blocks), "P['start\\n z']");
}

}  // namespace
}  // namespace ovren::test
