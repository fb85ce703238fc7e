// `ovren endo` on FictionBook files: the deltos, its binaries under media/, and the refusal
// of binary ids that are not plain file names.
#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// Takes one small book through import, export and a second import, and tests what is refused on
// the way. The book holds a link to a note in a second body and an image that points to an
// embedded binary, so a single import has to resolve both kinds of reference. The deltos is
// compared as a whole text, which pins its exact spelling, and the round trip must end in the same
// text it began with.
const std::string BOOK =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<FictionBook xmlns='http://www.gribuser.ru/xml/fictionbook/2.0' xmlns:l='http://www.w3.org/1999/xlink'>"
    "<description><title-info><author><first-name>Ann</first-name><last-name>Lee</last-name></author>"
    "<book-title>A Book</book-title></title-info></description>"
    "<body><section><title><p>One</p></title><p>Text<a l:href='#n1' type='note'>1</a>.</p>"
    "<image l:href='#cover.jpg'/></section></body>"
    "<body name='notes'><section id='n1'><p>Note.</p></section></body>"
    "<binary id='cover.jpg' content-type='image/jpeg'>AQID</binary></FictionBook>";

TEST(Fb2Cli, EndoWritesTheDeltosAndItsBinaries) {
    ScratchDir dir;
    dir.write("in/book.fb2", BOOK);
    RunResult r = run_ovren({"endo", "in/book.fb2"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in/book.ovd\nin/media/cover.jpg\n");
    EXPECT_EQ(r.err, "");
    // The base64 text `AQID` gives these three bytes. None of them is zero, so the literal is not
    // cut short in the comparison.
    EXPECT_EQ(dir.read("in/media/cover.jpg"), "\x01\x02\x03");
    // The note has become a block at the end, tied to its place in the text by the label `n1`, and
    // `#cover.jpg` has become a path under `media/`.
    EXPECT_EQ(dir.read("in/book.ovd"),
              "@@@!zaduvovodi\n\n@=A Book=@\n\n@=:Ann Lee:=@\n\n@# One\nText@^(n1).\n"
              "@@@@(media/cover.jpg)\n#@\n\n@^\nNote.\n^@(n1)\n");
    RunResult check = run_ovren({"check", "in/book.ovd"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.err;

    // An .xml file whose root element is FictionBook takes the same road.
    dir.write("book.xml", BOOK);
    RunResult xml = run_ovren({"endo", "book.xml"}, dir.path());
    ASSERT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(dir.read("book.ovd"), dir.read("in/book.ovd"));
    EXPECT_EQ(dir.read("media/cover.jpg"), "\x01\x02\x03");
}

TEST(Fb2Cli, EndoRefusesBinaryIdsThatAreNotFileNames) {
    ScratchDir dir;
    dir.write("bad.fb2", "<FictionBook><body><p>a</p></body><binary id='a:b'>AQID</binary></FictionBook>");
    RunResult r = run_ovren({"endo", "bad.fb2"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovren: error: bad.fb2: FictionBook binary id `a:b` is not a plain file name\n");
    EXPECT_FALSE(dir.exists("bad.ovd"));
    // The ids are checked before anything is written, so not even the media directory is made.
    EXPECT_FALSE(dir.exists("media"));

    std::string nested;
    // Seventy levels exceed the limit of 64. The sections are never closed, so the depth has to be
    // reported while they are opened, before the end tags turn out not to match.
    for (int k = 0; k < 70; ++k) nested += "<section>";
    dir.write("deep.fb2", "<FictionBook><body>" + nested + "</body></FictionBook>");
    RunResult deep = run_ovren({"endo", "deep.fb2"}, dir.path());
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(deep.err, "ovren: error: fb2 import: elements nested deeper than 64 levels\n");
}

TEST(Fb2Cli, EndoThenExoRoundTrip) {
    ScratchDir dir;
    dir.write("book.fb2", BOOK);
    // The imported text is canonical, so it serves as a kanon whose media lie beside it.
    ASSERT_EQ(run_ovren({"endo", "book.fb2", "-o", "book.ovk"}, dir.path()).status, 0);
    RunResult exo = run_ovren({"exo", "book.ovk", "fb2", "-o", "again.fb2"}, dir.path());
    ASSERT_EQ(exo.status, 0) << exo.err;
    EXPECT_EQ(exo.out, "again.fb2\n");
    EXPECT_EQ(exo.err, "");
    std::string again = dir.read("again.fb2");
    // The kanon's text holds just the path `media/cover.jpg`, so the content type has to be worked
    // out again on export.
    EXPECT_NE(again.find("<binary id=\"cover.jpg\" content-type=\"image/jpeg\">AQID</binary>"), std::string::npos)
        << again;
    ASSERT_EQ(run_ovren({"endo", "again.fb2", "-o", "again.ovk"}, dir.path()).status, 0);
    EXPECT_EQ(dir.read("again.ovk"), dir.read("book.ovk"));

    // Media outside the document's directory are not read into the export.
    dir.write("secret.png", "secret");
    // `secret.png` lies one level above the document. The image keeps a link with the bare file
    // name, but no binary is embedded and the export still succeeds.
    dir.write("doc/doc.ovk", "@@@!zaduvovodi\n\n@@@@(../secret.png)\n");
    RunResult outside = run_ovren({"exo", "doc/doc.ovk", "fb2"}, dir.path());
    ASSERT_EQ(outside.status, 0) << outside.err;
    std::string written = dir.read("doc/doc.fb2");
    EXPECT_NE(written.find("<image l:href=\"#secret.png\"/>"), std::string::npos) << written;
    EXPECT_EQ(written.find("<binary"), std::string::npos);
}

}  // namespace
}  // namespace ovren::test
