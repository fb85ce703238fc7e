// `ovren zygo`, `collate` and `quasialign`: written documents, printed paths and counts,
// notices, and the failures that leave every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

namespace fs = std::filesystem;

// Reads an expected text or a witness from the source tree, in binary so that comparisons are byte
// for byte. A name that cannot be opened yields an empty string, not an error of its own.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/zygosis/" + name,
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch directory holding the three witness fixtures.
void put_witnesses(const ScratchDir& dir) {
    for (const char* name : {"genesis-a.ovk", "genesis-b.ovk", "genesis-c.ovk"})
        dir.write(name, fixture(name));
}

TEST(WitnessCommands, ZygoWeavesAndSplits) {
    ScratchDir dir;
    put_witnesses(dir);
    // The ids of --as go with the files by position: a is genesis-a, b is genesis-b, c is
    // genesis-c.
    RunResult r = run_ovren({"zygo", "genesis-a.ovk", "genesis-b.ovk", "genesis-c.ovk",
                             "--scheme", "v", "--as", "a,b,c", "-o", "woven.ovd"},
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "woven.ovd\n");
    EXPECT_EQ(r.err, "");
    // Written with the "@" sigil although witness b uses the backslash; `check` reads it.
    EXPECT_EQ(dir.read("woven.ovd"), fixture("genesis.zygo.ovd"));
    // The woven text must also be a valid document for the tool itself, which equality with the
    // fixture does not show.
    EXPECT_EQ(run_ovren({"check", "woven.ovd"}, dir.path()).status, 0);

    // The same weave with --split 30 added, compared with a fixture of its own, so a difference
    // between the two expected texts comes from that option.
    r = run_ovren({"zygo", "genesis-a.ovk", "genesis-b.ovk", "genesis-c.ovk", "--scheme", "v",
                   "--as", "a,b,c", "-o", "split.ovd", "--split", "30"},
                  dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("split.ovd"), fixture("genesis.zygo-split30.ovd"));
}

TEST(WitnessCommands, CollateWritesTheBaseWithItsApparatus) {
    ScratchDir dir;
    put_witnesses(dir);
    // --base takes an id from --as, not a file name, so A selects genesis-a.ovk as the text that
    // the apparatus hangs on.
    RunResult r = run_ovren({"collate", "genesis-a.ovk", "genesis-b.ovk", "genesis-c.ovk",
                             "--scheme", "v", "--as", "A,B,C", "--base", "A", "-o", "app.ovd"},
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "app.ovd\n");
    EXPECT_EQ(dir.read("app.ovd"), fixture("genesis.collate.ovd"));
    EXPECT_EQ(run_ovren({"check", "app.ovd"}, dir.path()).status, 0);
}

