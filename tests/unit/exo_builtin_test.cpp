// The built-in exomorphoses: every row reads, carries the assets, associations, escape
// tables and frame rules its row promises, and renders fixture documents of its dialektos.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "endo/markup/markup.hpp"
#include "exo/exo.hpp"
#include "exo_test_util.hpp"
#include "parser/parser.hpp"

namespace ovren {
namespace {

// Cuts a row's target at its first dot, which drops the variant: "latex.ru" gives "latex". Without
// a dot, find returns npos and substr takes the whole string, so "html" stays "html".
std::string base_target(std::string_view target) {
    return std::string(target.substr(0, target.find('.')));
}

// Parses a row's text against the built-in dialektos the row names. The parser gets the target
// without its variant, so the row for "latex.redletter" is read as a latex rule set.
Result<Exomorphosis> read_row(const BuiltinExomorphosis& row) {
    std::string d(row.dialektos);
    return parse_builtin_exomorphosis(row.text, row.file_name, d, base_target(row.target),
                                      test::builtin_dialektos(d));
}

// The expected shape of one row, looked up by file name. The flag escapes means a non-empty escape
// table; document and paragraph mean that the row itself holds a structural rule of that name.
struct RowFacts {
    std::string file;
    std::vector<std::string> assets;  // "name|sentinel-free content check" by name only
    std::vector<ExoAssociation> associations;
    bool escapes;
    bool document;
    bool paragraph;
};

// Ties the table of built-in rows to a list of facts kept here. A row without a fact fails the
// test, so adding one means adding its fact and raising the expected count.
TEST(ExoBuiltin, EveryRowReadsAndKeepsItsShape) {
    std::vector<RowFacts> facts;
    // The pack rows carry no assets, associations, escapes or structural rules, so one line per
    // pack builds their facts from the target names.
    for (const char* t : {"latex", "html", "gemtext", "epub", "kindle", "tei", "usfm", "usx", "osis", "docbook"})
        facts.push_back({std::string("ov-aphanes.") + t + ".exo", {}, {}, false, false, false});
    // This pack has seven targets to the other's ten: it has no usfm, usx or osis row.
    for (const char* t : {"latex", "html", "gemtext", "epub", "kindle", "tei", "docbook"})
        facts.push_back({std::string("ov-epimerismos.") + t + ".exo", {}, {}, false, false, false});
    // The flags describe what a row holds itself, not what a render ends up with. The redletter
    // and a5 variants list no escapes and no class file, yet the render tests below expect escaped
    // text and ovren-bible.cls from them. The ru variant brings its own class file. The html row
    // of ov-markdown has none of these parts, though headings, lists and notes are expected from
    // it.
    std::vector<RowFacts> hosts = {
        {"ov-html.html.exo", {}, {}, true, true, true},
        {"ov-html.xhtml.exo", {}, {}, true, true, true},
        {"ov-markdown.md.exo", {}, {}, true, true, true},
        {"ov-markdown.html.exo", {}, {}, false, false, false},
        {"ov-djot.dj.exo", {}, {}, true, true, true},
        {"ov-docbook.docbook.exo", {}, {}, true, true, true},
        {"ov-org.org.exo", {}, {}, false, true, true},
        {"ov-rst.rst.exo", {}, {}, true, true, true},
        {"ov-tei.tei.exo", {}, {}, true, true, true},
        {"ov-usfm.usfm.exo", {}, {}, true, true, true},
        {"ov-usfm.usx.exo", {}, {}, true, true, true},
        {"ov-usfm.osis.exo", {}, {}, true, true, true},
        {"ov-usfm.latex.exo", {"ovren-bible.cls"}, {}, true, true, true},
        {"koine.latex.exo", {"ovren-koine.cls"}, {}, true, true, true},
        {"ov-usfm.latex.redletter.exo", {}, {}, false, true, false},
        {"ov-usfm.latex.a5.exo", {}, {}, false, true, false},
        {"ov-usfm.latex.ru.exo", {"ovren-bible-ru.cls"}, {}, false, true, false},
        {"zaduvovodi.html.exo", {}, {}, true, true, true},
        {"zaduvovodi.gemtext.exo", {}, {}, false, true, true},
        {"zaduvovodi.latex.exo", {"ovren-zaduvovodi.cls"}, {{"dezovadorora", "bib"}}, true, true, true},
        {"dezovadorora.bib.exo", {}, {}, true, true, true},
        {"dezovadorora.tei.exo", {}, {}, true, true, true},
        {"dezovadorora.bibtex.exo", {}, {}, true, true, true},
        {"dovevovodu.latex.exo", {"ovren-dovevovodu.cls"}, {}, true, true, false},
        {"dovevovodu.kindle.exo", {"dict.opf", "kindle-pack"}, {}, true, true, true},
    };
    facts.insert(facts.end(), hosts.begin(), hosts.end());

    auto rows = builtin_exomorphoses();
    // Ten and seven pack rows plus the 25 listed above make 42.
    EXPECT_EQ(rows.size(), 42u);
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    for (const BuiltinExomorphosis& row : rows) {
        SCOPED_TRACE(std::string(row.file_name));
        // The second member of insert's result is false for a duplicate, so two rows may not share
        // a dialektos and target. Lookup goes by this pair, and the variant counts as part of the
        // target.
        EXPECT_TRUE(pairs.insert({row.dialektos, row.target}).second);
        // A row opens with its marker in one of two sigil forms, three at signs or three
        // backslashes, and the line must end in CRLF. Converting the line endings of the embedded
        // texts to LF would fail here, even though the parser also reads LF, as the next test
        // shows.
        EXPECT_TRUE(row.text.starts_with("@@@!ovren-exo\r\n") ||
                    row.text.starts_with("\\\\\\!ovren-exo\r\n"));
        auto r = read_row(row);
        // A row that doesn't parse ends the whole test, because the checks below read through the
        // result. The trace above puts the row's file name in the failure message.
        ASSERT_TRUE(r.ok()) << r.error().display();
        auto fact = std::find_if(facts.begin(), facts.end(),
                                 [&](const RowFacts& f) { return f.file == row.file_name; });
        // The iterator is dereferenced from here on, so a row without a fact has to stop the test.
        ASSERT_NE(fact, facts.end());
        // Asset names are compared in order, so the kindle row must list dict.opf before
        // kindle-pack. Their contents play no part here.
        std::vector<std::string> assets;
        for (const ExoAsset& a : r->assets) assets.push_back(a.file_name);
        EXPECT_EQ(assets, fact->assets);
        EXPECT_EQ(r->associations, fact->associations);
        EXPECT_EQ(!r->escapes.empty(), fact->escapes);
        // The row's rules are keyed by pattern, and a structural pattern is a different key from a
        // sim pattern.
        EXPECT_EQ(r->rules.contains(ExoPattern::structural("document")), fact->document);
        EXPECT_EQ(r->rules.contains(ExoPattern::structural("paragraph")), fact->paragraph);
        bool pack = row.dialektos == "ov-aphanes" || row.dialektos == "ov-epimerismos";
        if (pack) {
            // Seven empty rules, one per monosim of the pack.
            EXPECT_EQ(r->rules.size(), 7u);
            // A pack's rules match sims alone, with one rule per pattern and an empty template,
            // which is why its sims print nothing. The size assertion has to come before the
            // access to the first rule.
            for (const auto& [pattern, list] : r->rules) {
                EXPECT_EQ(pattern.kind, ExoPattern::Kind::Sim);
                ASSERT_EQ(list.size(), 1u);
                EXPECT_TRUE(list[0].template_pieces.empty());
            }
        }
    }
}

TEST(ExoBuiltin, LookupAndErrorLabels) {
    // The variant is passed inside the target string, joined by a dot, and not as a separate
    // argument.
    const BuiltinExomorphosis* row = find_builtin_exomorphosis("ov-usfm", "latex.ru");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->file_name, "ov-usfm.latex.ru.exo");
    // Lookup is case-sensitive and returns null when no row matches.
    EXPECT_EQ(find_builtin_exomorphosis("ov-usfm", "latex.RU"), nullptr);
    // The first two lines are a valid marker and header, so the error falls on the third line,
    // column 1. The location shows the file name with "std:" in front, which tells a built-in rule
    // set from a local file.
    auto bad = parse_builtin_exomorphosis("@@@!ovren-exo\n@=koine=>latex\nx\n", "koine.latex.exo",
                                          "koine", "latex", test::builtin_dialektos("koine"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "std:koine.latex.exo:3:1: invalid exomorphosis definition: unexpected line: `x`");
}

}  // namespace
}  // namespace ovren

