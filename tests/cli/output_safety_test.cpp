// Outputs that appear whole or not at all, standard output whose failure is reported, inputs
// that must be regular files, imported media that never replace other bytes, and quasialign
// leaving the files it did not make alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

namespace fs = std::filesystem;

// Long enough for a child under the sanitizers; only a child that blocks reaches it.
constexpr unsigned kTimeout = 120;

RunOptions in_dir(const ScratchDir& dir) {
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = kTimeout;
    return options;
}

// Every name under the directory, sorted, as paths relative to it.
std::vector<std::string> tree(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        names.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that do not compress, so that a package or bundle holding them stays large.
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Whether the folder's file system has unnamed files (O_TMPFILE); elsewhere the writer falls
// back to a named temporary file, which a kill leaves behind.
bool takes_unnamed_files(const ScratchDir& dir) {
    int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string paragraphs(int count) {
    std::string text = "@@@!zaduvovodi\n";
    for (int k = 0; k < count; ++k) text += "\nParagraph number " + std::to_string(k) + " of the text.\n";
    return text;
}

TEST(StandardOutput, AWriteThatFailsIsAnIoError) {
    ScratchDir dir;
    // Larger than any output buffer, so that writes fail while the subcommand still runs.
    dir.write("doc.ovd", paragraphs(5000));
    ASSERT_EQ(run_ovren({"kanonizo", "doc.ovd"}, dir.path()).status, 0);
    const std::vector<std::vector<std::string>> cases = {
        {"plero", "doc.ovd"}, {"brachy", "doc.ovd"}, {"outline", "doc.ovd"},
        {"check", "doc.ovd"}, {"litos", "doc.ovk"},  {"--version"},
    };
    for (const auto& args : cases) {
        RunOptions options = in_dir(dir);
        options.stdout_path = "/dev/full";
        RunResult r = run_ovren(args, options);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "ovren: error: I/O error: standard output: No space left on device\n")
            << args[0];
    }
}

// A run killed inside its write, or whose write fails, leaves the previous output as it
// was. The file-size limit makes the kernel stop the child inside the write itself, at a
// size the output passes, which no timing of an outside kill can promise.
TEST(InterruptedWrites, LeaveThePreviousOutputIntact) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    const std::vector<Case> cases = {
        {{"kanonizo", "doc.ovd", "-o", "out.ovk"}, "out.ovk"},
        {{"kanonizo", "pic.ovd"}, "pic.ovk.tar.gz"},
        {{"exo", "doc.ovk", "html"}, "doc.html"},
        {{"exo", "picture.ovk", "docx"}, "picture.docx"},
        {{"endo", "doc.md", "-o", "doc.md.ovd"}, "doc.md.ovd"},
        {{"morph", "doc.ovk", "ov-html", "-o", "doc.html.ovk"}, "doc.html.ovk"},
        {{"litos", "doc.ovk", "--save-litos-file"}, "doc.ovk.litos"},
        {{"quasialign", "doc.ovd", "--max-segment", "40", "--scheme", "s"}, "doc.ovd"},
    };
    // Canonical already, so the kanon is the same text.
    const std::string doc = paragraphs(3000) + "\n@(\"s:1\")End.\n";
    for (bool killed : {true, false}) {
        ScratchDir dir;
        const bool unnamed_files = takes_unnamed_files(dir);
        dir.write("doc.ovd", doc);
        dir.write("doc.ovk", doc);
        dir.write("pic.ovd", "@@@!zaduvovodi\n\n@@@@(pic.png)\n");
        dir.write("picture.ovk", "@@@!zaduvovodi\n\n@@@@(pic.png)\n");
        dir.write("pic.png", noise(40000));
        dir.write("doc.md", "# Title\n\n" + std::string(60000, 'w') + "\n");
        for (const Case& c : cases) {
            if (c.target != "doc.ovd") dir.write(c.target, "the previous output");
            const std::string before = dir.read(c.target);
            const std::vector<std::string> names_before = tree(dir);

            RunOptions options = in_dir(dir);
            options.file_size_limit = 16384;
            options.ignore_file_size_signal = !killed;
            RunResult r = run_ovren(c.args, options);
            if (killed) {
                EXPECT_EQ(r.status, 128 + SIGXFSZ) << c.args[0] << " " << r.err;
                // The file being written had no name yet, so nothing is left beside the target.
                if (unnamed_files) {
                    EXPECT_EQ(tree(dir), names_before) << c.args[0];
                }
            } else {
                EXPECT_EQ(r.status, 1) << c.args[0];
                EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
                // A failure removes what it made.
                EXPECT_EQ(tree(dir), names_before) << c.args[0];
            }
            EXPECT_EQ(dir.read(c.target), before) << c.args[0] << " " << c.target;
        }
    }
}

