// `ovren kanonizo`: the definition road (a .dia to its canonical .lektos), default output
// paths and their refusals, and what a document meets in this build.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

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

TEST(Kanonizo, DocumentCanonicalizationIsNotAvailableYet) {
    ScratchDir dir;
    dir.write("book.ovd", "@@@!koine\n\ntext\n");
    RunResult r = run_ovren({"kanonizo", "book.ovd"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovren: error: document canonicalization is not available in this build\n");
    EXPECT_FALSE(dir.exists("book.ovk"));
}

}  // namespace
}  // namespace ovren::test
