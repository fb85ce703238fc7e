// `ovren brachy` and `ovren plero`: canonical text out of either spelling and either
// sigil, names from glossae, and the failures that leave standard output empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

namespace fs = std::filesystem;

// Takes the message without the `ovren: error: ` prefix and the final newline and compares
// standard error as a whole, so an extra notice fails too. Messages that end in the system's own
// wording are checked by prefix instead.
void expect_failure(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovren: error: " + message + "\n");
}

TEST(Brachy, CanonicalFixturesComeOutUnchanged) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(OVREN_SOURCE_DIR) + "/tests/data/docs"))
        if (e.path().extension() == ".ovd") files.push_back(e.path());
    // With no fixtures the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(files.empty());
    ScratchDir dir;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        RunResult r = run_ovren({"brachy", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Read in binary so that the comparison is byte for byte, line ends included.
        std::ifstream in(file, std::ios::binary);
        std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(r.out, original);

        // The plerographic text reads back into the same brachygraphic text.
        RunResult plero = run_ovren({"plero", file.string()});
        // Stops the test here, since text from a failed run would make the way back below
        // meaningless.
        ASSERT_EQ(plero.status, 0) << plero.err;
        // The plerographic text goes into the scratch directory under the fixture's own name, so
        // the fixture itself stays as it is.
        dir.write(file.filename().string(), plero.out);
        RunResult back = run_ovren({"brachy", file.filename().string()}, dir.path());
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, original);
    }
}

