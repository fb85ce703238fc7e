// The raw-source compiler's block constructs, headings, lists, drama lines and entry.
#include <gtest/gtest.h>

#include <string>

#include "dededodez/dededodez.hpp"
#include "dededodez_test_util.hpp"

namespace ovren {
namespace {

// Feeds short raw sources to the compiler and compares the compiled text, or the error message,
// with exact strings. Tables of source and expected text go through one of two helpers: one for
// bodies, one for failures. The body tables leave out the document declaration, which the entry
// test checks on the full output. Many rows hold near misses that must come out as plain text, so
// a loosened line pattern shows up as a failure.
std::string body(const std::string& source) { return test::raw_body(source); }

// A source that compiles by mistake returns its output behind "OK ", so the mismatch shows what
// was produced. Each failure must also be a plain message without a location.
std::string error_of(const std::string& source) {
    auto result = compile_raw_source(source);
    if (result.ok()) return "OK " + *result;
    EXPECT_EQ(result.error().kind(), ErrorKind::Message);
    EXPECT_FALSE(result.error().location().has_value());
    return result.error().display();
}

// In the error tables, expected holds the whole message, prefix included.
struct Case {
    const char* source;
    const char* expected;
};

// Uses a non-fatal check, so one bad row does not hide the rows after it; the source is printed
// because rows have no names.
void check_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << "source: " << c.source;
}

// Closers are written by the compiler: a heading closes open headings of its own rung or deeper,
// and the end of the source closes the rest. Placeholders count rungs by their dots. Under the
// second heading "# B", "## x" turns "@..@" into 2.1 and "@.@" into 1.
TEST(DededodezHeadings, NumberingAndClosing) {
    // The base directive shifts the ladder. By default "#" becomes "@#"; with chapter it becomes
    // "@===", and with part "@==". Six hashes under part thus climb "@==", "@===", "@#", "@##",
    // "@###" and end at "@####", the lowest rung.
    check_cases({
        // A later heading of the same rung closes the deeper one first, before the blank.
        {"# One\n## Sub\ntext\n\n# Two\n",
         "@#(1) One\n@##(1) Sub\ntext\n##@\n#@\n\n@#(2) Two\n#@"},
        {"# A\n# B\n## x @..@ y @.@\n",
         "@#(1) A\n#@\n@#(2) B\n@##(1) x @.2.1.@ y @.1.@\n##@\n#@"},
        // An unnumbered heading neither counts nor resets.
        {"# A\n#! B\n## c @..@\n", "@#(1) A\n#@\n@# B\n@##(1) c @.1.1.@\n##@\n#@"},
        {"@@#(part)\n\n# P\n###### Deep\n", "@==(1) P\n@####(1) Deep\n####@\n==@"},
        {"@@#(chapter)\n# C *x*\n", "@===(1) C @*x*@\n===@"},
        // Not heading lines: paragraph text.
        {"####### x", "####### x"},
        {"#x", "#x"},
    });
}

// The limit follows from the base: four hashes by default, five under chapter, six under part. An
// unknown base name is reported before a misplaced directive, as "# a" followed by "@@#(x)" shows,
// and base names are case-sensitive.
TEST(DededodezHeadings, Errors) {
    const Case cases[] = {
        {"##### x", "dededodez: heading `#####` is deeper than the division ladder"},
        {"@@#(chapter)\n###### x", "dededodez: heading `######` is deeper than the division ladder"},
        {"# a\n@@#(part)", "dededodez: the heading base must be declared before the first heading"},
        {"@@#(part", "dededodez: malformed heading-base directive (expected `@@#(part|chapter|section)`)"},
        {"@@#(Chapter)", "dededodez: unknown heading base `Chapter` (expected part, chapter, or section)"},
        {"# a\n@@#(x)", "dededodez: unknown heading base `x` (expected part, chapter, or section)"},
        {"@@#(part)\n@@#(part)", "dededodez: duplicate heading-base directive"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.source), c.expected) << c.source;
}

// The closer mirrors the opener, so "@=_" ends in "_=@". A line that already has its closer is
// copied rather than closed twice, and an opener with no text or no blank after it stays as it is.
TEST(DededodezBlocks, FrontMatterLines) {
    check_cases({
        {"@= My *Title*", "@= My @*Title*@ =@"},
        {"@= Done =@", "@= Done =@"},
        {"@=_ Sub", "@=_ Sub _=@"},
        {"@=: Author", "@=: Author :=@"},
        {"@=; Ed", "@=; Ed ;=@"},
        {"@=", "@="},
        {"@=_", "@=_"},
        {"@==x", "@==x"},
    });
}

// The length of a code fence matters just for finding its end; the output uses the same enlexis
// marks for three or four backquotes. The language moves from the opening line to the closer, as
// the date of a verse block does.
TEST(DededodezBlocks, FencesAndVerbatimBlocks) {
    // Verse lines get inline markup and have their tab turned into spaces, while code, englossis,
    // enlexis and math bodies keep "*x*" untouched.
    check_cases({
        // Four backquotes are not closed by three; the body keeps tabs and trailing blanks.
        {"````py\na\tb  \n```\n````\n", "@@@\"\na\tb  \n```\n\"@@@.py"},
        {"```\n```", "@@@\"\n\"@@@"},
        {"~ Title\nline\tone *x*\n\nline two\n~ 1820\n",
         "@~ Title\nline    one @*x*@\n\nline two\n~@ 1820"},
        {"~\na\n~", "@~\na\n~@"},
        {"x\n@@@!(koine)\n*x*\n!@@@\nafter", "x\n@@@!(koine)\n*x*\n!@@@\nafter"},
        {"@@@\"\n*x*\n  \"@@@\n", "@@@\"\n*x*\n  \"@@@"},
        {"@$$\n*x*\n$$@", "@$$\n*x*\n$$@"},
        // Other "@@@" lines are zaduvovodi already and are copied.
        {"@@@@(img.png)\ntext *x*", "@@@@(img.png)\ntext @*x*@"},
    });
    // A block still open at the end of the source is an error, not closed silently as headings and
    // dialogues are.
    const Case errors[] = {
        {"```\nx", "dededodez: unterminated code fence"},
        {"~ T\nx", "dededodez: unterminated verse fence"},
        {"@@@!(koine)\nx", "dededodez: unterminated englossis block"},
        {"@@@\"\nx", "dededodez: unterminated block enlexis"},
        {"@$$\nx", "dededodez: unterminated display math"},
        {"@|side\nx", "dededodez: unterminated aside"},
    };
    for (const Case& c : errors) EXPECT_EQ(error_of(c.source), c.expected) << c.source;
}

// Within a quote an empty ">" line separates paragraphs, but the one before the "-- " line is
// dropped and the attribution moves behind the closer. A figure without a caption text keeps an
// empty line in its place.
TEST(DededodezBlocks, QuotesFiguresAsides) {
    // Asides are numbered through the source, ovr-as-1 and then ovr-as-2, and the name goes to the
    // closer. "@|Side" is no aside opener, so it needs no closer, whereas "@|side" without one is
    // an error.
    check_cases({
        {"> a /b/\n>\n> -- Someone *x*\n", "@\"\na @/b/@\n\"@ Someone *x*"},
        {"> a\n>\n> b", "@\"\na\n\nb\n\"@"},
        {"![A *map*](maps/north.png|The north)", "@<() The north\n@@@@(maps/north.png)\nA @*map*@\n<@"},
        {"![](x.png)", "@<()\n@@@@(x.png)\n\n<@"},
        {"@|sidebar\ntext *x*\n\n|@\n@|b-2\n|@",
         "@|(ovr-as-1)\n\n@|\ntext @*x*@\n\n|@(ovr-as-1).sidebar\n@|(ovr-as-2)\n\n@|\n|@(ovr-as-2).b-2"},
        {"@|Side", "@|Side"},
    });
}

// Notes are collected and written after the body. In the ordering case b, a and z are defined in
// that order but a is called before b, so the output runs a, b, z. A definition needs text after a
// blank: "@^lab:x" is a callout followed by ":x", while "@^n1: colon form" defines a note.
TEST(DededodezBlocks, NoteDefinitionsAndTheirOrder) {
    // The definition leaves a single empty line where it stood.
    check_cases({
        {"a @^n1 b\n\n@^n1 The *note*\ncontinued\n\nafter\n",
         "a @^(n1) b\n\nafter\n\n@^\nThe @*note*@\ncontinued\n^@(n1)"},
        {"@^n1: colon form", "\n@^\ncolon form\n^@(n1)"},
    });
    // Footnotes first, then chapter endnotes, endnotes and manuscript notes; within a kind,
    // by first callout, unreferenced ones last in definition order.
    EXPECT_EQ(body("@^b Bee\n@^a Ay\n@^z Zed\n\nsee @^a then @^b\n\n@^!m Em\n@^^c Sea\n"),
              "\nsee @^(a) then @^(b)\n\n\n@^\nAy\n^@(a)\n\n@^\nBee\n^@(b)\n\n@^\nZed\n^@(z)"
              "\n\n@^^\nSea\n^^@(c)\n\n@^!\nEm\n!^@(m)");
    // Not definitions: paragraph text with a callout.
    check_cases({
        {"@^ x", "@^ x"},
        {"@^lab", "@^(lab)"},
        {"@^lab:x", "@^(lab):x"},
    });
}

// The first item sets the start and later ones count on, whatever they say: 1 and 7 give 1 and 2.
// A capital-letter start is read in base 26 with A as 1, so "IV" is 9 * 26 + 22 = 256 and not the
// Roman four.
TEST(DededodezLists, UnorderedOrderedDefinition) {
    // Continuation lines lose the width of their marker and keep the rest: under "10. ", four
    // wide, six blanks leave two. An empty line followed by a new marker starts a second list, but
    // an indented line after it still belongs to the item.
    check_cases({
        {"- a\n- b", "@--\n@-\na\n-@\n@-\nb\n-@\n--@"},
        {"3. x\n. y", "@..\n@.-(3)\nx\n-.@\n@.-(4)\ny\n-.@\n..@"},
        {"1. x\n7. y", "@..\n@.-(1)\nx\n-.@\n@.-(2)\ny\n-.@\n..@"},
        {"@.. C\n\n. x\n. y", "@..\n@.-(3)\nx\n-.@\n@.-(4)\ny\n-.@\n..@"},
        {"@.. Z\n. x\n. y", "@..\n@.-(26)\nx\n-.@\n@.-(27)\ny\n-.@\n..@"},
        {"@.. 007\n1. x", "@..\n@.-(7)\nx\n-.@\n..@"},
        {"@.. IV\n. a\n. b", "@..\n@.-(256)\na\n-.@\n@.-(257)\nb\n-.@\n..@"},
        {"@..roman\n1. a", "@..\n@.-(1)\na\n-.@\n..@.roman"},
        {"@--tight\n- a", "@--\n@-\na\n-@\n--@.tight"},
        {"@-- tight", "@-- tight"},
        {": term :: def", "@::;\n@:: term\n@;\ndef\n;@\n::@\n;::@"},
        {": term ::\n  first\n  :: second", "@::;\n@:: term\n@;\nfirst\n;@\n@;\nsecond\n;@\n::@\n;::@"},
        {": term", ": term"},
        {"- a\n\n- b", "@--\n@-\na\n-@\n--@\n\n@--\n@-\nb\n-@\n--@"},
        {"- a\n\n\n  more", "@--\n@-\na\n\n\nmore\n-@\n--@"},
        {"- a\n  - b", "@--\n@-\na\n@--\n@-\nb\n-@\n--@\n-@\n--@"},
        {"10. x\n    y", "@..\n@.-(10)\nx\ny\n-.@\n..@"},
        {"10. x\n      y", "@..\n@.-(10)\nx\n  y\n-.@\n..@"},
        {"- a\n\t\tb", "@--\n@-\na\n\tb\n-@\n--@"},
        {"- a\n: b :: c", "@--\n@-\na\n-@\n--@\n@::;\n@:: b\n@;\nc\n;@\n::@\n;::@"},
        {"a. b", "a. b"},
        {"1a. b", "1a. b"},
    });
}

// Ordinals go up to 4294967295, the largest 32-bit unsigned value, written MWLQKWU in letters.
// That start works for a single item; a second item overflows, and MWLQKWV is already too large
// itself. A list head must be followed by a list.
TEST(DededodezLists, Errors) {
    const Case cases[] = {
        {"@.. z\n. a", "dededodez: unrecognized list ordinal `z`"},
        {"@.. MWLQKWU\n. a\n. b", "dededodez: list ordinal out of range"},
        {"@.. MWLQKWV\n. a", "dededodez: alphabetic list ordinal `MWLQKWV` is out of range"},
        {"99999999999. x", "dededodez: ordinal out of range"},
        {"@--tight\npara", "dededodez: list head sugar with no list following"},
        {"@--tight", "dededodez: list head sugar with no list following"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.source), c.expected) << c.source;
    EXPECT_EQ(body("@.. MWLQKWU\n. a"), "@..\n@.-(4294967295)\na\n-.@\n..@");
}

// Each line is indented two blanks more than the last, the width of "- ", so every item nests in
// the one before. The 300 levels must end in an ordinary error at the limit of 100, while 50 still
// compile.
TEST(DededodezLists, DeepNestingIsRefusedNotOverflowed) {
    std::string source;
    for (int level = 0; level < 300; ++level) source += std::string(2 * level, ' ') + "- x\n";
    EXPECT_EQ(error_of(source), "dededodez: list nesting exceeds 100 levels");
    std::string fine;
    for (int level = 0; level < 50; ++level) fine += std::string(2 * level, ' ') + "- x\n";
    EXPECT_TRUE(compile_raw_source(fine).ok());
}

// Acts and scenes are numbered and closed like headings. A number given by the author is kept
// without moving the counter: after "@:=(5) Finale" the next act is 1.
TEST(DededodezDrama, ActsScenesDialogues) {
    // One-line forms gain a closer unless they have one, and a speech opened by "@:-" gets it at
    // the end of its paragraph, which may be several lines on. A dialogue without any lines is
    // still closed.
    check_cases({
        {"@:= The Watch\n@:# At the gate, @.@\n@: GUARD\nWho goes?\n@:= Act @..@\n",
         "@:=(1) The Watch\n@:#(1) At the gate, @.1.@\n@: GUARD\nWho goes?\n:@\n#:@\n=:@\n"
         "@:=(2) Act @.2.@\n=:@"},
        {"@:= Act @.@\n@:# Scene @..@\n@:# Two", "@:=(1) Act @.1.@\n@:#(1) Scene @..@\n#:@\n@:#(2) Two\n#:@\n=:@"},
        {"@:=(5) Finale\n@:= Coda", "@:=(5) Finale\n=:@\n@:=(1) Coda\n=:@"},
        {"@:# S\n@: A\nx\n@: CHORUS", "@:#(1) S\n@: A\nx\n:@\n@: CHORUS\n:@\n#:@"},
        {"@:[ The gate opens.", "@:[\nThe gate opens.\n]:@"},
        {"@:[ The gate opens. ]:@", "@:[ The gate opens. ]:@"},
        {"@:[\nx", "@:[\nx"},
        {"@:. ...", "@:. ... .:@"},
        {"@:. *x* .:@", "@:. *x* .:@"},
        {"@:- Come *here*,\nshe said.\n\nnext", "@:- Come @*here*@,\nshe said. -:@\n\nnext"},
        {"@:- Done -:@", "@:- Done -:@"},
        {"@:=Title", "@:=Title"},
        {"@:x", "@:x"},
        {"@:! Hamlet", "@:! Hamlet !:@"},
        {"@:! Hamlet !:@", "@:! Hamlet !:@"},
        {"@:!! HAMLET", "@:!! HAMLET"},
        // A verse dialogue keeps its lines (tabs included) until a drama line or heading.
        {"@:~ CHORUS\nline\twith *tab*\n@: X\n", "@:~ CHORUS\nline\twith @*tab*@\n~:@\n@: X\n:@"},
    });
}

// Headings and drama containers share one nesting order. With "# H", an act and then "## S", the
// act is closed first, H stays open and S becomes its first subheading.
TEST(DededodezDrama, ContainersAndClosers) {
    // When an author's closer matches an open container, what is nested inside gets its closers
    // first. At the end of the source the order is dialogue, scene, act, heading.
    check_cases({
        // The author's closer ends its container and what is open inside it.
        {"# S\n@: A\nhello\n#@\nafter", "@#(1) S\n@: A\nhello\n:@\n#@\nafter"},
        // A stray division closer closes dialogues only.
        {"@: A\nhi\n#:@\n", "@: A\nhi\n:@\n#:@"},
        // A heading ends the act that is innermost; an enclosing heading survives acts.
        {"@:= A\n# H1\n# H2", "@:=(1) A\n=:@\n@#(1) H1\n#@\n@#(2) H2\n#@"},
        {"# H\n@:= A\n## S", "@#(1) H\n@:=(1) A\n=:@\n@##(1) S\n##@\n#@"},
        // Closers at the end go innermost first, before the trailing empty lines.
        {"# A\n@:= Act\n@:# Sc\n@: D\nx\n\n\n",
         "@#(1) A\n@:=(1) Act\n@:#(1) Sc\n@: D\nx\n:@\n#:@\n=:@\n#@\n\n"},
        // "#:@" ends a paragraph while a scene is open.
        {"@:# S\ntext\n#:@", "@:#(1) S\ntext\n#:@"},
    });
}

// These checks use the full output. Without a declaration of its own, a source gets the zaduvovodi
// one and an empty line in front; with one, nothing is added, and empty lines before it are
// dropped.
TEST(DededodezEntry, DeclarationAndLineEnds) {
    EXPECT_EQ(*compile_raw_source(""), "@@@!zaduvovodi\n\n\n");
    EXPECT_EQ(*compile_raw_source("\n \n"), "@@@!zaduvovodi\n\n\n\n");
    EXPECT_EQ(*compile_raw_source("@@@!zaduvovodi\n\ntext\n"), "@@@!zaduvovodi\n\ntext\n");
    // The source's own declaration becomes the first line; an englossis block, a definition
    // declaration or a malformed one is no declaration of the deltos.
    EXPECT_EQ(*compile_raw_source("\n@@@!koine\nx"), "@@@!koine\nx\n");
    // The version and the trailing blank are copied as written.
    EXPECT_EQ(*compile_raw_source("@@@!koine@2.1 \nx"), "@@@!koine@2.1 \nx\n");
    EXPECT_EQ(*compile_raw_source("@@@!(koine)\n*x*\n!@@@\n"),
              "@@@!zaduvovodi\n\n@@@!(koine)\n*x*\n!@@@\n");
    EXPECT_EQ(*compile_raw_source("@@@!ovren\n"), "@@@!zaduvovodi\n\n@@@!ovren\n");
    // "v2" is not accepted as a version, so the line counts as body text, unlike "2.1" above.
    EXPECT_EQ(*compile_raw_source("@@@!koine@v2\n"), "@@@!zaduvovodi\n\n@@@!koine@v2\n");
    // A declaration must start at the first column; one leading blank makes it body text.
    EXPECT_EQ(*compile_raw_source(" @@@!zaduvovodi\n"),
              "@@@!zaduvovodi\n\n @@@!zaduvovodi\n");
    const std::string lf = "# T\n\n- a\n- b\n\n> q\n";
    std::string crlf;
    // Builds the same source with CRLF line ends; both must compile to identical text.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(*compile_raw_source(crlf), *compile_raw_source(lf));
    EXPECT_EQ(error_of("a\xff"), "dededodez: input is not valid UTF-8");
}

}  // namespace
}  // namespace ovren
