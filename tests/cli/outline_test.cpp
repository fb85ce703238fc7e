// `ovren outline`: the tesk text of real documents, and the failures that print nothing.
#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// Writes the text into the scratch directory and outlines it from there under its relative name.
// The default name serves tests with a single document; a test that compares two passes a name for
// each.
RunResult outline_of(const std::string& text, const ScratchDir& dir,
                     const std::string& name = "doc.ovd") {
    dir.write(name, text);
    return run_ovren({"outline", name}, dir.path());
}

TEST(OutlineCommand, KoineSectionWithItem) {
    ScratchDir dir;
    RunResult r = outline_of(
        "@@@!koine\n"
        "\n"
        "@#(1) Introduction\n"
        "Text with @(\"v:1\") and a reference to @#(intro).\n"
        "\n"
        "@-\n"
        "An item.\n"
        "-@\n"
        "#@(intro).opening\n",
        dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              ".!tesk\n"
              "\n"
              "dialektos=koine\n"
              "\n"
              "[/@blocks]\n"
              "kind=para\n"
              "symbol=#\n"
              "name=section\n"
              "depth=0\n"
              "start=3\n"
              "end=9\n"
              "lemma=Introduction\n"
              "onym=intro\n"
              "@genoses+=opening\n"
              "\n"
              "[/@blocks]\n"
              "kind=para\n"
              "symbol=-\n"
              "name=unordered-item\n"
              "depth=1\n"
              "start=6\n"
              "end=8\n"
              "\n"
              "[/@milestones]\n"
              "key=v:1\n"
              "line=4\n"
              "\n"
              "[/@onyms]\n"
              "key=intro\n"
              "line=9\n"
              "\n"
              "[/@deixes]\n"
              "key=#(intro)\n"
              "line=4\n");
}

// Only the lines of the [/@blocks] records that locate them.
std::string block_positions(const std::string& tesk) {
    // Flattens the outline into one string that is easy to compare: a kept line is followed by a
    // space, and the header of a block record becomes `| `. A record thus reads `| kind=para
    // symbol=- name=unordered-item depth=1 start=6 end=8 `, and the trailing space belongs to the
    // expected strings.
    std::string out;
    std::size_t pos = 0;
    while (pos < tesk.size()) {
        std::size_t nl = tesk.find('\n', pos);
        std::string line = tesk.substr(pos, nl - pos);
        pos = nl + 1;
        // rfind with position 0 can match at the start of the line alone, so this is a prefix
        // test. The `key=` and `line=` lines of the other records, and onyms and genoses, fall
        // through.
        if (line.rfind("kind=", 0) == 0 || line.rfind("symbol=", 0) == 0 ||
            line.rfind("name=", 0) == 0 || line.rfind("depth=", 0) == 0 ||
            line.rfind("start=", 0) == 0 || line.rfind("end=", 0) == 0 ||
            line.rfind("lemma=", 0) == 0)
            out += line + " ";
        else if (line == "[/@blocks]")
            out += "| ";
    }
    return out;
}

