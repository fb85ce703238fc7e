// DOCX export: the package entries, paragraph and sim forms, lists and numbering, verbatim
// blocks, inline runs and fields, notes and comments, tables, pictures and the bibliography.
#include <map>

#include "docx_test_util.hpp"
#include "parser/parser.hpp"

namespace ovren::test {
namespace {

// One export as the tests see it: the raw archive, its parts by name and the body cut out of the
// main part. When a step fails, the members filled after it stay empty.
struct Exported {
    std::string bytes;
    DocxParts parts;
    std::string body;  // the content of <w:body> before <w:sectPr/>
    std::vector<std::string> requested;  // the media targets asked for

    // A missing part reads as an empty string, so a comparison fails with a message instead of
    // ending the test program. The static string keeps the returned reference valid in that case;
    // otherwise it points into this object's map and lasts as long as the object. Because of this,
    // checking that some text is absent means something only beside a check that finds other text
    // in the same part.
    const std::string& part(const std::string& name) const {
        static const std::string none;
        auto it = parts.find(name);
        return it == parts.end() ? none : it->second;
    }
};

// Puts the document header in front, so the tests write blocks alone. A parse error is recorded
// with ADD_FAILURE, since the ASSERT macros cannot be used in a function that returns a value, and
// the test goes on with an empty document.
Document parse(const std::string& blocks) {
    Result<Document> r = parse_document("@@@!zaduvovodi\n\n" + blocks, "doc.ovd");
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return {};
    }
    return std::move(r).value();
}

// Exports the document and reads the archive back, so the tests compare real package contents.
// Each failure is recorded and returns what has been gathered up to that point.
Exported export_document(const Document& document,
                         const std::map<std::string, std::string>& files = {}) {
    Exported out;
    // The reader stands in for the file system: it notes every target before looking it up, so a
    // test can also prove that a target was never asked for. A target not in the map gives
    // nullopt, the case of an unreadable picture. It captures by reference, which is fine while it
    // is used only during the export call below.
    MediaReader reader = [&](std::string_view target) -> std::optional<std::string> {
        out.requested.emplace_back(target);
        auto it = files.find(std::string(target));
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    Result<std::string> bytes = export_docx(document, reader);
    if (!bytes.ok()) {
        ADD_FAILURE() << bytes.error().display();
        return out;
    }
    out.bytes = std::move(bytes).value();
    Result<DocxParts> parts = read_docx_parts(out.bytes);
    if (!parts.ok()) {
        ADD_FAILURE() << parts.error().display();
        return out;
    }
    out.parts = std::move(parts).value();
    const std::string& document_xml = out.part("word/document.xml");
    // The body starts after the 8 characters of the opening tag and ends at the last section mark.
    // If either marker is missing the body stays empty, so a comparison with expected markup
    // fails.
    std::size_t start = document_xml.find("<w:body>");
    std::size_t end = document_xml.rfind("<w:sectPr/></w:body>");
    if (start != std::string::npos && end != std::string::npos)
        out.body = document_xml.substr(start + 8, end - start - 8);
    return out;
}

Exported exported(const std::string& blocks, const std::map<std::string, std::string>& files = {}) {
    return export_document(parse(blocks), files);
}

// A plain run of the text.
std::string r(const std::string& text) {
    // The text is expected in its escaped form, as in r("First &amp; Co"), because it is compared
    // with the written XML directly.
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// Without a style there is no w:pPr at all, so this form also asserts that the exporter wrote no
// paragraph properties.
std::string para(const std::string& runs, const std::string& style = "") {
    if (style.empty()) return "<w:p>" + runs + "</w:p>";
    return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>" + runs + "</w:p>";
}

// The names of the archive's entries, in archive order.
std::vector<std::string> entry_names(const std::string& bytes) {
    std::vector<std::string> names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // libarchive reads straight from this buffer, so the bytes must stay alive until the reader is
    // freed.
    archive_read_open_memory(a, bytes.data(), bytes.size());
    // The entry belongs to the reader and is reused for the next header, which is why its path is
    // copied into a string at once. The loop stops at the end of the archive and on an error
    // alike, so a damaged archive shows up as a shorter list.
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) names.emplace_back(archive_entry_pathname(entry));
    archive_read_free(a);
    return names;
}

// The base parts fix the numbers that later tests rely on. Relationships rId1 to rId5 are taken,
// so the first link or picture gets rId6. The built-in separator notes end at id 0, so real notes
// start at 1, and numbering instance 1 exists before any list is written.
TEST(DocxExport, AnEmptyDocumentHasEveryBasePartAndTheSameBytesEachTime) {
    Exported e = export_document(Document{"zaduvovodi", {}, std::nullopt});
    EXPECT_EQ(entry_names(e.bytes),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                        "word/_rels/document.xml.rels", "word/styles.xml",
                                        "word/numbering.xml", "word/footnotes.xml",
                                        "word/endnotes.xml", "word/comments.xml",
                                        "docProps/core.xml"}));
    EXPECT_EQ(e.body, "");
    const std::string& rels = e.part("word/_rels/document.xml.rels");
    for (const char* id : {"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/styles\" Target=\"styles.xml\"",
                           "rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/comments\" Target=\"comments.xml\""})
        EXPECT_NE(rels.find(id), std::string::npos) << id;
    EXPECT_EQ(rels.find("rId6"), std::string::npos);
    EXPECT_TRUE(e.part("word/footnotes.xml")
                    .ends_with("<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
                               "<w:continuationSeparator/></w:r></w:p></w:footnote></w:footnotes>"));
    EXPECT_TRUE(e.part("word/comments.xml").ends_with("\"></w:comments>"));
    EXPECT_TRUE(e.part("docProps/core.xml").ends_with("XMLSchema-instance\"></cp:coreProperties>"));
    EXPECT_TRUE(e.part("word/numbering.xml")
                    .ends_with("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"));
    EXPECT_TRUE(e.part("word/styles.xml").starts_with(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "));

    // Each entry carries the ZIP default time: DOS date 1980-01-01 (0x0021), time 00:00.
    EXPECT_EQ(e.bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    // The time and date fields stand at offset 10 of the local file header, low byte first. The
    // date 0x0021 is year 0 counted from 1980, month 1 (1 shifted left by 5) and day 1. The
    // explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(e.bytes.substr(10, 4), std::string("\x00\x00\x21\x00", 4));
    // A second export must match byte for byte, so nothing taken from the clock or from chance may
    // enter the package.
    EXPECT_EQ(export_document(Document{"zaduvovodi", {}, std::nullopt}).bytes, e.bytes);
}

Inlines text(const std::string& t) { return {inlines::Text{t}}; }

// Builds a sim directly, without the parser, for shapes that are easier to state as data. The
// exporter writes the lemma before the grammata and the hypograph after them. The name stays
// unset, so a test that needs a reference to the sim sets episim.onym itself.
blocks::ParaSimmere sim(const std::string& symbol, Inlines lemma, Blocks grammata,
                        Inlines hypograph = {}) {
    blocks::ParaSimmere out;
    out.symbol = symbol;
    out.lemma = std::move(lemma);
    out.grammata = std::move(grammata);
    out.hypograph = std::move(hypograph);
    return out;
}

Blocks paragraphs(std::initializer_list<const char*> texts) {
    Blocks out;
    for (const char* t : texts) out.push_back(blocks::Paragraph{text(t)});
    return out;
}

// Every title is shown in the body, but the core properties take the first one, so "Second"
// appears only as a paragraph. The ornament line is centred by a direct property and gets no named
// style.
TEST(DocxExport, FrontMatterParagraphsAndCoreProperties) {
    Exported e = exported(
        "@=First & Co=@\n\n@=_Sub_=@\n\n@=:Ann:=@\n\n@=Second=@\n\n@** * * * **@\n\n"
        "Plain text.\n");
    EXPECT_EQ(e.body, para(r("First &amp; Co"), "Title") + para(r("Sub"), "Subtitle") +
                          para(r("Ann"), "Author") + para(r("Second"), "Title") +
                          "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + r("* * *") + "</w:p>" +
                          para(r("Plain text.")));
    EXPECT_TRUE(e.part("docProps/core.xml")
                    .ends_with("<dc:title>First &amp; Co</dc:title><dc:creator>Ann</dc:creator>"
                               "</cp:coreProperties>"));

    // A title sim without lemma shows its first paragraph only; an empty author counts.
    Document d{"zaduvovodi", {}, std::nullopt};
    d.blocks.push_back(sim("=", {}, paragraphs({"A", "B"})));
    // This author has neither lemma nor content. It still writes an empty Author paragraph and
    // claims dc:creator, so "Late" is shown in the body but does not replace the empty value.
    d.blocks.push_back(sim("=:", {}, {}));
    d.blocks.push_back(sim("=:", text("Late"), {}));
    Exported s = export_document(d);
    EXPECT_EQ(s.body, para(r("A"), "Title") + para("", "Author") + para(r("Late"), "Author"));
    EXPECT_TRUE(s.part("docProps/core.xml")
                    .ends_with("<dc:title>A</dc:title><dc:creator></dc:creator></cp:coreProperties>"));
}

// Lemma and hypograph of a quotation both take the Quote style, the lemma in bold. The symbol #
// gives Heading1 and :# gives Heading2. An abstract drops its lemma, and the =#= sim writes
// nothing, its content included. The unknown symbol "?" falls back to a bold lemma, then its
// blocks, then the hypograph as a plain paragraph.
TEST(DocxExport, SectionsQuotesAndInheritedStyles) {
    // A section inside a quotation resets the style for what it holds.
    Document d{"zaduvovodi", {}, std::nullopt};
    Blocks quoted = paragraphs({"Quoted."});
    // The section has no lemma, so no heading paragraph is written for it, and its paragraph shows
    // the style reset on its own.
    quoted.push_back(sim("#", {}, paragraphs({"No style here."})));
    d.blocks.push_back(sim("\"", text("Said"), std::move(quoted), text("Source")));
    d.blocks.push_back(sim("#", text("Top"), paragraphs({"Body."})));
    d.blocks.push_back(sim(":#", text("Scene"), {}));
    d.blocks.push_back(sim("=\"", text("ignored"), paragraphs({"Abstract."})));
    d.blocks.push_back(sim("=#=", text("toc"), paragraphs({"never"})));
    d.blocks.push_back(sim("?", text("Lead"), paragraphs({"Generic."}), text("After")));
    Exported e = export_document(d);
    EXPECT_EQ(e.body,
              "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
              "<w:t xml:space=\"preserve\">Said</w:t></w:r></w:p>" +
                  para(r("Quoted."), "Quote") + para(r("No style here.")) +
                  para(r("Source"), "Quote") + para(r("Top"), "Heading1") + para(r("Body.")) +
                  para(r("Scene"), "Heading2") + para(r("Abstract."), "Abstract") +
                  "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Lead</w:t></w:r>"
                  "</w:p>" + para(r("Generic.")) + para(r("After")));
}

// The speaker, a bold space and the first line's runs share one paragraph, while later lines get
// plain paragraphs of their own. The space is written only when a line follows, so SILENT ends
// without one. A missing speaker leaves an ordinary paragraph.
TEST(DocxExport, DialogueJoinsTheSpeakerToTheFirstLine) {
    Document d{"zaduvovodi", {}, std::nullopt};
    d.blocks.push_back(sim(":", text("ANNA"), paragraphs({"Well.", "Then."})));
    d.blocks.push_back(sim(":", text("SILENT"), {}));
    d.blocks.push_back(sim(":", {}, paragraphs({"Nobody."})));
    Exported e = export_document(d);
    EXPECT_EQ(e.body, "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ANNA</w:t>"
                      "</w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> </w:t></w:r>" +
                          r("Well.") + "</w:p>" + para(r("Then.")) +
                          "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">SILENT"
                          "</w:t></w:r></w:p>" + para(r("Nobody.")));
}

// Bulleted lists share instance 1, while each numbered list takes the next free instance: 2 for
// the first, 3 for "again". After the nested bullet the outer list goes on with instance 2, so its
// second item continues the count. The level is the nesting depth from zero, whatever the kind of
// the outer list.
TEST(DocxExport, ListsGetNumberingInstancesInWritingOrder) {
    Exported e = exported(
        "@..\n@.-(1)\none\n\n@--\n@-\ninner\n-@\n--@\n-.@\n\n@.-(2)\n-.@\n..@\n\n"
        "@--\n@-\n@--\n@-\ndeeper\n-@\n--@\n-@\n--@\n\n@..\n@.-(1)\nagain\n-.@\n..@\n");
    auto item = [](const std::string& text, int level, int id) {
        return "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"" +
               std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(id) +
               "\"/></w:numPr></w:pPr>" + (text.empty() ? "" : r(text)) + "</w:p>";
    };
    // The empty second item still gets a numbered paragraph. The bulleted item holding nothing but
    // a list gets none, so "deeper" follows directly at level 1.
    EXPECT_EQ(e.body, item("one", 0, 2) + item("inner", 1, 1) + item("", 0, 2) +
                          item("deeper", 1, 1) + item("again", 0, 3));
    const std::string& numbering = e.part("word/numbering.xml");
    // Instances 2 and 3 would go on with one count if they merely shared abstract list 1; the
    // start override makes each new list begin at 1 again.
    EXPECT_NE(numbering.find("<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride "
                             "w:ilvl=\"0\"><w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
                             "<w:num w:numId=\"3\">"),
              std::string::npos);
    EXPECT_NE(numbering.find("<w:lvlText w:val=\"&#9702;\"/>"), std::string::npos);
}

// Verbatim text gives one paragraph per line. "a\r\n\r\nb\n" becomes a, an empty line and b: CR LF
// counts as one break, and the final newline adds no fourth paragraph. The empty block writes
// nothing. In verse each strophe is one paragraph, with a break run between its lines and none
// after the last.
TEST(DocxExport, VerbatimBlocksAndVerse) {
    Document d{"zaduvovodi", {}, std::nullopt};
    d.blocks.push_back(blocks::Enlexis{"a\r\n\r\nb\n", {}});
    d.blocks.push_back(blocks::Enlexis{"", {}});
    blocks::Stichoi verse;
    verse.strophes = {{{inlines::Text{"l1"}}, {inlines::Text{"l2"}}}, {{inlines::Text{"l3"}}}};
    d.blocks.push_back(verse);
    Exported e = export_document(d);
    EXPECT_EQ(e.body, para(r("a"), "SourceCode") + para("", "SourceCode") +
                          para(r("b"), "SourceCode") + "<w:p>" + r("l1") + "<w:r><w:br/></w:r>" +
                          r("l2") + "</w:p><w:p>" + r("l3") + "</w:p>");
}

// Word runs do not nest, so nested emphasis is flattened into separate runs carrying the combined
// properties: "b" is bold and italic, while "c" comes out bold only. Links take relationship ids
// in writing order, from rId6 on. An index entry with shown text writes that text before the
// field, and the hidden one writes just the field.
TEST(DocxExport, InlineRunsLinksAndFields) {
    Exported e = exported(
        "@/a @*b*@ @#_c_#@/@ @><https://x.org/?a&b><@ @><https://y.org/><@ @%Q\"x%@ "
        "@>[(k1) @@.@>[(k2)Smith.@@ @@.@>[(k3).@@ @%%(hidden) @>(sec)\n\n@(sec)\n");
    // The three citations differ in their field result: k1 alone has an empty one, k2 shows its
    // given text "Smith", and k3, whose wrapper holds no text, shows the key. The reference to
    // "sec" has no text either and shows the name. The anchor becomes a bookmark that opens and
    // closes at the same spot, numbered from 0.
    EXPECT_EQ(
        e.body,
        "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">a </w:t></w:r>"
        "<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r>"
        "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> </w:t></w:r>"
        "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">c</w:t></w:r>" +
            r(" ") +
            "<w:hyperlink r:id=\"rId6\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">https://x.org/?a&amp;b</w:t></w:r></w:hyperlink>" +
            r(" ") +
            "<w:hyperlink r:id=\"rId7\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">https://y.org/</w:t></w:r></w:hyperlink>" +
            r(" ") + r("Q&quot;x") +
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> XE &quot;Q&quot;x&quot; </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
            r(" ") +
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> CITATION k1 </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
            r(" ") +
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> CITATION k2 </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r>" + r("Smith") +
            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + r(" ") +
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> CITATION k3 </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r>" + r("k3") +
            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + r(" ") +
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> XE &quot;hidden&quot; </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
            r(" ") +
            "<w:hyperlink w:anchor=\"sec\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">sec</w:t></w:r></w:hyperlink></w:p>"
            "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"sec\"/><w:bookmarkEnd w:id=\"0\"/></w:p>");
    // The address is escaped in the relationship just as in the visible text, and TargetMode is
    // External because it points outside the package.
    EXPECT_NE(e.part("word/_rels/document.xml.rels")
                  .find("<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/hyperlink\" "
                        "Target=\"https://x.org/?a&amp;b\" TargetMode=\"External\"/>"),
              std::string::npos);
}

// Ids count from 1 separately for endnotes, footnotes and comments, so e1, f1 and c1 all get id 1.
// Repeating @^(f1) reuses the id. The dangling reference to "gone" writes nothing, not even an
// empty run. A note without a name cannot be referred to, so its content stays in the body at its
// own place.
TEST(DocxExport, NotesAreWrittenAtTheirFirstReference) {
    Exported e = exported(
        "One@^^^(e1) two@^(f1) three@^(f1) four@^!(c1) five@^(gone)\n\n"
        "@^^^\nEnd note@^(f1).\n^^^@(e1)\n\n"
        "@^\n@@@\"\ncode\n\"@@@\n^@(f1)\n\n"
        "@^!\n@=#=(1)\n!^@(c1)\n\n"
        "@^\nUnreferenced.\n^@(unused)\n\n"
        "@^\nIn place.\n^@\n");
    EXPECT_EQ(e.body,
              "<w:p>" + r("One") +
                  "<w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr><w:endnoteReference "
                  "w:id=\"1\"/></w:r>" + r(" two") +
                  "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference "
                  "w:id=\"1\"/></w:r>" + r(" three") +
                  "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference "
                  "w:id=\"1\"/></w:r>" + r(" four") +
                  "<w:commentRangeStart w:id=\"1\"/><w:commentRangeEnd w:id=\"1\"/><w:r>"
                  "<w:commentReference w:id=\"1\"/></w:r>" + r(" five") + "</w:p>" +
                  para(r("In place.")));
    // The endnote itself refers to f1, and that reference is left out: "End note" and the full
    // stop follow each other as two runs with no callout between them.
    EXPECT_NE(e.part("word/endnotes.xml")
                  .find("<w:endnote w:id=\"1\"><w:p><w:pPr><w:pStyle w:val=\"EndnoteText\"/>"
                        "</w:pPr><w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr>"
                        "<w:endnoteRef/></w:r>" + r("End note") + r(".") + "</w:p></w:endnote>"),
              std::string::npos);
    // The verbatim block keeps its own style; the mark follows its paragraph properties.
    EXPECT_NE(e.part("word/footnotes.xml")
                  .find("<w:footnote w:id=\"1\"><w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/>"
                        "</w:pPr><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                        "<w:footnoteRef/></w:r>" + r("code") + "</w:p></w:footnote>"),
              std::string::npos);
    // Three references to f1 must not create a second footnote, and a named note that nothing
    // refers to must not be written at all.
    EXPECT_EQ(e.part("word/footnotes.xml").find("w:id=\"2\""), std::string::npos);
    EXPECT_EQ(e.part("word/footnotes.xml").find("Unreferenced"), std::string::npos);
    EXPECT_NE(e.part("word/comments.xml")
                  .find("<w:comment w:id=\"1\" w:author=\"ovren\" w:initials=\"o\"><w:p><w:pPr>"
                        "<w:pStyle w:val=\"CommentText\"/></w:pPr><w:r><w:annotationRef/></w:r>"
                        "</w:p></w:comment>"),
              std::string::npos);

    // A note whose blocks write nothing gets a paragraph holding only the mark.
    Document d{"zaduvovodi", {}, std::nullopt};
    d.blocks.push_back(blocks::Paragraph{{inlines::Deixis{"^", "t", {}}}});
    blocks::ParaSimmere note = sim("^", {}, {});
    note.grammata.push_back(sim("=#=", {}, {}));
    // The reference above finds its note through this name, so it has to equal the "t" given to
    // the Deixis.
    note.episim.onym = "t";
    d.blocks.push_back(note);
    EXPECT_NE(export_document(d).part("word/footnotes.xml")
                  .find("<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:rStyle "
                        "w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r></w:p>"
                        "</w:footnote>"),
              std::string::npos);
}

// The header's "wide" cell covers columns 0 and 1, and the cell beside it spans three rows in
// column 2. Rows two and three therefore need a continuation cell in column 2 even though the
// source gives them none. Column 1 of the second row has no source cell either and is filled with
// an empty one. Spans of 0 and "x" count as one column.
TEST(DocxExport, TablesPadRowsAndMergeSpans) {
    Exported e = exported(
        "@+ Cap\n"
        "@+=\n@+:\n@+>(2) wide\n:+@\n@+:\n@+_(3)\n:+@\n=+@\n"
        "@+-\n@+:\na\n:+@\n-+@\n"
        "@+-\n@+:\n@+>(0)x\n:+@\n@+:\n@+>(x)y\n:+@\n-+@\n"
        "@+-\n@+:\n@+>(9999999)z\n:+@\n-+@\n"
        "+@ Below\n");
    std::string body = e.body;
    EXPECT_TRUE(body.starts_with(para(r("Cap"), "Caption") +
                                 "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW "
                                 "w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"))
        << body;
    // The capped span sets the grid width.
    std::size_t columns = 0;
    for (std::size_t at = body.find("<w:gridCol/>"); at != std::string::npos;
         at = body.find("<w:gridCol/>", at + 1))
        ++columns;
    // The span of 9999999 is cut to 1000. The three-row cell has ended by the fourth row, so this
    // span starts in column 0 and the whole grid is 1000 wide.
    EXPECT_EQ(columns, 1000u);
    // Empty cells still hold an empty paragraph, because WordprocessingML requires a cell to end
    // with one. The last cell matched here, in column 3, is the start of the padding up to the
    // full grid width.
    EXPECT_NE(body.find("<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:gridSpan "
                        "w:val=\"2\"/></w:tcPr>" + para(r("wide")) + "</w:tc><w:tc><w:tcPr>"
                        "<w:vMerge w:val=\"restart\"/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc>"),
              std::string::npos);
    EXPECT_NE(body.find("<w:tr><w:tc>" + para(r("a")) + "</w:tc><w:tc><w:p/></w:tc><w:tc><w:tcPr>"
                        "<w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc>"),
              std::string::npos);
    EXPECT_NE(body.find("<w:tr><w:tc>" + para(r("x")) + "</w:tc><w:tc>" + para(r("y")) +
                        "</w:tc><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc>"),
              std::string::npos);
    // An empty paragraph separates the table from what follows, the closing caption included.
    EXPECT_TRUE(body.ends_with("</w:tbl><w:p/>" + para(r("Below"), "Caption"))) << body.substr(body.size() - 200);

    // A table without rows still declares one grid column and is followed by the same empty
    // paragraph.
    Exported empty = exported("@+\n+@\n");
    EXPECT_EQ(empty.body,
              "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
              "w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid></w:tbl><w:p/>");
}

// Builds just the start of a PNG file: the signature, the header chunk's length and name, then
// width and height. The length 16 is explicit because the literal contains zero bytes. PNG stores
// numbers with the high byte first, so the shift runs from 24 down to 0 and 1000 is written as 00
// 00 03 E8. No image data follows, so the size has to be read from the header alone.
std::string png(std::uint32_t width, std::uint32_t height) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    return b;
}

TEST(DocxExport, PicturesAreSizedAndStoredOncePerFileName) {
    // The frame size stands behind the JFIF segment, so the exporter must step over that segment
    // to find it. JPEG stores height before width; reading them the other way round would give a
    // tall picture instead of the 2 to 1 extent expected below.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
                     "\xFF\xC0\x00\x11\x08\x01\xF4\x03\xE8\x03",
                     30);
    std::map<std::string, std::string> files{{"img/p.png", png(1000, 500)},
                                             {"other/p.png", png(1, 1)},
                                             {"small.PNG", png(100, 50)},
                                             {"photo.jpg", jpeg},
                                             {"noext", "?"}};
    // The first two targets share the file name p.png but hold different pictures, which tests the
    // storing by name. The last three cover a file of unknown type, one the reader cannot supply
    // and a target without a usable file name.
    Exported e = exported(
        "@@@@(img/p.png)\n\n@@@@(other/p.png)\n\n@@@@(small.PNG)\n\n@@@@(photo.jpg)\n\n"
        "@@@@(noext)\n\n@@@@(missing.png)\n\n@@@@(a/..)\n",
        files);
    const std::string& body = e.body;
    // A pixel counts as 9525 units. 1000 pixels would be 9525000 wide, more than the limit of
    // 5486400, so the picture is scaled down to that width and the height becomes half of it,
    // 2743200.
    EXPECT_NE(body.find("<wp:extent cx=\"5486400\" cy=\"2743200\"/><wp:docPr id=\"1\" "
                        "name=\"p.png\"/>"),
              std::string::npos);
    EXPECT_NE(body.find("<a:blip r:embed=\"rId6\"/>"), std::string::npos);
    // Every drawing has its own id, the second use of p.png included.
    EXPECT_NE(body.find("<wp:docPr id=\"2\" name=\"p.png\"/>"), std::string::npos);
    // 100 by 50 pixels gives 952500 by 476250, which is under the limit, so a small picture keeps
    // its size and is not enlarged.
    EXPECT_NE(body.find("<wp:extent cx=\"952500\" cy=\"476250\"/><wp:docPr id=\"3\""),
              std::string::npos);
    EXPECT_NE(body.find("<wp:extent cx=\"5486400\" cy=\"2743200\"/><wp:docPr id=\"4\" "
                        "name=\"photo.jpg\"/>"),
              std::string::npos);
    // The content "?" gives no size, so a default extent is used. The height is one unit below
    // three quarters of the width, and the test pins that exact value.
    EXPECT_NE(body.find("<wp:extent cx=\"5486400\" cy=\"4114799\"/><wp:docPr id=\"5\" "
                        "name=\"noext\"/>"),
              std::string::npos);
    // A picture that cannot be included leaves its target in brackets as text, so the reader of
    // the document sees that something belongs there.
    EXPECT_TRUE(body.ends_with(para(r("[missing.png]")) + para(r("[a/..]"))));
    // The second p.png shares the first one's file and relationship.
    std::size_t first = body.find("r:embed=\"rId6\"");
    EXPECT_NE(body.find("r:embed=\"rId6\"", first + 1), std::string::npos);
    // The part must hold the first picture's bytes; the later 1 by 1 picture of the same name may
    // not overwrite them.
    EXPECT_EQ(e.part("word/media/p.png"), png(1000, 500));
    EXPECT_EQ(e.part("word/media/noext"), "?");
    EXPECT_NE(e.part("word/_rels/document.xml.rels")
                  .find("<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/image\" Target=\"media/p.png\"/>"),
              std::string::npos);
    // small.PNG adds no entry of its own, so extensions are compared without regard to case and
    // each one is declared once.
    const std::string& types = e.part("[Content_Types].xml");
    // A media part without an extension has a type of its own.
    EXPECT_NE(types.find("<Default Extension=\"png\" ContentType=\"image/png\"/><Default "
                         "Extension=\"jpg\" ContentType=\"image/jpeg\"/><Override PartName=\"/word/media/noext\" "
                         "ContentType=\"application/octet-stream\"/><Override"),
              std::string::npos)
        << types;
    // A target whose file name is no plain name is not even read.
    EXPECT_EQ(std::count(e.requested.begin(), e.requested.end(), "a/.."), 0);
}

// Names are split at "and", then at the comma: "Smith, John" gives a last and a first name, while
// "Doe" gives a last name only. The two paragraphs of the note are joined by a space, and the year
// is passed on as written. The field spelled "Title" is not written beside "title".
TEST(DocxExport, BibliographyBecomesCustomXmlSources) {
    Exported e = exported(
        "@><https://a.org/><@ @><https://b.org/><@\n\n"
        "@# Refs\n@@@!(dezovadorora)\n"
        "@& smith2020\n@: author\nSmith, John and Doe\n:@\n\n@: title\nA & B\n:@\n\n"
        "@: year\n2020-01-02\n:@\n\n@: Title\nDropped\n:@\n\n@: note\nOne\n\nTwo\n:@\n&@.book\n\n"
        "@& blank\n@: editor\n\n:@\n&@.interretialis\n!@@@\n#@\n");
    // The outer b:Author groups the roles and the inner b:Author or b:Editor names one, hence the
    // doubled element. A blank editor still writes its role with an empty name list, and the type
    // .interretialis is written as Misc.
    std::string sources = e.part("customXml/item1.xml");
    EXPECT_EQ(sources,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<b:Sources xmlns:b=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "bibliography\" xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "bibliography\" SelectedStyle=\"\\APASixthEditionOfficeOnline.xsl\" StyleName=\"APA\" "
              "Version=\"6\">"
              "<b:Source><b:Tag>smith2020</b:Tag><b:SourceType>Book</b:SourceType><b:Author>"
              "<b:Author><b:NameList><b:Person><b:Last>Smith</b:Last><b:First>John</b:First>"
              "</b:Person><b:Person><b:Last>Doe</b:Last></b:Person></b:NameList></b:Author>"
              "</b:Author><b:Title>A &amp; B</b:Title><b:Year>2020-01-02</b:Year>"
              "<b:Comments>One Two</b:Comments></b:Source>"
              "<b:Source><b:Tag>blank</b:Tag><b:SourceType>Misc</b:SourceType><b:Author>"
              "<b:Editor><b:NameList></b:NameList></b:Editor></b:Author></b:Source>"
              "</b:Sources>");
    // The two links in the first paragraph take rId6 and rId7, so the sources get the next id.
    // This relationship closes the list, which shows that it is added after those collected from
    // the body.
    EXPECT_NE(e.part("word/_rels/document.xml.rels")
                  .find("<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/customXml\" "
                        "Target=\"../customXml/item1.xml\"/></Relationships>"),
              std::string::npos);
    EXPECT_NE(e.part("[Content_Types].xml").find("/customXml/itemProps1.xml"), std::string::npos);
    EXPECT_NE(e.part("customXml/itemProps1.xml").find("{B1C2D3E4-0000-4000-8000-000000000001}"),
              std::string::npos);
    EXPECT_NE(e.part("customXml/_rels/item1.xml.rels").find("Target=\"itemProps1.xml\""),
              std::string::npos);
    // The bibliography is not written into the body.
    EXPECT_EQ(e.body.find("smith2020"), std::string::npos);
}

TEST(DocxExport, TextIsEscapedAndCharactersXmlCannotCarryAreDropped) {
    // The input is plain text, so an existing "&amp;" is escaped once more, while the apostrophe
    // is left alone. Tab, line feed and carriage return are the control characters XML 1.0 allows;
    // the zero byte and 0x07 vanish without a replacement. U+FFFD is allowed, but U+FFFE and
    // U+FFFF right after it are not. The literal is split after \x07 because the "e" of "end"
    // would otherwise be read as a further hexadecimal digit, and the length 12 keeps the text
    // beyond the zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"<a href=\"x\">&amp;'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;amp;'&lt;/a&gt;"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {std::string("nul\0bell\x07" "end", 12), "nulbellend"},
        {"keep \xEF\xBF\xBD drop \xEF\xBF\xBE\xEF\xBF\xBF", "keep \xEF\xBF\xBD drop "},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(escape_docx_text(text), expected);
}

}  // namespace
}  // namespace ovren::test
