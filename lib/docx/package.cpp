// The package around the body: notes, comments, styles, numbering, relationships, core
// properties, content types, media and the bibliography sources, written into a ZIP archive
// in a fixed order.
#include <algorithm>

#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren::docx {
namespace {

// Turns a document into the bytes of a DOCX package. The export first lets a writer collect assets
// and body markup block by block, then hands it over by move to the package assembly, which wraps
// the body, builds the other parts as strings and puts them into a ZIP archive. Plain text from
// the document is escaped where a part is built, while the body and the note bodies are already
// markup and go in as they are. Part names, relationship targets and content types are written in
// separate places and must agree. The bibliography parts appear only when there are entries.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Serves also as the stem of relationship types: "/" and a kind are appended, so "customXml" gives
// a type ending in "/relationships/customXml".
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The namespace of the relationship parts themselves, not to be confused with the one above, which
// names the types inside them.
constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kBibliographyNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/bibliography";
// Goes inside a root start tag. It has no space at either end, so each user adds the one after the
// element name.
constexpr std::string_view kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// For parts whose text is fixed. The text must not carry a declaration of its own, since XML
// allows one only at the very start.
std::string declared(std::string_view text) {
    std::string out(kDeclaration);
    out += text;
    return out;
}

// Builds footnotes and endnotes alike: `part` is the plural root name, such as "footnotes", and
// `entry` the singular child, such as "footnote". With no notes the part still holds the two
// separators.
std::string notes_part(std::string_view part, std::string_view entry,
                       const std::vector<DocxNoteEntry>& notes) {
    std::string e(entry);
    std::string out(kDeclaration);
    out += "<w:" + std::string(part) + " " + std::string(kNamespaces) + ">";
    // The separators take ids -1 and 0, which leaves the ids from 1 up for real notes.
    out += "<w:" + e + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" +
           e + ">";
    out += "<w:" + e +
           " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
           "</w:r></w:p></w:" + e + ">";
    // The note at index 0 gets id 1, so a reference in the body must also use index plus one. The
    // note body is inserted unescaped because it is markup.
    for (std::size_t i = 0; i < notes.size(); ++i)
        out += "<w:" + e + " w:id=\"" + std::to_string(i + 1) + "\">" + notes[i].body + "</w:" + e + ">";
    out += "</w:" + std::string(part) + ">";
    return out;
}

// Ids start at 1 as for notes, though there are no separators here. An empty list gives a bare
// root element, which keeps the part in step with the content types that always name it.
std::string comments_part(const std::vector<DocxNoteEntry>& comments) {
    std::string out(kDeclaration);
    out += "<w:comments " + std::string(kNamespaces) + ">";
    for (std::size_t i = 0; i < comments.size(); ++i)
        out += "<w:comment w:id=\"" + std::to_string(i + 1) +
               "\" w:author=\"ovren\" w:initials=\"o\">" + comments[i].body + "</w:comment>";
    out += "</w:comments>";
    return out;
}

// Paragraph properties follow the schema's element order (spacing before jc and ind).
constexpr std::string_view kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
    "w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/><w:sz w:val=\"24\"/>"
    "<w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
    "<w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>\n"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:qFormat/></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
    "<w:spacing w:before=\"240\" w:after=\"240\"/><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"40\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
    "<w:jc w:val=\"center\"/></w:pPr><w:rPr><w:i/><w:sz w:val=\"28\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Author\"><w:name w:val=\"Author\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
    "<w:jc w:val=\"center\"/></w:pPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Abstract\"><w:name w:val=\"Abstract\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:ind w:left=\"720\" w:right=\"720\"/>"
    "</w:pPr><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"360\" w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr>"
    "<w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr>"
    "<w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:spacing w:before=\"200\" w:after=\"80\"/><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr>"
    "<w:b/><w:sz w:val=\"26\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading4\"><w:name w:val=\"heading 4\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:outlineLvl w:val=\"3\"/></w:pPr><w:rPr><w:b/><w:i/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:ind w:left=\"720\" w:right=\"720\"/>"
    "</w:pPr><w:rPr><w:i/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"SourceCode\"><w:name w:val=\"Source Code\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr>"
    "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>"
    "<w:sz w:val=\"20\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Caption\"><w:name w:val=\"caption\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:rPr><w:i/><w:sz w:val=\"20\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:ind w:left=\"720\"/>"
    "<w:contextualSpacing/></w:pPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr>"
    "<w:sz w:val=\"20\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"EndnoteText\"><w:name w:val=\"endnote text\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr>"
    "<w:sz w:val=\"20\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"CommentText\"><w:name w:val=\"annotation text\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/></w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:qFormat/>"
    "<w:rPr><w:b/></w:rPr></w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:name w:val=\"Emphasis\"/>"
    "<w:qFormat/><w:rPr><w:i/></w:rPr></w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"VerbatimChar\"><w:name w:val=\"Verbatim Char\"/>"
    "<w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>"
    "<w:sz w:val=\"20\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/><w:rPr>"
    "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\">"
    "<w:name w:val=\"footnote reference\"/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"character\" w:styleId=\"EndnoteReference\">"
    "<w:name w:val=\"endnote reference\"/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr>"
    "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/></w:tblBorders>"
    "<w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
    "</w:tblCellMar></w:tblPr></w:style>\n"
    "</w:styles>";

// Nothing is escaped here, so callers pass text that is ready for an attribute. The bullets come
// as character references such as "&#8226;", and escaping them again would show the reference
// instead of the bullet. Indents are in twentieths of a point: 720 is half an inch.
std::string numbering_level(int level, std::string_view format, std::string_view text,
                            std::string_view justification, int left, int hanging) {
    return "<w:lvl w:ilvl=\"" + std::to_string(level) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" +
           std::string(format) + "\"/><w:lvlText w:val=\"" + std::string(text) +
           "\"/><w:lvlJc w:val=\"" + std::string(justification) +
           "\"/><w:pPr><w:ind w:left=\"" + std::to_string(left) + "\" w:hanging=\"" +
           std::to_string(hanging) + "\"/></w:pPr></w:lvl>";
}

// Two shared definitions, 0 for bullets and 1 for ordered lists, each describe levels 0 to 3. The
// schema wants every w:abstractNum before the first w:num, so the instances come last.
std::string numbering_part(const std::vector<NumberingInstance>& instances) {
    std::string out(kDeclaration);
    out += "<w:numbering " + std::string(kNamespaces) + ">";
    out += "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    out += numbering_level(0, "bullet", "&#8226;", "left", 720, 360);
    out += numbering_level(1, "bullet", "&#9702;", "left", 1440, 360);
    out += numbering_level(2, "bullet", "&#9642;", "left", 2160, 360);
    out += numbering_level(3, "bullet", "&#8226;", "left", 2880, 360);
    out += "</w:abstractNum>";
    out += "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    // The number after "%" counts levels from one, so level 0 shows "%1" and level 1 shows "%2".
    out += numbering_level(0, "decimal", "%1.", "left", 720, 360);
    out += numbering_level(1, "lowerLetter", "%2.", "left", 1440, 360);
    out += numbering_level(2, "lowerRoman", "%3.", "right", 2160, 180);
    out += numbering_level(3, "decimal", "%4.", "left", 2880, 360);
    out += "</w:abstractNum>";
    // All of numId 1 is one bullet list definition; the instances below must use other ids.
    out += "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    // Lists that share a definition would otherwise count on from one another. The override makes
    // each instance start again at 1, so a second ordered list does not continue the first. It
    // covers level 0 only.
    for (const NumberingInstance& n : instances)
        out += "<w:num w:numId=\"" + std::to_string(n.num_id) + "\"><w:abstractNumId w:val=\"" +
               std::to_string(n.abstract_num) +
               "\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>";
    out += "</w:numbering>";
    return out;
}

// The target is escaped because an address may hold "&": "a?b=1&c=2" is written "a?b=1&amp;c=2".
// The id and kind are written as they stand, so they must be free of markup characters.
std::string document_relationships(const std::vector<Relationship>& relationships) {
    std::string out(kDeclaration);
    out += "<Relationships xmlns=\"" + std::string(kPackageRelationshipsNamespace) + "\">";
    for (const Relationship& r : relationships) {
        out += "<Relationship Id=\"" + r.id + "\" Type=\"" + std::string(kRelationshipsNamespace) +
               "/" + r.kind + "\" Target=\"" + escape_docx_text(r.target) + "\"";
        // Without this mode a reader takes the target for a part inside the package, and a web
        // link would point at a file that does not exist.
        if (r.external) out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// The root relationships are where a reader starts: they lead to the main document and the core
// properties. The targets are relative to the package root and must match the entry names used
// when the archive is written.
std::string package_relationships() {
    return declared(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/>"
        "<Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"docProps/core.xml\"/>"
        "</Relationships>");
}

// An absent title or author leaves its element out, while one that is present but empty still
// writes an empty element. The importer falls back on these two elements when the body has no
// title or author paragraph.
std::string core_properties(const std::optional<std::string>& title,
                            const std::optional<std::string>& author) {
    std::string out(kDeclaration);
    out += "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    if (title) out += "<dc:title>" + escape_docx_text(*title) + "</dc:title>";
    if (author) out += "<dc:creator>" + escape_docx_text(*author) + "</dc:creator>";
    out += "</cp:coreProperties>";
    return out;
}

// Expects the extension in lower case and without its dot; content_types() prepares it that way.
// An unlisted one, such as "webp", gets the general binary type.
std::string_view media_content_type(std::string_view extension) {
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "gif") return "image/gif";
    if (extension == "svg") return "image/svg+xml";
    return "application/octet-stream";
}

// A package reader finds the type of a part by its exact name in an Override, or else by its
// extension in a Default. Every part written must be covered by one of the two.
std::string content_types(const std::vector<DocxMedia>& media, bool bibliography) {
    std::string out(kDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    std::vector<std::string> seen;
    for (const DocxMedia& m : media) {
        std::size_t dot = m.name.rfind('.');
        // Catches both "photo", which has no dot, and "photo.", which has nothing after it. Since
        // the last dot is used, "a.tar.gz" counts as "gz".
        if (dot == std::string::npos || dot + 1 == m.name.size()) {
            // No extension for a default to match: the part gets a type of its own.
            out += "<Override PartName=\"/word/media/" + escape_docx_text(m.name) +
                   "\" ContentType=\"application/octet-stream\"/>";
            continue;
        }
        std::string extension = m.name.substr(dot + 1);
        // Extensions match without regard to case, so "A.PNG" and "b.png" must share one Default;
        // a repeated one would make the part invalid. Only ASCII letters are folded, independent
        // of the locale.
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (std::find(seen.begin(), seen.end(), extension) != seen.end()) continue;
        out += "<Default Extension=\"" + escape_docx_text(extension) + "\" ContentType=\"" +
               std::string(media_content_type(extension)) + "\"/>";
        seen.push_back(std::move(extension));
    }
    // These parts are written in every export, even when they hold no entries. Their names are the
    // archive's entry names with a leading "/", so a part renamed or added in the assembly needs
    // the same change here.
    static constexpr std::pair<std::string_view, std::string_view> kOverrides[] = {
        {"/word/document.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {"/word/numbering.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
        {"/word/footnotes.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
        {"/word/endnotes.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"},
        {"/word/comments.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
    };
    for (const auto& [part, type] : kOverrides)
        out += "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + std::string(type) +
               "\"/>";
    // Only the properties part needs a type of its own; customXml/item1.xml is covered by the
    // Default for "xml".
    if (bibliography)
        out += "<Override PartName=\"/customXml/itemProps1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\"/>";
    out += "</Types>";
    return out;
}

// The schema reference marks the custom XML item as a bibliography. Its address has to equal the
// namespace that the sources part is written in.
std::string item_properties() {
    return declared(
        "<ds:datastoreItem ds:itemID=\"{B1C2D3E4-0000-4000-8000-000000000001}\" "
        "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\">"
        "<ds:schemaRefs><ds:schemaRef "
        "ds:uri=\"http://schemas.openxmlformats.org/officeDocument/2006/bibliography\"/>"
        "</ds:schemaRefs></ds:datastoreItem>");
}

// These relationships belong to customXml/item1.xml, so the bare target resolves to
// customXml/itemProps1.xml beside it.
std::string item_relationships() {
    return declared(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps\" "
        "Target=\"itemProps1.xml\"/></Relationships>");
}

// ---- Bibliography sources --------------------------------------------------------------

std::string_view source_type_of(const blocks::ParaSimmere& entry) {
    // Checked first because front() on an empty list is undefined.
    if (entry.episim.genoses.empty()) return "Misc";
    // Only the first genos decides: "online" followed by "book" gives "InternetSite". English and
    // Latin names are both known, and anything else falls to "Misc".
    const std::string& g = entry.episim.genoses.front();
    if (g == "book" || g == "liber") return "Book";
    if (g == "article" || g == "commentarius") return "JournalArticle";
    if (g == "incollection" || g == "membrum") return "BookSection";
    if (g == "inproceedings" || g == "relatio") return "ConferenceProceedings";
    if (g == "report" || g == "renuntiatio") return "Report";
    if (g == "online") return "InternetSite";
    return "Misc";
}

// Matches the field name exactly, including case, and returns an empty view for an unknown one,
// which the caller takes as a sign to drop the field. Several names may share an element:
// "address", "location" and "locus" all give "City". Authors and editors are missing from the
// table because the caller handles them as lists of names.
std::string_view source_element_of(std::string_view field) {
    struct Entry {
        std::string_view field;
        std::string_view element;
    };
    // Static storage matters: the returned views stay valid after the call, and the caller keeps
    // them until it writes the fields.
    static constexpr Entry table[] = {
        {"title", "Title"},         {"titulus", "Title"},          {"year", "Year"},
        {"date", "Year"},           {"annus", "Year"},             {"datum", "Year"},
        {"journal", "JournalName"}, {"journaltitle", "JournalName"}, {"ephemeris", "JournalName"},
        {"booktitle", "BookTitle"}, {"titulus-libri", "BookTitle"}, {"publisher", "Publisher"},
        {"officina", "Publisher"},  {"address", "City"},           {"location", "City"},
        {"locus", "City"},          {"volume", "Volume"},          {"volumen", "Volume"},
        {"number", "Issue"},        {"numerus", "Issue"},          {"pages", "Pages"},
        {"paginae", "Pages"},       {"edition", "Edition"},        {"editio", "Edition"},
        {"institution", "Institution"}, {"institutum", "Institution"}, {"url", "URL"},
        {"doi", "DOI"},             {"note", "Comments"},          {"nota", "Comments"},
    };
    for (const Entry& e : table)
        if (e.field == field) return e.element;
    return {};
}

// Appends instead of replacing, so a second author field adds to the first. For "Roe, Ann and Poe"
// the separator is found at 8, "Roe, Ann" is stored, 13 characters are dropped and "Poe" is left
// as the last name. An empty value adds one empty name.
void split_names(std::string_view value, std::vector<std::string>& names) {
    while (true) {
        std::size_t at = value.find(" and ");
        names.emplace_back(value.substr(0, at));
        if (at == std::string_view::npos) return;
        value.remove_prefix(at + 5);
    }
}

// Splits at the first comma followed by a space: in "Roe, Ann" it is at 3, so the last name is
// "Roe" and the first name starts at 5. Without such a comma, as in "Ann Roe", the whole name goes
// into the last name.
std::string docx_person_list(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& raw : names) {
        std::string_view name = trim_white_space(raw);
        // Drops the empty names that split_names() yields for an empty value or a doubled
        // separator.
        if (name.empty()) continue;
        std::size_t comma = name.find(", ");
        if (comma == std::string_view::npos) {
            out += "<b:Person><b:Last>" + escape_docx_text(name) + "</b:Last></b:Person>";
        } else {
            out += "<b:Person><b:Last>" + escape_docx_text(name.substr(0, comma)) +
                   "</b:Last><b:First>" + escape_docx_text(name.substr(comma + 2)) +
                   "</b:First></b:Person>";
        }
    }
    return out;
}

// Joins the text of the field's paragraphs with single spaces. A block of another kind adds no
// text, only its space, and the ends are trimmed.
std::string field_value(const blocks::ParaSimmere& field) {
    std::string value;
    for (std::size_t i = 0; i < field.grammata.size(); ++i) {
        if (i > 0) value += ' ';
        if (const auto* p = field.grammata[i].as<blocks::Paragraph>())
            value += docx_inline_text(p->inlines);
    }
    return std::string(trim_white_space(value));
}

}  // namespace

// Makes one source per entry, in document order. Blocks that are not a ParaSimmere are passed
// over, and so are entries whose lemma has no text, since they would have no tag to be cited by.
std::string write_docx_sources(const Blocks& bibliography) {
    std::string out(kDeclaration);
    out += "<b:Sources xmlns:b=\"" + std::string(kBibliographyNamespace) + "\" xmlns=\"" +
           std::string(kBibliographyNamespace) +
           "\" SelectedStyle=\"\\APASixthEditionOfficeOnline.xsl\" StyleName=\"APA\" "
           "Version=\"6\">";
    for (const Block& block : bibliography) {
        const auto* entry = block.as<blocks::ParaSimmere>();
        if (!entry) continue;
        // Copied into a string within the statement, because the text being trimmed is a temporary
        // that ends with it.
        std::string key(trim_white_space(docx_inline_text(entry->lemma)));
        if (key.empty()) continue;
        std::vector<std::string> authors;
        std::vector<std::string> editors;
        // The fields are gathered before anything is written, because the tag, type and names come
        // first in the output wherever they stand in the entry. The first member views the static
        // table of source_element_of().
        std::vector<std::pair<std::string_view, std::string>> fields;
        for (const Block& child : entry->grammata) {
            const auto* field = child.as<blocks::ParaSimmere>();
            if (!field) continue;
            std::string name(trim_white_space(docx_inline_text(field->lemma)));
            std::string value = field_value(*field);
            if (name == "author" || name == "auctor") split_names(value, authors);
            else if (name == "editor") split_names(value, editors);
            else if (std::string_view element = source_element_of(name); !element.empty())
                fields.emplace_back(element, std::move(value));
        }
        out += "<b:Source><b:Tag>" + escape_docx_text(key) + "</b:Tag><b:SourceType>" +
               std::string(source_type_of(*entry)) + "</b:SourceType>";
        // The outer b:Author is a wrapper for all roles, and the b:Author inside it lists the
        // writers, with b:Editor beside it. The wrapper is left out when the entry names nobody.
        if (!authors.empty() || !editors.empty()) {
            out += "<b:Author>";
            if (!authors.empty())
                out += "<b:Author><b:NameList>" + docx_person_list(authors) +
                       "</b:NameList></b:Author>";
            if (!editors.empty())
                out += "<b:Editor><b:NameList>" + docx_person_list(editors) +
                       "</b:NameList></b:Editor>";
            out += "</b:Author>";
        }
        for (const auto& [element, value] : fields) {
            // A known field without text gives no element at all, not an empty one.
            if (value.empty()) continue;
            std::string e(element);
            out += "<b:" + e + ">" + escape_docx_text(value) + "</b:" + e + ">";
        }
        out += "</b:Source>";
    }
    out += "</b:Sources>";
    return out;
}

// Takes the writer by value because it adds a relationship and releases the body while working.
// Every body block must have been written by then, since the relationships, notes and numberings
// are read here in their final state.
Result<std::string> assemble_docx_package(DocxWriter writer) {
    bool bibliography = !writer.bibliography.empty();
    // Has to happen before the relationships part is written, or the sources would be in the
    // package with nothing leading to them. The target is relative to word/document.xml, hence the
    // "..".
    if (bibliography) add_relationship(writer, "customXml", "../customXml/item1.xml", false);

    std::string document(kDeclaration);
    document += "<w:document " + std::string(kNamespaces) + "><w:body>";
    document += writer.body;
    // The section properties must be the last child of w:body, so they follow all the blocks.
    document += "<w:sectPr/></w:body></w:document>";
    // The body has been copied into `document`; letting go of it here avoids holding both copies
    // while the archive grows.
    writer.body = std::string();

    ZipWriter zip;
    OVREN_TRY_STATUS(zip.open());
    // Takes the same flag as the customXml entries below, so the declared types and the written
    // parts stay in agreement.
    OVREN_TRY_STATUS(zip.write_entry("[Content_Types].xml", content_types(writer.media, bibliography)));
    OVREN_TRY_STATUS(zip.write_entry("_rels/.rels", package_relationships()));
    OVREN_TRY_STATUS(zip.write_entry("word/document.xml", document));
    OVREN_TRY_STATUS(
        zip.write_entry("word/_rels/document.xml.rels", document_relationships(writer.relationships)));
    OVREN_TRY_STATUS(zip.write_entry("word/styles.xml", declared(kStyles)));
    OVREN_TRY_STATUS(zip.write_entry("word/numbering.xml", numbering_part(writer.numberings)));
    OVREN_TRY_STATUS(
        zip.write_entry("word/footnotes.xml", notes_part("footnotes", "footnote", writer.footnotes)));
    OVREN_TRY_STATUS(
        zip.write_entry("word/endnotes.xml", notes_part("endnotes", "endnote", writer.endnotes)));
    OVREN_TRY_STATUS(zip.write_entry("word/comments.xml", comments_part(writer.comments)));
    OVREN_TRY_STATUS(zip.write_entry("docProps/core.xml", core_properties(writer.title, writer.author)));
    for (const DocxMedia& m : writer.media) {
        // The name must be the one that content_types() saw, because a file without an extension
        // is declared by its full part name.
        OVREN_TRY_STATUS(zip.write_entry("word/media/" + m.name, m.data));
    }
    // The three parts depend on one another: the sources, the properties that mark them as a
    // bibliography, and the relationship joining the two.
    if (bibliography) {
        OVREN_TRY_STATUS(zip.write_entry("customXml/item1.xml", write_docx_sources(writer.bibliography)));
        OVREN_TRY_STATUS(zip.write_entry("customXml/itemProps1.xml", item_properties()));
        OVREN_TRY_STATUS(zip.write_entry("customXml/_rels/item1.xml.rels", item_relationships()));
    }
    return zip.finish();
}

}  // namespace ovren::docx

namespace ovren {

// The asset pass covers the whole document before the first block is written, and the package is
// assembled only after the last one. The writer is moved because the assembly uses it up.
Result<std::string> export_docx(const Document& document, const MediaReader& media_reader) {
    docx::DocxWriter writer(media_reader);
    docx::collect_docx_assets(writer, document.blocks);
    for (const Block& block : document.blocks) docx::write_docx_block(writer, block, std::nullopt);
    return docx::assemble_docx_package(std::move(writer));
}

}  // namespace ovren
