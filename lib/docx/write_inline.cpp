// The inline writer: runs with their formatting, hyperlinks, bookmarks, index and citation
// fields, and the references to footnotes, endnotes and comments, whose bodies are written
// at their first reference.
#include "writer.hpp"

namespace ovren::docx {
namespace {

// Adds the link style after each bare "<w:r>". The runs must carry no properties of their own, or
// a run would end up with two w:rPr elements; both callers pass Plain runs.
std::string style_docx_hyperlink(std::string runs) {
    static constexpr std::string_view kRun = "<w:r>";
    static constexpr std::string_view kStyled = "<w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>";
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = runs.find(kRun, from);
        if (at == std::string::npos) break;
        out.append(runs, from, at - from);
        out += kStyled;
        from = at + kRun.size();
    }
    out.append(runs, from);
    return out;
}

// A field is a sequence of runs: begin, the instruction, separate, the result shown to the reader,
// end. An empty result leaves nothing between separate and end.
std::string write_docx_field(std::string_view instruction, std::string_view result) {
    std::string out = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                      "<w:r><w:instrText xml:space=\"preserve\"> ";
    out += escape_docx_text(instruction);
    out += " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    out += docx_run_properties(DocxRunStyle::Plain, result);
    out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    return out;
}

// Adds bold to the style in force, so "*" inside "/" gives StrongEmphasis. Styles that are already
// bold, and Verbatim, stay as they are.
DocxRunStyle with_strong(DocxRunStyle style) {
    switch (style) {
    case DocxRunStyle::Plain: return DocxRunStyle::Strong;
    case DocxRunStyle::Emphasis: return DocxRunStyle::StrongEmphasis;
    default: return style;
    }
}

// The counterpart of with_strong for italic, so the nesting order of the two does not matter.
DocxRunStyle with_emphasis(DocxRunStyle style) {
    switch (style) {
    case DocxRunStyle::Plain: return DocxRunStyle::Emphasis;
    case DocxRunStyle::Strong: return DocxRunStyle::StrongEmphasis;
    default: return style;
    }
}

// The symbol decides how the content is rendered; an unknown one passes its content through in the
// style of its surroundings.
std::string write_endo_simmere(DocxWriter& writer, const inlines::EndoSimmere& sim,
                               DocxRunStyle style) {
    const std::string& s = sim.symbol;
    if (s == "><") {
        // The flattened content serves as both the address and the visible text. The address
        // itself goes into an external relationship, and the hyperlink element holds only its id.
        std::string url = docx_inline_text(sim.content);
        std::string id = add_relationship(writer, "hyperlink", url, true);
        return "<w:hyperlink r:id=\"" + id + "\">" +
               style_docx_hyperlink(docx_run_properties(DocxRunStyle::Plain, url)) +
               "</w:hyperlink>";
    }
    if (s == "%") {
        // The text stays visible in its place, and the index field after it has no result and
        // shows nothing.
        return write_docx_inlines(writer, sim.content, style) +
               write_docx_field("XE \"" + docx_inline_text(sim.content) + "\"", "");
    }
    if (s == "*") return write_docx_inlines(writer, sim.content, with_strong(style));
    if (s == "/") return write_docx_inlines(writer, sim.content, with_emphasis(style));
    // This symbol and "#_" set the style outright instead of adding to the one in force.
    if (s == "*/") return write_docx_inlines(writer, sim.content, DocxRunStyle::StrongEmphasis);
    if (s == "#_") return write_docx_inlines(writer, sim.content, DocxRunStyle::Strong);
    return write_docx_inlines(writer, sim.content, style);
}

// The ">" family links to the bookmark named by param, which an OnymAnchor of the same onym
// creates. Symbols not handled here write nothing.
std::string write_monosim(const inlines::Monosim& monosim) {
    const std::string& s = monosim.symbol;
    if (s == ">" || s == ">>" || s == ">>>" || s == ">>>>") {
        return "<w:hyperlink w:anchor=\"" + escape_docx_text(monosim.param) + "\">" +
               style_docx_hyperlink(docx_run_properties(DocxRunStyle::Plain, monosim.param)) +
               "</w:hyperlink>";
    }
    if (s == ">[") return write_docx_field("CITATION " + monosim.param, "");
    if (s == "%%") return write_docx_field("XE \"" + monosim.param + "\"", "");
    return {};
}

// A group that starts with a ">[" monosim becomes one citation field, and the rest of the group is
// its visible result as plain text. With param "key1" and the text "p. 4" the reader sees p. 4;
// with nothing after the monosim, key1.
std::string write_diaphane(DocxWriter& writer, const inlines::Diaphane& diaphane,
                           DocxRunStyle style) {
    const inlines::Monosim* cite =
        diaphane.content.empty() ? nullptr : diaphane.content.front().as<inlines::Monosim>();
    if (!cite || cite->symbol != ">[") return write_docx_inlines(writer, diaphane.content, style);
    Inlines rest(diaphane.content.begin() + 1, diaphane.content.end());
    std::string shown = docx_inline_text(rest);
    if (shown.empty()) shown = cite->param;
    return write_docx_field("CITATION " + cite->param, shown);
}

// The reference mark goes after the body's first paragraph properties, else at the start of
// its first paragraph, else into a paragraph of its own.
void insert_reference_mark(std::string& body, std::string_view mark) {
    std::size_t at = body.find("</w:pPr>");
    if (at != std::string::npos) {
        // 8 is the length of "</w:pPr>" and 5 below that of "<w:p>", so the mark lands right after
        // the tag.
        body.insert(at + 8, mark);
        return;
    }
    at = body.find("<w:p>");
    if (at != std::string::npos) {
        body.insert(at + 5, mark);
        return;
    }
    // A note with an empty body ends up here and becomes a paragraph that holds only the mark.
    body = "<w:p>" + std::string(mark) + "</w:p>";
}

// The first reference to an onym writes the note's body and gives it an id; later ones reuse that
// id. A reference inside a note, or to an unknown onym, gives an empty string.
std::string write_reference(DocxWriter& writer, const inlines::Deixis& deixis) {
    if (writer.in_note) return {};
    auto note = writer.notes.find(deixis.onym);
    if (note == writer.notes.end()) return {};
    const std::string& symbol = note->second.symbol;
    NoteKind kind = symbol == "^" || symbol == "|"     ? NoteKind::Footnote
                    : symbol == "^^" || symbol == "^^^" ? NoteKind::Endnote
                                                        : NoteKind::Comment;
    std::uint64_t id = 0;
    if (auto known = writer.note_ids.find(deixis.onym); known != writer.note_ids.end()) {
        id = known->second.id;
        kind = known->second.kind;
    } else {
        std::vector<DocxNoteEntry>& list = kind == NoteKind::Footnote  ? writer.footnotes
                                           : kind == NoteKind::Endnote ? writer.endnotes
                                                                       : writer.comments;
        // Ids start at 1 in each list, so the first footnote and the first endnote are both 1.
        // Nothing else can join the list before the push below, since references inside the body
        // are ignored.
        id = list.size() + 1;
        std::string_view text_style = kind == NoteKind::Footnote  ? "FootnoteText"
                                      : kind == NoteKind::Endnote ? "EndnoteText"
                                                                  : "CommentText";
        // Block writers append only to writer.body, so the document's body is set aside while the
        // note is written there and is put back afterwards.
        std::string saved = std::move(writer.body);
        writer.body.clear();
        // The flag stops references inside the note from starting another note, and it lets
        // write_para_simmere show a nested note in place.
        writer.in_note = true;
        // References inside a note body write nothing, so the notes map stays as it is.
        for (const Block& block : note->second.blocks) write_docx_block(writer, block, text_style);
        writer.in_note = false;
        std::string body = std::move(writer.body);
        writer.body = std::move(saved);
        insert_reference_mark(
            body, kind == NoteKind::Footnote
                      ? "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>"
                  : kind == NoteKind::Endnote
                      ? "<w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr><w:endnoteRef/></w:r>"
                      : "<w:r><w:annotationRef/></w:r>");
        list.push_back(DocxNoteEntry{deixis.onym, std::move(body)});
        writer.note_ids.emplace(deixis.onym, NoteId{kind, id});
    }
    std::string n = std::to_string(id);
    switch (kind) {
    case NoteKind::Footnote:
        return "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference "
               "w:id=\"" + n + "\"/></w:r>";
    case NoteKind::Endnote:
        return "<w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr><w:endnoteReference "
               "w:id=\"" + n + "\"/></w:r>";
    case NoteKind::Comment:
        // The range starts and ends at the same point, so the comment is tied to a position and
        // not to a stretch of text.
        return "<w:commentRangeStart w:id=\"" + n + "\"/><w:commentRangeEnd w:id=\"" + n +
               "\"/><w:r><w:commentReference w:id=\"" + n + "\"/></w:r>";
    }
    return {};
}

}  // namespace