TEST(WitnessCommands, WitnessFailuresWriteNothing) {
    ScratchDir dir;
    put_witnesses(dir);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The x, y and z files do not exist, yet the first two cases expect the complaint about ids:
    // the count is checked before any file is opened. The next two fail on the witnesses as a set,
    // too few or with one id used twice. In the last the base can be read and the second witness
    // cannot.
    Case cases[] = {
        {{"zygo", "x.ovk", "y.ovk", "z.ovk", "--scheme", "v", "--as", "a,b", "-o", "out.ovd"},
         "ovren: error: 3 files but 2 ids (--as takes one id per file)\n"},
        {{"collate", "x.ovk", "y.ovk", "z.ovk", "--scheme", "v", "--as", "a,b", "--base", "a",
          "-o", "out.ovd"},
         "ovren: error: 3 files but 2 ids (--as takes one id per file)\n"},
        {{"zygo", "genesis-a.ovk", "--scheme", "v", "--as", "a", "-o", "out.ovd"},
         "ovren: error: zygosis: at least two witnesses are required\n"},
        {{"zygo", "genesis-a.ovk", "genesis-b.ovk", "--scheme", "v", "--as", "a,a", "-o",
          "out.ovd"},
         "ovren: error: zygosis: duplicate witness id `a`\n"},
        {{"collate", "genesis-a.ovk", "missing.ovk", "--scheme", "v", "--as", "A,B", "--base",
          "A", "-o", "out.ovd"},
         "ovren: error: missing or unreadable resource: missing.ovk: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // The cases share one directory and one output name, so a file left by an earlier case
        // would show up in the later ones as well.
        EXPECT_FALSE(dir.exists("out.ovd"));
    }
}

// The apparatus needs the manuscript-note sim: koine witnesses that differ are refused by
// that name and nothing is written; koine witnesses that agree need no note.
TEST(WitnessCommands, CollateNeedsTheManuscriptNoteSim) {
    ScratchDir dir;
    // The witnesses agree up to the last word, `created` against `made`, which is enough to call
    // for a note.
    dir.write("a.ovk", "@@@!koine\n\n@(\"v:1\")In the beginning God created\n");
    dir.write("b.ovk", "@@@!koine\n\n@(\"v:1\")In the beginning God made\n");
    RunResult r = run_ovren({"collate", "a.ovk", "b.ovk", "--scheme", "v", "--as", "A,B",
                             "--base", "A", "-o", "out.ovd"},
                            dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ovren: error: a.ovk, b.ovk: the witnesses differ, and collate writes their "
              "apparatus as manuscript notes (`^!`), which dialektos `koine` does not define; "
              "collate witnesses written in a dialektos that does, such as zaduvovodi\n");
    EXPECT_FALSE(dir.exists("out.ovd"));

    // One file under two ids gives two witnesses that agree. The result is the base text
    // unchanged, so koine is refused for a difference it cannot record, not as a dialektos.
    r = run_ovren({"collate", "a.ovk", "a.ovk", "--scheme", "v", "--as", "A,B", "--base", "A",
                   "-o", "out.ovd"},
                  dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out.ovd"), "@@@!koine\n\n@(\"v:1\")In the beginning God created\n");
}

// A milestone that splits a bold run whose second part starts with "*": the woven segment
// opens a bold sim on "*b", which must not read as the longer "**" sim.
TEST(WitnessCommands, ZygoSplitInlineSimReadsBack) {
    ScratchDir dir;
    // The milestone s:1 falls inside the bold run, so the run has to be closed before it and
    // opened again after it, where its text goes on with `*b`. Witness b has the same words
    // without the bold.
    dir.write("a.ovk", "@@@!koine\n\n@(\"s:0\")x @*a @(\"s:1\")*b*@ y\n");
    dir.write("b.ovk", "@@@!koine\n\n@(\"s:0\")x a @(\"s:1\")b y\n");
    RunResult r = run_ovren({"zygo", "a.ovk", "b.ovk", "--scheme", "s", "--as", "a,b", "-o",
                             "woven.ovd"},
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult check = run_ovren({"check", "woven.ovd"}, dir.path());
    // The woven text is added to the message, since the spelling it was given is what a failure
    // here would turn on.
    EXPECT_EQ(check.status, 0) << check.err << dir.read("woven.ovd");
    // The bold text of witness a survives the round trip through the written zygoma.
    RunResult brachy = run_ovren({"brachy", "woven.ovd"}, dir.path());
    EXPECT_EQ(brachy.status, 0) << brachy.err;
    // brachy writes canonical text, so equality means that the weave was already written in that
    // form and that its sims were read back as they were meant.
    EXPECT_EQ(brachy.out, dir.read("woven.ovd"));
}

// A comment, then one milestone with 32 characters of text. A limit of 20 calls for one cut, and
// the sentence boundary leaves two parts of 15 and 16 characters, not counting the space between
// them.
const char* const kLong =
    "@@@!zaduvovodi\n\n@@/ editorial note\n@(\"ch:1\")First sentence. Second sentence.\n";

TEST(WitnessCommands, QuasialignRewritesInPlaceWithANoticeForComments) {
    ScratchDir dir;
    dir.write("a.ovd", kLong);
    dir.write("b.ovd", "\\\\\\!zaduvovodi\n\n\\(\"ch:2\")Short.\n");
    RunResult r = run_ovren({"quasialign", "a.ovd", "b.ovd", "--max-segment", "20"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // There is a line for each input, in the order given, including the one that needed no cut.
    EXPECT_EQ(r.out, "a.ovd: 1 quasi-milestone(s) inserted\nb.ovd: 0 quasi-milestone(s) inserted\n");
    // The notice names a.ovd alone, since b.ovd has no comment to lose.
    EXPECT_EQ(r.err,
              "ovren: a.ovd: comments in the source are dropped by the in-place rewrite (use "
              "--output-dir to keep the source)\n");
    // The cut falls after the space, which stays at the end of the first part. The new milestone
    // repeats the coordinate it divides and adds the number of the cut, so `ch:1` is followed by
    // `ch:1|1`.
    EXPECT_EQ(dir.read("a.ovd"),
              "@@@!zaduvovodi\n\n@(\"ch:1\")First sentence. \n\n@(\"ch:1|1\")Second sentence.\n");
    // Nothing needed cutting in b, which is still rewritten in the canonical spelling.
    EXPECT_EQ(dir.read("b.ovd"), "@@@!zaduvovodi\n\n@(\"ch:2\")Short.\n");
    EXPECT_FALSE(dir.exists("a.ovd.tmp"));
    EXPECT_FALSE(dir.exists("b.ovd.tmp"));

    // A second run leaves the cut coordinate alone and says so.
    r = run_ovren({"quasialign", "a.ovd", "--max-segment", "5"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The limit of 5 is far below the length of either part, yet nothing is cut, because `ch:1` is
    // already divided. The notice about comments is absent this time: the first rewrite removed
    // the comment.
    EXPECT_EQ(r.out, "a.ovd: 0 quasi-milestone(s) inserted\n");
    EXPECT_EQ(r.err, "ovren: `1` already carries quasi cuts; left untouched\n");
}

TEST(WitnessCommands, QuasialignIntoADirectoryKeepsTheSources) {
    ScratchDir dir;
    dir.write("src/a.ovd", kLong);
    RunResult r = run_ovren(
        {"quasialign", "src/a.ovd", "--max-segment", "20", "-o", "out/deep", "--cut-prefix", "grc:"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Just the file name of the input is kept under the output directory, so src/a.ovd goes to
    // out/deep/a.ovd. The nested directory did not exist before the run.
    EXPECT_EQ(r.out, "out/deep/a.ovd: 1 quasi-milestone(s) inserted\n");
    // The source is not rewritten, so its comment is not lost and there is no notice about it.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("src/a.ovd"), kLong);
    // The prefix goes before the whole coordinate of the inserted milestone, giving `grc:ch:1|1`.
    // The original `ch:1` does not get it.
    EXPECT_EQ(dir.read("out/deep/a.ovd"),
              "@@@!zaduvovodi\n\n@(\"ch:1\")First sentence. \n\n@(\"grc:ch:1|1\")Second sentence.\n");
}

TEST(WitnessCommands, QuasialignSchemeInference) {
    ScratchDir dir;
    // Two files with different schemes and a third whose one milestone stands in a lemma. The
    // first two put scheme b before scheme a, while the error lists them as `a, b`, so the list
    // does not follow the order of the files.
    dir.write("a.ovd", "@@@!zaduvovodi\n\n@(\"b:1\")x y\n");
    dir.write("b.ovd", "@@@!zaduvovodi\n\n@(\"a:1\")x y\n");
    dir.write("plain.ovd", "@@@!zaduvovodi\n\n@# Title @(\"z:1\")\nx y\n#@\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The order matters: the last case succeeds and rewrites a.ovd and b.ovd in place, so the
    // failing cases that read them come first and must leave them as written.
    Case cases[] = {
        {{"quasialign", "a.ovd", "b.ovd", "--max-segment", "1"}, 1, "",
         "ovren: error: several milestone schemes present (a, b); pick one with --scheme\n"},
        // A milestone in a lemma does not count.
        {{"quasialign", "plain.ovd", "--max-segment", "1"}, 1, "",
         "ovren: error: no milestones found; nothing to quasialign\n"},
        {{"quasialign", "a.ovd", "--max-segment", "0"}, 1, "",
         "ovren: error: zygosis: --max-segment must be positive\n"},
        {{"quasialign", "a.ovd", "b.ovd", "--max-segment", "1", "--scheme", "a"}, 0,
         "a.ovd: 1 quasi-milestone(s) inserted\nb.ovd: 1 quasi-milestone(s) inserted\n", ""},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // a.ovd has no milestone in the chosen scheme, but its text is still cut. The new coordinate
    // has `^` where a number would stand, since no `a:` milestone comes before it, and the `b:1`
    // milestone stays.
    EXPECT_EQ(dir.read("a.ovd"), "@@@!zaduvovodi\n\n@(\"b:1\")x \n\n@(\"a:^|1\")y\n");
}

TEST(WitnessCommands, QuasialignFailuresLeaveNoTemporaryFiles) {
    ScratchDir dir;
    for (const char* name : {"a.ovd", "b.ovd", "c.ovd"}) dir.write(name, kLong);
    // The third output cannot be written: no target changes and no temporary file stays,
    // although the first two were ready.
    dir.write("target/c.ovd/blocker", "");
    // The blocker file makes target/c.ovd a directory with something in it, which no output file
    // can replace. It is last in the list, so a.ovd and b.ovd come before the failure.
    RunResult r = run_ovren(
        {"quasialign", "a.ovd", "b.ovd", "c.ovd", "--max-segment", "20", "-o", "target"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovren: error: I/O error: target/c.ovd: Is a directory\n");
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/target"))
        written.push_back(entry.path().filename());
    // Listing the directory catches leftovers under any name: neither a finished a.ovd or b.ovd
    // nor a temporary file may stand beside the directory that was there before.
    EXPECT_EQ(written, std::vector<std::string>{"c.ovd"});
    for (const char* name : {"a.ovd", "b.ovd", "c.ovd"}) EXPECT_EQ(dir.read(name), kLong);
}

TEST(WitnessCommands, QuasialignRefusesInputsThatShareATarget) {
    ScratchDir dir;
    dir.write("a/x.ovd", kLong);
    dir.write("b/x.ovd", kLong);
    // The folders of the inputs are not kept under -o, so a/x.ovd and b/x.ovd both lead to
    // out/x.ovd, and one would overwrite the other.
    RunResult r = run_ovren(
        {"quasialign", "a/x.ovd", "b/x.ovd", "--max-segment", "20", "-o", "out"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ovren: error: `a/x.ovd` and `b/x.ovd` would both be written to `out/x.ovd`\n");
    // The clash is found before anything is created, the output directory included.
    EXPECT_FALSE(dir.exists("out"));
    // The same file named twice for an in-place rewrite.
    r = run_ovren({"quasialign", "a/x.ovd", "./a//x.ovd", "--max-segment", "20"}, dir.path());
    // `a/x.ovd` and `./a//x.ovd` differ as strings but name one file, so the check has to compare
    // where they lead, not how they are spelled.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("a/x.ovd"), kLong);
}

}  // namespace
}  // namespace ovren::test
