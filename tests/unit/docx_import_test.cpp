// DOCX import at the package level: the archive and its failures, the style, numbering and
// relationship tables, the core properties, and the order of body, notes and bibliography.
#include "docx_test_util.hpp"

namespace ovren::test {
namespace {

// Opens the failures the importer words itself. Failures from the XML reader carry another prefix,
// which is why the malformed-parts test spells out its message in full.
const std::string kPrefix = "missing or unreadable resource: docx import: ";

TEST(DocxImport, PackagesThatAreNoWordDocumentAreRefused) {
    std::string notes_only = make_zip({{"content.xml", "<office:document/>"}});
    // make_zip turns a name ending in "/" into a directory entry without data, so this package
    // holds the path of the main part but no file there. It has to fail like a package that lacks
    // the part.
    std::string directories = make_zip({{"word/", ""}, {"word/document.xml/", ""}});
    // The content is a valid document, so only the capital letter in the path can cause the
    // refusal: entry names are matched case-sensitively.
    std::string other_case = make_zip({{"Word/document.xml", document_xml("")}});
    std::string backslash = make_zip({{"word\\document.xml", document_xml(p("x"))}});
    std::string no_body = make_zip({{"word/document.xml", "<w:document><w:p/></w:document>"}});
    std::string open_body = make_zip({{"word/document.xml", "<w:document><w:body><w:p/>"}});
    // The second case starts with the signature of a ZIP entry, which shows that the first four
    // bytes are not enough to pass as an archive.
    const std::pair<std::string, std::string> cases[] = {
        {"", kPrefix + "not a zip: "},
        {"PK\x03\x04 this is not really an archive", kPrefix + "not a zip: "},
        {notes_only, kPrefix + "word/document.xml is missing: not a Word document"},
        {directories, kPrefix + "word/document.xml is missing: not a Word document"},
        {other_case, kPrefix + "word/document.xml is missing: not a Word document"},
        {backslash, kPrefix + "word/document.xml is missing: not a Word document"},
        {no_body, kPrefix + "word/document.xml has no w:body"},
        {open_body, kPrefix + "unterminated <w:body>"},
    };
    for (const auto& [package, expected] : cases) {
        std::string failure = import_failure(package);
        EXPECT_TRUE(failure.starts_with(expected)) << failure << "\nexpected: " << expected;
        // An expectation ending in ": " is only the start of the message. The length check makes
        // sure a reason follows it, without tying the test to the wording of that reason.
        if (expected.ends_with(": ")) {
            EXPECT_GT(failure.size(), expected.size()) << failure;
        }
    }
}

TEST(DocxImport, MalformedPartsFailWithTheXmlReadersWords) {
    for (const char* part : {"word/styles.xml", "word/numbering.xml",
                             "word/_rels/document.xml.rels", "docProps/core.xml"}) {
        // The body is valid and "<a><b" stops inside a tag, so the failure can only come from the
        // extra part. This also shows that each of the four parts is parsed even though the one
        // plain paragraph needs nothing from it.
        std::string failure = import_failure(body_package(p("x"), {{part, "<a><b"}}));
        EXPECT_EQ(failure, "missing or unreadable resource: tei import: unterminated tag") << part;
    }
    // The core properties are read even when the body has its own title and author.
    std::string failure = import_failure(
        body_package(styled("T", "Title") + styled("A", "Author"), {{"docProps/core.xml", "<x"}}));
    EXPECT_NE(failure, "");
}

TEST(DocxImport, PackagesBeyondTheLimitsAreRefused) {
    // body_package puts word/document.xml in front, so the package has three entries, one above
    // the limit of 2 below. The 5000 bytes of the first picture exceed the 4096 limit on their
    // own, however small they become once compressed.
    std::string package = body_package(p("x"), {{"word/media/a.png", std::string(5000, 'a')},
                                                {"word/media/b.png", "b"}});
    DocxLimits few_entries;
    few_entries.max_entries = 2;
    Result<DocxImport> r = import_docx(package, few_entries);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), kPrefix + "the package holds more than 2 entries");

    DocxLimits small;
    small.max_inflated_bytes = 4096;
    r = import_docx(package, small);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().display().starts_with(kPrefix + "the package inflates to more than"))
        << r.error().display();

    // The same package passes under the default limits, so both refusals above come from the
    // lowered limits and not from the package.
    EXPECT_TRUE(import_docx(package).ok());
}