namespace ovren {
namespace {

// Carries either a rendered result or the text of the first error. An empty error string means
// success; on failure the text and extras stay empty.
struct Export {
    std::string text;
    std::vector<ExoExtraOutput> extras;
    std::string error;
};

// Renders a fixture of tests/data/exo through the built-in rules for the target.
Export export_fixture(const std::string& fixture, const std::string& target,
                      const std::optional<std::string>& variant = std::nullopt) {
    const std::string dir = std::string(OVREN_TEST_DATA) + "/exo";
    auto doc = parse_document_file(dir + "/" + fixture);
    // Failures come back as text instead of failing the test here, so that a caller can also
    // expect one, as the epub case at the end does.
    if (!doc.ok()) return {"", {}, doc.error().display()};
    // The dialektos comes from the parsed document, so a fixture picks its own rule set and a case
    // gives just the target and variant. The fixture directory serves both here and in the apply
    // step below.
    auto exo = resolve_exomorphosis(dir, doc->dialektos, target, variant);
    if (!exo.ok()) return {"", {}, exo.error().display()};
    auto out = apply_exomorphosis(*doc, *exo, dir);
    if (!out.ok()) return {"", {}, out.error().display()};
    return {std::move(out->text), std::move(out->extras), ""};
}

// One fixture rendered to one target. The fragments must occur in the given order but may have
// other text between them, so a case pins selected parts of the output and not all of it.
struct RenderCase {
    std::string fixture;
    std::string target;
    std::optional<std::string> variant;
    std::vector<std::string> expected;  // fragments of the main output, in order
    std::vector<std::string> extras;    // names of the extra outputs, in order
};

// Runs one case and checks the error, then the fragments, then the names of the extra outputs.
void check_case(const RenderCase& c) {
    SCOPED_TRACE(c.fixture + " -> " + c.target + (c.variant ? "." + *c.variant : ""));
    Export e = export_fixture(c.fixture, c.target, c.variant);
    // ASSERT leaves this function alone, so the loop in the calling test still goes on to its
    // remaining cases.
    ASSERT_EQ(e.error, "");
    // The search position moves past each hit: "<!DOCTYPE html>" has 15 characters, so when found
    // at 0 the next search starts at 15. Two fragments therefore can't match overlapping text, and
    // a repeated fragment needs a second occurrence.
    std::size_t from = 0;
    for (const std::string& fragment : c.expected) {
        std::size_t at = e.text.find(fragment, from);
        EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << fragment << "\n--- in:\n"
                                         << e.text;
        // After a miss the position stays where it was, so the later fragments are still checked
        // from the last hit. Adding to npos would wrap around instead.
        if (at != std::string::npos) from = at + fragment.size();
    }
    // Names are compared as a whole list, so an unexpected extra output fails too, and an empty
    // list demands that there are none.
    std::vector<std::string> names;
    for (const ExoExtraOutput& x : e.extras) names.push_back(x.name);
    EXPECT_EQ(names, c.extras);
}

TEST(ExoBuiltinRender, MarkupSyntaxMappers) {
    // Several fragments pin context-dependent output. In Markdown the underscore of a_b is escaped
    // in running text but not inside the autolink, and the same document as HTML has no escape at
    // all. In DocBook the first callout holds the footnote body and a repeat becomes a
    // footnoteref, while a footnote placed before its callout, or without one, stays in a
    // paragraph of its own. In reStructuredText the code language is written as a class option.
    const RenderCase cases[] = {
        {"ov-html.ovk", "html", std::nullopt,
         {"<!DOCTYPE html>", "<title>Title &amp; &lt;more&gt;</title>", "<h1>Title &amp; &lt;more&gt;</h1>", "<h2 id=\"s2\" class=\"intro\">Second</h2>",
          "<em>emphasis</em>, <strong>strong</strong>, <span class=\"note wide\">span</span>",
          "<a href=\"https://example.org/a?b=1&amp;c=2\">", "<p>Quoted &quot;text&quot;.</p>",
          "<div id=\"d1\" class=\"box\">", "<ul>\n<li>\n<p>One.</p>\n</li>", "<li value=\"3\">",
          "<div class=\"verse\" data-taxis=\"2\">\n<p class=\"verse-title\">Song</p>\n"
          "<p class=\"strophe\">first line<br/>\nsecond line<br/></p>\n<p class=\"strophe\">third line<br/></p>\n"
          "<p class=\"verse-attribution\">Anon</p>\n</div>",
          "<div class=\"table wide\">\n<p class=\"table-caption\">Numbers</p>",
          "<pre><code class=\"language-c\">if (a &lt; b) {}\n</code></pre>", "\n<b>raw</b>\n",
          "<a class=\"pointer\" href=\"#d1\">1</a>", "<code>x&lt;y</code>", "<span id=\"anchor1\"></span>",
          "<img src=\"media/pic.png\" alt=\"\"/>", "</html>\n"},
         {}},
        {"ov-html.ovk", "xhtml", std::nullopt,
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
          "<h1>Title &amp; &lt;more&gt;</h1>", "first line<br/>"},
         {}},
        {"ov-markdown.ovk", "md", std::nullopt,
         {"# Heading\n\n", "Some *em* and **strong** with a\\_b and <https://x.org/a_b>.[^n1]\n\n",
          "> Quote line.\n>\n> Second para.\n\n", "- Item one.\n\n", "1. First.\n\n", "[^n1]: The note.\n\n",
          "```python\ncode *here*\n```\n"},
         {}},
        {"ov-markdown.ovk", "html", std::nullopt,
         {"<h1>Heading</h1>", "<em>em</em> and <strong>strong</strong> with a_b",
          "<sup class=\"footnote-ref\"><a href=\"#fn-n1\" id=\"fnref-n1\">1</a></sup>",
          "<blockquote>", "<ul>\n<li>\n<p>Item one.</p>\n</li>\n</ul>", "<ol start=\"1\">\n<li>", "<div class=\"footnote\" id=\"fn-n1\">\n<p>The note.</p>\n</div>",
          "<pre><code class=\"language-python\">code *here*"},
         {}},
        {"ov-djot.ovk", "dj", std::nullopt,
         {"## Title\n\n", "Text with _emphasis_ and *strong* and 2\\*3.[^a]\n\n", "- Item.\n\n", "2. Second.\n\n",
          "> Quoted.\n\n", "[^a]: Note body.\n"},
         {}},
        {"ov-docbook.ovk", "docbook", std::nullopt,
         {"<article xmlns=\"http://docbook.org/ns/docbook\"", "<title>The Book</title>",
          "<section xml:id=\"intro\">\n<title>Introduction</title>",
          "<para><footnote xml:id=\"early\"><para>Placed before its callout.</para></footnote></para>", "<emphasis>emph</emphasis>",
          "<emphasis role=\"strong\">bold</emphasis>", "<quote>quote</quote>", "<link xlink:href=\"http://a.b/\">",
          "http://a.b/</link>.<footnote xml:id=\"fn1\"><para>Footnote text.</para></footnote> "
          "Again<footnoteref linkend=\"fn1\"/>, early<footnoteref linkend=\"early\"/>.</para>",
          "<para><footnote xml:id=\"alone\"><para>No callout points here.</para></footnote></para>",
          "<note>", "<itemizedlist>\n<listitem>", "</article>"},
         {}},
        {"ov-org.ovk", "org", std::nullopt,
         {"* Top\n\n", "Text /not/ /slanted/ *bold* _under_ +gone+ [[https://o.rg]][fn:f1]\n\n",
          "#+BEGIN_VERSE\nRoses are red\n\nViolets blue\n#+END_VERSE\n", "| a | b |\n|---+---|\n| 1 | 2 |\n",
          "- Item.\n", "- Term :: Definition.\n", "[fn:f1] Footnote.\n"},
         {}},
        {"ov-rst.ovk", "rst", std::nullopt,
         {"Title\n" + std::string(56, '=') + "\n\n", "*emphasis* and **strong** with a\\*star",
          "`https://r.st/ <https://r.st/>`_.\\ [#n1]_", ".. note::\n\n    Be careful.\n", ":Author: Someone\n",
          ".. [#n1] The footnote.\n",
          ".. code-block::\n   :class: made-up-lang\n\n   x = 1\n     indented\n", ".. code-block::\n\n   plain\n"},
         {}},
    };
    for (const RenderCase& c : cases) check_case(c);
}

// Code blocks written to reStructuredText read back with their text and language.
TEST(ExoBuiltinRender, RstCodeBlocksReadBack) {
    Export e = export_fixture("ov-rst.ovk", "rst");
    ASSERT_EQ(e.error, "");
    // The parsed fixture is the reference; the rendered text is imported as reStructuredText and
    // compared with it.
    auto written = parse_document_file(std::string(OVREN_TEST_DATA) + "/exo/ov-rst.ovk");
    auto read = import_rst(e.text);
    ASSERT_TRUE(written.ok() && read.ok()) << e.text;
    // Collects text and genoses from the top-level Enlexis blocks in document order; nested blocks
    // are not visited.
    auto code_blocks = [](const Document& doc) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const Block& block : doc.blocks)
            if (const auto* code = block.as<blocks::Enlexis>()) out.emplace_back(code->text, code->episim.genoses);
        return out;
    };
    EXPECT_EQ(code_blocks(*read), code_blocks(*written));
    // Without this count the comparison above would also pass if both sides had no code blocks.
    // The fixture has one with a language and one without.
    EXPECT_EQ(code_blocks(*written).size(), 2u);
}