// Makes a complete run, not just its properties. Empty text gives no run at all, which is how a
// field without a result or a blank verbatim line stays empty.
std::string docx_run_properties(DocxRunStyle style, std::string_view text) {
    if (text.empty()) return {};
    std::string out = "<w:r>";
    switch (style) {
    case DocxRunStyle::Plain: break;
    case DocxRunStyle::Strong: out += "<w:rPr><w:b/></w:rPr>"; break;
    case DocxRunStyle::Emphasis: out += "<w:rPr><w:i/></w:rPr>"; break;
    case DocxRunStyle::StrongEmphasis: out += "<w:rPr><w:b/><w:i/></w:rPr>"; break;
    case DocxRunStyle::Verbatim: out += "<w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr>"; break;
    }
    // Without the preserve setting, spaces at either end could be lost, such as the one
    // write_dialogue puts after the speaker.
    out += "<w:t xml:space=\"preserve\">";
    out += escape_docx_text(text);
    out += "</w:t></w:r>";
    return out;
}

// Returns the runs without touching the body, but it does change the writer: links, bookmarks and
// first note references each take a new id. The same inlines should therefore be rendered only
// once for each place they appear.
std::string write_docx_inlines(DocxWriter& writer, const Inlines& inlines, DocxRunStyle style) {
    std::string out;
    for (const Inline& node : inlines) {
        switch (node.kind()) {
        case InlineKind::Text: out += docx_run_properties(style, node.as<inlines::Text>()->text); break;
        case InlineKind::Enlexis:
            // Verbatim text has its own character style and ignores bold or italic around it.
            out += docx_run_properties(DocxRunStyle::Verbatim, node.as<inlines::Enlexis>()->text);
            break;
        case InlineKind::EndoSimmere:
            out += write_endo_simmere(writer, *node.as<inlines::EndoSimmere>(), style);
            break;
        case InlineKind::Diaphane:
            out += write_diaphane(writer, *node.as<inlines::Diaphane>(), style);
            break;
        case InlineKind::Monosim: out += write_monosim(*node.as<inlines::Monosim>()); break;
        case InlineKind::OnymAnchor: {
            // Start and end share one id and enclose nothing, so the bookmark marks a point; the
            // counter keeps ids distinct between bookmarks.
            std::string id = std::to_string(writer.next_bookmark_id++);
            out += "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" +
                   escape_docx_text(node.as<inlines::OnymAnchor>()->onym) +
                   "\"/><w:bookmarkEnd w:id=\"" + id + "\"/>";
            break;
        }
        case InlineKind::Deixis: out += write_reference(writer, *node.as<inlines::Deixis>()); break;
        case InlineKind::EndoAxioma:
            out += write_docx_inlines(writer, node.as<inlines::EndoAxioma>()->content, style);
            break;
        case InlineKind::Milestone:
        case InlineKind::AxiomaRef: break;
        }
    }
    return out;
}

}  // namespace ovren::docx
