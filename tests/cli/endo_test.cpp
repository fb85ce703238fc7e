// `ovren endo`: the choice of importer, default outputs, milestone schemes, and that what
// each importer writes reads back with `check`.
#include <gtest/gtest.h>

#include "endo_cli_util.hpp"
#include "import/import.hpp"

namespace ovren::test {
namespace {

// Runs the program in a scratch directory and judges it by exit status, its two output streams and
// the files left behind. Small inputs are written there, `endo` turns them into a deltos, and
// `check` then proves that many of the results read back. Refusals are compared with the expected
// message, and several also for the absence of an output. The last two tests call library
// functions directly, without a run. The Tanzil text built here has 115 lines: two verses for
// chapter 1 and one each for chapters 2 to 114.
std::string tanzil_text() {
    std::string text = "1|1|bismi\n1|2|alhamdu\n";
    for (int s = 2; s <= 114; ++s) text += std::to_string(s) + "|1|aya\n";
    return text;
}

struct Sample {
    std::string file;
    std::string content;
};

// One small input per importer of this build; each must import and pass `check`.
const Sample SAMPLES[] = {
    {"gen.usfm",
     "\\id GEN\n\\c 1\n\\s1 The creation\n\\p\n\\v 1 In the \\nd Lord\\nd* \\f + \\fr 1.1 \\ft note\\f*\n"
     "\\q1 poetry\n\\b\n\\q2\n\\v 2 more \\wj words\\wj*\n"},
    {"gen.usx",
     "<usx><book code=\"GEN\">Genesis</book><chapter number=\"1\"/><para style=\"p\"><verse number=\"1\"/>"
     "a <char style=\"wj\">b</char><note style=\"x\"><char style=\"xo\">1.1</char>"
     "<ref loc=\"MAT 1:1\">Mt</ref></note> <ms style=\"qt-s\" who=\"n\"/>q<ms style=\"qt-e\"/></para>"
     "<para style=\"q1\">x</para></usx>"},
    {"gen.osis",
     "<osis><osisText><div type=\"book\" osisID=\"Gen\"><title type=\"main\" short=\"G\">Genesis</title>"
     "<chapter osisID=\"Gen.1\"><p><verse osisID=\"Gen.1.1\"/>a<note type=\"crossReference\">"
     "<reference osisRef=\"Ps.1.1\">Ps</reference></note> <q who=\"x y\">said</q></p>"
     "<lg><l level=\"2\">line</l></lg></chapter></div></osisText></osis>"},
    {"quran.tanzil", tanzil_text()},
    {"book.dbk",
     "<article><title>T</title><section xml:id=\"s1\"><title>S</title><para>a <emphasis>b</emphasis>"
     "<footnote><para>f</para></footnote> <ulink url=\"http://x\">site</ulink> <code>c</code></para>"
     "<programlisting language=\"C\">int x;</programlisting><itemizedlist><listitem><para>i</para></listitem>"
     "</itemizedlist><blockquote><para>q</para></blockquote></section></article>"},
    {"paper.jats",
     "<article><front><article-meta><article-title>Title</article-title><contrib><name><surname>S</surname>"
     "<given-names>G</given-names></name></contrib><abstract><p>abs</p></abstract></article-meta></front>"
     "<body><sec><title>Intro</title><p>text <xref ref-type=\"bibr\" rid=\"b1\">1</xref><fn><p>f</p></fn>"
     "</p><sec><title>Sub</title><disp-quote><p>q</p></disp-quote></sec></sec></body><back><ref-list>"
     "<ref id=\"b1\"><element-citation publication-type=\"journal\"><source>J</source><year>2000</year>"
     "</element-citation></ref></ref-list></back></article>"},
    {"refs.bib", "@article{key1, title={A {B} title}, year=1999, author=\"Doe, J.\"}\n@book{k2}\n"},
    {"poem.xml",
     "<TEI><teiHeader><fileDesc><titleStmt><title>Poem</title><author>A. Poet</author></titleStmt>"
     "</fileDesc></teiHeader><text><body><div type=\"chapter\" n=\"1\"><head>One</head><p>A <hi rend=\"italic\">"
     "word</hi><note>n</note>.</p><lg><l n=\"1\">first</l><l>second</l></lg></div></body></text></TEI>"},
};

// The samples share one directory, and `gen.usfm`, `gen.usx` and `gen.osis` all lead to `gen.ovd`.
// Each deltos therefore has to be checked before the next sample is imported, as a later run may
// write over it.
TEST(Endo, EveryImporterWritesACheckedDeltos) {
    ScratchDir dir;
    for (const Sample& s : SAMPLES) {
        SCOPED_TRACE(s.file);
        dir.write(s.file, s.content);
        // Mirrors the default output rule: the part from the last dot on is replaced, so
        // `quran.tanzil` becomes `quran.ovd`.
        std::string out = s.file.substr(0, s.file.rfind('.')) + ".ovd";
        RunResult r = run_ovren({"endo", s.file}, dir.path());
        // Fatal, because after a failed import `check` could read the `gen.ovd` of an earlier
        // sample and pass.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, out + "\n");
        EXPECT_EQ(r.err, "");
        RunResult check = run_ovren({"check", out}, dir.path());
        EXPECT_EQ(check.status, 0) << check.err << "\n" << dir.read(out);
    }
}

TEST(Endo, MilestoneSchemes) {
    ScratchDir dir;
    dir.write("gen.usfm", "\\id Genesis\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n");
    RunResult r = run_ovren({"endo", "gen.usfm", "--milestone-scheme", "kjv", "-o", "out.ovd"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out.ovd\n");
    std::string text = dir.read("out.ovd");
    // The id `Genesis` comes out as `gen`, so verse 2 of chapter 1 gives `gen.1.2`.
    EXPECT_NE(text.find("gen.1.2"), std::string::npos) << text;
    EXPECT_EQ(text.find("@|("), std::string::npos) << text;
    EXPECT_EQ(run_ovren({"check", "out.ovd"}, dir.path()).status, 0);

    // Tanzil takes "kufan" unless a scheme is given.
    ASSERT_EQ(endo_in(dir, "q.tanzil", tanzil_text()).status, 0);
    EXPECT_NE(dir.read("q.ovd").find("kufan"), std::string::npos);
    // `endo_in` left `q.tanzil` in the directory, so the same input is imported again, into a
    // second file. `kufan` must be gone from it: a given scheme replaces the default and is not
    // added to it.
    ASSERT_EQ(run_ovren({"endo", "q.tanzil", "--milestone-scheme", "hafs", "-o", "h.ovd"}, dir.path()).status, 0);
    std::string hafs = dir.read("h.ovd");
    EXPECT_EQ(hafs.find("kufan"), std::string::npos);
    EXPECT_NE(hafs.find("hafs"), std::string::npos);

    // TEI takes a scheme for its verse lines.
    dir.write("poem.tei", "<TEI><text><body><lg><l n=\"1\">a</l><l n=\"2\">b</l></lg></body></text></TEI>");
    ASSERT_EQ(run_ovren({"endo", "poem.tei", "--line-milestones", "bekker"}, dir.path()).status, 0);
    std::string poem = dir.read("poem.ovd");
    EXPECT_NE(poem.find("bekker"), std::string::npos) << poem;
    EXPECT_EQ(run_ovren({"check", "poem.ovd"}, dir.path()).status, 0);
}

TEST(Endo, ChoiceOfImporterAndFailures) {
    ScratchDir dir;
    // Extensions are matched with their case, so `MD` is refused although `md` is on the list, and
    // the message repeats it as typed.
    expect_failure(endo_in(dir, "notes.MD", "# x\n"),
                   "notes.MD: no endomorphosis for the extension `MD` (expected md, html, rst, org, dj, dbk, "
                   "bib, jats, usfm, tanzil, usx, osis, fb2, rnc, opencorpora, proiel, conllu, xml/tei or ovr)");
    RunResult bare = endo_in(dir, "README", "x");
    EXPECT_NE(bare.err.find("README: no endomorphosis for the extension `` (expected"), std::string::npos);
    // The read comes before the extension check.
    RunResult missing = run_ovren({"endo", "absent.xyz"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    // `rfind` from position 0 can match at the very start alone, which makes this a prefix test.
    // The tail stays open, as the system's reason for the failed read may vary.
    EXPECT_EQ(missing.err.rfind("ovren: error: missing or unreadable resource: absent.xyz: ", 0), 0u) << missing.err;
    // Replacing `.ovd` by `.ovd` yields the input's own path. With `-o` the same file gets past
    // this test and is then refused for its extension, which shows the order of the two checks.
    expect_failure(endo_in(dir, "doc.ovd", "x"),
                   "doc.ovd: the default output path is the input itself; pass --output");
    EXPECT_NE(run_ovren({"endo", "doc.ovd", "-o", "x.ovd"}, dir.path()).err.find("no endomorphosis"),
              std::string::npos);
    // An importer's error reaches the user unchanged, and nothing is written.
    expect_failure(endo_in(dir, "bad.usfm", "\\p text\n"),
                   "missing or unreadable resource: usfm import: missing \\id");
    EXPECT_FALSE(dir.exists("bad.ovd"));
    // A text the writer cannot spell faithfully is refused before it is written.
    expect_failure(endo_in(dir, "slash.dbk", "<article><para>a\\<emphasis>b</emphasis></para></article>"),
                   "slash.dbk: a literal backslash directly before a sim has no canonical spelling (text ends `a\\`); "
                   "wrap it in a verbatim inline");
    EXPECT_FALSE(dir.exists("slash.ovd"));
    // A name taken over from the input that the language cannot read back is dropped and
    // its text kept.
    RunResult upper = endo_in(dir, "upper.usfm", "\\id gen\n\\p \\Nd a\\Nd*\n");
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(dir.read("upper.ovd").find("Nd"), std::string::npos);
    EXPECT_NE(dir.read("upper.ovd").find("a"), std::string::npos);
    EXPECT_EQ(run_ovren({"check", "upper.ovd"}, dir.path()).status, 0);
    dir.write("ok.usfm", "\\id gen\n\\c 1\n\\p\n\\v 1 a\n");
    // `kjv` is accepted above, `Kjv` is not. A scheme named by the user is refused with an error,
    // whereas an unusable name found in the input is dropped and the import goes on.
    RunResult scheme = run_ovren({"endo", "ok.usfm", "--milestone-scheme", "Kjv"}, dir.path());
    EXPECT_EQ(scheme.status, 1);
    EXPECT_NE(scheme.err.find("`Kjv`"), std::string::npos) << scheme.err;
    EXPECT_FALSE(dir.exists("ok.ovd"));
}

TEST(Endo, XmlInputsGoByRootElement) {
    ScratchDir dir;
    RunResult fb2 = endo_in(dir, "book.xml", "<?xml version='1.0'?><!-- c --><!DOCTYPE x><FictionBook><body/></FictionBook>");
    EXPECT_EQ(fb2.status, 0) << fb2.err;
    EXPECT_EQ(dir.read("book.ovd"), "@@@!zaduvovodi\n");
    RunResult rnc = endo_in(dir, "corpus.tei", "<html><se>x</se></html>");
    // This pins the choice of importer and not its success: even with the extension `.tei`, a root
    // element of `html` must keep the file away from the TEI importer.
    EXPECT_EQ(rnc.err.find("tei import"), std::string::npos) << rnc.err;
}

TEST(Endo, InputEncodings) {
    ScratchDir dir;
    // A FictionBook in Windows-1251 reads as its declaration says.
    dir.write("ru.fb2",
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<FictionBook><body><section>"
              "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p></section></body></FictionBook>\n");
    RunResult ru = run_ovren({"endo", "ru.fb2"}, dir.path());
    ASSERT_EQ(ru.status, 0) << ru.err;
    EXPECT_EQ(dir.read("ru.ovd"), "@@@!zaduvovodi\n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");
    // Undeclared bytes that are not UTF-8 are refused with the file and the first bad byte,
    // counted from the file's start (a byte-order mark included).
    expect_failure(endo_in(dir, "latin.usx", "\xEF\xBB\xBF<usx><para style=\"p\">caf\xE9</para></usx>"), "latin.usx: input is not valid UTF-8 at byte 27");
    expect_failure(endo_in(dir, "latin.md", "caf\xE9\n"), "latin.md: input is not valid UTF-8 at byte 3");
    // HTML reads as its meta element says; without one, the same bytes are refused.
    dir.write("ru.html",
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
              "</head><body><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>\n");
    RunResult html = run_ovren({"endo", "ru.html"}, dir.path());
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(dir.read("ru.ovd"), "@@@!ov-html\n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");
    // `<p>` fills bytes 0 to 2. Byte 3 would open a two-byte sequence in UTF-8, but the byte after
    // it cannot continue one, so the error points at the first of the pair.
    expect_failure(endo_in(dir, "bare.html", "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>\n"), "bare.html: input is not valid UTF-8 at byte 3");
    expect_failure(endo_in(dir, "odd.tei", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><TEI/>"),
                   "odd.tei: unknown encoding `x-unknown` in the XML declaration");
    EXPECT_FALSE(dir.exists("latin.ovd") || dir.exists("odd.ovd"));
}

// The result is the name of the first start tag, in its own case, and it ends at white space, `/`,
// `>` or the end of the text. Comments, declarations and processing instructions are passed over;
// input that ends inside a comment or an instruction gives no value.
TEST(Endo, SniffXmlRoot) {
    EXPECT_EQ(sniff_xml_root("<?xml version='1.0'?>\n<!-- <a> -->\n<!DOCTYPE TEI>\n<TEI xmlns='x'>"), "TEI");
    EXPECT_EQ(sniff_xml_root("<html>"), "html");
    EXPECT_EQ(sniff_xml_root("<br/>"), "br");
    EXPECT_EQ(sniff_xml_root("text <root"), "root");
    EXPECT_EQ(sniff_xml_root("<!DOCTYPE x [ <!ENTITY e 'v'> ]><r/>"), "r");
    EXPECT_EQ(sniff_xml_root("no element"), std::nullopt);
    EXPECT_EQ(sniff_xml_root("<!-- open"), std::nullopt);
    EXPECT_EQ(sniff_xml_root("<?pi"), std::nullopt);
}

// The first part of each pair is the id. It is refused if it holds `/`, `\` or `:`, or if it is
// exactly `.` or `..`; dots inside a name such as `a..b` are accepted, and so is an empty id.
TEST(Endo, BinaryIdsMustBePlainFileNames) {
    EXPECT_EQ(first_unsafe_binary_id({{"cover.jpg", ""}, {"", ""}, {"a..b", ""}}), std::nullopt);
    // The refused id stands between a good one and another bad one, so the function has to pass
    // the first entry and stop at the second.
    for (std::string bad : {"../x.png", "a:b", "a\\b", "/etc/passwd", ".", ".."})
        EXPECT_EQ(first_unsafe_binary_id({{"ok.png", ""}, {bad, ""}, {"../second", ""}}), bad);
}

}  // namespace
}  // namespace ovren::test
