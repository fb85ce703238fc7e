// `ovren endo` on the lightweight markup formats: every extension reaches its importer, the
// written deltos is the fixture's expected text and passes `check`, and importer failures
// end the run with their own message.
#include <gtest/gtest.h>

#include "endo_cli_util.hpp"

namespace ovren::test {
namespace {

// Formats with two extensions run the same fixture under both names and must give the same deltos,
// which shows that the extension alone selects the importer.
TEST(EndoMarkupCommand, EveryExtensionReachesItsImporter) {
    struct Case {
        const char* fixture;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"markdown/guide.md", "guide.md", "markdown/guide.ovd"},
        {"markdown/guide.md", "guide.markdown", "markdown/guide.ovd"},
        {"djot/notes.dj", "notes.dj", "djot/notes.ovd"},
        {"djot/notes.dj", "notes.djot", "djot/notes.ovd"},
        {"org/plan.org", "plan.org", "org/plan.ovd"},
        {"rst/manual.rst", "manual.rst", "rst/manual.ovd"},
        {"html/page.html", "page.html", "html/page.ovd"},
        {"html/page.html", "page.htm", "html/page.ovd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A new directory for each case matters because `guide.md` and `guide.markdown` both write
        // `guide.ovd`; a leftover from the first could hide a missing write by the second.
        ScratchDir dir;
        RunResult r = endo_in(dir, c.input, endo_fixture(c.fixture));
        std::string output = deltos_name(c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, output + "\n");
        EXPECT_EQ(dir.read(output), endo_fixture(c.expected));
        RunResult check = run_ovren({"check", output}, dir.path());
        EXPECT_EQ(check.status, 0) << check.err;
    }
}

TEST(EndoMarkupCommand, ImporterFailuresEndTheRun) {
    struct Case {
        const char* input;
        const char* text;
        const char* message;
    };
    // `expect_failure` compares standard error whole, adding the `ovren: error: ` prefix and the
    // newline, so each message is complete, with the resource prefix only where the importer's
    // error carries it. A null message marks an input that must succeed: empty Markdown is a valid
    // document.
    const Case cases[] = {
        {"a.md", "", nullptr},
        {"a.dj", "```\nx\n", "missing or unreadable resource: djot import: unterminated code fence"},
        {"a.org", "#+BEGIN_CENTER\n", "missing or unreadable resource: org import: unsupported block `#+BEGIN_CENTER`"},
        {"a.rst", ".. codex:: ini\n", "rst import: unsupported directive `.. codex:: ini`"},
        {"a.html", "<p>a<br/>b</p>", "html import: unsupported inline element: `<br>`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        RunResult r = endo_in(dir, c.input, c.text);
        // This has to come before `expect_failure`, which takes a `std::string`; building one from
        // a null pointer is undefined.
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        expect_failure(r, c.message);
        // Every input is named `a` plus an extension, so one output name serves all cases; an
        // input with another stem would need its own.
        EXPECT_FALSE(dir.exists("a.ovd"));
    }
}

}  // namespace
}  // namespace ovren::test
