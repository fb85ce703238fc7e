// DOCX import of the body: paragraph roles, the containers read through or dropped, tables
// with spans, runs with their formatting, hyperlinks, fields, bookmarks, pictures, notes,
// and the failures of unterminated or too deeply nested content.
#include "docx_test_util.hpp"

namespace ovren::test {
namespace {

// The text goes in as raw markup, so a caller must escape it first. Without properties the w:rPr
// element is left out altogether, which lets cases such as run("x") show the unformatted form, and
// xml:space="preserve" keeps spaces at the ends, as in run("before ").
std::string run(const std::string& text, const std::string& properties = "") {
    std::string out = "<w:r>";
    if (!properties.empty()) out += "<w:rPr>" + properties + "</w:rPr>";
    return out + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string para(const std::string& content) { return "<w:p>" + content + "</w:p>"; }

// Builds a complex field with its begin, instruction, separate and end marks in runs of their own.
// The result is markup, normally from run(), and may be empty; the instruction is inserted
// unescaped.
std::string field(const std::string& instruction, const std::string& result) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>" + instruction +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Content controls, insertions, custom XML and move targets are read through, so their paragraphs
// come out in document order. Deletions and move sources are dropped with their text, and so are
// both branches of mc:AlternateContent. Empty paragraphs, one of two spaces and text outside a
// paragraph must add no blank block.
TEST(DocxBody, ContainersAreReadThroughOrDropped) {
    std::string body =
        "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" + p("in sdt") +
        "</w:sdtContent></w:sdt><w:ins>" + p("inserted") + "</w:ins><w:customXml>" + p("custom") +
        "</w:customXml><w:moveTo>" + p("moved here") + "</w:moveTo><w:del>" + p("deleted") +
        "</w:del><w:moveFrom>" + p("moved away") + "</w:moveFrom>" +
        "<mc:AlternateContent><mc:Choice>" + p("choice") + "</mc:Choice><mc:Fallback>" +
        p("fallback") + "</mc:Fallback></mc:AlternateContent>" + "<w:p/><w:p></w:p>" + p("  ") +
        "stray text";
    EXPECT_EQ(imported_text(body), "in sdt\n\ninserted\n\ncustom\n\nmoved here\n");
}

// Numbering wins over the style's outline level only when it names a list: numId 5 gives a list
// item, while 0 and an empty value fall back to style H. Level 1 counts from zero, so it gives two
// hashes, and level 9 is held at four. The values 300 and 1a are refused and leave a plain
// paragraph. A numId outside w:numPr and a pStyle inside w:rPr have no effect.
TEST(DocxBody, NumberingComesBeforeOutlineLevelsAndStyles) {
    const std::string styles =
        "<w:styles><w:style w:styleId=\"H\"><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
        "</w:styles>";
    // Style H alone would make a heading, so combining it with a number shows which of the two
    // decides.
    auto numbered = [](const std::string& id) {
        return "<w:pStyle w:val=\"H\"/><w:numPr><w:numId w:val=\"" + id + "\"/></w:numPr>";
    };
    const std::pair<std::string, std::string> cases[] = {
        {p("x", numbered("0")), "@## x\n##@\n"},
        {p("x", numbered("")), "@## x\n##@\n"},
        {p("x", numbered("5")), "@--\n@-\nx\n-@\n--@\n"},
        {p("x", "<w:numId w:val=\"5\"/><w:pStyle w:val=\"H\"/>"), "@## x\n##@\n"},
        {p("x", "<w:outlineLvl w:val=\"9\"/>"), "@#### x\n####@\n"},
        {p("x", "<w:outlineLvl w:val=\"300\"/>"), "x\n"},
        {p("x", "<w:outlineLvl w:val=\"1a\"/>"), "x\n"},
        {p("x", "<w:pStyle w:val=\"H\"/><w:rPr><w:pStyle w:val=\"Title\"/></w:rPr>"),
         "@## x\n##@\n"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(imported_text(body, {{"word/styles.xml", styles}}), expected) << body;
}

// Vertical merges follow grid columns. "wide" takes columns 0 and 1, so "tall" starts in column 2;
// the carry cells in column 2 of the next two rows lengthen it to 3 and lose their own text. The
// "orphan" cell has no merge above it in column 0, so it is dropped, yet the empty cell beside it
// stays. A merge that restarts in the last row covers one row and gets no vertical span mark.
TEST(DocxBody, TablesCarryTheirSpansAsMonosims) {
    // The line break and spaces before w:tcPr check that whitespace there does not hide the cell's
    // properties.
    auto cell = [](const std::string& properties, const std::string& content) {
        std::string out = "<w:tc>";
        if (!properties.empty()) out += "\n  <w:tcPr>" + properties + "</w:tcPr>";
        return out + content + "</w:tc>";
    };
    std::string restart = "<w:vMerge w:val=\"restart\"/>";
    std::string carry = "<w:vMerge/>";
    // The grid declares one column while the rows use three, so spans have to come from the cells.
    // The header flag with value 0 makes an ordinary row, a gridSpan of "x" counts as one column,
    // and the final table without rows still gives an empty table.
    std::string body =
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"G\"/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid>"
        "<w:tr><w:trPr><w:tblHeader/></w:trPr>" +
        cell("<w:gridSpan w:val=\"2\"/>", p("wide")) + cell(restart, p("tall")) + "</w:tr>" +
        "<w:tr><w:trPr><w:tblHeader w:val=\"0\"/></w:trPr>" + cell("", p("a")) +
        cell("<w:gridSpan w:val=\"x\"/>", p("b")) + cell(carry, p("gone")) + "</w:tr>" +
        "<w:tr>" + cell(carry, p("orphan")) + cell("", "") + cell(carry + "<w:gridSpan w:val=\"+1\"/>", p("gone")) +
        "</w:tr><w:tr>" + cell("<w:gridSpan w:val=\"3\"/>" + restart, "<w:tbl><w:tr>" +
        cell("", p("inner")) + "</w:tr></w:tbl>") + "</w:tr></w:tbl><w:tbl></w:tbl>";
    EXPECT_EQ(imported_text(body),
              "@+\n"
              "@+=\n@+:\n@+>(2) wide\n:+@\n\n@+:\n@+_(3) tall\n:+@\n=+@\n\n"
              "@+-\n@+:\na\n:+@\n\n@+:\nb\n:+@\n-+@\n\n"
              "@+-\n@+:\n:+@\n-+@\n\n"
              "@+-\n@+:\n@+>(3)\n\n@+\n@+-\n@+:\ninner\n:+@\n-+@\n+@\n:+@\n-+@\n"
              "+@\n\n@+\n+@\n");
}

// Bold and a character style are applied in the order written, so the last one decides: Strong
// followed by b=false is plain, the reverse is bold. bCs switches bold on, but iCs=off does not
// undo Emphasis. Verbatim replaces bold instead of nesting in it. Neighbouring runs of equal
// format join into one sim, as "ab" does, while bold next to bold italic gives two separate sims.
// Size, underline and colour leave no trace.
TEST(DocxBody, RunFormattingBecomesInlineSims) {
    const std::pair<std::string, std::string> cases[] = {
        {run("x", "<w:b/><w:i/>"), "@*/x/*@\n"},
        {run("x", "<w:b w:val=\"0\"/>"), "x\n"},
        {run("x", "<w:rStyle w:val=\"Strong\"/><w:b w:val=\"false\"/>"), "x\n"},
        {run("x", "<w:b w:val=\"false\"/><w:rStyle w:val=\"Strong\"/>"), "@*x*@\n"},
        {run("x", "<w:rStyle w:val=\"Emphasis\"/><w:iCs w:val=\"off\"/>"), "@/x/@\n"},
        {run("x", "<w:b/><w:rStyle w:val=\"VerbatimChar\"/>"), "@@\"x\"@@\n"},
        {run("a", "<w:b/>") + run("b", "<w:bCs/>") + run("c"), "@*ab*@c\n"},
        {run("a", "<w:b/>") + run("b", "<w:b/><w:i/>"), "@*a*@@*/b/*@\n"},
        {run("x", "<w:sz w:val=\"30\"/><w:u w:val=\"single\"/><w:color w:val=\"FF0000\"/>"), "x\n"},
        // Settings inside a nested rPr count; those after its end are not run properties.
        {"<w:r><w:rPr><w:rPrChange><w:rPr><w:i/></w:rPr></w:rPrChange><w:b/></w:rPr>"
         "<w:t>x</w:t></w:r>",
         "@/x/@\n"},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(imported_text(para(content)), expected) << content;
}

// A tab, a line break, a column break and w:cr each become one space, but a page break becomes
// nothing, hence "de". Symbol codes are read as hexadecimal code points: F0B7 gives the bytes EF
// 82 B7, and +3A9 gives CE A9. A code that is no number, a surrogate such as D800 and a missing
// code are skipped. Deleted text, instruction text outside a field and stray characters are
// dropped too.
TEST(DocxBody, TabsBreaksAndSymbolsInRuns) {
    std::string content =
        "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"column\"/>"
        "<w:t>d</w:t><w:br w:type=\"page\"/><w:t>e</w:t><w:cr/><w:sym w:char=\"F0B7\"/>"
        "<w:sym w:char=\"+3A9\"/><w:sym w:char=\"xyz\"/><w:sym w:char=\"D800\"/><w:sym/>"
        "<w:delText>gone</w:delText><w:instrText>gone</w:instrText>stray</w:r>";
    EXPECT_EQ(imported_text(para(content)), "a b c de \xEF\x82\xB7\xCE\xA9\n");
}

// An external target is appended in parentheses after the trimmed text, or stands alone when the
// text equals the address or is empty. The relationship goes before the anchor when both are
// given. An internal or unknown relationship leaves just the text. Anchor names are normalized, so
// "_Toc 12.3" becomes Toc-12-3, and the text is compared with that form; "---" leaves no usable
// name and so no reference.
TEST(DocxBody, HyperlinksByRelationshipOrAnchor) {
    const std::string rels = relationships_xml(
        {{"rIdX", "https://example.org/", true}, {"rIdI", "internal.xml", false}});
    auto link = [](const std::string& attributes, const std::string& content) {
        return para("<w:hyperlink " + attributes + ">" + content + "</w:hyperlink>");
    };
    const std::pair<std::string, std::string> cases[] = {
        {link("r:id=\"rIdX\"", run("https://example.org/")), "@><https://example.org/><@\n"},
        {link("r:id=\"rIdX\"", run(" Example ")), "Example (@><https://example.org/><@)\n"},
        {para("<w:hyperlink r:id=\"rIdX\"/>"), "@><https://example.org/><@\n"},
        {link("r:id=\"rIdX\" w:anchor=\"top\"", run("x")), "x (@><https://example.org/><@)\n"},
        {link("r:id=\"rIdI\"", run("internal")), "internal\n"},
        {link("r:id=\"nope\"", run("unknown")), "unknown\n"},
        {link("w:anchor=\"_Toc 12.3\"", run("See")), "See@>(Toc-12-3)\n"},
        {link("w:anchor=\"Toc-12-3\"", run(" Toc-12-3 ")), "@>(Toc-12-3)\n"},
        {link("w:anchor=\"---\"", run("odd")), "odd\n"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(imported_text(body, {{"word/_rels/document.xml.rels", rels}}), expected) << body;
}

// The instruction decides whether the shown result survives. XE drops it even when no entry is
// given, BIBLIOGRAPHY drops it as well, and CITATION keeps it trimmed beside the key while
// ignoring the switches. A citation without a key, an unhandled field such as PAGEREF and an empty
// instruction fall back to the shown text.
TEST(DocxBody, FieldsKeepTheirShownTextOrBecomeSims) {
    const std::pair<std::string, std::string> cases[] = {
        {"<w:fldSimple w:instr=\" HYPERLINK &quot;https://a.org/x&quot; \">" + run("there") +
             "</w:fldSimple>",
         "there (@><https://a.org/x><@)\n"},
        {"<w:fldSimple w:instr=\"HYPERLINK https://a.org/\"/>", "@><https://a.org/><@\n"},
        {field(" XE \"Tolstoy, Leo\" ", run("shown")), "@%%(Tolstoy,\\ Leo)\n"},
        {field(" XE ", run("shown")), ""},
        {field(" CITATION Smith20 \\l 1033 ", run(" (Smith 2020) ")),
         "@@.@>[(Smith20)|(Smith 2020).@@\n"},
        {field("CITATION \"Q1\"", ""), "@>[(Q1)\n"},
        {field("CITATION", run("kept")), "kept\n"},
        {field(" PAGEREF _Toc1 \\h ", run("7")), "7\n"},
        {field("", run("plain")), "plain\n"},
        {run("before ") + field(" BIBLIOGRAPHY ", run("Smith, J. 2020")) + run("after"),
         "before after\n"},
        // A second "begin" discards the first field; the outer "end" then adds nothing.
        {"<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>REF a</w:instrText>"
         "<w:fldChar w:fldCharType=\"separate\"/><w:t>lost</w:t></w:r>" +
             field("XE \"inner\"", run("x")) + run(" tail") +
             "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
         "@%%(inner) tail\n"},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(imported_text(para(content)), expected) << content;
}

TEST(DocxBody, FieldsEndWithTheirParagraph) {
    // A field still open at its paragraph's end ends there: an end mark that is missing, or
    // comes later, cannot take in the paragraphs after it.
    std::string body =
        para(run("start ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
             "<w:r><w:instrText>HYPERLINK \"https://a.org/\"</w:instrText></w:r>"
             "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("first")) +
        para(run("second")) + para(run("third") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
                                   run(" done"));
    // The link closes after "first", so "second" is ordinary text and the late end mark in the
    // third paragraph finds no open field and does nothing.
    EXPECT_EQ(imported_text(body),
              "start first (@><https://a.org/><@)\n\nsecond\n\nthird done\n");
    // This field stops before its separate mark, so the instruction alone must be enough to
    // produce the index entry.
    std::string unended = para(run("a ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>XE \"x\""
                                           "</w:instrText></w:r>") + para(run("rest"));
    EXPECT_EQ(imported_text(unended), "a @%%(x)\n\nrest\n");

    // A bibliography field spanning paragraphs leaves them without text, callouts or media;
    // the note referred to there keeps its own text all the same.
    const std::string rels = relationships_xml({{"rImg", "media/p.png", false}});
    const std::string footnotes =
        "<w:footnotes><w:footnote w:id=\"1\"><w:p><w:r><w:t>N</w:t></w:r></w:p></w:footnote>"
        "</w:footnotes>";
    // Unlike the link field above, a bibliography field stays open across paragraph ends until its
    // end mark. Otherwise "Entry one" would be imported as ordinary text.
    std::string bibliography =
        para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> BIBLIOGRAPHY "
             "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
        para(run("Entry one") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") +
        para("<w:r><w:drawing><a:blip r:embed=\"rImg\"/></w:drawing></w:r>") +
        para("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>") + para(run("after"));
    DocxImport imported = import_ok(body_package(
        bibliography, {{"word/_rels/document.xml.rels", rels},
                       {"word/media/p.png", "PNG"},
                       {"word/footnotes.xml", footnotes}}));
    EXPECT_EQ(blocks_to_text(imported.document.blocks), "after\n\n@^\nN\n^@(f1)\n");
    // The picture's block is suppressed, but its file is still collected, so the media list can
    // hold a file that no block refers to.
    ASSERT_EQ(imported.media.size(), 1u);
    EXPECT_EQ(imported.media[0].name, "p.png");

    // A note first referred to inside a link field's shown text: the callout stays in the
    // paragraph, the note's text in the note.
    std::string linked = para(field("HYPERLINK \"https://a.org/\"",
                                    run("site") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"));
    // The callout lands before the link text because the field's shown text is held back until the
    // field ends.
    EXPECT_EQ(imported_text(linked, {{"word/footnotes.xml", footnotes}}),
              "@^(f1)site (@><https://a.org/><@)\n\n@^\nN\n^@(f1)\n");
}

// A bookmark waiting in front of a heading becomes the name closing that section, with the space
// in "intro part" turned into a hyphen. One in front of an ordinary paragraph gets a paragraph of
// its own, and one between runs stays inline. Both _GoBack marks are ignored, wherever they stand.
TEST(DocxBody, BookmarksBecomeAnchorsAndNameTheNextHeading) {
    const std::string styles =
        "<w:styles><w:style w:styleId=\"Heading1\"><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>"
        "</w:style></w:styles>";
    std::string body = "<w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/>"
                       "<w:bookmarkStart w:id=\"1\" w:name=\"intro part\"/>" +
                       styled("Intro", "Heading1") +
                       para(run("a") + "<w:bookmarkStart w:id=\"2\" w:name=\"mid\"/>" + run("b") +
                            "<w:bookmarkStart w:id=\"3\" w:name=\"_GoBack\"/>") +
                       "<w:bookmarkStart w:id=\"4\" w:name=\"end\"/>" + para(run("tail"));
    EXPECT_EQ(imported_text(body, {{"word/styles.xml", styles}}),
              "@# Intro\na@(mid)b\n\n@(end)\n\ntail\n#@(intro-part)\n");
}

// Relative targets are resolved against word/ and absolute ones from the package root, so r1 and
// r2 reach the same part. A picture gives no block when its target is external, its part is
// missing or its file name is unusable, nor when it sits in mc:AlternateContent.
TEST(DocxBody, PicturesBecomeMediaFilesAndBlocks) {
    const std::string rels = relationships_xml({{"r1", "media/x.png", false},
                                                {"r2", "/word/media/x.png", false},
                                                {"r3", "other/x.png", false},
                                                {"r4", "https://example.org/y.png", true},
                                                {"r5", "media/missing.png", false},
                                                {"r6", "media/v.gif", false},
                                                {"r7", "media/..\\evil.png", false},
                                                {"r8", "media/..", false}});
    // The first blip has no r:embed and is passed over, and the next one decides. The trailing r6
    // is never a substitute, not even when the chosen picture fails; otherwise v.gif would appear
    // more than once.
    auto drawing = [](const std::string& id) {
        return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
               "<a:blip/><a:blip r:embed=\"" + id + "\"/><a:blip r:embed=\"r6\"/></pic:blipFill>"
               "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    };
    std::string body =
        para(run("Look") + drawing("r1") + drawing("r2")) + para(drawing("r3")) +
        para(drawing("r4") + drawing("r5") + drawing("r7") + drawing("r8")) +
        para("<w:r><w:pict><v:shape><v:imagedata r:id=\"r6\"/></v:shape></w:pict></w:r>") +
        para("<w:r><mc:AlternateContent><mc:Choice>" + drawing("r1") +
             "</mc:Choice></mc:AlternateContent></w:r>");
    // The parts for r7 and r8 do exist here, so their absence from the result comes from their
    // names and not from a failed lookup.
    DocxImport imported = import_ok(body_package(body, {{"word/_rels/document.xml.rels", rels},
                                                        {"word/media/x.png", "first"},
                                                        {"word/other/x.png", "second"},
                                                        {"word/media/v.gif", "gif"},
                                                        {"word/media/..\\evil.png", "bad"},
                                                        {"word/media/..", "dots"}}));
    EXPECT_EQ(blocks_to_text(imported.document.blocks),
              "Look\n@@@@(media/x.png)\n@@@@(media/x.png)\n@@@@(media/x.png)\n"
              "@@@@(media/v.gif)\n");
    // r3 names a different part with the same file name. Its block points to media/x.png as well,
    // and the bytes stored first are kept, so "second" never appears.
    ASSERT_EQ(imported.media.size(), 2u);
    EXPECT_EQ(imported.media[0], (DocxMedia{"x.png", "first"}));
    EXPECT_EQ(imported.media[1], (DocxMedia{"v.gif", "gif"}));
}

// Note names count first references in the body and ignore the Word ids: id 2 is met first and
// becomes f1, id 1 becomes f2. The reference of note 1 to itself gives no callout, which keeps
// loading from recursing. A reference without an id is dropped.
TEST(DocxBody, NotesAreLoadedOnceAndNeverLoadThemselves) {
    // Footnote 1 refers to itself and to footnote 2, which refers to a comment; a part
    // that is missing gives nothing.
    const std::string footnotes =
        "<w:footnotes>"
        "<w:footnote w:id=\"1\"><w:p><w:r><w:t>one</w:t></w:r><w:r><w:footnoteReference "
        "w:id=\"1\"/></w:r><w:r><w:commentReference w:id=\"9\"/></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"2\"><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p>"
        "</w:tc></w:tr></w:tbl></w:footnote>"
        "</w:footnotes>";
    const std::string comments =
        "<w:comments><w:comment w:id=\"9\"><w:p><w:r><w:t>c</w:t></w:r></w:p></w:comment>"
        "</w:comments>";
    std::string body = para(run("x") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>"
                                       "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"
                                       "<w:r><w:endnoteReference w:id=\"1\"/></w:r>"
                                       "<w:r><w:footnoteReference/></w:r>");
    EXPECT_EQ(imported_text(body, {{"word/footnotes.xml", footnotes},
                                   {"word/comments.xml", comments}}),
              "x@^(f1)@^(f2)\n\n"
              "@^!\nc\n!^@(c1)\n\n"
              "@^\n@+\n@+-\n@+:\ncell\n:+@\n-+@\n+@\n^@(f1)\n\n"
              "@^\none@^!(c1)\n^@(f2)\n");
}

// The message names the element whose reader ran out of input, which need not be the innermost
// open one: an open w:pPr is reported as w:p, an open w:rPr as w:r, and a missing row end as
// w:tbl.
TEST(DocxBody, UnterminatedContentIsRefused) {
    const std::string kPrefix = "missing or unreadable resource: docx import: ";
    const std::pair<std::string, std::string> cases[] = {
        {"<w:p><w:r><w:t>x</w:t></w:r>", "unterminated <w:p>"},
        {"<w:p><w:pPr><w:pStyle w:val=\"x\"/>", "unterminated <w:p>"},
        {"<w:p><w:r><w:t>x</w:t>", "unterminated <w:r>"},
        {"<w:p><w:r><w:rPr><w:b/>", "unterminated <w:r>"},
        {"<w:p><w:hyperlink><w:r></w:r>", "unterminated <w:hyperlink>"},
        {"<w:tbl><w:tr><w:tc><w:p></w:p></w:tc>", "unterminated <w:tbl>"},
        {"<w:tbl><w:tr><w:tc><w:p></w:p>", "unterminated <w:tc>"},
        {"<w:sectPr><w:pgSz/>", "unterminated <w:sectPr>"},
        {"<w:p><w:r><w:drawing><a:blip/>", "unterminated <w:drawing>"},
    };
    for (const auto& [content, sentence] : cases) {
        // The document part is written out by hand so that it stops exactly where the content
        // does, with no closing tags after it.
        std::string package = make_zip(
            {{"word/document.xml", std::string("<w:document><w:body>") + content}});
        EXPECT_EQ(import_failure(package), kPrefix + sentence) << content;
    }
}

TEST(DocxBody, DeepNestingIsRefusedNotOverflowed) {
    std::string open;
    std::string close;
    for (int i = 0; i < 200; ++i) {
        open += "<w:tbl><w:tr><w:tc>";
        close = "</w:tc></w:tr></w:tbl>" + close;
    }
    std::string failure = import_failure(body_package(open + p("deep") + close));
    EXPECT_EQ(failure, "missing or unreadable resource: docx import: nesting deeper than 64 levels");

    // These links are never closed, yet the depth message is expected, so the bound must be
    // checked on the way down, before the missing end tags are noticed.
    std::string links;
    for (int i = 0; i < 200; ++i) links += "<w:hyperlink>";
    failure = import_failure(body_package("<w:p>" + links + "</w:p>"));
    EXPECT_EQ(failure, "missing or unreadable resource: docx import: nesting deeper than 64 levels");

    // Nesting within the bound is read.
    std::string ok_open;
    std::string ok_close;
    // Ten tables open thirty elements, which is below 64 whether tables or elements are counted.
    for (int i = 0; i < 10; ++i) {
        ok_open += "<w:tbl><w:tr><w:tc>";
        ok_close = "</w:tc></w:tr></w:tbl>" + ok_close;
    }
    EXPECT_NE(imported_text(ok_open + p("deep") + ok_close).find("deep"), std::string::npos);
}

}  // namespace
}  // namespace ovren::test
