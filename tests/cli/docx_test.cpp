// `ovren exo FILE docx`: the package written beside the input, media read from the
// document's directory and nowhere else. `ovren endo FILE.docx`: the deltos and the
// package's media written beside the output.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_harness.hpp"
#include "docx/docx.hpp"

namespace ovren::test {
namespace {

std::string document_part(const std::string& package) {
    Result<DocxParts> parts = read_docx_parts(package);
    if (!parts.ok()) {
        ADD_FAILURE() << parts.error().display();
        return {};
    }
    return (*parts)["word/document.xml"];
}

TEST(ExoDocx, WritesThePackageWithTheMediaBesideTheDocument) {
    ScratchDir dir;
    dir.write("book/doc.ovk",
              "@@@!zaduvovodi\n\n@=Title=@\n\n@@@@(media/p.png)\n\n@@@@(../secret.png)\n\n"
              "@@@@(/etc/hostname)\n");
    dir.write("book/media/p.png", "PNGDATA");
    dir.write("secret.png", "SECRET");
    RunResult r = run_ovren({"exo", "book/doc.ovk", "docx", "--variant", "ignored"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "book/doc.docx\n");
    EXPECT_EQ(r.err, "");
    std::string package = dir.read("book/doc.docx");
    Result<DocxParts> parts = read_docx_parts(package);
    ASSERT_TRUE(parts.ok()) << parts.error().display();
    EXPECT_EQ((*parts)["word/media/p.png"], "PNGDATA");
    // Targets outside the document's directory are not read: they show as text.
    std::string body = (*parts)["word/document.xml"];
    EXPECT_NE(body.find("[../secret.png]"), std::string::npos);
    EXPECT_NE(body.find("[/etc/hostname]"), std::string::npos);
    EXPECT_FALSE(parts->contains("word/media/secret.png"));
    EXPECT_FALSE(parts->contains("word/media/hostname"));

    // An explicit output path; the exporter's name is exact.
    std::filesystem::create_directory(dir.path() + "/out");
    RunResult o = run_ovren({"exo", "book/doc.ovk", "docx", "-o", "out/x.docx"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "out/x.docx\n");
    EXPECT_EQ(dir.read("out/x.docx"), package);
}

TEST(ExoDocx, ADeltosIsCanonicalizedFirst) {
    ScratchDir dir;
    dir.write("doc.ovd", "@@@!zaduvovodi\n\nHello @*world*@.\n");
    RunResult r = run_ovren({"exo", "doc.ovd", "docx"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "doc.docx\n");
    EXPECT_FALSE(dir.exists("doc.ovk"));
    EXPECT_NE(document_part(dir.read("doc.docx"))
                  .find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">world</w:t></w:r>"),
              std::string::npos);
}

TEST(EndoDocx, ImportsThePackageAndWritesItsMedia) {
    ScratchDir dir;
    dir.write("doc.ovk", "@@@!zaduvovodi\n\nHello @*world*@.\n\n@@@@(media/p.png)\n");
    dir.write("media/p.png", "PNGDATA");
    ASSERT_EQ(run_ovren({"exo", "doc.ovk", "docx"}, dir.path()).status, 0);
    std::filesystem::create_directory(dir.path() + "/out");
    RunResult r = run_ovren({"endo", "doc.docx", "-o", "out/doc.ovd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out/doc.ovd\nout/media/p.png\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("out/doc.ovd"),
              "@@@!zaduvovodi\n\nHello @*world*@.\n@@@@(media/p.png)\n");
    EXPECT_EQ(dir.read("out/media/p.png"), "PNGDATA");

    // A file that is no package is refused and nothing is written.
    dir.write("bad.docx", "not a zip");
    RunResult bad = run_ovren({"endo", "bad.docx"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("ovren: error: missing or unreadable resource: docx import: not a zip: "))
        << bad.err;
    EXPECT_FALSE(dir.exists("bad.ovd"));
}

}  // namespace
}  // namespace ovren::test