TEST(ExoBuiltinRender, TeiAndScripture) {
    // One USFM fixture goes through each of its targets. Verse ids are built from book, chapter
    // and verse, as "GEN 1:1" in USX and "Gen.1.1" in OSIS. Verse 2 starts in a paragraph and ends
    // in the second poetry line, so OSIS closes it with a separate eID milestone there. Literal
    // backslashes become full-width ones in USFM, where they would read as markers, but stay plain
    // in USX. The latex variants change the document class line, and ru ships its own class file
    // in place of the base one.
    const RenderCase cases[] = {
        {"ov-tei.ovk", "tei", std::nullopt,
         {"<TEI xmlns=\"http://www.tei-c.org/ns/1.0\">", "<teiHeader>\n<fileDesc>",
          "<titleStmt><title>War &amp; Peace</title><author>Leo Tolstoy</author></titleStmt>",
          "<publicationStmt><p/></publicationStmt>",
          "<text>", "<front>\n<epigraph>\n<p>Words.</p>\n</epigraph>\n</front>",
          "<div type=\"book\">\n<head>Book One</head>", "<div type=\"chapter\" n=\"1\">\n<head>Chapter</head>",
          "<persName ref=\"#pierre\">Pierre</persName>", "<date when=\"1805-07\">July 1805</date>",
          "<ptr target=\"#n1\"/>", "<note place=\"foot\" xml:id=\"n1\"><p>The note.</p></note>",
          "<sp who=\"#anna\">", "ANNA</speaker>", "<lg>\n<head>Verse</head>\n<lg>\n<l>line one</l>\n<l>line two</l>",
          "<list type=\"ordered\">\n<label>a</label>\n<item><p>Item.</p></item>", "</TEI>"},
         {}},
        {"ov-usfm.ovk", "usfm", std::nullopt,
         {"\\id GEN\n\\h Genesis\n\\mt1 The Beginning\n\\c 1\n\\s1 The Creation\n",
          "\\p \\v 1 In the beginning \\nd God\\nd* created 50% & $5.\\f + See note.\\f* \\v 2 And the earth.\n",
          "\\q1 The Lord is my shepherd\n\\q2 I shall not want\n\\b",
          "\\q1 \\v 3 He makes me lie down\n",
          "\\p \\v 4 A path C:＼f＼v 5.\n"},
         {}},
        {"ov-usfm.ovk", "usx", std::nullopt,
         {"<usx version=\"3.0\">", "<book code=\"GEN\" style=\"id\"/>", "<para style=\"h\">Genesis</para>",
          "<chapter number=\"1\" style=\"c\" sid=\"GEN 1\"/>",
          "<para style=\"p\"><verse number=\"1\" style=\"v\" sid=\"GEN 1:1\"/>In the beginning <char style=\"nd\">God</char>"
          " created 50% &amp; $5.<note style=\"f\" caller=\"+\">See note.</note>",
          "<para style=\"q1\">The Lord is my shepherd</para>", "<para style=\"b\"/>",
          "<para style=\"q1\"><verse number=\"3\" style=\"v\" sid=\"GEN 1:3\"/>He makes me lie down",
          "A path C:\\f\\v 5."},
         {}},
        {"ov-usfm.ovk", "osis", std::nullopt,
         {"<osis xmlns=\"http://www.bibletechnologies.net/2003/OSIS/namespace\">",
          "<div type=\"book\" osisID=\"Gen\">", "<title type=\"runningHead\">Genesis</title>",
          "<chapter n=\"1\" osisID=\"Gen.1\" sID=\"Gen.1\"/>",
          "<verse n=\"1\" osisID=\"Gen.1.1\" sID=\"Gen.1.1\"/>In the beginning <divineName>God</divineName>",
          "<note placement=\"foot\">See note.</note>", "<l level=\"1\">The Lord is my shepherd</l>",
          "<l level=\"2\">I shall not want<verse eID=\"Gen.1.2\"/></l>",
          "<l level=\"1\"><verse n=\"3\" osisID=\"Gen.1.3\" sID=\"Gen.1.3\"/>He makes me lie down"},
         {}},
        {"ov-usfm.ovk", "latex", std::nullopt,
         {"\\documentclass{ovren-bible}", "\\ovbook{gen}", "\\ovblock{h}{Genesis}", "\\ovchapter{1}",
          "\\ovversenumber{1}In the beginning \\ovchar{nd}{God} created 50\\% \\& \\$5.\\ovnote{f}{See note.}",
          "\\begin{ovpoetry}\n\\begin{ovstanza}\n\\ovline{\\ovchar{q1}{The Lord is my shepherd}}",
          "\\ovline{\\ovchar{q1}{\\ovversenumber{3}He makes me lie down}}"},
         {"ovren-bible.cls"}},
        {"ov-usfm.ovk", "latex", "redletter",
         {"\\documentclass[redletter]{ovren-bible}", "\\ovchar{nd}{God} created 50\\%"}, {"ovren-bible.cls"}},
        {"ov-usfm.ovk", "latex", "a5", {"\\documentclass[a5paper]{ovren-bible}"}, {"ovren-bible.cls"}},
        {"ov-usfm.ovk", "latex", "ru", {"\\documentclass{ovren-bible-ru}", "\\ovbook{gen}"},
         {"ovren-bible-ru.cls"}},
    };
    for (const RenderCase& c : cases) check_case(c);
}