TEST(OutlineCommand, NestedBlocksInPositionOrder) {
    ScratchDir dir;
    RunResult r = outline_of(
        "#!/usr/bin/env ovren\r\n"
        "@@@!koine\r\n"
        "\r\n"
        "@@@.\r\n"
        "@#(2) $5 prize\r\n"
        "@--\r\n"
        "@-\r\n"
        "One.\r\n"
        "-@\r\n"
        "--@\r\n"
        "#@\r\n"
        ".@@@\r\n"
        "\r\n"
        "@@@= Verse\r\n"
        "a line\r\n"
        "=@@@\r\n",
        dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // A block comes before the blocks inside it, and depth grows by one at each nesting, from the
    // diaphane at 0 to the item at 3; the stichoi after it start again at 0. The lemma `$5 prize`
    // is written with its dollar sign doubled, as `$$5 prize`.
    EXPECT_EQ(block_positions(r.out),
              "| kind=diaphane depth=0 start=4 end=12 "
              "| kind=para symbol=# name=section depth=1 start=5 end=11 lemma=$$5 prize "
              "| kind=para symbol=-- name=unordered-list depth=2 start=6 end=10 "
              "| kind=para symbol=- name=unordered-item depth=3 start=7 end=9 "
              "| kind=stichoi depth=0 start=14 end=16 lemma=Verse ");
}

TEST(OutlineCommand, BlocksInsideEnglossisNamedByItsDialektos) {
    ScratchDir dir;
    // Both definitions use the symbol `&`, under different names, and just the inner one takes a
    // lemma. A lookup in the wrong dialektos would therefore show in the name.
    dir.write("outer.dia", "@@@!ovren\n\n@=== outer-thing\n@&\ngrammata\n&@\n===@\n");
    dir.write("inner.dia", "@@@!ovren\n\n@=== entry\n@& lemma\ngrammata\n&@\n===@\n");
    RunResult r = outline_of(
        "@@@!outer\n"
        "\n"
        "@&\n"
        "outer body\n"
        "&@\n"
        "\n"
        "@@@!(inner)\n"
        "@& Smith 2001\n"
        "body\n"
        "&@(smith)\n"
        "!@@@\n",
        dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(block_positions(r.out),
              "| kind=para symbol=& name=outer-thing depth=0 start=3 end=5 "
              "| kind=englossis symbol=inner depth=0 start=7 end=11 "
              "| kind=para symbol=& name=entry depth=1 start=8 end=10 lemma=Smith 2001 ");
}

TEST(OutlineCommand, DecomposedTextGivesTheNfcOutline) {
    ScratchDir dir;
    // The bytes CC 81 are the combining acute accent after a plain `e`; C3 A9 is the single
    // composed letter. The two texts look alike and differ in bytes.
    RunResult nfd = outline_of("@@@!koine\n\n@# Caf\x65\xCC\x81\n#@(cafe)\n", dir, "nfd.ovd");
    RunResult nfc = outline_of("@@@!koine\n\n@# Caf\xC3\xA9\n#@(cafe)\n", dir, "nfc.ovd");
    EXPECT_EQ(nfd.status, 0) << nfd.err;
    // The whole outlines are compared, which also means that the file name, different in the two
    // runs, does not appear in them.
    EXPECT_EQ(nfd.out, nfc.out);
    // Equality alone would also hold if both runs gave the decomposed form, so the composed letter
    // is looked for as well.
    EXPECT_NE(nfc.out.find("lemma=Caf\xC3\xA9\n"), std::string::npos);
}

TEST(OutlineCommand, OnlyTheHeaderForADocumentWithoutStructure) {
    ScratchDir dir;
    // With the C++ escapes undone the text starts with three backslashes, the other sigil. A plain
    // paragraph makes no block record, so nothing follows the dialektos line.
    RunResult r = outline_of("\\\\\\!koine\n\nJust a paragraph.\n", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ".!tesk\n\ndialektos=koine\n");
}

TEST(OutlineCommand, FailuresPrintNothing) {
    ScratchDir dir;
    dir.write("def.dia", "@@@!ovren\n\n@=== note\n@! grammata !@\n===@\n");
    // The byte FF cannot occur in UTF-8, so reading fails before there is any text to parse.
    dir.write("bad.ovd", "@@@!koine\n\xFF\n");
    dir.write("unclosed.ovd", "@@@!koine\n\n@#(1) Title\ntext\n");
    struct Case {
        const char* path;
        std::string err;
    };
    // Failures to read a file name the path alone, while failures in its text add line and column.
    // The unclosed section is reported at 3:1, where it was opened, not at the end of the file
    // where the search for its closing sim gave out.
    const Case cases[] = {
        {"def.dia",
         "ovren: error: def.dia:1:1: invalid dialektos declaration: `ovren` declares a dialektos "
         "definition file, not a document; process it as a definition\n"},
        {"bad.ovd",
         "ovren: error: missing or unreadable resource: bad.ovd: stream did not contain valid "
         "UTF-8\n"},
        {"nope.ovd",
         "ovren: error: missing or unreadable resource: nope.ovd: No such file or directory\n"},
        {"unclosed.ovd",
         "ovren: error: unclosed.ovd:3:1: unmatched sim `block closed by `#@` (opened near "
         "here)` (episim not found)\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren({"outline", c.path}, dir.path());
        EXPECT_EQ(r.status, 1) << c.path;
        // Not even the `.!tesk` header may appear, although in unclosed.ovd the declaration is
        // valid and the fault comes later.
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}

}  // namespace
}  // namespace ovren::test
