// `ovren kanonizo`: the definition road (a .dia to its canonical .lektos), default output
// paths and their refusals. The document road has its own tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/lektos/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kRefusal = ": the default output path is the input itself; pass --output\n";

TEST(Kanonizo, DefaultOutputNamingTheInputIsRefusedBeforeAnythingRuns) {
    ScratchDir dir;
    dir.write("lexicon.lektos", "@@@!ovren\n\n@@::nowhere\n");
    dir.write("book.ovk", "@@@!koine\n");
    for (const char* input : {"lexicon.lektos", "book.ovk"}) {
        RunResult r = run_ovren({"kanonizo", input}, dir.path());
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("ovren: error: ") + input + kRefusal);
    }
    EXPECT_EQ(dir.read("lexicon.lektos"), "@@@!ovren\n\n@@::nowhere\n");
}

TEST(Kanonizo, DefaultLinkedToTheInputIsRefused) {
    ScratchDir dir;
    dir.write("lexicon.dia", "@@@!ovren\n");
    std::filesystem::create_symlink("lexicon.dia", dir.path() + "/lexicon.lektos");
    RunResult r = run_ovren({"kanonizo", "lexicon.dia"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ovren: error: lexicon.dia" + kRefusal);
    EXPECT_EQ(dir.read("lexicon.dia"), "@@@!ovren\n");
}

TEST(Kanonizo, UnreadableInput) {
    ScratchDir dir;
    dir.write("bad.dia", "@@@!ovren\n\xFF\n");
    RunResult bad = run_ovren({"kanonizo", "bad.dia"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "ovren: error: missing or unreadable resource: bad.dia: stream did not contain "
              "valid UTF-8\n");

    RunResult missing = run_ovren({"kanonizo", "nope.dia"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("ovren: error: missing or unreadable resource: nope.dia: ", 0), 0u);
    EXPECT_EQ(missing.out, "");
}

TEST(Kanonizo, DefinitionBecomesItsCanonicalLektos) {
    ScratchDir dir;
    dir.write("defs/base.dia", fixture("base.dia"));
    dir.write("defs/lexicon.dia", fixture("lexicon.dia"));
    const std::string expected = fixture("lexicon.lektos");

    // Imports resolve beside the input; fetch settings are irrelevant to definitions.
    RunResult r = run_ovren({"kanonizo", "defs/lexicon.dia", "--timeout", "1", "--retries", "0"},
                            dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "defs/lexicon.lektos\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("defs/lexicon.lektos"), expected);

    RunResult check = run_ovren({"check", "lexicon.lektos"}, dir.path() + "/defs");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "lexicon.lektos: OK\n");

    // The backslash sigil after a "#!" line, with CRLF ends, to an explicit output.
    std::string other = "#!/usr/bin/env ovren\r\n";
    for (char c : fixture("lexicon.dia")) {
        if (c == '\n') other += '\r';
        other += c == '@' ? '\\' : c;
    }
    other.replace(other.find("ovren\\1"), 7, "ovren@1");
    dir.write("defs/other.dia", other);
    r = run_ovren({"kanonizo", "defs/other.dia", "-o", "canon.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "canon.txt\n");
    EXPECT_EQ(dir.read("canon.txt"), expected);
    EXPECT_FALSE(dir.exists("defs/other.lektos"));
}

TEST(Kanonizo, DefinitionFailuresWriteNothing) {
    ScratchDir dir;
    dir.write("cyc.dia", "@@@!ovren\n\n@@::cyc\n");
    RunResult cycle = run_ovren({"kanonizo", "cyc.dia"}, dir.path());
    EXPECT_EQ(cycle.status, 1);
    EXPECT_EQ(cycle.out, "");
    EXPECT_EQ(cycle.err, "ovren: error: cyc.dia:3:1: dialektos inheritance cycle through `cyc`\n");
    EXPECT_FALSE(dir.exists("cyc.lektos"));

    dir.write("ok.dia", "@@@!ovren\n");
    RunResult nowhere = run_ovren({"kanonizo", "ok.dia", "-o", "no/such/ok.lektos"}, dir.path());
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err.rfind("ovren: error: I/O error: no/such/ok.lektos: ", 0), 0u) << nowhere.err;
}

TEST(Kanonizo, ByteOrderMarkIsDropped) {
    ScratchDir dir;
    dir.write("bom.dia", "\xEF\xBB\xBF@@@!ovren\r\n\r\n@=== n\r\n@! grammata !@\r\n===@\r\n");
    RunResult r = run_ovren({"kanonizo", "bom.dia"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("bom.lektos"), "@@@!ovren\n\n@=== n\n@! grammata !@\n===@\n");
}

// Definitions that load but whose canonical text would not: refused, nothing written.
TEST(Kanonizo, CanonicalTextThatWouldNotLoadIsRefused) {
    ScratchDir dir;
    // The import merges an alias that the vocabulary already gives another term.
    dir.write("a.dia", "@@@!ovren\n\n@==% v\na: x\n%==@\n");
    dir.write("merged.dia", "@@@!ovren\n\n@==% v\nb: x\n%==@\n\n@@::a\n");
    // Under the backslash sigil a long description may hold the line that closes one under "@".
    dir.write("long.dia", R"(\\\!ovren

\=== n
\! grammata !\
\""
see
""@
more
""\
===\
)");
    // The same, where the canonical text reads but as another description.
    dir.write("other.dia", "\\\\\\!ovren\n\n\\=== n\n\\! grammata !\\\n\\\"\"\nsee\n\"\"@\n@\"\"\n\"\"\\\n===\\\n");
    // A description line ending in a carriage return (CR CR LF) has no spelling with LF ends.
    dir.write("cr.dia", "@@@!ovren\r\n\r\n@=== n\r\n@! grammata !@\r\n@\"\"\r\nsee\r\r\nmore\r\n\"\"@\r\n===@\r\n");
    const std::pair<const char*, const char*> cases[] = {
        {"merged.dia",
         "ovren: error: merged.dia: the canonical text would not read back: invalid dialektos "
         "definition: vocabulary `v`: alias `x` is claimed by both `a` and `b`\n"},
        {"long.dia",
         "ovren: error: long.dia: the canonical text would not read back: invalid dialektos "
         "definition: sim `n`: unexpected definition content `more`\n"},
        {"other.dia", "ovren: error: other.dia: the canonical text would read back as another definition\n"},
        {"cr.dia", "ovren: error: cr.dia: the canonical text would read back as another definition\n"},
    };
    for (const auto& [input, message] : cases) {
        ASSERT_EQ(run_ovren({"check", input}, dir.path()).status, 0) << input;
        RunResult r = run_ovren({"kanonizo", input}, dir.path());
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
    EXPECT_FALSE(dir.exists("merged.lektos"));
    EXPECT_FALSE(dir.exists("long.lektos"));
    EXPECT_FALSE(dir.exists("other.lektos"));
    EXPECT_FALSE(dir.exists("cr.lektos"));
}

TEST(Kanonizo, EveryBuiltinDialektosKanonizesToACheckedLektos) {
    ScratchDir dir;
    for (const char* name : {"ov-djot", "koine", "ov-prosa", "ov-poesia", "ov-drama", "ov-aphanes",
                             "ov-epimerismos", "ov-docbook", "ov-html", "ov-markdown", "ov-org",
                             "ov-rst", "ov-tei", "ov-usfm", "zaduvovodi", "dezovadorora",
                             "dovevovodu"}) {
        std::string stem = std::string("all-") + name;
        dir.write(stem + ".dia", std::string("@@@!ovren\n\n@@::") + name + "\n");
        RunResult k = run_ovren({"kanonizo", stem + ".dia"}, dir.path());
        ASSERT_EQ(k.status, 0) << name << ": " << k.err;
        EXPECT_EQ(k.out, stem + ".lektos\n");
        RunResult c = run_ovren({"check", stem + ".lektos"}, dir.path());
        EXPECT_EQ(c.status, 0) << name << ": " << c.err;
        EXPECT_EQ(c.out, stem + ".lektos: OK\n");
    }
}

}  // namespace
}  // namespace ovren::test