TEST(ExoBuiltinRender, KoineAndZaduvovodi) {
    // The same source characters are escaped by target: the ampersand in the verse becomes \& in
    // LaTeX and &amp; in HTML and stays bare in gemtext. Math is the exception in LaTeX, where its
    // content passes through unescaped, while HTML still escapes the less-than sign. LaTeX table
    // cells each start with an ampersand, so the first column of a row is empty.
    const RenderCase cases[] = {
        {"koine.ovk", "latex", std::nullopt,
         {"\\documentclass{ovren-koine}", "\\ovtitle{A Title}\n\n", "\\ovauthor{An Author}",
          "\\ovsection[1]{First}\\ovanchor{first}\nText with \\emph{emph}, \\textbf{bold}, "
          "\\textbf{\\emph{both}}, \\ovquote{quoted} and 50\\% \\& \\$5 see \\ovref{first}.\\ovnoteref{n1}\n\n",
          "\\begin{itemize}\n\\item Item.\n\\end{itemize}", "\\item[1.] One.", "\\item[Term] Meaning.",
          "\\begin{ovblockquote}\nA quote.\n\\ovattribution{Somebody}\n\\end{ovblockquote}",
          "\\ovnote{n1}{The note.\n}", "\\ovsectionbreak", "\\end{document}\n"},
         {"ovren-koine.cls"}},
        {"zaduvovodi.ovk", "latex", std::nullopt,
         {"\\documentclass{ovren-zaduvovodi}", "\\ovtitle{War and Peace}", "\\ovtoc{2}", "\\ovpart[1]{Book One}",
          "\\ovchapter[1]{Chapter One}", "\\begin{ovepigraph}\nWell, Prince.\n\\ovattribution{Anna Pavlovna}",
          "\\ovordinal{1st}", "\\ovindex{Moscow>Kremlin}", "\\ovindexhidden{kremlin}", "math $x^2 < y$",
          "\\ovnoteref{e1}.\\cite{tolstoy1869}", "\\ovcitespan{tolstoy1869}{Tolstoy} wrote it.",
          "\\ovspeech{ ANNA}{Well, \\ovstage{bows} prince.", "\\begin{ovverse}[Poem]", "\\ovline{Line \\& one}",
          "\\end{ovverse}\\ovattribution{1869}", "\\begin{ovtable}[Table]\\ovanchor{t1}\n& Head\n"
          "& \\multicolumn{2}{l}{Span} \\\\ \\hline\n& a\n& b \\\\\n\\end{ovtable}",
          "\\[\nE = mc^2\n\\]", "\\begin{ovtheorem}[Euclid]", "\\ovnote{e1}{The endnote.", "\nwas\n"},
         {"ovren-zaduvovodi.cls"}},
        {"zaduvovodi.ovk", "html", std::nullopt,
         {"<h1 class=\"title\">War and Peace</h1>", "<p class=\"author\">Leo Tolstoy</p>",
          "<nav class=\"toc\" data-depth=\"2\"></nav>", "<section class=\"part\">\n<h1><span class=\"taxis\">1</span> Book One</h1>",
          "<blockquote class=\"epigraph\">\n<p>Well, Prince.</p>\n<footer>Anna Pavlovna</footer>",
          "<span class=\"ordinal\">1st</span>", "<span class=\"index\">Moscow&gt;Kremlin</span>",
          "<span class=\"math\">\\(x^2 &lt; y\\)</span>", "<sup><a class=\"noteref\" href=\"#e1\">1</a></sup>",
          "<a class=\"cite\" href=\"#tolstoy1869\">[tolstoy1869]</a>",
          "<a class=\"cite\" href=\"#tolstoy1869\">Tolstoy</a> wrote it.", "<div class=\"speech\" data-who=\"anna\">",
          "<span class=\"stage-direction\">(bows)</span>", "<p class=\"strophe\">Line &amp; one<br/>\nLine two<br/></p>",
          "<table id=\"t1\">\n<caption>Table</caption>\n<tr class=\"header\"><th>Head</th>\n<th colspan=\"2\">Span</th></tr>\n"
          "<tr><td>a</td>\n<td>b</td></tr>\n</table>",
          "<div class=\"math\">\\[E = mc^2\\]</div>", "<p class=\"theorem-title\">Theorem (Euclid).</p>",
          "<aside class=\"chapter-endnote\" id=\"e1\">", "<p>was</p>"},
         {}},
        {"zaduvovodi.ovk", "gemtext", std::nullopt,
         {"# War and Peace\n\n", "# 1. Book One\n\n", "# 1. Chapter One\n\n", "> Well, Prince.\n> — Anna Pavlovna\n",
          "Text with 1st ordinal, Moscow>Kremlin index, math x^2 < y and a note[e1].[tolstoy1869]\n",
          "ANNA: Well, (bows) prince.\n", "```Poem\nLine & one\nLine two\n```\n— 1869\n",
          "```Table\n| Head\n| Span\n---\n\n| a\n| b\n```\n", "```\nE = mc^2\n```\n", "Theorem (Euclid).\n\nPrimes",
          "[e1] The endnote.\n", "was\n"},
         {}},
        {"zaduvovodi-bibliography.ovk", "latex", std::nullopt,
         {"As shown by \\cite{tolstoy1869}, war is long."}, {"bib", "ovren-zaduvovodi.cls"}},
    };
    for (const RenderCase& c : cases) check_case(c);
    // The case table compares just the names of extras, so the bibliography is rendered again to
    // look at their contents.
    Export bib = export_fixture("zaduvovodi-bibliography.ovk", "latex");
    ASSERT_EQ(bib.extras.size(), 2u);
    // The association of the zaduvovodi latex row with dezovadorora yields this output: the
    // bibliography is rendered by the rules of its own dialektos, and the name is the target,
    // "bib". The text ends at the closing brace without a newline, unlike the standalone bib
    // render in the next test.
    EXPECT_EQ(bib.extras[0], (ExoExtraOutput{"dezovadorora", "bib",
                                             "@book{tolstoy1869,\n  author = {Tolstoy, Leo},\n"
                                             "  title = {War and Peace},\n}"}));
    // Files shipped with a rule set have "*asset" as origin instead of a dialektos name, and come
    // after the associated output here.
    EXPECT_EQ(bib.extras[1].origin, "*asset");
    // The start and the end of the class file are enough to notice a truncated asset without
    // copying its text into the test.
    EXPECT_TRUE(bib.extras[1].content.starts_with("\\NeedsTeXFormat{LaTeX2e}\n"));
    EXPECT_TRUE(bib.extras[1].content.ends_with("}{}\n"));
}

