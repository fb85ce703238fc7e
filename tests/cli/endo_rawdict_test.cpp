// `ovren endo` on raw sources (.ovr) and DSL dictionaries (.dsl, .dz): the compiled text is
// written as it stands, and a dictionary finds its companion file beside it.
#include <gtest/gtest.h>

#include "../unit/dsl_test_util.hpp"
#include "cli_harness.hpp"

namespace ovren::test {
namespace {

TEST(EndoRaw, CompiledTextIsWrittenUnchangedAndChecks) {
    ScratchDir dir;
    dir.write("story.ovr", "# One\r\n\r\nSome /text/ here.\r\n");
    RunResult r = run_ovren({"endo", "story.ovr", "--milestone-scheme", "kjv"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "story.ovd\n");
    EXPECT_EQ(dir.read("story.ovd"),
              "@@@!zaduvovodi\n\n@#(1) One\n\nSome @/text/@ here.\n#@\n");
    RunResult check = run_ovren({"check", "story.ovd"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.err;

    // A source with its own declaration line keeps it, and the text is not re-spelled.
    dir.write("own.ovr", "@@@!zaduvovodi\n\nplain\n");
    ASSERT_EQ(run_ovren({"endo", "own.ovr", "-o", "own-out.ovd"}, dir.path()).status, 0);
    EXPECT_EQ(dir.read("own-out.ovd"), "@@@!zaduvovodi\n\nplain\n");

    // A source opening with an englossis block gets the default declaration and checks.
    dir.write("gloss.ovr", "@@@!(koine)\n*x*\n!@@@\n");
    ASSERT_EQ(run_ovren({"endo", "gloss.ovr"}, dir.path()).status, 0);
    EXPECT_EQ(dir.read("gloss.ovd"), "@@@!zaduvovodi\n\n@@@!(koine)\n*x*\n!@@@\n");
    RunResult gloss = run_ovren({"check", "gloss.ovd"}, dir.path());
    EXPECT_EQ(gloss.status, 0) << gloss.err;

    dir.write("bad.ovr", "```\nnever closed\n");
    RunResult bad = run_ovren({"endo", "bad.ovr"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "ovren: error: dededodez: unterminated code fence\n");
    EXPECT_FALSE(dir.exists("bad.ovd"));
}

const char* const DICTIONARY =
    "#NAME \"Small\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"Russian\"\n"
    "#INCLUDE \"abbr.dsl\"\n\ncat\n\t[m1]1. [p]n[/p] [trn]кошка[/trn]\n";

TEST(EndoDsl, CompanionFileBesideTheDictionary) {
    ScratchDir dir;
    dir.write("d/small.dsl", DICTIONARY);
    dir.write("d/abbr.dsl", "n\n\tnoun\n");
    RunResult r = run_ovren({"endo", "d/small.dsl"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "d/small.ovd\n");
    std::string written = dir.read("d/small.ovd");
    EXPECT_EQ(written.rfind("@@@!dovevovodu", 0), 0u) << written;
    EXPECT_NE(written.find("abbreviations"), std::string::npos) << written;
    EXPECT_NE(written.find("noun"), std::string::npos) << written;
    EXPECT_NE(written.find("кошка"), std::string::npos) << written;
    EXPECT_EQ(run_ovren({"check", "d/small.ovd"}, dir.path()).status, 0);

    // Without the companion file the dictionary is imported alone, silently.
    dir.write("e/small.dsl", DICTIONARY);
    RunResult alone = run_ovren({"endo", "e/small.dsl"}, dir.path());
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err, "");
    EXPECT_EQ(dir.read("e/small.ovd").find("abbreviations"), std::string::npos);

    // An empty name resolves to the directory itself, which is no file: ignored too, also
    // for a dictionary named without a directory.
    dir.write("empty.dsl", "#INCLUDE \"\"\nw\n\tv\n");
    RunResult empty = run_ovren({"endo", "empty.dsl"}, dir.path());
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "empty.ovd\n");
}

TEST(EndoDsl, DictzipInputAndCompressedCompanion) {
    ScratchDir dir;
    dir.write("small.dz", gzip_member(DICTIONARY, true));
    dir.write("abbr.dsl", gzip_member("n\n\tnoun\n"));
    RunResult r = run_ovren({"endo", "small.dz"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "small.ovd\n");
    EXPECT_NE(dir.read("small.ovd").find("noun"), std::string::npos);

    dir.write("broken.dz", std::string("\x1f\x8b\x08\x00garbage", 11));
    RunResult broken = run_ovren({"endo", "broken.dz"}, dir.path());
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("ovren: error: missing or unreadable resource: dsl import: gzip: ", 0), 0u)
        << broken.err;
}

// The companion's name comes from the dictionary; it may not reach outside its directory.
TEST(EndoDsl, CompanionOutsideTheDictionaryDirectoryIsRefused) {
    ScratchDir dir;
    dir.write("secret.txt", "k\n\tsecret\n");
    for (const std::string& name : {std::string("../secret.txt"), dir.path() + "/secret.txt"}) {
        SCOPED_TRACE(name);
        dir.write("d/x.dsl", "#INCLUDE \"" + name + "\"\nw\n\tv\n");
        RunResult r = run_ovren({"endo", "d/x.dsl"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("must stay inside"), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("d/x.ovd"));
    }
}

}  // namespace
}  // namespace ovren::test
