// `ovren litos`: the printed identifier, the saved litos text, media and dialektoi found
// beside the kanon, and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

bool is_hex64(const std::string& line) {
    return line.size() == 64 &&
           line.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string sha256_of_file(const std::string& dir, const std::string& name) {
    RunResult r = run_program("/usr/bin/sha256sum", {name}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, 64);
}

TEST(LitosCommand, PrintsTheIdentifierAndSavesItsText) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\n@# Title\nSome   text.\n#@(t)\n\nsee @#(t)\n");
    RunResult r = run_ovren({"litos", "doc.ovk"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 65u);
    EXPECT_TRUE(is_hex64(r.out.substr(0, 64))) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("doc.ovk.litos"));

    RunResult saved = run_ovren({"litos", "doc.ovk", "--save-litos-file"}, dir.path());
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, r.out);
    EXPECT_EQ(dir.read("doc.ovk.litos"), "@@@!koine\n\n@# Title\nSome text.\n#@(o1)\n\nsee @#(o1)\n");
    EXPECT_EQ(sha256_of_file(dir.path(), "doc.ovk.litos") + "\n", r.out);
}

// The litos text reads back as the tree it digests: a bold run whose text begins with the
// bold symbol keeps the comment that ends the symbol, instead of reading as another sim.
TEST(LitosCommand, TheDigestedTextReadsBackAsItsTree) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nSee @*@@@//@@@*a*@ and @*x*@.@(n)word.\n");
    RunResult r = run_ovren({"litos", "doc.ovk", "--save-litos-file"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("doc.ovk.litos"), "@@@!koine\n\nSee @*@@@//@@@*a*@ and @*x*@|.word.\n");
    EXPECT_EQ(sha256_of_file(dir.path(), "doc.ovk.litos") + "\n", r.out);

    // Pinned media are read back too, inside a section and beside a verbatim line that looks
    // like one.
    const std::string look_alike = "@@@@[SHA256:" + std::string(64, '0') + "]";
    dir.write("media/m.png", "bytes");
    dir.write("pin.ovk", "@@@!koine\n\n@# T\n@@@@(media/m.png)\n#@\n\n@@@\"\n" + look_alike + "\n\"@@@\n");
    RunResult pin = run_ovren({"litos", "pin.ovk", "--save-litos-file"}, dir.path());
    ASSERT_EQ(pin.status, 0) << pin.err;
    std::string digest = sha256_of_file(dir.path(), "media/m.png");
    EXPECT_EQ(dir.read("pin.ovk.litos"), "@@@!koine\n\n@# T\n@@@@[SHA256:" + digest + "]\n#@\n\n@@@\"\n" +
                                             look_alike + "\n\"@@@\n");
}

TEST(LitosCommand, MediaAndDialektosResolveBesideTheKanon) {
    ScratchDir dir;
    dir.write("data/local.dia", "@@@!ovren\n\n@==% g\nkeep: k\n%==@\n\n@=== box\n@%\ngrammata\n%@\n@% g\n===@\n");
    dir.write("data/doc.ovk", "@@@!local\n\n@%\nx\n%@.keep.drop\n\n@@@@(media/m1.png)\n");
    dir.write("data/media/m1.png", "bytes");
    RunResult r = run_ovren({"litos", "data/doc.ovk", "--save-litos-file"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_hex64(r.out.substr(0, 64)));
    std::string digest = sha256_of_file(dir.path(), "data/media/m1.png");
    EXPECT_EQ(dir.read("data/doc.ovk.litos"),
              "@@@!local\n\n@%\nx\n%@.keep\n@@@@[SHA256:" + digest + "]\n");

    // A missing media file is named by its joined path.
    dir.write("data/gone.ovk", "@@@!koine\n\n@@@@(media/m2.png)\n");
    RunResult gone = run_ovren({"litos", "data/gone.ovk"}, dir.path());
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err, "ovren: error: missing or unreadable resource: data/media/m2.png: No such "
                        "file or directory\n");

    // Media paths stay inside the kanon's directory.
    dir.write("data/out.ovk", "@@@!koine\n\n@@@@(" + dir.path() + "/data/media/m1.png)\n");
    RunResult out = run_ovren({"litos", "data/out.ovk"}, dir.path());
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find(": absolute targets are refused (targets must stay inside data)"),
              std::string::npos)
        << out.err;
}

TEST(LitosCommand, UnwritableLitosFilePrintsNothing) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\ntext\n");
    dir.write("doc.ovk.litos/keep", "");  // a directory where the file would go
    RunResult r = run_ovren({"litos", "doc.ovk", "--save-litos-file"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ovren: error: I/O error: doc.ovk.litos: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace ovren::test
