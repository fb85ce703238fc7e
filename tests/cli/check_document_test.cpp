// `ovren check` on deltoi and kanons: the OK line, and the one error line with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

struct Case {
    std::string name;
    std::string content;
    std::string err;  // empty: the check succeeds
};

TEST(CheckDocument, ReportsOkOrTheFirstError) {
    std::string deep_ok = "@@@!koine\n\n", deep_bad = deep_ok;
    for (int i = 0; i < 255; ++i) deep_ok += "@@@.\n";
    for (int i = 0; i < 255; ++i) deep_ok += ".@@@\n";
    for (int i = 0; i < 256; ++i) deep_bad += "@@@.\n";
    for (int i = 0; i < 256; ++i) deep_bad += ".@@@\n";
    const std::vector<Case> cases = {
        {"good.ovd", "@@@!koine@1.0\n\n@#(1) Title\ntext with @/emphasis/@ and @*strong*@\n#@\n", ""},
        {"kanon.ovk", "#!/usr/bin/env ovren\n@@@!koine\n\n@--\n@-\nitem\n-@\n--@\n", ""},
        {"bom.ovd", "\xEF\xBB\xBF@@@!koine\r\n\r\nline\r\n", ""},
        {"back.ovd", "\\\\\\!koine\n\n\\#(1) T\n\\/x/\\\n#\\\n", ""},
        {"deep.ovd", deep_ok, ""},
        {"bad2.ovd", "@@@!koine\n\n@#(1) Title\ntext\n",
         "bad2.ovd:3:1: unmatched sim `block closed by `#@` (opened near here)` (episim not found)"},
        {"bad4.ovd", "hello\n", "bad4.ovd:1:1: missing dialektos declaration on the first content line"},
        {"bad5.ovd", "@@@!nosuch\n", "cannot resolve dialektos `nosuch`: no local .lektos/.dia file"},
        {"bad7.ovd", "@@@!koine\n\n@@@@@x\n", "bad7.ovd:3:1: sigil run of 5 characters (maximum is four)"},
        {"deep2.ovd", deep_bad, "deep2.ovd:258:1: nesting exceeds 256 levels"},
        {"utf8.ovd", "@@@!koine\n\nab\xC3\n", "input is not valid UTF-8"},
        // Errors are located on the NFC text: the decomposed "é" counts as one character.
        {"nfd.ovd", "@@@!koine\n\ne\xCC\x81 @%\n", "nfd.ovd:3:3: undefined sim `@%`"},
        {"plain.ovd", "@@@!ovren-not\n", "cannot resolve dialektos `ovren-not`: no local .lektos/.dia file"},
    };
    ScratchDir dir;
    for (const Case& c : cases) dir.write(c.name, c.content);
    for (const Case& c : cases) {
        RunResult r = run_ovren({"check", c.name}, dir.path());
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(r.out, c.name + ": OK\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_EQ(r.err, "ovren: error: " + c.err + "\n") << c.name;
        }
    }
}

TEST(CheckDocument, DialektosAndPathsAsTyped) {
    ScratchDir dir;
    // A local definition beside the document wins over the built-in text of the same name.
    dir.write("texts/koine.dia", "@@@!ovren\n\n@=== mark\n@% grammata %@\n===@\n");
    dir.write("texts/a.ovd", "@@@!koine\n\n@%x%@\n");
    dir.write("texts/b.ovd", "@@@!koine\n\n@/x/@\n");
    RunResult a = run_ovren({"check", "./texts/a.ovd"}, dir.path());
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, "./texts/a.ovd: OK\n");
    RunResult b = run_ovren({"check", "texts/b.ovd"}, dir.path());
    EXPECT_EQ(b.err, "ovren: error: texts/b.ovd:3:1: undefined sim `@/`\n");

    // An englossis name that is not a valid name reads no file, even when one exists there.
    dir.write("x.dia", "@@@!ovren\n\n@=== mark\n@% grammata %@\n===@\n");
    dir.write("texts/c.ovd", "@@@!koine\n\n@@@!(../x)\n!@@@\n");
    RunResult c = run_ovren({"check", "texts/c.ovd"}, dir.path());
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "ovren: error: cannot resolve dialektos `../x`: no local .lektos/.dia file\n");

    RunResult missing = run_ovren({"check", "none.ovd"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("ovren: error: missing or unreadable resource: none.ovd: ", 0), 0u)
        << missing.err;
}

}  // namespace
}  // namespace ovren::test
