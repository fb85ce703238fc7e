// The line scanner: tokens, their UTF-16 positions, the comment state across lines, and the
// difference a dialektos makes.
#include <gtest/gtest.h>

#include <string>

#include "scan/scan.hpp"

namespace ovren {
namespace {

// Tokens as "line:start+length Kind", space-separated, so a case reads as one line.
std::string render(const std::vector<ScanToken>& tokens) {
    // The array is indexed by the numeric value of the token kind, so its order has to follow the
    // order of that enumeration. A kind added or moved there without the same change here prints a
    // wrong name or reads past the seven entries.
    static const char* const names[] = {"Dialektos", "Sim",         "Comment", "Number",
                                        "Parameter", "Declaration", "Sigil"};
    std::string out;
    for (const ScanToken& t : tokens) {
        // The space goes before every token but the first, so no tokens render as the empty
        // string, which several cases expect.
        if (!out.empty()) out += ' ';
        out += std::to_string(t.line) + ":" + std::to_string(t.start) + "+" +
               std::to_string(t.length) + " " + names[static_cast<int>(t.kind)];
    }
    return out;
}

// Builds a definition from the four fields these tests set; the others keep their defaults. The
// form is passed as one of the simform alternatives and converts to SimForm at the call.
SimDef sim(std::string name, std::string symbol, SimForm form, bool mirrored) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = std::move(form);
    s.mirrored = mirrored;
    return s;
}

// An endo "*" (not mirrored), an endo "<" (mirrored), para "#" and "##", a monosim ">".
Dialektos test_dialektos() {
    Dialektos d;
    d.name = "test";
    // One para form serves both "#" and "##". Its optional taxis is what the "@##(2)" case leans
    // on for its Number token.
    simform::Para para;
    para.taxis = Presence::Optional;
    // The definitions are copied out of the braced list, whose elements are const, and each is
    // then stored under its own symbol, so the key and the symbol field agree.
    for (SimDef s : {sim("strong", "*", simform::Endo{}, false),
                     sim("angle", "<", simform::Endo{}, true),
                     sim("section", "#", para, true), sim("subsection", "##", para, true),
                     sim("ref", ">", simform::Monosim{"target"}, true)})
        d.sims.emplace(s.symbol, s);
    return d;
}

// One row of a table: a label for the failure message, the text to scan, and the rendering
// expected of it.
struct Case {
    const char* what;
    std::string text;
    const char* expected;
};

// With no dialektos there is no list of symbols to look in, so a run of symbol characters beside a
// sigil is a Sim by its shape alone. In "@*x*@" the opener is at 0 and the closer at 3, each two
// units long; "@ x" has no symbol and gives a bare Sigil.
TEST(Scan, WithoutDialektos) {
    // Lines and starts count from 0, in UTF-16 units. The astral character takes units 0 and 1 and
    // the space unit 2, so the "@*" after it starts at 3. An open comment gives one token for each
    // line it covers and none for an empty line. It needs as many sigils to close as opened it:
    // after "@@@/", the "/@@" on the next line is too short, and of "/@@@@" three sigils close it
    // while the fourth is scanned as a Sigil at 6.
    const Case cases[] = {
        {"#! line, declaration with version", "#!x\n@@@!koine@1.2\n",
         "0:0+3 Comment 1:0+4 Declaration 1:4+5 Dialektos 1:9+4 Number"},
        {"indented declaration", "\n  @@@!koine\n", "1:2+4 Declaration 1:6+5 Dialektos"},
        {"declaration: name stops at white space, nothing after it is scanned",
         "@@@!koine\t@*x*@\n", "0:0+4 Declaration 0:4+5 Dialektos"},
        {"declaration sigil alone", "@@@!\n", "0:0+4 Declaration"},
        {"no declaration on the first content line, none later", "hello\n@@@!koine\n",
         "1:0+4 Sim"},
        {"escaped sigil", "@@@!koine\n\\@ x\n", "0:0+4 Declaration 0:4+5 Dialektos 1:0+2 Sigil"},
        {"backslash sigil: @ escapes, \\ opens", "\\\\\\!koine\n@x \\*x*\\\n",
         "0:0+4 Declaration 0:4+5 Dialektos 1:0+2 Sigil 1:3+2 Sim 1:6+2 Sim"},
        {"sigil taken from the first content line after blank lines", "\n \\\\\\!k\n@x\n",
         "1:1+4 Declaration 1:5+1 Dialektos 2:0+2 Sigil"},
        {"endo pair", "@*x*@", "0:0+2 Sim 0:3+2 Sim"},
        {"sigil without symbol", "@ x", "0:0+1 Sigil"},
        {"taxis", "@#(12) title", "0:0+2 Sim 0:3+2 Number"},
        {"parameter with an escaped space", "@>(a\\ b)", "0:0+2 Sim 0:3+4 Parameter"},
        {"milestone", "@(\"v:1\")", "0:0+1 Sigil 0:2+5 Parameter"},
        {"empty parentheses give no token", "@#() x", "0:0+2 Sim"},
        {"unclosed parenthesis", "@#(12 x", "0:0+2 Sim"},
        {"symbolic run not followed by the sigil", "a *b* c", ""},
        {"escape at the end of a line", "a\\", "0:1+1 Sigil"},
        {"astral character counts two units", "\xF0\x9D\x94\xB8 @*x*@", "0:3+2 Sim 0:6+2 Sim"},
        {"constructs on a line with non-ASCII text", "\xC3\xA9 @#(12) x *@ \\@ \xE2\x88\x97@",
         "0:2+2 Sim 0:5+2 Number 0:11+2 Sim 0:14+2 Sigil 0:17+2 Sim"},
        {"comment state across non-ASCII lines", "@@@!k\n\xCE\xB1 @@@/ \xCE\xB2\n\xCE\xB3 /@@@ \xCE\xB4*@",
         "0:0+4 Declaration 0:4+1 Dialektos 1:2+6 Comment 2:0+6 Comment 2:8+2 Sim"},
        {"one-line comment, then scanning goes on", "@@/ note /@@ @*x*@",
         "0:0+12 Comment 0:13+2 Sim 0:16+2 Sim"},
        {"comment spanning lines", "@@@!k\nx @@@/ a\nmiddle\n\n/@@@ *@\n",
         "0:0+4 Declaration 0:4+1 Dialektos 1:2+6 Comment 2:0+6 Comment 4:0+4 Comment "
         "4:5+2 Sim"},
        {"open comment closes at the first / with enough sigils",
         "@@@!k\n@@@/ a\nb /@@ c\nd /@@@@ e\n",
         "0:0+4 Declaration 0:4+1 Dialektos 1:0+6 Comment 2:0+7 Comment 3:0+6 Comment "
         "3:6+1 Sigil"},
        {"a line comment ends with its line", "@@@!k\n@@/ a\n@*x*@\n",
         "0:0+4 Declaration 0:4+1 Dialektos 1:0+5 Comment 2:0+2 Sim 2:3+2 Sim"},
        {"a single sigil before a slash opens a sim, not a comment", "@/ note /@\n",
         "0:0+2 Sim 0:8+2 Sim"},
        {"CRLF line ends", "@@@!koine\r\n@*x*@\r\n",
         "0:0+4 Declaration 0:4+5 Dialektos 1:0+2 Sim 1:3+2 Sim"},
        {"a lone carriage return stays a character", "@@@!ab\rc\n", "0:0+4 Declaration 0:4+2 Dialektos"},
        {"bytes that are not UTF-8 count as one character", "@@@!k\n\xFF @*x*@",
         "0:0+4 Declaration 0:4+1 Dialektos 1:2+2 Sim 1:5+2 Sim"},
        {"empty text", "", ""},
        {"blank lines", "\n  \n\t\n", ""},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row failed.
    for (const Case& c : cases) EXPECT_EQ(render(scan_lines(c.text)), c.expected) << c.what;
}

// Given a dialektos, symbols are looked up in it. The unknown "%" turns both ends of "@%x%@" into
// Sigil tokens, still two units long. Of the run "#*" only "#" is known, so the token covers "@#"
// and stops there, while "##" is preferred to "#" where both fit. The mirrored "<" is closed by
// ">".
TEST(Scan, WithDialektos) {
    // The scanner is handed the address of this object, so it has to live as long as the calls in
    // the loop below; all rows share it.
    const Dialektos d = test_dialektos();
    const Case cases[] = {
        {"known endo sim", "@*x*@", "0:0+2 Sim 0:3+2 Sim"},
        {"unknown symbol", "@%x%@", "0:0+2 Sigil 0:3+2 Sigil"},
        {"mirrored closing", "@<x>@", "0:0+2 Sim 0:3+2 Sim"},
        {"longest symbol wins", "@##(2) t\n##@", "0:0+3 Sim 0:4+1 Number 1:0+3 Sim"},
        {"symbol shorter than the run", "@#*x", "0:0+2 Sim"},
        {"monosim parameter", "@>(a)", "0:0+2 Sim 0:3+1 Parameter"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(scan_lines(c.text, &d)), c.expected) << c.what;
}

}  // namespace
}  // namespace ovren
