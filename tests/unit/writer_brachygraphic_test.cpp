// The brachygraphic writer on hand-built trees: framing, blank lines, every block and
// inline form, escapes and separators.
#include <gtest/gtest.h>

#include <random>

#include "parser/parser.hpp"
#include "parser_test_util.hpp"
#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// The empty line after the declaration belongs to the first block that is written, so a document
// whose blocks write nothing ends right after its declaration.
TEST(BrachyWriter, DocumentFraming) {
    EXPECT_EQ(write_brachygraphic(Doc("koine", {})), "@@@!koine\n");
    EXPECT_EQ(write_brachygraphic(Doc("koine", {}, "1.2")), "@@@!koine@1.2\n");
    EXPECT_EQ(write_brachygraphic(Doc("koine", {Para({T("a")}), Para({T("b")})})),
              "@@@!koine\n\na\n\nb\n");
    // A paragraph that held only a comment has no inlines and reads back as nothing.
    EXPECT_EQ(write_brachygraphic(Doc("koine", {Para({})})), "@@@!koine\n");
}

// An empty line is needed only where two neighbours would otherwise run together, as two
// paragraphs do; a media or anaphor line ends a paragraph by itself.
TEST(BrachyWriter, EmptyLinesBetweenBlocks) {
    struct Case {
        const char* what;
        Blocks blocks;
        std::string text;
    };
    // In the last row the empty paragraphs count neither as blocks nor as neighbours: "a", the
    // media line and "b" follow one another with no empty line, just as if the three empty ones
    // were not in the list.
    const Case cases[] = {
        {"paragraphs", {Para({T("a")}), Para({T("b")}), Para({T("c")})}, "a\n\nb\n\nc\n"},
        {"media line between paragraphs",
         {Para({T("a")}), Media("x.png"), Para({T("b")})},
         "a\n@@@@(x.png)\nb\n"},
        {"tight lines in a row",
         {Anaphor("a.ovd"), AnaphorVerb("b.txt"), AxRefBlock("r"), Pinned(std::string(64, 'f'))},
         "@@@(a.ovd)\n@@@+(b.txt)\n@@@(:r:)\n@@@@[SHA256:" + std::string(64, 'f') + "]\n"},
        {"axioma definition separated like a paragraph",
         {Para({T("a")}), ParaAx("def", {Para({T("x")})}), Para({T("b")})},
         "a\n\n@@@:\nx\n:@@@(def)\n\nb\n"},
        {"nested lists start and end directly",
         {Sim("#", {Para({T("a")}), Para({T("b")})})},
         "@#\na\n\nb\n#@\n"},
        {"para-simmere without grammata", {Sim("#", {})}, "@#\n#@\n"},
        {"empty paragraphs are skipped",
         {Para({}), Para({T("a")}), Para({}), Media("m"), Para({}), Para({T("b")})},
         "a\n@@@@(m)\nb\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(blocks_to_text(c.blocks), c.text) << c.what;
}

// After the symbol and its blocks, the Sim builder takes the taxis, lemma, hypograph, suffix and
// the mirrored flag. The first row shows where each ends up: taxis and lemma on the opening line,
// suffix and hypograph on the closing one.
TEST(BrachyWriter, BlockForms) {
    struct Case {
        const char* what;
        Block block;
        std::string text;
    };
    // A closer is the symbol reversed, and mirroring also turns its brackets round: "<[" closes as
    // "]>" when mirrored and as "[<" when not. An absent taxis writes nothing, an empty one writes
    // "()". An enlexis gets a line feed only if its text lacks one, so "a" and "a\n" share a
    // spelling, and the empty text becomes one empty line.
    const Case cases[] = {
        {"taxis, lemma, suffix and hypograph",
         Sim("#", {Para({T("body")})}, Taxis::of(12), {T("Intro")}, {T("Anon.")},
             Sfx("intro", {"opening", "x"})),
         "@#(12) Intro\nbody\n#@(intro).opening.x Anon.\n"},
        {"empty taxis", Sim("#", {}, Taxis::empty()), "@#()\n#@\n"},
        {"mirrored and plain closers",
         Sim("<[", {}, Taxis::absent(), {}, {}, {}, true), "@<[\n]>@\n"},
        {"plain closer", Sim("<[", {}, Taxis::absent(), {}, {}, {}, false), "@<[\n[<@\n"},
        {"verse of a sim, two strophes",
         Verse("~", {{{T("one")}, {T("two")}}, {{T("three")}}}, Taxis::of(3), {T("L")},
               {T("H")}, Genos("song")),
         "@~(3) L\none\ntwo\n\nthree\n~@.song H\n"},
        {"anonymous verse ignores its taxis",
         Verse(std::nullopt, {{{T("a")}}}, Taxis::of(4)), "@@@=\na\n=@@@\n"},
        {"paradiaphane", Diaphane({Para({T("a")})}, Sfx("d")), "@@@.\na\n.@@@(d)\n"},
        {"enlexis without final line feed", VerbBlock("a"), "@@@\"\na\n\"@@@\n"},
        {"enlexis with final line feed", VerbBlock("a\n"), "@@@\"\na\n\"@@@\n"},
        {"empty enlexis", VerbBlock("", Genos("code")), "@@@\"\n\n\"@@@.code\n"},
        {"enlexis is not escaped", VerbBlock("@x|\\\n"), "@@@\"\n@x|\\\n\"@@@\n"},
        {"englossis", Glossis("dezovadorora", {Para({T("a")})}, Sfx("bib")),
         "@@@!(dezovadorora)\na\n!@@@(bib)\n"},
        {"enmedia escapes spaces only", Media("my pics/a(1).png"), "@@@@(my\\ pics/a(1).png)\n"},
        {"anaphor", Anaphor("a b.ovd"), "@@@(a\\ b.ovd)\n"},
        {"axioma-enlexis reference", AxRefBlock("x", true), "@@@+(:x:)\n"},
        {"empty axioma reference", AxRefBlock(""), "@@@(::)\n"},
    };
    // Each block is written alone, so no separator between blocks can enter the expected text.
    for (const Case& c : cases) EXPECT_EQ(blocks_to_text({c.block}), c.text) << c.what;
}

TEST(BrachyWriter, InlineForms) {
    // The spaces between the constructs keep separators out of the result, so each form shows its
    // bare spelling. The two references at the end stand side by side and need nothing between
    // them.
    Inlines all = {
        T("a "),
        Endo("*", {T("b")}, Sfx("o", {"g"})),
        T(" "),
        Verb("v@|\\", Genos("code")),
        T(" "),
        Dia({T("d")}, Sfx("dd")),
        T(" "),
        Mono(">", "p q", Genos("m")),
        T(" "),
        Anchor("here"),
        T(" "),
        Mile("v", "1:2|3", Genos("k")),
        T(" "),
        Deix("#", "ch1", Genos("see")),
        T(" "),
        EndoAx("ax", {T("in"), Endo("/", {T("e")})}),
        T(" "),
        AxRef("r"),
        AxRef("s", true),
    };
    // The verbatim content keeps its "@", "|" and backslash as they are, while the monosim's
    // parameter has its space escaped.
    EXPECT_EQ(inlines_to_text(all),
              "a @*b*@(o).g @@\"v@|\\\"@@.code @@.d.@@(dd) @>(p\\ q).m @(here) "
              "@(\"v:1:2|3\").k @#(ch1).see @@:in@/e/@:@@(ax) @@(:r:)@@+(:s:)");
}

// A document's closing symbols are worked out once and kept: nested constructs with more
// distinct symbols than are kept, each bracketed symbol both mirrored and not, still close
// with their own closers.
TEST(BrachyWriter, ManyClosingSymbolsInOneDocument) {
    // The tree and its expected text grow together from the inside out, one wrapping at a time, so
    // both must start from the same "x".
    Inlines content = {T("x")};
    std::string body = "x";
    for (int k = 1; k <= 20; ++k) {
        // Each symbol is used mirrored and then plain. For k = 1 the body becomes "@<*x*>@" and
        // then "@<*@<*x*>@*<@", so a closer remembered by its symbol alone would be wrong for one
        // of the two. The twenty symbols make forty nested constructs.
        for (bool mirrored : {true, false}) {
            const std::string stars(static_cast<std::size_t>(k), '*');
            content = {Endo("<" + stars, std::move(content), {}, mirrored)};
            // The right side is worked out in full before the assignment, so it still reads the
            // body of the pass before.
            body = "@<" + stars + body + stars + (mirrored ? ">" : "<") + "@";
        }
    }
    // The whole nest is written a second time, after all its closers have been needed once; the
    // second copy must come out the same as the first.
    Inlines twice = content;
    twice.push_back(T(" "));
    // Every pass leaves exactly one construct in the list, so its front is the entire nest.
    twice.push_back(content.front());
    EXPECT_EQ(write_brachygraphic(Doc("koine", {Para(twice)})), "@@@!koine\n\n" + body + " " + body + "\n");
}

// A monosim or deixis symbol that would read, with the "(" after it, as a longer symbol of
// the dialektos is written by its braced name, and only then; the text reads back as the tree.
TEST(BrachyWriter, SymbolBeforeParenthesisThatReadsLonger) {
    Dialektos plain = test::test_dialektos();
    // The clashing dialektos differs from the plain one only by the two longer symbols, so any
    // difference in the output comes from them. With ">(" defined, "@>(p)" would open that sim
    // instead of being a monosim with the parameter "p".
    Dialektos clash = plain;
    for (SimDef longer : {test::endo_sim("longer", ">(", false), test::endo_sim("wider", "#(", false)})
        clash.sims.emplace(longer.symbol, longer);
    const Document doc = Doc("t", {Para({Mono(">", "p"), T(" "), Deix("#", "o"), T(" "), Mono(">", "q")})});
    struct Case {
        const Dialektos* dialektos;
        std::string body;
    } cases[] = {
        {&plain, "@>(p) @#(o) @>(q)"},
        {&clash, "@{ref}(p) @{section}(o) @{ref}(q)"},
    };
    // Each dialektos is taken through the whole-document writer, the stream and the parser.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = write_brachygraphic(doc, {c.dialektos});
        EXPECT_EQ(text, "@@@!t\n\n" + c.body + "\n");
        std::string streamed;
        // The stream writes into the string declared before it, which therefore has to outlive it.
        // Blocks are handed over in document order, and the text is complete after the last one
        // with no closing call.
        BrachygraphicStream stream(doc, {c.dialektos}, streamed);
        for (const Block& block : doc.blocks) stream.block(block);
        EXPECT_EQ(streamed, text);
        const Dialektos& d = *c.dialektos;
        // The loader gives back this dialektos whatever name or path it is asked for, since "t"
        // exists only in this test. It holds a reference, and the parse ends within the same pass
        // of the loop.
        Result<ParseResult> back = parser::parse_document_text_with(
            text, "doc.ovd", [&d](const std::string&, const std::string&) -> Result<Dialektos> { return d; });
        ASSERT_TRUE(back.ok()) << back.error().display();
        // The tree keeps symbols, not names, so "@{ref}(p)" has to read back as a monosim with the
        // symbol ">".
        EXPECT_EQ(back->document, doc);
    }
}

// What follows a construct: when a text gets a "|" before it, and how "|" and "@" in it
// are escaped.
TEST(BrachyWriter, SeparatorsAndEscapes) {
    // One row is a list of inlines and its exact spelling, written on its own without a block
    // around it.
    struct Case {
        const char* what;
        Inlines inlines;
        const char* text;
    };
    // A "|" stands between a construct and a text that would be read as more of it. After a genos
    // that is a letter, digit or hyphen; without one it is "(" or a dot and a letter, so ".5"
    // needs none. A text that itself starts with "|" there has it escaped, or it would pass for
    // the separator. Constructs that take no suffix need neither. Inside content, "a*" before
    // "@(b)" would spell the closer "*@", so "|" splits them; at the end of the content the true
    // closer follows and "a**@" stands.
    const Case cases[] = {
        {"sigil escaped", {T("a@b@")}, "a\\@b\\@"},
        {"bar inside a text", {T("a|b")}, "a|b"},
        {"backslash before a bar", {T("a\\|b")}, "a\\\\|b"},
        {"other backslashes", {T("a\\b\\")}, "a\\b\\"},
        {"genos then lower case", {Endo("*", {T("x")}, Genos("g")), T("y")}, "@*x*@.g|y"},
        {"genos then digit", {Endo("*", {T("x")}, Genos("g")), T("2")}, "@*x*@.g|2"},
        {"genos then hyphen", {Mono(">", "p", Genos("g")), T("-y")}, "@>(p).g|-y"},
        {"genos then non-Latin letter", {Deix("#", "a", Genos("g")), T("ж")}, "@#(a).g|ж"},
        {"genos then upper case", {Endo("*", {T("x")}, Genos("g")), T("Y")}, "@*x*@.g|Y"},
        {"genos then space", {Endo("*", {T("x")}, Genos("g")), T(" y")}, "@*x*@.g y"},
        {"genos then punctuation", {Endo("*", {T("x")}, Genos("g")), T(", y")}, "@*x*@.g, y"},
        {"construct then parenthesis", {Endo("*", {T("x")}), T("(y)")}, "@*x*@|(y)"},
        {"construct then dot and letter", {Verb("x"), T(".y")}, "@@\"x\"@@|.y"},
        {"construct then dot and capital", {Dia({T("x")}), T(".Y")}, "@@.x.@@|.Y"},
        {"construct then dot and digit", {Mile("v", "1"), T(".5")}, "@(\"v:1\").5"},
        {"construct then dot at the end", {Mile("v", "1"), T(".")}, "@(\"v:1\")."},
        {"construct then bar", {Deix("#", "a"), T("|x")}, "@#(a)\\|x"},
        {"onym anchor takes no suffix", {Anchor("a"), T("(x).y|z")}, "@(a)(x).y|z"},
        {"endo-axioma takes no suffix", {EndoAx("a", {T("x")}), T("(y).z")}, "@@:x:@@(a)(y).z"},
        {"axioma reference takes no suffix", {AxRef("a"), T("(y)|z")}, "@@(:a:)(y)|z"},
        {"bar before a construct", {T("a|"), Anchor("b")}, "a\\|@(b)"},
        {"bar at the end of the list", {T("a|")}, "a|"},
        {"closing text inside content before a construct",
         {Endo("*", {T("a*"), Anchor("b")}, {}, false)},
         "@*a*|@(b)*@"},
        {"closing text at the end of content", {Endo("*", {T("a*")}, {}, false)}, "@*a**@"},
        {"diaphane closing text", {Dia({T("a."), Verb("v")})}, "@@.a.|@@\"v\"@@.@@"},
    };
    for (const Case& c : cases) EXPECT_EQ(inlines_to_text(c.inlines), c.text) << c.what;
}

// A text's escapes against a byte-at-a-time spelling of the same rules, on random texts of
// every byte that matters, long enough to cross the sixteen-byte steps of the search, after
// output that ends in a backslash or not.
TEST(BrachyWriter, EscapeTextMatchesPlainSpelling) {
    // The pieces include a letter and a symbol of more than one byte, so the letter test after a
    // dot meets both: ".é" could start a genos, ".€" could not.
    const std::string_view alphabet[] = {"@", "|", "\\", "(", ".", "a", " ", "\n", "é", "€", "x"};
    // The output so far is taken by value, so the reference extends its own copy and the caller's
    // string stays free for the function under test.
    auto reference = [](std::string_view text, std::string out, bool after, bool before) {
        // An empty text writes nothing at all, not even the separator it might have been given
        // after a construct.
        if (text.empty()) return out;
        if (after) {
            if (text.starts_with("(")) out += '|';
            // These three spell out "a dot and a letter" in full, because "a", "x" and "é" are the
            // only letters in the alphabet above. A letter added there must be added here as well.
            if (text.starts_with(".a") || text.starts_with(".x") || text.starts_with(".é"))
                out += '|';
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '@') {
                out += "\\@";
            } else if (c == '|') {
                // A bar is escaped in three places: after a backslash already in the output, as
                // the first character after a construct, and as the last before one. The first
                // looks at the output and not the text, so with "x\\" before it a leading "|"
                // becomes "\\|" even when no construct is near.
                if ((!out.empty() && out.back() == '\\') || (i == 0 && after) ||
                    (i + 1 == text.size() && before))
                    out += '\\';
                out += '|';
            } else {
                out += c;
            }
        }
        return out;
    };
    // The fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(13);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Between 0 and 47 pieces, so the empty text is drawn too.
        const std::size_t pieces = random() % 48;
        for (std::size_t k = 0; k < pieces; ++k) text += alphabet[random() % std::size(alphabet)];
        const std::string before_text = random() % 2 ? "x\\" : "y";
        const bool after = random() % 2, before = random() % 2;
        std::string out = before_text;
        // The function appends, so the string has to hold the earlier output before the call;
        // whether that ends in a backslash affects the first bar.
        escape_text(text, out, after, before);
        // ASSERT stops at the first mismatch, and the message gives the text and both flags needed
        // to replay it.
        ASSERT_EQ(out, reference(text, before_text, after, before))
            << "text \"" << text << "\" after " << after << " before " << before;
    }
}