TEST(Brachy, RewritesIntoCanonicalForm) {
    ScratchDir dir;
    dir.write("sigil.ovd",
              "\\\\\\!koine@3\n\nMail me at a@b.org, \\/now/\\ and \\\\\" \\x@ \"\\\\.\n");
    RunResult r = run_ovren({"brachy", "sigil.ovd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "@@@!koine@3\n\nMail me at a\\@b.org, @/now/@ and @@\" \\x@ \"@@.\n");

    dir.write("messy.ovd",
              "@@@!koine\n@@/ a comment line\n\n\n\n   Indented @@\"  verbatim  \"@@ text\n"
              "\t continued @@/ inline comment\n   here.\n@@@/ block\ncomment\n/@@@\n\n\n\n"
              "@#(1) Title\n\n\n  Body.\n#@\n\n\n");
    r = run_ovren({"brachy", "messy.ovd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Comments vanish, runs of blank lines shrink to one, and indentation goes, but the double
    // spaces inside the verbatim span stay. The inline comment takes its line end with it, so
    // `continued` and `here.` come together on one line. The blank lines after the title and at
    // the end of the file are dropped.
    EXPECT_EQ(r.out,
              "@@@!koine\n\nIndented @@\"  verbatim  \"@@ text\ncontinued here.\n\n"
              "@#(1) Title\nBody.\n#@\n");

    // Text is taken as read: a decomposed letter stays decomposed.
    dir.write("nfd.ovd", "@@@!koine\n\nCafe\xCC\x81\n");
    r = run_ovren({"brachy", "nfd.ovd"}, dir.path());
    // The outline of such a text is normalised to composed letters; brachy keeps the bytes of the
    // source.
    EXPECT_EQ(r.out, "@@@!koine\n\nCafe\xCC\x81\n");
}

TEST(Plero, NamesAndGlossae) {
    ScratchDir dir;
    // Already in canonical brachygraphic form, so that the text brought back from the German names
    // below can be compared with it directly.
    const std::string doc = "@@@!koine\n\n@#(1) Intro\nSome @*bold*@ text, see @>(x).\n#@(x)\n";
    dir.write("doc.ovd", doc);
    RunResult r = run_ovren({"plero", "doc.ovd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The name takes the place of the symbol at both ends, `@#` giving `@{section}` and `#@`
    // giving `{section}@`. Arguments such as `(1)` and `(x)` are left alone.
    EXPECT_EQ(r.out,
              "@@@!koine\n\n@{section}(1) Intro\nSome @{strong}bold{strong}@ text, see "
              "@{ref}(x).\n{section}@(x)\n");

    // A glossa beside the document gives names in its language; sims it leaves out keep
    // their own.
    dir.write("koine.de.glossa", "@@@!ovren-glossa\n@=koine=>de\n@# abschnitt\n@* fett\n");
    r = run_ovren({"plero", "doc.ovd", "--lang", "de"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The glossa names `#` and `*`, which become abschnitt and fett. It has no line for `>`, so
    // that sim is still written `ref`.
    EXPECT_EQ(r.out,
              "@@@!koine\n\n@{abschnitt}(1) Intro\nSome @{fett}bold{fett}@ text, see "
              "@{ref}(x).\n{abschnitt}@(x)\n");
    dir.write("p.ovd", r.out);
    // brachy is given no language and still has to read the German names back. The glossa is in
    // the directory beside p.ovd at this point.
    EXPECT_EQ(run_ovren({"brachy", "p.ovd"}, dir.path()).out, doc);

    // A language without a glossa is an error rather than a silent return to the default names.
    // The message names the file that was looked for, built from the dialektos and the language.
    expect_failure(run_ovren({"plero", "doc.ovd", "--lang", "ru"}, dir.path()),
                   "cannot resolve dialektos `koine.ru.glossa`: no local .lektos/.dia file");
}

TEST(Plero, EnglossisBodyIsNamedThroughItsOwnDialektos) {
    ScratchDir dir;
    const std::string doc =
        "@@@!zaduvovodi\n\nSee @@.@>[(t1869)Tolstoy.@@.\n\n"
        "@@@!(dezovadorora)\n@& t1869\n@: auctor\nTolstoy, Leo\n:@\n&@.liber\n!@@@\n";
    dir.write("doc.ovd", doc);
    RunResult r = run_ovren({"plero", "doc.ovd"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Just the body of the englossis is looked for. `&` and `:` become entry and field, names that
    // come from the dialektos declared on the englossis and not from that of the document.
    EXPECT_NE(r.out.find("@{entry} t1869\n@{field} auctor\nTolstoy, Leo\n{field}@\n{entry}@.liber"),
              std::string::npos)
        << r.out;
    dir.write("p.ovd", r.out);
    // The way back has to resolve those names through the inner dialektos too, otherwise the
    // symbols could not be restored.
    EXPECT_EQ(run_ovren({"brachy", "p.ovd"}, dir.path()).out, doc);
}

TEST(Respell, Failures) {
    ScratchDir dir;
    // The two subcommands must fail alike on input they cannot use, so they share one set of
    // cases. The files are written afresh on each pass with the same content.
    for (const char* sub : {"brachy", "plero"}) {
        SCOPED_TRACE(sub);
        RunResult r = run_ovren({sub, "missing.ovd"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("ovren: error: missing or unreadable resource: missing.ovd: ", 0), 0u)
            << r.err;

        dir.write("bad.ovd", "@@@!koine\n\n\xff\n");
        expect_failure(run_ovren({sub, "bad.ovd"}, dir.path()),
                       "missing or unreadable resource: bad.ovd: stream did not contain valid UTF-8");

        dir.write("def.dia", "@@@!ovren\n");
        expect_failure(run_ovren({sub, "def.dia"}, dir.path()),
                       "def.dia:1:1: invalid dialektos declaration: `ovren` declares a dialektos "
                       "definition file, not a document; process it as a definition");
    }

    // A glossa whose pair line does not match its file name fails the resolution.
    dir.write("doc.ovd", "@@@!koine\n\ntext\n");
    // The name says `en` and the pair line says `de`. Unlike the missing `ru` glossa above, this
    // file is found, so the failure comes from its content.
    dir.write("koine.en.glossa", "@@@!ovren-glossa\n@=koine=>de\n");
    expect_failure(run_ovren({"plero", "doc.ovd", "--lang", "en"}, dir.path()),
                   "invalid dialektos definition: glossa: pair `@=koine=>de` does not match "
                   "`koine.en`");
}

}  // namespace
}  // namespace ovren::test
