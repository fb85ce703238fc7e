// `ovren exo`: default and explicit output paths, extra outputs beside the main one, rule
// files beside the document, variants, the built-in exporters and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "cli_harness.hpp"
#include "docx/docx.hpp"

namespace ovren::test {
namespace {

// Exports small documents from a scratch directory and compares the printed list of files, the
// messages and the file contents. Rules come from a `.exo` file put beside the document, or from
// the built-in set where there is none. The program runs in the scratch directory, so the paths it
// takes and prints are relative to it. Several tests make more than one run in the same directory,
// so order matters: what one run or write leaves there is seen by the next. Two of the documents
// are read from the source tree by this function.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/exo/" + name, std::ios::binary);
    // A missing fixture marks the test as failed but an empty string is still returned, because
    // fatal assertions need a function that returns void.
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rules from `koine` to html with two assets, each given as text up to its `END` line, and
// templates for document and paragraph alone; other constructs need a further rule. The blank line
// before the first `>-@` gives the document's output its final newline, as the line break right
// before `>-@` is not part of the template.
const char* const kSmallRules =
    "@@@!ovren-exo\n@=koine=>html\n"
    "@=* style.css END\nbody { }\nEND\n@=* print.css END\n@media print { }\nEND\n"
    "@-> *document\n<body>@(grammata)</body>\n\n>-@\n"
    "@-> *paragraph\n<p>@(grammata)</p>\n>-@\n";

TEST(Exo, WritesTheMainOutputThenItsAssets) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nHello.\n");
    dir.write("koine.html.exo", kSmallRules);
    RunResult r = run_ovren({"exo", "doc.ovk", "html"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "doc.html\nstyle.css\nprint.css\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("doc.html"), "<body><p>Hello.</p></body>\n");
    EXPECT_EQ(dir.read("style.css"), "body { }\n");
    EXPECT_EQ(dir.read("print.css"), "@media print { }\n");

    // With an output in another directory the assets follow it.
    std::filesystem::create_directory(dir.path() + "/out");
    // Assets keep their names and are placed by the directory of the output, not by that of the
    // input or the current one.
    RunResult o = run_ovren({"exo", "doc.ovk", "html", "-o", "out/page.htm"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "out/page.htm\nout/style.css\nout/print.css\n");
    EXPECT_TRUE(dir.exists("out/style.css"));
}

TEST(Exo, SideOutputsReplaceTheExtension) {
    ScratchDir dir;
    dir.write("book.ovk", fixture("zaduvovodi-bibliography.ovk"));
    std::filesystem::create_directory(dir.path() + "/out");
    RunResult r = run_ovren({"exo", "book.ovk", "latex", "--output", "out/book.tex"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Extra files are named in two ways: the bibliography takes the stem of the output with its
    // own extension, while the class file has a fixed name.
    EXPECT_EQ(r.out, "out/book.tex\nout/book.bib\nout/ovren-zaduvovodi.cls\n");
    EXPECT_EQ(dir.read("out/book.bib"),
              "@book{tolstoy1869,\n  author = {Tolstoy, Leo},\n  title = {War and Peace},\n}");
    EXPECT_NE(dir.read("out/book.tex").find("\\cite{tolstoy1869}"), std::string::npos);
}

TEST(Exo, SideOutputsOfOneAssociationShareTheirFile) {
    // Two bibliographies of one book both go to book.bib: joined, not overwritten.
    ScratchDir dir;
    std::string two = fixture("zaduvovodi-bibliography.ovk") +
                      "\n@@@!(dezovadorora)\n@& second\n@: titulus\nAnother\n:@\n&@.liber\n!@@@\n";
    dir.write("book.ovk", two);
    RunResult r = run_ovren({"exo", "book.ovk", "latex"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Without `-o` the target's name serves as the extension, so `latex` gives `book.latex`.
    // `book.bib` is printed once although two parts went into it.
    EXPECT_EQ(r.out, "book.latex\nbook.bib\novren-zaduvovodi.cls\n");
    std::string bib = dir.read("book.bib");
    EXPECT_NE(bib.find("@book{tolstoy1869,"), std::string::npos);
    // A single bibliography ends without a newline, so the line break between the two entries
    // comes from joining the parts.
    EXPECT_NE(bib.find("}\n@book{second,\n  title = {Another},\n}"), std::string::npos);
}

// The names of extra outputs are checked against the output and the input before the first write,
// so a refusal leaves the directory as it was.
TEST(Exo, ExtrasThatWouldClobberAreRefusedBeforeWriting) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nHello.\n");
    const std::pair<std::string, std::string> cases[] = {
        {"@=* doc.html END\nx\nEND\n", "doc.html: an extra output of this export would replace the main output"},
        {"@=* doc.ovk END\nx\nEND\n", "doc.ovk: an extra output of this export would replace the input"},
        {"@=* .. END\nx\nEND\n",
         "extra output `..` cannot be placed beside the output: its name is not a plain file name"},
        {"@+koine=>html\n", "doc.html: an extra output of this export would replace the main output"},
    };
    for (const auto& [extra, message] : cases) {
        // The inner `koine` block of the document serves the last case: its separate output would
        // take the extension `html` and with it the name `doc.html`. The added `*englossis` rule
        // gives the block a template, as the small rules have none.
        dir.write("koine.html.exo", std::string(kSmallRules) + extra +
                                        "@-> *englossis\n@(grammata)\n>-@\n");
        dir.write("doc.ovk", "@@@!koine\n\nHello.\n\n@@@!(koine)\nInner.\n!@@@\n");
        RunResult r = run_ovren({"exo", "doc.ovk", "html"}, dir.path());
        EXPECT_EQ(r.status, 1) << extra;
        EXPECT_EQ(r.err, "ovren: error: " + message + "\n") << extra;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(dir.exists("doc.html")) << extra;
        EXPECT_EQ(dir.read("doc.ovk"), "@@@!koine\n\nHello.\n\n@@@!(koine)\nInner.\n!@@@\n");
    }
}

// A variant can alter the text or bring other files: `redletter` turns up as a class option with
// the class file `ovren-bible.cls`, while `ru` comes with a class file of its own. An unknown
// variant is an error and does not fall back to the plain export.
TEST(Exo, VariantsOfTheBuiltInLibrary) {
    ScratchDir dir;
    dir.write("bible.ovk", fixture("ov-usfm.ovk"));
    RunResult red = run_ovren({"exo", "bible.ovk", "latex", "--variant", "redletter"}, dir.path());
    EXPECT_EQ(red.status, 0) << red.err;
    EXPECT_EQ(red.out, "bible.latex\novren-bible.cls\n");
    EXPECT_EQ(dir.read("bible.latex")
                  .rfind("% !TEX program = xelatex\n\\documentclass[redletter]{ovren-bible}\n", 0),
              0u);
    RunResult ru = run_ovren({"exo", "bible.ovk", "latex", "--variant", "ru"}, dir.path());
    EXPECT_EQ(ru.out, "bible.latex\novren-bible-ru.cls\n");
    RunResult none = run_ovren({"exo", "bible.ovk", "latex", "--variant", "huge"}, dir.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "ovren: error: cannot resolve exomorphosis `ov-usfm=>latex variant `huge``: no local "
              "or standard .exo file\n");
}

TEST(Exo, FileBesideTheDocumentHidesTheBuiltInRow) {
    ScratchDir dir;
    dir.write("page.ovk", "@@@!ov-html\n\nx\n");
    // The file is found by its name, made of dialektos, target and `.exo`. Its document template
    // has no blank line before `>-@`, so the output ends without a newline.
    dir.write("ov-html.html.exo",
              "@@@!ovren-exo\n@=ov-html=>html\n@-> *document\nmine: @(grammata)\n>-@\n"
              "@-> *paragraph\n@(grammata)\n>-@\n");
    RunResult r = run_ovren({"exo", "page.ovk", "html"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("page.html"), "mine: x");
}

TEST(Exo, OutputPathFailures) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nx\n");
    // The target becomes the extension, so `ovk` leads back to the input, and this is refused
    // before rules are looked for. With an explicit output the run gets further and fails for want
    // of rules.
    RunResult same = run_ovren({"exo", "doc.ovk", "ovk"}, dir.path());
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err,
              "ovren: error: doc.ovk: the default output path is the input itself; pass --output\n");
    RunResult explicit_ovk = run_ovren({"exo", "doc.ovk", "ovk", "-o", "copy.ovk"}, dir.path());
    EXPECT_EQ(explicit_ovk.status, 1);
    EXPECT_EQ(explicit_ovk.err,
              "ovren: error: cannot resolve exomorphosis `koine=>ovk`: no local or standard .exo "
              "file\n");
    RunResult slash = run_ovren({"exo", "doc.ovk", "../html"}, dir.path());
    EXPECT_EQ(slash.status, 1);
    EXPECT_EQ(slash.err,
              "ovren: error: target `../html` cannot name an output extension: it holds a path "
              "separator\n");
    // The rules have to be in place here: without them the run would stop at the missing rules and
    // not reach the missing directory.
    dir.write("koine.html.exo", kSmallRules);
    RunResult missing_dir = run_ovren({"exo", "doc.ovk", "html", "-o", "nowhere/doc.html"}, dir.path());
    EXPECT_EQ(missing_dir.status, 1);
    EXPECT_EQ(missing_dir.err.rfind("ovren: error: I/O error: nowhere/doc.html: ", 0), 0u);
    EXPECT_EQ(missing_dir.out, "");
}

TEST(Exo, LoadingAndRenderingFailures) {
    ScratchDir dir;
    dir.write("bad.ovk", "@@@!koine\n\n\xFF\n");
    RunResult utf8 = run_ovren({"exo", "bad.ovk", "html"}, dir.path());
    EXPECT_EQ(utf8.status, 1);
    EXPECT_EQ(utf8.err, "ovren: error: input is not valid UTF-8\n");

    dir.write("doc.ovk", "@@@!koine\n\n@/x/@ and more\n");
    dir.write("koine.html.exo", kSmallRules);
    // The small rules have nothing for the sim `/`, and no default rule stands in for it. The
    // failure must leave no half-written `doc.html`.
    RunResult rule = run_ovren({"exo", "doc.ovk", "html"}, dir.path());
    EXPECT_EQ(rule.status, 1);
    EXPECT_EQ(rule.err, "ovren: error: no exomorphosis rule matches `/` (and no default)\n");
    EXPECT_FALSE(dir.exists("doc.html"));

    dir.write("koine.html.exo", "@@@!ovren-exo\n@=koine=>html\n@-> nope\n>-@\n");
    RunResult invalid = run_ovren({"exo", "doc.ovk", "html"}, dir.path());
    EXPECT_EQ(invalid.err,
              "ovren: error: koine.html.exo:3:1: invalid exomorphosis definition: pattern `nope` "
              "does not start with a defined sim symbol of dialektos `koine`\n");

    RunResult unresolved = run_ovren({"exo", "doc.ovk", "odt"}, dir.path());
    EXPECT_EQ(unresolved.err,
              "ovren: error: cannot resolve exomorphosis `koine=>odt`: no local or standard .exo "
              "file\n");
}

TEST(Exo, BuiltInExporterNamesAreExact) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nx\n");
    // Exporter names are exact: "DOCX" goes to the rule files.
    RunResult upper = run_ovren({"exo", "doc.ovk", "DOCX"}, dir.path());
    EXPECT_EQ(upper.err,
              "ovren: error: cannot resolve exomorphosis `koine=>DOCX`: no local or standard .exo "
              "file\n");
}

TEST(Exo, AnythingButAKanonIsCanonicalizedInMemoryFirst) {
    ScratchDir dir;
    // An axioma that canonicalization expands, and media that it renames into the bundle.
    const std::string deltos =
        "@@@!koine\n\n@@@:\nDefined.\n:@@@(ax)\n\n@@@(:ax:)\n\n@@@@(pic.png)\n";
    dir.write("doc.ovd", deltos);
    dir.write("doc.OVK", deltos);
    dir.write("doc.ovk", deltos);
    dir.write("pic.png", "PNG");
    dir.write("koine.html.exo",
              "@@@!ovren-exo\n@=koine=>html\n@-> *document\n@(grammata)\n>-@\n"
              "@-> *paragraph\n<p>@(grammata)</p>\n>-@\n@-> *media\n<img src=\"@(param)\"/>\n>-@\n");
    RunResult ovd = run_ovren({"exo", "doc.ovd", "html"}, dir.path());
    EXPECT_EQ(ovd.status, 0) << ovd.err;
    EXPECT_EQ(ovd.out, "doc.html\nmedia/m1.png\n");
    // The definition yields no output where it stands; its text appears once, at the reference.
    // `pic.png` is the first picture of the document, hence `m1`, and keeps its extension.
    EXPECT_EQ(dir.read("doc.html"), "<p>Defined.</p>\n<img src=\"media/m1.png\"/>");
    EXPECT_EQ(dir.read("media/m1.png"), "PNG");
    EXPECT_FALSE(dir.exists("doc.ovk.tar.gz"));
    // The extension test is exact: doc.OVK is canonicalized, doc.ovk is taken as a kanon.
    RunResult upper = run_ovren({"exo", "doc.OVK", "html", "-o", "upper.html"}, dir.path());
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(dir.read("upper.html"), dir.read("doc.html"));
    // A file taken as a kanon is not expanded on the way, so the reference to `ax` is still in it
    // and the export refuses it.
    RunResult kanon = run_ovren({"exo", "doc.ovk", "html", "-o", "kanon.html"}, dir.path());
    EXPECT_EQ(kanon.status, 1);
    EXPECT_EQ(kanon.err,
              "ovren: error: exomorphosis input must be a kanon (unexpanded form found)\n");
    EXPECT_FALSE(dir.exists("kanon.html"));
    // Canonicalization failures end the run unchanged.
    RunResult missing = run_ovren({"exo", "gone.ovd", "html"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("ovren: error: missing or unreadable resource: gone.ovd", 0), 0u)
        << missing.err;
}

// A deltos's pictures are renamed into the bundle when it is canonicalized; the export
// carries them under those names, whatever the target.
TEST(Exo, ADeltosCarriesItsPicturesToEveryTarget) {
    ScratchDir dir;
    // Picture paths are relative to the deltos, not to the directory the program runs in. Numbers
    // follow the order in the document and extensions are kept: `pics/a.png` becomes `m1.png` and
    // `b.jpg` becomes `m2.jpg`.
    dir.write("book/doc.ovd",
              "@@@!zaduvovodi\n\n@=Pictures=@\n\nText.\n\n@@@@(pics/a.png)\n\n@@@@(b.jpg)\n");
    dir.write("book/pics/a.png", "PNGDATA");
    dir.write("book/b.jpg", "JPEGDATA");
    for (const char* target : {"html", "latex", "gemtext"}) {
        SCOPED_TRACE(target);
        // Each target gets its own directory, so the pictures written by one run cannot satisfy
        // the checks of the next.
        std::string output = std::string("out-") + target + "/doc." + target;
        std::filesystem::create_directories(dir.path() + "/out-" + target);
        RunResult r = run_ovren({"exo", "book/doc.ovd", target, "-o", output}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = dir.read(output);
        EXPECT_NE(text.find("media/m1.png"), std::string::npos) << text;
        EXPECT_NE(text.find("media/m2.jpg"), std::string::npos) << text;
        std::string media = std::string("out-") + target + "/media/";
        EXPECT_NE(r.out.find(media + "m1.png\n"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read(media + "m1.png"), "PNGDATA");
        EXPECT_EQ(dir.read(media + "m2.jpg"), "JPEGDATA");
    }

    RunResult docx = run_ovren({"exo", "book/doc.ovd", "docx", "-o", "doc.docx"}, dir.path());
    ASSERT_EQ(docx.status, 0) << docx.err;
    // Both docx and fb2 hold the pictures inside the file itself, so one path is printed and no
    // media directory is needed.
    EXPECT_EQ(docx.out, "doc.docx\n");
    Result<DocxParts> parts = read_docx_parts(dir.read("doc.docx"));
    ASSERT_TRUE(parts.ok()) << parts.error().display();
    // Pictures are compared by content, which leaves their names and order inside the package to
    // the exporter.
    std::set<std::string> pictures;
    for (const auto& [name, bytes] : *parts)
        if (name.starts_with("word/media/")) pictures.insert(bytes);
    EXPECT_EQ(pictures, (std::set<std::string>{"JPEGDATA", "PNGDATA"}));
    EXPECT_EQ((*parts)["word/document.xml"].find("[media/"), std::string::npos);

    RunResult fb2 = run_ovren({"exo", "book/doc.ovd", "fb2", "-o", "doc.fb2"}, dir.path());
    ASSERT_EQ(fb2.status, 0) << fb2.err;
    EXPECT_EQ(fb2.out, "doc.fb2\n");
    std::string book = dir.read("doc.fb2");
    EXPECT_NE(book.find(">UE5HREFUQQ==</binary>"), std::string::npos) << book;
    EXPECT_NE(book.find(">SlBFR0RBVEE=</binary>"), std::string::npos) << book;
}

TEST(Exo, PicturesAreNeverWrittenOverTheDocumentsOwnFiles) {
    // The deltos's first picture is media/m2.png, so its bundle name is m1.png: exported
    // into its own directory, that name is the second picture's source. Refused before
    // anything is written; another directory takes both.
    ScratchDir dir;
    // Numbering swaps the two names: `m2.png` is shown first and becomes `m1.png`, and `m1.png`
    // becomes `m2.png`. Written in place, the first copy would destroy the source of the second.
    dir.write("doc.ovd", "@@@!zaduvovodi\n\n@@@@(media/m2.png)\n\n@@@@(media/m1.png)\n");
    dir.write("media/m1.png", "FIRST");
    dir.write("media/m2.png", "SECOND");
    RunResult r = run_ovren({"exo", "doc.ovd", "html"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ovren: error: media/m1.png: the picture `media/m1.png` would replace another "
                     "picture the document shows; write the export to another directory with "
                     "--output\n");
    EXPECT_FALSE(dir.exists("doc.html"));
    EXPECT_EQ(dir.read("media/m1.png"), "FIRST");
    EXPECT_EQ(dir.read("media/m2.png"), "SECOND");

    std::filesystem::create_directory(dir.path() + "/out");
    RunResult o = run_ovren({"exo", "doc.ovd", "html", "-o", "out/doc.html"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(dir.read("out/media/m1.png"), "SECOND");
    EXPECT_EQ(dir.read("out/media/m2.png"), "FIRST");

    // A picture already under its own name is left as it is.
    ScratchDir same;
    same.write("doc.ovd", "@@@!zaduvovodi\n\n@@@@(media/m1.png)\n");
    same.write("media/m1.png", "ONLY");
    RunResult s = run_ovren({"exo", "doc.ovd", "html"}, same.path());
    EXPECT_EQ(s.status, 0) << s.err;
    // Source and destination are one file here, so there is nothing to write and the picture is
    // not listed.
    EXPECT_EQ(s.out, "doc.html\n");
    EXPECT_EQ(same.read("media/m1.png"), "ONLY");
}

TEST(Exo, AKanonsPicturesFollowAnOutputElsewhere) {
    // Pictures missing or outside the document's directory are not carried.
    ScratchDir dir;
    dir.write("in/doc.ovk", "@@@!zaduvovodi\n\n@@@@(media/p.png)\n\n@@@@(media/p.png)\n\n"
                            "@@@@(missing.png)\n\n@@@@(../outside.png)\n");
    dir.write("in/media/p.png", "PNGDATA");
    dir.write("outside.png", "SECRET");
    RunResult here = run_ovren({"exo", "in/doc.ovk", "html"}, dir.path());
    EXPECT_EQ(here.status, 0) << here.err;
    // With the output beside the document the references already hold, so no picture is carried or
    // listed.
    EXPECT_EQ(here.out, "in/doc.html\n");

    std::filesystem::create_directory(dir.path() + "/out");
    RunResult r = run_ovren({"exo", "in/doc.ovk", "html", "-o", "out/doc.html"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // A kanon's picture keeps its path and is not numbered, and its two references give one copy.
    // The missing picture and the one above the document's directory are passed over without
    // failing the export.
    EXPECT_EQ(r.out, "out/doc.html\nout/media/p.png\n");
    EXPECT_EQ(dir.read("out/media/p.png"), "PNGDATA");
    EXPECT_FALSE(dir.exists("outside.html") || dir.exists("out/outside.png"));
}

TEST(Exo, AnEditedClassIsLeftAlone) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!koine\n\nHello.\n");
    RunResult first = run_ovren({"exo", "doc.ovk", "latex"}, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::string builtin = dir.read("ovren-koine.cls");
    RunResult again = run_ovren({"exo", "doc.ovk", "latex"}, dir.path());
    EXPECT_EQ(again.out, "doc.latex\novren-koine.cls\n");
    EXPECT_EQ(again.err, "");

    dir.write("ovren-koine.cls", builtin + "\\renewcommand{\\ovtitle}[1]{#1}\n");
    // The document changes along with the class, which lets the test see that the main output is
    // written anew while the class is left.
    dir.write("doc.ovk", "@@@!koine\n\nChanged.\n");
    RunResult edited = run_ovren({"exo", "doc.ovk", "latex"}, dir.path());
    EXPECT_EQ(edited.status, 0) << edited.err;
    // The skipped class is absent from the list and the run still succeeds; the note about it goes
    // to the error stream.
    EXPECT_EQ(edited.out, "doc.latex\n");
    EXPECT_EQ(edited.err, "ovren: ovren-koine.cls differs from the text this export carries; left "
                          "untouched (remove it to have it written again)\n");
    EXPECT_NE(dir.read("doc.latex").find("Changed."), std::string::npos);
    EXPECT_EQ(dir.read("ovren-koine.cls"), builtin + "\\renewcommand{\\ovtitle}[1]{#1}\n");

    // Removal is the way back that the note names: with no file in place, the built-in text is
    // written again.
    std::filesystem::remove(dir.path() + "/ovren-koine.cls");
    RunResult removed = run_ovren({"exo", "doc.ovk", "latex"}, dir.path());
    EXPECT_EQ(removed.out, "doc.latex\novren-koine.cls\n");
    EXPECT_EQ(dir.read("ovren-koine.cls"), builtin);
}

}  // namespace
}  // namespace ovren::test