TEST(ExoBuiltinRender, BibliographiesAndDictionaries) {
    // The bib and bibtex targets differ in vocabulary for the same entries: location becomes
    // address, and @online becomes @misc. The custom field fabula keeps its name in bib and turns
    // into a typed note in TEI. The dictionary has two entries for "run", which the number 1 or 2
    // tells apart.
    const RenderCase cases[] = {
        {"dezovadorora.ovk", "bib", std::nullopt,
         {"@book{tolstoy1869,\n  author = {Tolstoy, Leo},\n  title = {War \\& Peace},\n  location = {Moscow},\n"
          "  year = {1869},\n}\n@online{web1,\n  url = {https://example.org/},\n  fabula = {Custom},\n}\n"},
         {}},
        {"dezovadorora.ovk", "bibtex", std::nullopt,
         {"@book{tolstoy1869,", "  address = {Moscow},", "@misc{web1,"}, {}},
        {"dezovadorora.ovk", "tei", std::nullopt,
         {"<TEI xmlns=\"http://www.tei-c.org/ns/1.0\">\n<teiHeader>", "<body>\n<listBibl>", "<bibl xml:id=\"tolstoy1869\" type=\"liber\">",
          "<author>Tolstoy, Leo</author>", "<title>War &amp; Peace</title>", "<pubPlace>Moscow</pubPlace>",
          "<date>1869</date>", "<ref target=\"https://example.org/\">", "<note type=\"fabula\">Custom</note>"},
         {}},
        {"dovevovodu.ovk", "latex", std::nullopt,
         {"\\documentclass{ovren-dovevovodu}", "\\ovtitle{A Dictionary}", "\\ovlanguages{en en}",
          "\\begin{oventry}[1]{run}", "\\ovgrammar{verb \\ovgrammarlabel{intr.}} \\ovpronunciation{rʌn}   50\\% \\& co",
          "\\begin{ovsense}[Move fast.]{1}", "\\ovusage{informal} quickly: \\ovcitation{she runs}",
          "\\begin{oventry}[2]{run}"},
         {"ovren-dovevovodu.cls"}},
        {"dovevovodu.ovk", "kindle", std::nullopt,
         {"xmlns:idx=\"https://kindlegen.s3.amazonaws.com/AmazonKindlePublishingGuidelines.pdf\"",
          "<idx:entry name=\"default\" scriptable=\"yes\" spell=\"yes\">",
          "<idx:orth value=\"run\"><b>run</b><sup>1</sup></idx:orth>",
          "<idx:infl><idx:iform value=\"runs\"/></idx:infl> <idx:infl><idx:iform name=\"sort\" value=\"ran\"/></idx:infl> 50% &amp; co",
          "<div class=\"sense\"><b>1.</b> <i>Move fast.</i>", "<span class=\"usage reg\">(informal)</span>"},
         {"dict.opf", "kindle-pack"}},
    };
    for (const RenderCase& c : cases) check_case(c);
}

