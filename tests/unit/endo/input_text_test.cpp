// What every importer does with the input's first bytes: one UTF-8 byte-order mark is
// dropped, and XML inputs in another declared encoding are converted to UTF-8.
#include <gtest/gtest.h>

#include "endo/markup/markup.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/tei/tei.hpp"
#include "endo/xml/xml.hpp"
#include "endo_test_util.hpp"
#include "epimerismos/epimerismos.hpp"
#include "fb2/fb2.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

std::string tanzil_sample() {
    std::string text = "1|1|In the name\n";
    for (int sura = 2; sura <= 114; ++sura) text += std::to_string(sura) + "|1|x\n";
    return text;
}

Result<Document> import_fb2_document(std::string_view text) {
    OVREN_TRY(Fb2Import imported, import_fictionbook(text));
    return std::move(imported.document);
}

Result<Document> import_tanzil_kufan(std::string_view text) { return import_tanzil(text, "kufan"); }

TEST(EndoInputText, EveryImporterDropsOneByteOrderMark) {
    using Importer = Result<Document> (*)(std::string_view);
    struct Case {
        const char* format;
        Importer import;
        std::string text;
    };
    const Case cases[] = {
        {"markdown", import_markdown, "# Title\n\nText.\n"},
        {"djot", import_djot, "# Title\n\nText.\n"},
        {"org", import_org, "* Title\nText.\n"},
        {"rst", import_rst, "Title\n=====\n\nText.\n"},
        {"html", import_html, "<!DOCTYPE html>\n<html><body><h1>Title</h1><p>Text.</p></body></html>\n"},
        {"bibtex", import_bibtex, "@book{key, title = {Title}}\n"},
        {"usfm", import_usfm, "\\id GEN\n\\c 1\n\\p\n\\v 1 In the beginning\n"},
        {"tanzil", import_tanzil_kufan, tanzil_sample()},
        {"conllu", import_conllu, "# text = Hi\n1\tHi\thi\tINTJ\t_\t_\t0\troot\t_\t_\n\n"},
        {"tei", [](std::string_view t) { return import_tei(t); },
         "<?xml version=\"1.0\"?>\n<TEI><text><body><p>Text.</p></body></text></TEI>\n"},
        {"docbook", import_docbook, "<?xml version=\"1.0\"?>\n<article><para>Text.</para></article>\n"},
        {"jats", import_jats, "<?xml version=\"1.0\"?>\n<article><body><p>Text.</p></body></article>\n"},
        {"usx", import_usx,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<usx version=\"3.0\"><book code=\"GEN\" style=\"id\"/>"
         "<chapter number=\"1\" style=\"c\"/><para style=\"p\"><verse number=\"1\" style=\"v\"/>In</para></usx>\n"},
        {"osis", import_osis,
         "<?xml version=\"1.0\"?>\n<osis><osisText><div type=\"book\" osisID=\"Gen\"><chapter osisID=\"Gen.1\">"
         "<verse osisID=\"Gen.1.1\">In</verse></chapter></div></osisText></osis>\n"},
        {"proiel", import_proiel,
         "<?xml version=\"1.0\"?>\n<proiel><source><div><sentence><token form=\"x\"/></sentence></div></source></proiel>\n"},
        {"opencorpora", import_opencorpora,
         "<?xml version=\"1.0\"?>\n<annotation><text><paragraphs><paragraph><sentence><source>x</source>"
         "<tokens><token text=\"x\"/></tokens></sentence></paragraph></paragraphs></text></annotation>\n"},
        {"rnc", import_rnc, "<?xml version=\"1.0\"?>\n<html><body><p><se><w>x</w></se></p></body></html>\n"},
        {"fictionbook", import_fb2_document,
         "<?xml version=\"1.0\"?>\n<FictionBook><body><section><p>Text.</p></section></body></FictionBook>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Result<Document> plain = c.import(c.text);
        ASSERT_TRUE(plain.ok()) << plain.error().display();
        ASSERT_FALSE(plain->blocks.empty());
        Result<Document> marked = c.import("\xEF\xBB\xBF" + c.text);
        ASSERT_TRUE(marked.ok()) << marked.error().display();
        EXPECT_EQ(*marked, *plain);
        EXPECT_EQ(blocks_to_text(marked->blocks).find("\xEF\xBB\xBF"), std::string::npos);
    }
}

TEST(EndoInputText, DeclaredEncodingsAreConverted) {
    struct Case {
        std::string bytes;
        std::string text;  // the UTF-8 text, or the failure
    };
    const Case cases[] = {
        // Windows-1251 and KOI8-R Cyrillic; the declaration then names UTF-8.
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>"},
        {"<?xml version='1.0' encoding = 'KOI8-R' ?><p>\xF0\xD2\xC9</p>",
         "<?xml version='1.0' encoding = 'UTF-8' ?><p>\xD0\x9F\xD1\x80\xD0\xB8</p>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>caf\xE9</p>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>caf\xC3\xA9</p>"},
        // UTF-16 by its byte-order mark, a supplementary character included.
        {std::string("\xFF\xFE<\0p\0>\0\x3D\xD8\x00\xDE<\0/\0p\0>\0", 20), "<p>\xF0\x9F\x98\x80</p>"},
        {std::string("\xFE\xFF\0<\0p\0>\0x", 10), "<p>x"},
        // UTF-8, declared or not, passes unchanged (invalid bytes included: the caller judges
        // them); a UTF-8 byte-order mark wins over the declaration and is dropped.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xFF</p>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xFF</p>"},
        {"<p>\xC3\xA9</p>", "<p>\xC3\xA9</p>"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><p>\xC3\xA9</p>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xC3\xA9</p>"},
        {"<?xml-stylesheet encoding=\"koi8-r\"?><p>\xC3\xA9</p>", "<?xml-stylesheet encoding=\"koi8-r\"?><p>\xC3\xA9</p>"},
        // Failures name the encoding and the offset of the first byte it does not map.
        {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><p/>",
         "error: unknown encoding `no-such-charset` in the XML declaration"},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><p>ab\xE9</p>", "error: input is not valid US-ASCII at byte 46"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Result<std::string> text = xml_text_as_utf8(c.bytes);
        EXPECT_EQ(text.ok() ? *text : "error: " + text.error().display(), c.text);
        // Converting the result again changes nothing.
        if (text.ok()) {
            EXPECT_EQ(*xml_text_as_utf8(*text), *text);
        }
    }
}

TEST(HtmlTextAsUtf8, MetaCharsetIsHonoured) {
    struct Case {
        std::string bytes;
        std::string text;  // or "error: " and the message
    };
    const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const Case cases[] = {
        // The two forms of the declaration, quoted, unquoted, in any case.
        {"<meta charset=\"windows-1251\"><p>" + privet_1251, "<meta charset=\"windows-1251\"><p>" + privet},
        {"<META CHARSET=KOI8-R/><p>\xF0\xD2\xC9", "<META CHARSET=KOI8-R/><p>" + std::string("\xD0\x9F\xD1\x80\xD0\xB8")},
        {"<head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'></head>" + privet_1251,
         "<head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'></head>" + privet},
        // Latin-1 reads as windows-1252, as browsers read it: 0x93 and 0x94 are quotation marks.
        {"<meta charset=\"iso-8859-1\">caf\xE9 \x93q\x94", "<meta charset=\"iso-8859-1\">caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
        // A meta element in a comment, in another tag's attribute, or past the first 1024
        // bytes, and a content charset without the http-equiv, name nothing.
        {"<!-- <meta charset=\"koi8-r\"> --><p>\xC3\xA9", "<!-- <meta charset=\"koi8-r\"> --><p>\xC3\xA9"},
        {"<p title='<meta charset=koi8-r>'>\xC3\xA9", "<p title='<meta charset=koi8-r>'>\xC3\xA9"},
        {std::string(1024, ' ') + "<meta charset=\"koi8-r\">\xC3\xA9", std::string(1024, ' ') + "<meta charset=\"koi8-r\">\xC3\xA9"},
        {"<meta content=\"text/html; charset=koi8-r\">\xC3\xA9", "<meta content=\"text/html; charset=koi8-r\">\xC3\xA9"},
        // A byte-order mark wins over the declaration; UTF-16 named in a meta element means UTF-8.
        {"\xEF\xBB\xBF<meta charset=\"windows-1251\">\xC3\xA9", "\xEF\xBB\xBF<meta charset=\"windows-1251\">\xC3\xA9"},
        {std::string("\xFF\xFE<\0p\0>\0", 8), "<p>"},
        {"<meta charset=\"utf-16\">\xC3\xA9", "<meta charset=\"utf-16\">\xC3\xA9"},
        // Undeclared bytes pass for the caller to judge.
        {"<p>caf\xE9", "<p>caf\xE9"},
        {"<meta charset=\"no-such\"><p>", "error: unknown encoding `no-such` in a meta element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Result<std::string> text = html_text_as_utf8(c.bytes);
        EXPECT_EQ(text.ok() ? *text : "error: " + text.error().display(), c.text);
    }
}

}  // namespace
}  // namespace ovren