TEST(NonRegularFiles, AreRefusedAsMissingWithoutBlocking) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe.ovd").c_str(), 0600), 0);
    dir.write("anaphor.ovd", "@@@!koine\n\n@@@(pipe)\n");
    dir.write("verbatim.ovd", "@@@!koine\n\n@@@+(pipe)\n");
    dir.write("media.ovd", "@@@!koine\n\n@@@@(pipe)\n");
    dir.write("media.ovk", "@@@!koine\n\n@@@@(pipe)\n");
    dir.write("folder.ovd", "@@@!koine\n\n@@@+(sub)\n");
    fs::create_directory(dir.path() + "/sub");
    const std::string missing = "ovren: error: missing or unreadable resource: ";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"kanonizo", "anaphor.ovd"}, 1, missing + "pipe: not a regular file"},
        {{"kanonizo", "verbatim.ovd"}, 1, missing + "pipe: not a regular file"},
        {{"kanonizo", "media.ovd"}, 1, missing + "pipe: not a regular file"},
        {{"kanonizo", "folder.ovd"}, 1, missing + "sub: Is a directory"},
        {{"exo", "media.ovd", "html"}, 1, missing + "pipe: not a regular file"},
        {{"litos", "media.ovk"}, 1, missing + "pipe: not a regular file"},
        {{"check", "pipe.ovd"}, 1, missing + "pipe.ovd: not a regular file"},
        {{"kanonizo", "pipe.ovd"}, 1, missing + "pipe.ovd: not a regular file"},
        {{"endo", "pipe.ovd", "-o", "x.ovd"}, 1, missing + "pipe.ovd: not a regular file"},
        // The exporters show a media file they cannot read as its target.
        {{"exo", "media.ovk", "docx"}, 0, ""},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren(c.args, in_dir(dir));
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
}

TEST(EndoMedia, NeverReplacesOtherBytes) {
    ScratchDir dir;
    // Two packages whose pictures share the name Word gives them.
    for (const char* name : {"one", "two"}) {
        dir.write(std::string("src/") + name + ".ovk",
                  std::string("@@@!zaduvovodi\n\n") + name + "\n@@@@(media/image1.png)\n");
        dir.write(std::string("src/media/image1.png"), std::string("picture of ") + name);
        ASSERT_EQ(run_ovren({"exo", std::string("src/") + name + ".ovk", "docx", "-o",
                             std::string(name) + ".docx"},
                            dir.path())
                      .status,
                  0);
    }
    RunResult one = run_ovren({"endo", "one.docx"}, dir.path());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "one.ovd\n./media/image1.png\n");
    RunResult two = run_ovren({"endo", "two.docx"}, dir.path());
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, "two.ovd\n./media/image1-2.png\n");
    EXPECT_EQ(dir.read("media/image1.png"), "picture of one");
    EXPECT_EQ(dir.read("media/image1-2.png"), "picture of two");
    EXPECT_NE(dir.read("two.ovd").find("@@@@(media/image1-2.png)"), std::string::npos);
    // Importing again finds each picture where it is and writes no further copy.
    RunResult again = run_ovren({"endo", "two.docx"}, dir.path());
    EXPECT_EQ(again.out, "two.ovd\n./media/image1-2.png\n");
    EXPECT_FALSE(dir.exists("media/image1-3.png"));

    // Two FictionBook pictures with one id: both are kept, the references follow the first.
    dir.write("book.fb2",
              "<FictionBook xmlns='http://www.gribuser.ru/xml/fictionbook/2.0' "
              "xmlns:l='http://www.w3.org/1999/xlink'><body><section><p>a</p>"
              "<image l:href='#p.png'/></section></body>"
              "<binary id='p.png' content-type='image/png'>AQID</binary>"
              "<binary id='p.png' content-type='image/png'>BAUG</binary></FictionBook>");
    RunResult book = run_ovren({"endo", "book.fb2"}, dir.path());
    ASSERT_EQ(book.status, 0) << book.err;
    EXPECT_EQ(book.out, "book.ovd\n./media/p.png\n./media/p-2.png\n");
    EXPECT_EQ(dir.read("media/p.png"), "\x01\x02\x03");
    EXPECT_EQ(dir.read("media/p-2.png"), "\x04\x05\x06");
    EXPECT_NE(dir.read("book.ovd").find("@@@@(media/p.png)"), std::string::npos);
}

TEST(Quasialign, LeavesFilesItDidNotMakeAlone) {
    ScratchDir dir;
    const std::string doc = "@@@!zaduvovodi\n\n@(\"s:1\")First sentence. Second sentence.\n";
    dir.write("a.ovd", doc);
    dir.write("a.ovd.tmp", "a user's own file");
    dir.write("elsewhere.txt", "not to be written through a link");
    fs::create_symlink("elsewhere.txt", dir.path() + "/b.ovd.tmp");
    dir.write("b.ovd", doc);
    RunResult r = run_ovren({"quasialign", "a.ovd", "b.ovd", "--max-segment", "20"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dir.read("a.ovd"), doc);
    EXPECT_EQ(dir.read("a.ovd.tmp"), "a user's own file");
    EXPECT_EQ(dir.read("elsewhere.txt"), "not to be written through a link");
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"a.ovd", "a.ovd.tmp", "b.ovd", "b.ovd.tmp",
                                                   "elsewhere.txt"}));
}

}  // namespace
}  // namespace ovren::test
