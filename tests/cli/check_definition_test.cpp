// `ovren check` on dialektos definitions: the OK line, the error line, and lookup beside the file.
#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// The path is printed back as typed, so "./mini.dia" must keep its "./" in the OK line.
TEST(CheckDefinition, ValidDefinitionsPrintOk) {
    ScratchDir dir;
    dir.write("mini.dia", "@@@!ovren\n\n@=== note\n@! grammata !@\n@\"a note\"@\n===@\n");
    // A byte order mark, a "#!" line and CRLF line ends must all be accepted around the
    // declaration.
    dir.write("defs/x.lektos", "\xEF\xBB\xBF#!ovren\r\n@@@!ovren@1\r\n@@::koine\r\n");
    // The process runs in the scratch root while local.dia lies in defs/, so this import resolves
    // only if lookup starts beside the importing file.
    dir.write("defs/uses.dia", "@@@!ovren\n@@::local::[\u00A7]\n");
    dir.write("defs/local.dia", "@@@!ovren\n@=== mark\n@\u00A7 grammata \u00A7@\n===@\n");
    for (const char* path : {"mini.dia", "./mini.dia", "defs/x.lektos", "defs/uses.dia"}) {
        RunResult r = run_ovren({"check", path}, dir.path());
        EXPECT_EQ(r.status, 0) << path << ": " << r.err;
        EXPECT_EQ(r.out, std::string(path) + ": OK\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(CheckDefinition, FailuresNameFileLineAndColumn) {
    ScratchDir dir;
    dir.write("bad.dia", "@@@!ovren\n\n@=== note\n@! grammata\n===@\n");
    dir.write("cyc.dia", "@@@!ovren\n\n@@::cyc\n");
    // The expected error for invalid UTF-8 carries no file name or position, unlike the definition
    // errors.
    dir.write("utf.dia", "@@@!ovren\n\xFF\n");
    // bad.dia does exist one level up, yet the expected error is that `../bad` cannot be resolved:
    // the name must not be followed as a relative path.
    dir.write("sub/imp.dia", "@@@!ovren\n@@::../bad\n");
    dir.write("sub/dup.dia", "@@@!ovren\n@@::koine\n@=== mine\n@# grammata #@\n===@\n");
    struct Case {
        const char* path;
        std::string err;
    };
    const Case cases[] = {
        {"bad.dia",
         "ovren: error: bad.dia:4:1: invalid dialektos definition: sim `note`: unexpected header "
         "content `grammata`\n"},
        {"cyc.dia", "ovren: error: cyc.dia:3:1: dialektos inheritance cycle through `cyc`\n"},
        {"utf.dia", "ovren: error: input is not valid UTF-8\n"},
        {"sub/imp.dia",
         "ovren: error: sub/imp.dia:2:1: cannot resolve dialektos `../bad`: no local .lektos/.dia "
         "file\n"},
        {"sub/dup.dia", "ovren: error: sub/dup.dia:3:1: conflicting definitions for sim symbol `#`\n"},
        {"nope.dia", "ovren: error: missing or unreadable resource: nope.dia: No such file or directory\n"},
    };
    // nope.dia is never written, which gives the missing-file case. Each failure must leave stdout
    // empty and put exactly one line on stderr.
    for (const Case& c : cases) {
        RunResult r = run_ovren({"check", c.path}, dir.path());
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}

}  // namespace
}  // namespace ovren::test