TEST(DocxImport, ALongBodyReadsAsItsPartsDo) {
    // "</w:p>" where no paragraph ends (in a comment, a CDATA section, an attribute value), a
    // table and a container: wherever a long body is cut for reading, it reads as its parts.
    const std::string part = "<!-- </w:p> -->" + p("a") + "<w:p><w:r><w:t><![CDATA[x</w:p>]]></w:t></w:r></w:p>" +
                             "<w:p><w:pPr><w:pStyle w:val=\"</w:p>\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>" +
                             "<w:tbl><w:tr><w:tc>" + p("c") + "</w:tc></w:tr></w:tbl><w:sdt><w:sdtContent>" +
                             p("d") + "</w:sdtContent></w:sdt>";
    const std::string one = imported_text(part), two = imported_text(part + part);
    // Two parts in a row read as one + separator + one, so what is left after taking away both
    // copies is the separator. With a text of 10 characters and a double text of 22, it is the 2
    // characters at offset 10. Taking it from the import keeps the test free of assumptions about
    // how blocks are spaced.
    const std::string separator = two.substr(one.size(), two.size() - 2 * one.size());
    std::string body = part, expected = one;
    // Body and expectation grow in step by whole parts, so the body ends on a part boundary just
    // past 600000 bytes and the two stay comparable.
    while (body.size() < 600000) {
        body += part;
        expected += separator + one;
    }
    EXPECT_EQ(imported_text(body), expected);
}

TEST(DocxImport, ALaterEntryOfTheSameNameWins) {
    // A ZIP archive may hold one name twice, and make_zip writes its entries in the order given,
    // so "second" is the later one.
    std::string package = make_zip({{"word/document.xml", document_xml(p("first"))},
                                    {"word/document.xml", document_xml(p("second"))}});
    EXPECT_EQ(blocks_to_text(import_ok(package).document.blocks), "second\n");
    // A name spelled with a backslash is another name.
    package = make_zip({{"word/document.xml", document_xml(p("first"))},
                        {"word\\document.xml", document_xml(p("second"))}});
    EXPECT_EQ(blocks_to_text(import_ok(package).document.blocks), "first\n");
}

TEST(DocxImport, StylesGiveHeadingLevelsAndRolesAlongTheirChain) {
    // Derived has no outline level of its own and takes "+0" from Base, which makes it a top-level
    // heading. The value 256 would turn into 0, and so into a heading, if it were cut to eight
    // bits; the paragraph must stay plain. IntenseQuote is not defined in this table, yet MyQuote
    // becomes a quotation through it. Loop is based on itself, so following the chain has to end
    // there.
    const std::string styles =
        "<w:styles>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:pPr><w:outlineLvl w:val=\"+0\"/>"
        "</w:pPr></w:style>"
        "<w:style w:styleId=\"Derived\"><w:basedOn w:val=\"Base\"/></w:style>"
        "<w:style w:STYLEID=\"Bad\"><w:pPr><w:outlineLvl w:val=\"256\"/></w:pPr></w:style>"
        "<w:style w:styleId=\"MyQuote\"><w:basedOn w:val=\"IntenseQuote\"/></w:style>"
        "<w:style w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style>"
        "</w:styles>";
    std::string body = styled("Top", "Derived") + styled("plain", "Bad") +
                       styled("quoted", "MyQuote") + styled("looped", "Loop") +
                       styled("Named", "Title");
    // The heading opens a section that takes in all the later blocks, which is why its closing
    // "#@" comes last, after the title.
    EXPECT_EQ(imported_text(body, {{"word/styles.xml", styles}}),
              "@# Top\n"
              "plain\n\n"
              "@\"\nquoted\n\"@\n\n"
              "looped\n\n"
              "@=Named=@\n"
              "#@\n");
}

TEST(DocxImport, EmptyTitleAndHeadingParagraphsLeaveNoSim) {
    // A title of a single space counts as empty too. The empty heading opens no section, so "body"
    // stands without section marks around it.
    EXPECT_EQ(imported_text(styled("", "Title") + styled("", "Heading1") + p("body") + styled(" ", "Title")),
              "body\n");
}

