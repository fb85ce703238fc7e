// `ovren kanonizo` on documents: the kanon and its bundle, printed paths, refusals and
// failures that leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// Reads in binary so that expected texts are compared byte for byte. The check on the stream is
// non-fatal: a fixture that cannot be opened is reported by name and the test goes on with an
// empty string.
std::string data(const std::string& name) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/kanonizo/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The eight-byte PNG signature plus four filler bytes. The explicit count takes exactly 12 bytes
// from the literal, so it has to change together with the filler.
const std::string kPng = std::string("\x89PNG\r\n\x1A\nxxxx", 12);

// The book fixture: transclusion, axiomata, onyms, autonyms, taxeis, a shorthand table,
// vocabulary terms, a verbatim file and one image.
void write_book(const ScratchDir& dir, const std::string& sub = "") {
    // The sources lie in two fixture directories, but they are written side by side under sub,
    // which must be empty or end in a slash because it is simply prepended to each name.
    dir.write(sub + "probe.dia", data("probe.dia"));
    for (const char* name : {"book.ovd", "part.ovd", "note.txt"})
        dir.write(sub + name, data(std::string("book/") + name));
    dir.write(sub + "pic.png", kPng);
}

TEST(KanonizoDocument, BookBecomesItsKanonAndBundle) {
    ScratchDir dir;
    write_book(dir, "data/");
    RunResult r = run_ovren({"kanonizo", "data/book.ovd"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Printed paths keep the directory given on the command line, and the kanon comes before its
    // bundle.
    EXPECT_EQ(r.out, "data/book.ovk\ndata/book.ovk.tar.gz\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("data/book.ovk"), data("book/book.expected.ovk"));

    RunResult list = run_program("/bin/tar", {"tzf", "data/book.ovk.tar.gz"}, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    // Entry names are relative to the bundle, without the data/ prefix, and the order counts too.
    // The book's single image appears as media/m1.png.
    EXPECT_EQ(list.out, "book.ovk\nmedia-manifest.json\nmedia/m1.png\n");

    // The kanon checks, and kanonizing it again (its media extracted beside it) changes nothing.
    EXPECT_EQ(run_ovren({"check", "book.ovk"}, dir.path() + "/data").status, 0);
    // Only media is extracted, so book.ovk stays the file written by the first run.
    ASSERT_EQ(run_program("/bin/tar", {"xzf", "book.ovk.tar.gz", "media"}, dir.path() + "/data").status, 0);
    // The explicit output is required here, since a .ovk input would otherwise name itself as the
    // output.
    RunResult again = run_ovren({"kanonizo", "book.ovk", "-o", "again.ovk"}, dir.path() + "/data");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "again.ovk\nagain.ovk.tar.gz\n");
    EXPECT_EQ(dir.read("data/again.ovk"), dir.read("data/book.ovk"));
}

TEST(KanonizoDocument, WithoutMediaOnlyTheKanonIsPrinted) {
    ScratchDir dir;
    dir.write("plain.ovd", "@@@!koine\n\nSome    words.\n");
    // Fetch options are accepted even though this document names nothing remote.
    RunResult r = run_ovren({"kanonizo", "plain.ovd", "--retries", "0", "--timeout", "1"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "plain.ovk\n");
    // The run of four spaces shrinks to one, while the blank line after the declaration stays.
    EXPECT_EQ(dir.read("plain.ovk"), "@@@!koine\n\nSome words.\n");
    EXPECT_FALSE(dir.exists("plain.ovk.tar.gz"));
}

TEST(KanonizoDocument, ExplicitOutputNamesTheBundle) {
    ScratchDir dir;
    write_book(dir);
    RunResult r = run_ovren({"kanonizo", "book.ovd", "-o", "out.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The kanon takes the given name as it is. The bundle replaces the extension: out.txt gives
    // out.ovk.tar.gz, not out.txt.tar.gz.
    EXPECT_EQ(r.out, "out.txt\nout.ovk.tar.gz\n");
    EXPECT_TRUE(dir.exists("out.ovk.tar.gz"));
    EXPECT_FALSE(dir.exists("book.ovk"));
}

// One directory serves three independent failures: reading media, resolving a transclusion and
// writing the output. The book is valid, so the last can fail only because of its output path.
TEST(KanonizoDocument, FailuresLeaveNothingBehind) {
    ScratchDir dir;
    write_book(dir);
    // A media file that cannot be read: nothing is written, nothing printed.
    dir.write("broken.ovd", "@@@!koine\n\n@@@@(gone.png)\n");
    RunResult media = run_ovren({"kanonizo", "broken.ovd"}, dir.path());
    EXPECT_EQ(media.status, 1);
    EXPECT_EQ(media.out, "");
    EXPECT_EQ(media.err, "ovren: error: missing or unreadable resource: gone.png: No such file or "
                         "directory\n");
    EXPECT_FALSE(dir.exists("broken.ovk"));

    // A target outside the input's directory.
    dir.write("escape.ovd", "@@@!koine\n\n@@@(../elsewhere.ovd)\n");
    RunResult escape = run_ovren({"kanonizo", "escape.ovd"}, dir.path());
    EXPECT_EQ(escape.status, 1);
    EXPECT_EQ(escape.err,
              "ovren: error: missing or unreadable resource: ../elsewhere.ovd: the target escapes "
              "the document directory (targets must stay inside the document's directory) "
              "(included via escape.ovd)\n");

    // An output directory that does not exist is named in the I/O error.
    RunResult nowhere = run_ovren({"kanonizo", "book.ovd", "-o", "no/such/book.ovk"}, dir.path());
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err, "ovren: error: I/O error: no/such/book.ovk: No such file or directory\n");
}

// For k.ovk the default output would be k.ovk again, so the command refuses. With -o the same
// input is accepted, and its already canonical text comes out unchanged.
TEST(KanonizoDocument, KanonInputNeedsAnExplicitOutput) {
    ScratchDir dir;
    dir.write("k.ovk", "@@@!koine\n\ntext\n");
    RunResult refused = run_ovren({"kanonizo", "k.ovk"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "ovren: error: k.ovk: the default output path is the input itself; pass --output\n");
    RunResult r = run_ovren({"kanonizo", "k.ovk", "-o", "k2.ovk"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("k2.ovk"), "@@@!koine\n\ntext\n");
}

// Both spellings of the proxy variable are set to "*", which tells clients that honour them to
// connect directly. Nothing resets them, so they stay set for later tests in the same process.
TEST(KanonizoDocument, UnreachableRemoteFailsAfterItsAttempts) {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    ScratchDir dir;
    // Port 9 on the loopback: nothing listens there.
    dir.write("remote.ovd", "@@@!koine\n\n@@@(http://127.0.0.1:9/doc.ovd)\n");
    RunResult r = run_ovren({"kanonizo", "remote.ovd", "--retries", "1", "--timeout", "5"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A match of rfind at position 0 means "starts with". The connection error between this prefix
    // and the suffix checked next is left open, because its wording is not fixed here.
    EXPECT_EQ(r.err.rfind("ovren: error: I/O error: http://127.0.0.1:9/doc.ovd: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" (included via remote.ovd)\n"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("remote.ovk"));
}

}  // namespace
}  // namespace ovren::test
