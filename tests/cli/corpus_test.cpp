// Annotated corpora through the command line: `endo` imports each corpus format as a
// deltos that passes `check`, and `exo` writes the deltos back out in each format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

std::string sample(const std::string& name) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/epimerismos/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Corpus, EndoByExtensionAndRootElement) {
    struct Case {
        std::string file;
        std::string sample;
        std::string expected;  // a piece of the written deltos
    };
    const Case cases[] = {
        {"a.conllu", "sample.conllu", "@@.@!=(мама)@!/(NOUN)"},
        {"b.conll", "sample.conllu", "@!.(s2)"},
        {"c.proiel", "sample.proiel", "@# Liber I\n"},
        {"d.xml", "sample.proiel", "@!.(52548)"},
        {"e.oc", "sample.oc.xml", "@@.@!=(школа)@!/(NOUN)@!%(inan,femn,sing,nomn)Школа.@@"},
        {"f.opencorpora", "sample.oc.xml", "@!.(1)"},
        {"g.xml", "sample.oc.xml", "Частный корреспондент"},
        {"h.rnc", "sample.rnc.xml", "@!&(t:hum_r:concr)"},
        {"i.tei", "sample.rnc.xml", "Война и мир"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        dir.write(c.file, sample(c.sample));
        RunResult r = run_ovren({"endo", c.file}, dir.path());
        std::string out = c.file.substr(0, c.file.find('.')) + ".ovd";
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.out, out + "\n");
        std::string deltos = dir.read(out);
        EXPECT_EQ(deltos.rfind("@@@!zaduvovodi", 0), 0u) << deltos;
        EXPECT_NE(deltos.find(c.expected), std::string::npos) << c.file << "\n" << deltos;
        RunResult check = run_ovren({"check", out}, dir.path());
        EXPECT_EQ(check.status, 0) << c.file << ": " << check.err;
    }
}

TEST(Corpus, BrokenXmlFailsWithTheReadersError) {
    ScratchDir dir;
    dir.write("bad.proiel", "<proiel><source><annotation>");
    RunResult r = run_ovren({"endo", "bad.proiel"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ovren: error: missing or unreadable resource: tei import: unterminated <annotation>\n");
    EXPECT_FALSE(dir.exists("bad.ovd"));
}

// PROIEL has no valid file without a token: the export is refused and writes nothing.
TEST(Corpus, ProielOfADocumentWithoutTokensIsRefused) {
    ScratchDir dir;
    dir.write("plain.ovd", "@@@!zaduvovodi\n\n@=A Title=@\n\nPlain text.\n");
    RunResult r = run_ovren({"exo", "plain.ovd", "proiel"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("PROIEL output needs at least one token"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("plain.proiel"));
}

// CoNLL-U in, CoNLL-U out: the token rows, multiword rows included, and the text lines
// survive the deltos; the one comment the document has no place for is named on import.
TEST(Corpus, ConlluRoundTrip) {
    ScratchDir dir;
    const std::string input = sample("sample.conllu");
    dir.write("s.conllu", input);
    RunResult in = run_ovren({"endo", "s.conllu"}, dir.path());
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.err, "ovren: s.conllu: not kept in the document: 1 comment other than sent_id and text\n");
    RunResult r = run_ovren({"exo", "s.ovd", "conllu", "-o", "out.conllu"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out.conllu\n");
    // The sentence without a text line is given one, spelled from its rows.
    const std::string comment = "# newdoc id = sample\n";
    ASSERT_EQ(input.rfind(comment, 0), 0u);
    std::string expected = input.substr(comment.size());
    const std::string id = "# sent_id = s2\n";
    ASSERT_NE(expected.find(id), std::string::npos);
    expected.insert(expected.find(id) + id.size(), "# text = don't go!\n");
    EXPECT_EQ(dir.read("out.conllu"), expected);
}

// A sentence that has no canonical spelling refuses the import and writes nothing, even
// after sentences that were already written; what was not kept is still named, over the
// whole input.
TEST(Corpus, ConlluWithoutCanonicalSpellingWritesNothing) {
    ScratchDir dir;
    const std::string row = "1\tb\tb\tX\t_\t_\t0\troot\t_\t_\n";
    dir.write("bs.conllu", "# sent_id = s1\n" + row + "\n# text = a\\\\b\n" + row + "\n# note\n" + row);
    RunResult r = run_ovren({"endo", "bs.conllu"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ovren: bs.conllu: not kept in the document: 1 comment other than sent_id and text\n"
              "ovren: error: bs.conllu: a literal backslash directly before a sim has no canonical spelling "
              "(text ends `a\\\\`); wrap it in a verbatim inline\n");
    EXPECT_FALSE(dir.exists("bs.ovd"));
}

// Every corpus format exports every imported sample; an export of the export's import is
// stable.
TEST(Corpus, ExoTargetsAndRoundTrips) {
    struct Case {
        std::string file;
        std::string sample;
        std::string target;
        std::string reimport;  // the extension the output is imported back under
    };
    const Case cases[] = {
        {"p.proiel", "sample.proiel", "proiel", "proiel"},
        {"o.oc", "sample.oc.xml", "opencorpora", "oc"},
        {"r.rnc", "sample.rnc.xml", "rnc", "rnc"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        dir.write(c.file, sample(c.sample));
        std::string stem = c.file.substr(0, c.file.find('.'));
        ASSERT_EQ(run_ovren({"endo", c.file}, dir.path()).status, 0) << c.file;
        RunResult first = run_ovren({"exo", stem + ".ovd", c.target, "-o", "x1." + c.reimport}, dir.path());
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(run_ovren({"endo", "x1." + c.reimport, "-o", "x1.ovd"}, dir.path()).status, 0) << c.file;
        RunResult second = run_ovren({"exo", "x1.ovd", c.target, "-o", "x2." + c.reimport}, dir.path());
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(dir.read("x2." + c.reimport), dir.read("x1." + c.reimport)) << c.target;
    }
    // The default output is the input with the target as its extension.
    RunResult rnc = run_ovren({"exo", "r.ovd", "rnc"}, dir.path());
    ASSERT_EQ(rnc.status, 0) << rnc.err;
    EXPECT_EQ(rnc.out, "r.rnc\n");
}

}  // namespace
}  // namespace ovren::test