TEST(DocxImport, NumberingDecidesOrderedAndUnorderedItems) {
    // The first w:numFmt sits directly under w:abstractNum, outside any level. It must not serve
    // as a fallback: level 2 would then become ordered, while "three" is expected as an unordered
    // item.
    const std::string numbering =
        "<w:numbering>"
        "<w:abstractNum w:abstractNumId=\"1\"><w:numFmt w:val=\"decimal\"/>"
        "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/>"
        "<w:lvlOverride w:ilvl=\"2\"><w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "</w:lvlOverride></w:num>"
        "</w:numbering>";
    auto item = [](const std::string& text, const std::string& num, const std::string& level) {
        return p(text, "<w:numPr><w:ilvl w:val=\"" + level + "\"/><w:numId w:val=\"" + num +
                           "\"/></w:numPr>");
    };
    // Level 0 is decimal, level 1 a bullet; level 2 has a format only in an override, which
    // is not read; instance 9 is unknown.
    std::string body = item("one", "3", "0") + item("two", "3", "1") + item("three", "3", "2") +
                       item("four", "9", "0");
    // Each deeper level nests inside the item before it, so after "three" the marks close from the
    // inside out: item and list of level 2, then of level 1, then of level 0. "four" is back at
    // level 0 with another instance and starts a list of its own.
    EXPECT_EQ(imported_text(body, {{"word/numbering.xml", numbering}}),
              "@..\n@.-(1)\none\n\n@--\n@-\ntwo\n\n@--\n@-\nthree\n-@\n--@\n-@\n--@\n-.@\n..@\n\n"
              "@--\n@-\nfour\n-@\n--@\n");
}

TEST(DocxImport, CorePropertiesAddTitleAndAuthorInFront) {
    const std::string core =
        "<cp:coreProperties><dc:title> War &amp; Peace </dc:title>"
        "<dc:creator>\n  Leo  </dc:creator></cp:coreProperties>";
    // The entity is decoded and the white space around both values is trimmed, including the line
    // break before "Leo". The title goes before the author.
    EXPECT_EQ(imported_text(p("Body"), {{"docProps/core.xml", core}}),
              "@=War & Peace=@\n\n@=:Leo:=@\n\nBody\n");
    // A title of the body's own keeps the core title out; a nested one does not count.
    EXPECT_EQ(imported_text(styled("Own", "Title"), {{"docProps/core.xml", core}}),
              "@=:Leo:=@\n\n@=Own=@\n");
    // A title of blanks and an empty creator count as absent, so no empty block appears in front
    // of the body.
    const std::string blank = "<cp:coreProperties><dc:title>  </dc:title><dc:creator/></cp:coreProperties>";
    EXPECT_EQ(imported_text(p("Body"), {{"docProps/core.xml", blank}}), "Body\n");
}

TEST(DocxImport, NotesFollowTheBodyAndTheBibliographyComesLast) {
    // The table lists note 2 before note 3, the reverse of their first references in the body, so
    // the test can tell the two orders apart. The type "normal" is treated like no type at all,
    // while the separator is not a note.
    const std::string footnotes =
        std::string("<w:footnotes ") + kWordNamespaces + ">" +
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>Two</w:t></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"3\" w:type=\"normal\"><w:p><w:r><w:t>Three</w:t></w:r></w:p></w:footnote>"
        "</w:footnotes>";
    const std::string comments =
        "<w:comments><w:comment w:id=\"0\" w:author=\"A\"><w:p><w:r><w:annotationRef/></w:r>"
        "<w:r><w:t>Hm</w:t></w:r></w:p></w:comment></w:comments>";
    const std::string sources =
        "<b:Sources><b:Source><b:Tag>k1</b:Tag><b:SourceType>Book</b:SourceType>"
        "<b:Title>T</b:Title></b:Source></b:Sources>";
    auto ref = [](const std::string& element, const std::string& id) {
        return "<w:r><w:" + element + " w:id=\"" + id + "\"/></w:r>";
    };
    // Labels count per kind in order of first reference: 3 becomes f1, 2 becomes f2, and the
    // second reference to 3 repeats f1. The reference to the separator (-1) and the one to an
    // endnote, for which the package has no part, leave nothing in the text.
    std::string body = "<w:p><w:r><w:t>a</w:t></w:r>" + ref("commentReference", "0") +
                       ref("footnoteReference", "3") + ref("footnoteReference", "-1") +
                       ref("footnoteReference", "2") + ref("footnoteReference", "3") +
                       ref("endnoteReference", "1") + "</w:p>";
    // The package has no relationships part, so the notes and the sources have to be found without
    // one. The comment's text comes before the footnotes, and these follow in label order, not in
    // table order.
    EXPECT_EQ(imported_text(body, {{"word/footnotes.xml", footnotes},
                                   {"word/comments.xml", comments},
                                   {"customXml/item1.xml", sources}}),
              "a@^!(c1)@^(f1)@^(f2)@^(f1)\n\n"
              "@^!\nHm\n!^@(c1)\n\n"
              "@^\nThree\n^@(f1)\n\n"
              "@^\nTwo\n^@(f2)\n\n"
              "@@@!(dezovadorora)\n@& k1\n@: title\nT\n:@\n&@.book\n!@@@\n");
}

}  // namespace
}  // namespace ovren::test