TEST(BrachyWriter, WriteInlinesWithClosingText) {
    // The string starts non-empty to show that the inlines are appended to it.
    std::string out = "x";
    // The last argument is the text that will close the list. "a]" stands before a construct and
    // is split from it by "|"; "c]" ends the list and is left alone.
    write_inlines({T("a]"), Anchor("b"), T("c]")}, out, "]");
    EXPECT_EQ(out, "xa]|@(b)c]");
}

// Lines of a paragraph or a verse that would read back as a closing line or as an opener.
TEST(BrachyWriter, LineStartsThatMimicBlockSyntax) {
    // The second line would start with "#@", the closer of the section around it, so "|" goes
    // between the text and the construct.
    EXPECT_EQ(blocks_to_text({Sim("#", {Para({T("x\n#"), Endo("/", {T("y")})})})}),
              "@#\nx\n#|@/y/@\n#@\n");
    // The same holds when the line starts inside an inline of that section: the closer counts
    // wherever the line begins.
    EXPECT_EQ(blocks_to_text({Sim("#", {Para({Endo("/", {T("x\n#"), Anchor("a")})})})}),
              "@#\n@/x\n#|@(a)/@\n#@\n");
    // At the start of a line "@#(12)" would open a section numbered 12, so a "|" goes first. The
    // "@#(3)" later in the line cannot open one.
    EXPECT_EQ(blocks_to_text({Para({Deix("#", "12"), T(" and "), Deix("#", "3")})}),
              "|@#(12) and @#(3)\n");
    EXPECT_EQ(blocks_to_text({Para({T("x\n"), Deix("#", "12")})}), "x\n|@#(12)\n");
    // "a1" is not a number, so it cannot be read as a taxis and the line needs no guard.
    EXPECT_EQ(blocks_to_text({Para({Deix("#", "a1")})}), "@#(a1)\n");
    // White space before the "~" does not keep a line from closing the verse, so the third line is
    // guarded like the first. In the second line a space follows the "~", which already keeps it
    // apart from the "@".
    EXPECT_EQ(blocks_to_text({Verse("~", {{{T("~"), Anchor("a")},
                                           {T(" ~ "), Anchor("b")},
                                           {T("  ~"), Anchor("c")}}})}),
              "@~\n~|@(a)\n ~ @(b)\n  ~|@(c)\n~@\n");
    // Outside a body with that closer nothing is added.
    EXPECT_EQ(blocks_to_text({Para({T("#"), Endo("/", {T("y")})})}), "#@/y/@\n");
}

}  // namespace
}  // namespace ovren
