// `ovren morph` and `ovren compose`: routes and notices, variants, default outputs, and the
// refusals that leave nothing written.
#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// The two sources the Morph tests share. Both mark two words with inline sims, so one run shows
// what became of two different rules. The dialektos on the first line sets the length of the
// route: ov-html reaches ov-markdown in one hop, ov-org needs two by way of ov-html.
const char kHtmlDoc[] = "@@@!ov-html\n\nSome @/emphasis/@ and @!strong!@.\n";
const char kOrgDoc[] = "@@@!ov-org\n\nSome @*bold*@ and @_under_@.\n";

TEST(Morph, OneHopWritesBesideTheInputWithoutNotice) {
    ScratchDir dir;
    dir.write("doc.ovk", kHtmlDoc);
    RunResult r = run_ovren({"morph", "doc.ovk", "ov-markdown"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Without -o the target dialektos goes between the stem and the extension, so doc.ovk becomes
    // doc.ov-markdown.ovk. Standard output carries that path and nothing else.
    EXPECT_EQ(r.out, "doc.ov-markdown.ovk\n");
    EXPECT_EQ(dir.read("doc.ov-markdown.ovk"),
              "@@@!ov-markdown\n\nSome @*emphasis*@ and @**strong**@.\n");
}

TEST(Morph, TwoHopsPrintTheFusingNotice) {
    ScratchDir dir;
    dir.write("sub/doc.ovd", kOrgDoc);
    // The input lies in sub/ while out.ovk is read back from the scratch root: a path given with
    // -o is taken from the working directory, not from the folder of the input.
    RunResult r = run_ovren({"morph", "sub/doc.ovd", "ov-markdown", "-o", "out.ovk"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The notice goes to standard error, which leaves standard output holding just the written
    // path, as in the one-hop case.
    EXPECT_EQ(r.err, "ovren: fusing ov-org => ov-html => ov-markdown\n");
    EXPECT_EQ(r.out, "out.ovk\n");
    // The two sims fare differently over the route. `*bold*` comes out as `**bold**`, while
    // `_under_` loses its marks and keeps its text.
    EXPECT_EQ(dir.read("out.ovk"),
              "@@@!ov-markdown\n\nSome @**bold**@ and under.\n");
}

TEST(Morph, MorphismsAreFoundBesideTheInput) {
    ScratchDir dir;
    dir.write("sub/doc.ovk", kHtmlDoc);
    // This hand-written morphism drops `/` with `@--`, where the built-in route turns it into `*`,
    // so the output tells which of the two was used. The command runs one level above sub/, so the
    // file can be found through the folder of the input but not through the working directory.
    dir.write("sub/ov-html.ov-markdown.v.hom",
              "@@@!ovren-hom\n@=ov-html=>ov-markdown\n@-- /\n@:: ! **\n@<< --\n@<< ..\n@<< ,\n"
              "@<< _\n@-- ~\n");
    RunResult r = run_ovren({"morph", "sub/doc.ovk", "ov-markdown", "--variant", "v"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sub/doc.ov-markdown.ovk\n");
    // `@--` removes the sim together with its text, which leaves the two spaces that stood around
    // `emphasis`. `@<<` would have kept the word.
    EXPECT_EQ(dir.read("sub/doc.ov-markdown.ovk"), "@@@!ov-markdown\n\nSome  and @**strong**@.\n");

    // A variant never searches a route: ov-org reaches ov-markdown only through ov-html.
    dir.write("sub/org.ovk", kOrgDoc);
    // The file is for variant v and the run below asks for w. Its content is no morphism at all,
    // so reading it by mistake would give a different error from the expected failure to resolve.
    dir.write("sub/ov-org.ov-markdown.v.hom", "not read\n");
    RunResult v = run_ovren({"morph", "sub/org.ovk", "ov-markdown", "--variant", "w"}, dir.path());
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.err,
              "ovren: error: cannot resolve morphism `ov-org=>ov-markdown (variant w)`: no "
              ".hom/.iso file and no derivable embedding\n");
    EXPECT_FALSE(dir.exists("sub/org.ov-markdown.ovk"));
}

TEST(Morph, FailuresWriteNothing) {
    ScratchDir dir;
    dir.write("doc.ovk", kHtmlDoc);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The three cases fail at different points: a known target with no route to it, a target that
    // is no known dialektos, and an input that does not exist. args[2] is the target, which labels
    // a failed status check.
    const Case cases[] = {
        {{"morph", "doc.ovk", "koine"},
         "cannot resolve morphism `ov-html=>koine`: no .hom/.iso file and no derivable "
         "embedding"},
        {{"morph", "doc.ovk", "../elsewhere"},
         "cannot resolve dialektos `../elsewhere`: no local .lektos/.dia file"},
        {{"morph", "missing.ovk", "ov-markdown"}, "missing or unreadable resource: missing.ovk: "},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.out, "");
        // Compared as a prefix because the message for missing.ovk goes on with the system's own
        // reason, which is not pinned here.
        EXPECT_TRUE(r.err.starts_with("ovren: error: " + c.error)) << r.err;
    }
    EXPECT_FALSE(dir.exists("doc.koine.ovk"));
    EXPECT_FALSE(dir.exists("../elsewhere.ovk"));
}

TEST(Morph, UnmappedSimsAreRefused) {
    ScratchDir dir;
    // The derived embedding of ov-markdown into ov-html has no rule for the footnote.
    dir.write("doc.ovk", "@@@!ov-markdown\n\n@^\nA note.\n^@\n");
    RunResult r = run_ovren({"morph", "doc.ovk", "ov-html"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // A single sim without a rule refuses the whole document. Leaving the footnote out and writing
    // the rest would lose text unnoticed.
    EXPECT_EQ(r.err, "ovren: error: sims with no mapping under the morphism: ^\n");
    EXPECT_FALSE(dir.exists("doc.ov-html.ovk"));
}

TEST(Compose, ChainWritesOneHomWithItsHops) {
    ScratchDir dir;
    RunResult r = run_ovren({"compose", "ov-org", "ov-html", "ov-markdown"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ovren: composed ov-org => ov-html => ov-markdown\n");
    EXPECT_EQ(r.out, "ov-org.ov-markdown.hom\n");
    // The two `@=via` lines record the hops in order, and the rules below them are already joined
    // end to end. For instance, ov-org's `*` becomes ov-html's strong, which ov-markdown writes as
    // `**`, so the file holds the single rule `@:: * **`. The comparison is exact, so the order of
    // the rules counts too.
    const std::string expected =
        "@@@!ovren-hom\n@=ov-org=>ov-markdown\n@=via ov-org=>ov-html\n@=via ov-html=>ov-markdown\n"
        "\n@:: * **\n@<< +\n@:: / *\n@<# :: **\n@<< ^\n@<< _\n@-- |\n@-- ~\n";
    EXPECT_EQ(dir.read("ov-org.ov-markdown.hom"), expected);

    // Discovery adds the intermediate dialektos itself (in a directory without the file
    // just written, which would be a direct morphism).
    ScratchDir fresh;
    // Given just the two ends, the command must find the same route and write the same bytes,
    // `@=via` lines included, as when ov-html was named.
    RunResult direct = run_ovren({"compose", "ov-org", "ov-markdown", "-o", "x.hom"}, fresh.path());
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.err, "ovren: composed ov-org => ov-html => ov-markdown\n");
    EXPECT_EQ(direct.out, "x.hom\n");
    EXPECT_EQ(fresh.read("x.hom"), expected);
}

TEST(Compose, LooksInTheCurrentDirectoryAndRefusesPartialResults) {
    ScratchDir dir;
    // Uses `@--` for the list and block sims, so that the composition shows whether this file was
    // taken from the working directory: its `@-- --` line has to turn up in out.hom.
    dir.write("ov-html.ov-markdown.hom",
              "@@@!ovren-hom\n@=ov-html=>ov-markdown\n@:: / *\n@:: ! **\n@-- --\n@-- ..\n@-- ,\n"
              "@-- _\n@-- ~\n");
    const std::string hand_written = dir.read("ov-html.ov-markdown.hom");
    RunResult r = run_ovren({"compose", "ov-html", "ov-markdown", "-o", "out.hom"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dir.read("out.hom").find("@-- --\n"), std::string::npos);

    // The file it read is never replaced by the composition, by default or named.
    for (const char* output : {"ov-html.ov-markdown.hom", "./ov-html.ov-markdown.hom"}) {
        RunResult same = run_ovren({"compose", "ov-html", "ov-markdown", "-o", output}, dir.path());
        EXPECT_EQ(same.status, 1);
        EXPECT_EQ(same.err, "ovren: error: " + std::string(output) +
                                ": this file was read to build the composition and is not "
                                "replaced; write the composition elsewhere with --output\n");
    }
    // With no -o the default name is ov-html.ov-markdown.hom, the very file that was read, so this
    // run is refused as well.
    EXPECT_EQ(run_ovren({"compose", "ov-html", "ov-markdown"}, dir.path()).status, 1);
    EXPECT_EQ(dir.read("ov-html.ov-markdown.hom"), hand_written);

    // The embedding of ov-markdown into ov-html leaves the footnote unaccounted for.
    RunResult partial = run_ovren({"compose", "ov-markdown", "ov-html"}, dir.path());
    // No document takes part here. The rules themselves are checked against the sims of the source
    // dialektos, so one sim without a rule fails the composition even if no text would ever use
    // it.
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(partial.err,
              "ovren: error: morphism is not total over its source dialektos; unaccounted sims "
              "(map, group, or drop explicitly with @--): ^\n");
    EXPECT_EQ(partial.out, "");
    EXPECT_FALSE(dir.exists("ov-markdown.ov-html.hom"));
}

}  // namespace
}  // namespace ovren::test