// Covers both sides of a pack: its sims render to nothing, and its rules alone can't render a
// document.
TEST(ExoBuiltinRender, PacksRenderNothingAndNeedAHost) {
    // Every monosim of a pack renders empty under each of the pack's targets.
    for (const BuiltinExomorphosis& row : builtin_exomorphoses()) {
        if (row.dialektos != "ov-aphanes" && row.dialektos != "ov-epimerismos") continue;
        auto exo = read_row(row);
        ASSERT_TRUE(exo.ok()) << exo.error().display();
        // The context gets nothing but the pack's own rules. It keeps a pointer to them, so exo
        // must live as long as the context is used.
        ExoRenderContext context;
        context.exomorphosis = &*exo;
        for (const auto& [symbol, sim] : test::builtin_dialektos(std::string(row.dialektos)).sims) {
            // The sim is given the parameter "x", so an empty result shows that the parameter
            // isn't printed either.
            auto r = render_inline(context, Inline(inlines::Monosim{symbol, "x", {}}));
            ASSERT_TRUE(r.ok()) << row.file_name << " " << symbol << ": " << r.error().display();
            EXPECT_EQ(*r, "") << row.file_name << " " << symbol;
        }
    }
    // zaduvovodi has an epub rule set only through its packs: it resolves, but renders
    // nothing without a document rule.
    Export epub = export_fixture("zaduvovodi-bibliography.ovk", "epub");
    // Parsing and resolving succeed here; the error comes from applying the rules, at the first
    // paragraph. The asterisk marks the structural pattern in the message.
    EXPECT_EQ(epub.error, "no exomorphosis rule matches `*paragraph` (and no default)");
    auto resolved = resolve_exomorphosis(test::kNowhere, "zaduvovodi", "epub", std::nullopt);
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    // The combined rule set carries the name of the host dialektos, not that of a pack.
    EXPECT_EQ(resolved->dialektos, "zaduvovodi");
    // Seven rules from the epub row of each of the two packs make 14, so no pattern of one pack
    // replaces one of the other.
    EXPECT_EQ(resolved->rules.size(), 14u);
}

}  // namespace
}  // namespace ovren
