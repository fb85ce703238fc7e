// The block writer: paragraphs and their styles, the forms of the para-simmeres by symbol,
// verse, verbatim blocks, lists with their numbering instances, and inline pictures.
#include <cstring>

#include "writer.hpp"

namespace ovren::docx {
namespace {

// This one is written twice in each drawing, as the uri that tells what kind of graphic follows
// and as the xmlns of pic:pic.
constexpr std::string_view kPictureNamespace = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// The ways a para-simmere can be written. form_of maps many symbols to one form, and
// write_para_simmere has one branch for each way.
enum class Form : std::uint8_t {
    Generic,
    Heading,
    Quote,
    CaptionTable,
    CaptionFigure,
    FrontMatter,
    Container,
    LabelledContainer,
    Dialogue,
    UnorderedList,
    OrderedList,
    Nothing,
    Note,
};

// The document property that a front-matter sim fills besides being shown.
enum class Property : std::uint8_t { None, Title, Author };

// The defaults matter: a default SimForm is what form_of returns for an unlisted symbol and what
// write_para_simmere puts in place of Note.
struct SimForm {
    Form form = Form::Generic;
    Style style;  // for Container: none means the inherited style
    Property property = Property::None;
};

// Matches the whole symbol, not a prefix: "##" gives Heading with Heading2, while "#####" is not
// listed and falls back to Generic.
SimForm form_of(std::string_view symbol) {
    struct Entry {
        std::string_view symbol;
        SimForm form;
    };
    // Static, so the table is built on the first call and reused for each later block.
    static const Entry table[] = {
        {"=", {Form::FrontMatter, "Title", Property::Title}},
        {"=_", {Form::FrontMatter, "Subtitle", Property::None}},
        {"=:", {Form::FrontMatter, "Author", Property::Author}},
        {"=;", {Form::FrontMatter, "Author", Property::None}},
        {"-/", {Form::FrontMatter, "Author", Property::None}},
        {"=\"", {Form::Container, "Abstract", Property::None}},
        {"#", {Form::Heading, "Heading1", Property::None}},
        {"==", {Form::Heading, "Heading1", Property::None}},
        {"===", {Form::Heading, "Heading1", Property::None}},
        {":=", {Form::Heading, "Heading1", Property::None}},
        {"##", {Form::Heading, "Heading2", Property::None}},
        {":#", {Form::Heading, "Heading2", Property::None}},
        {"###", {Form::Heading, "Heading3", Property::None}},
        {"####", {Form::Heading, "Heading4", Property::None}},
        {"\"", {Form::Quote, std::nullopt, Property::None}},
        {"\"/", {Form::Quote, std::nullopt, Property::None}},
        {":[", {Form::Quote, std::nullopt, Property::None}},
        {"+", {Form::CaptionTable, std::nullopt, Property::None}},
        {"<", {Form::CaptionFigure, std::nullopt, Property::None}},
        {";", {Form::Container, "ListParagraph", Property::None}},
        {"::;", {Form::Container, std::nullopt, Property::None}},
        {"$$", {Form::Container, std::nullopt, Property::None}},
        {"::", {Form::LabelledContainer, std::nullopt, Property::None}},
        {":", {Form::Dialogue, std::nullopt, Property::None}},
        {":~", {Form::Dialogue, std::nullopt, Property::None}},
        {"--", {Form::UnorderedList, std::nullopt, Property::None}},
        {"..", {Form::OrderedList, std::nullopt, Property::None}},
        {"=#=", {Form::Nothing, std::nullopt, Property::None}},
        {"^", {Form::Note, std::nullopt, Property::None}},
        {"|", {Form::Note, std::nullopt, Property::None}},
        {"^^", {Form::Note, std::nullopt, Property::None}},
        {"^^^", {Form::Note, std::nullopt, Property::None}},
        {"^!", {Form::Note, std::nullopt, Property::None}},
    };
    for (const Entry& entry : table)
        if (entry.symbol == symbol) return entry.form;
    return {};
}

// The name goes into the attribute unescaped, so callers must pass style ids without XML special
// characters.
void append_paragraph_style(std::string& out, Style style) {
    if (!style) return;
    out += "<w:pPr><w:pStyle w:val=\"";
    out += *style;
    out += "\"/></w:pPr>";
}

// Nothing for no inlines; a paragraph of the plain or bold runs otherwise.
void write_docx_lemma(DocxWriter& writer, Style style, const Inlines& inlines, bool strong) {
    if (inlines.empty()) return;
    if (!strong) {
        write_docx_paragraph(writer, style, std::nullopt, inlines);
        return;
    }
    // The runs are made before the paragraph is opened. A note reference among them makes
    // write_reference borrow writer.body for a while, and this way the body holds only finished
    // blocks when that happens.
    std::string runs = write_docx_inlines(writer, inlines, DocxRunStyle::Strong);
    writer.body += "<w:p>";
    append_paragraph_style(writer.body, style);
    writer.body += runs;
    writer.body += "</w:p>";
}

// The inlines a front-matter sim shows: its lemma, else its first paragraph.
const Inlines* front_matter_inlines(const blocks::ParaSimmere& sim) {
    if (!sim.lemma.empty()) return &sim.lemma.get();
    if (!sim.grammata.empty())
        if (const auto* p = sim.grammata.front().as<blocks::Paragraph>()) return &p->inlines;
    // A first block that is not a paragraph also ends here, even if a paragraph follows it; the
    // caller then writes an empty paragraph.
    return nullptr;
}

// The first sim wins. One with nothing to show stores an empty string, which still counts as set,
// so a later sim does not replace it.
void remember_property(std::optional<std::string>& slot, const Inlines* inlines) {
    if (slot) return;
    slot = inlines ? docx_inline_text(*inlines) : std::string();
}

// Hands the same inherited style to each block; a block whose form has its own style overrides it
// further down.
void write_children(DocxWriter& writer, const Blocks& blocks, Style style) {
    for (const Block& block : blocks) write_docx_block(writer, block, style);
}

// Written below the content in plain runs, whereas most lemmas above it are strong.
void write_hypograph(DocxWriter& writer, const Inlines& hypograph, Style style) {
    if (!hypograph.empty()) write_docx_paragraph(writer, style, std::nullopt, hypograph);
}

// Paragraphs that share a numbering id continue one count, so each ordered list takes a fresh id
// and starts its own. The instance is recorded here so that the id has a definition to refer to.
std::uint64_t new_docx_numbering(DocxWriter& writer) {
    std::uint64_t id = writer.next_numbering_id++;
    writer.numberings.push_back(NumberingInstance{id, 1});
    return id;
}

// A nested list's instance: 1 for bullets, a new one for numbers; none for anything else.
std::optional<std::uint64_t> nested_list_id(DocxWriter& writer, const Block& block) {
    const auto* sim = block.as<blocks::ParaSimmere>();
    if (!sim) return std::nullopt;
    if (sim->symbol == "--") return 1;
    // This call registers an instance as a side effect, so nested_list_id must be called just once
    // for each list.
    if (sim->symbol == "..") return new_docx_numbering(writer);
    return std::nullopt;
}

// Writes each item and recurses for lists inside it. The first child, if it is a paragraph,
// carries the number; later children get ListParagraph without a number and so read as a
// continuation of the item. An item with a paragraph and a ".." list gives one paragraph at level
// 0 and then the inner items at level 1 under a new id. Blocks that are not para-simmeres are
// skipped.
void write_docx_list(DocxWriter& writer, const Blocks& items, std::uint64_t level,
                     std::uint64_t num_id) {
    static const Inlines kNoInlines;
    for (const Block& item_block : items) {
        const auto* item = item_block.as<blocks::ParaSimmere>();
        if (!item) continue;
        const Blocks& children = item->grammata;
        if (children.empty()) {
            // An item without content still gets a numbered paragraph, or the items after it would
            // be counted one too low.
            write_docx_paragraph(writer, "ListParagraph", std::pair{level, num_id}, kNoInlines);
            continue;
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Block& child = children[i];
            // Lists are tested before paragraphs, so an item that begins with a list writes no
            // numbered paragraph of its own.
            if (std::optional<std::uint64_t> id = nested_list_id(writer, child)) {
                // The cast cannot be null here, because nested_list_id gives an id only for a
                // para-simmere.
                write_docx_list(writer, child.as<blocks::ParaSimmere>()->grammata, level + 1, *id);
            } else if (const auto* p = child.as<blocks::Paragraph>(); p && i == 0) {
                write_docx_paragraph(writer, "ListParagraph", std::pair{level, num_id},
                                     p->inlines);
            } else {
                write_docx_block(writer, child, "ListParagraph");
            }
        }
    }
}

// Puts the speaker in bold at the head of the first paragraph, so speaker "Host" and text "Hello"
// share one line. When the first child is no paragraph, or there are no children, the speaker gets
// a paragraph alone; without a speaker the children are written as they are.
void write_dialogue(DocxWriter& writer, const blocks::ParaSimmere& sim, Style style) {
    const Inlines& speaker = sim.lemma;
    const Blocks& children = sim.grammata;
    if (speaker.empty()) {
        write_children(writer, children, style);
        return;
    }
    if (children.empty()) {
        write_docx_lemma(writer, style, speaker, true);
        return;
    }
    if (const auto* first = children.front().as<blocks::Paragraph>()) {
        // The speaker is copied because the sim is const and the separating space is added to it,
        // inside the bold part.
        Inlines lead = speaker;
        lead.push_back(inlines::Text{" "});
        Inlines line;
        line.reserve(first->inlines.size() + 1);
        // The "*" symbol is what makes write_endo_simmere render the speaker in bold.
        line.push_back(inlines::EndoSimmere{"*", std::move(lead), {}, true});
        for (const Inline& node : first->inlines) line.push_back(node);
        write_docx_paragraph(writer, style, std::nullopt, line);
        for (std::size_t i = 1; i < children.size(); ++i)
            write_docx_block(writer, children[i], style);
        return;
    }
    write_docx_lemma(writer, style, speaker, true);
    write_children(writer, children, style);
}

// style is what the surrounding block passes down. Forms with a style of their own replace it for
// their content, while the others carry it on to their children.
void write_para_simmere(DocxWriter& writer, const blocks::ParaSimmere& sim, Style style) {
    SimForm form = form_of(sim.symbol);
    if (form.form == Form::Note) {
        // A note with an onym is written where a reference points at it.
        if (sim.episim.onym && !writer.in_note) return;
        // A note without an onym cannot be referred to, so it is shown in place as a generic sim.
        // So is a note met while another note's body is being written.
        form = SimForm{};
    }
    switch (form.form) {
    case Form::Heading:
        write_docx_lemma(writer, form.style, sim.lemma, false);
        // Content under a heading starts without a style, so neither the heading's style nor one
        // inherited from outside reaches it.
        write_children(writer, sim.grammata, std::nullopt);
        break;
    case Form::Quote:
        write_docx_lemma(writer, "Quote", sim.lemma, true);
        write_children(writer, sim.grammata, "Quote");
        write_hypograph(writer, sim.hypograph, "Quote");
        break;
    case Form::CaptionTable:
        write_docx_lemma(writer, "Caption", sim.lemma, false);
        // The table writer gets the raw children, since rows and cells are not ordinary blocks;
        // the caption above it and the hypograph below it are separate paragraphs.
        write_docx_table(writer, sim.grammata);
        write_hypograph(writer, sim.hypograph, "Caption");
        break;
    case Form::CaptionFigure:
        write_docx_lemma(writer, "Caption", sim.lemma, false);
        write_children(writer, sim.grammata, "Caption");
        write_hypograph(writer, sim.hypograph, "Caption");
        break;
    // Only the inlines chosen by front_matter_inlines are written; with a lemma present the
    // children are left out. The paragraph is written even if there is nothing to show.
    case Form::FrontMatter: {
        const Inlines* shown = front_matter_inlines(sim);
        if (form.property == Property::Title) remember_property(writer.title, shown);
        if (form.property == Property::Author) remember_property(writer.author, shown);
        static const Inlines kNoInlines;
        write_docx_paragraph(writer, form.style, std::nullopt, shown ? *shown : kNoInlines);
        break;
    }
    case Form::Container:
        // A container writes no lemma. A ";" sim gives its children ListParagraph, while "$$" has
        // no style of its own and keeps the one in force.
        write_children(writer, sim.grammata, form.style ? form.style : style);
        break;
    case Form::LabelledContainer:
        write_docx_lemma(writer, style, sim.lemma, true);
        write_children(writer, sim.grammata, style);
        break;
    case Form::Dialogue: write_dialogue(writer, sim, style); break;
    // Bullets need no count of their own, so bullet lists share the fixed instance 1, the same id
    // that nested_list_id returns.
    case Form::UnorderedList: write_docx_list(writer, sim.grammata, 0, 1); break;
    case Form::OrderedList:
        // Numbering starts at level 0 with an instance made for this list alone.
        write_docx_list(writer, sim.grammata, 0, new_docx_numbering(writer));
        break;
    case Form::Nothing: break;
    // Note has been turned into Generic above, so this label only keeps the switch complete.
    case Form::Note:
    case Form::Generic:
        write_docx_lemma(writer, style, sim.lemma, true);
        write_children(writer, sim.grammata, style);
        write_hypograph(writer, sim.hypograph, style);
        break;
    }
}

// A paragraph that consists of exactly one EndoSimmere with a front-matter symbol is written in
// that style. With any other inline beside it, even a space, the same sim is treated as ordinary
// inline content.
void write_paragraph_block(DocxWriter& writer, const blocks::Paragraph& paragraph, Style style) {
    const auto* sim = paragraph.inlines.size() == 1
                          ? paragraph.inlines.front().as<inlines::EndoSimmere>()
                          : nullptr;
    if (sim) {
        const std::string& s = sim->symbol;
        Style front;
        if (s == "=") {
            front = "Title";
            // The slot is shared with the para-simmere form of the symbol, so whichever comes
            // first in the document sets the title.
            if (!writer.title) writer.title = docx_inline_text(sim->content);
        } else if (s == "=_") {
            front = "Subtitle";
        } else if (s == "=:") {
            front = "Author";
            if (!writer.author) writer.author = docx_inline_text(sim->content);
        } else if (s == "=;" || s == "-/") {
            front = "Author";
        } else if (s == "**") {
            // A "**" sim standing alone is a break between sections: a centred row of asterisks is
            // written and its content is not.
            writer.body += "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>";
            writer.body += docx_run_properties(DocxRunStyle::Plain, "* * *");
            writer.body += "</w:p>";
            return;
        }
        if (front) {
            write_docx_paragraph(writer, front, std::nullopt, sim->content);
            return;
        }
    }
    // Reached for ordinary paragraphs and also for a lone sim with any other symbol, such as "*",
    // which is then rendered inline.
    write_docx_paragraph(writer, style, std::nullopt, paragraph.inlines);
}

// Each strophe is one paragraph and its lines are parted by breaks, so paragraph spacing falls
// between strophes and not between lines.
void write_stichoi(DocxWriter& writer, const blocks::Stichoi& verse, Style style) {
    write_docx_lemma(writer, style, verse.lemma, true);
    for (const Strophe& strophe : verse.strophes) {
        std::string runs;
        for (std::size_t i = 0; i < strophe.size(); ++i) {
            // The break goes before each line but the first, so three lines get two breaks and
            // none trails at the end.
            if (i > 0) runs += "<w:r><w:br/></w:r>";
            runs += write_docx_inlines(writer, strophe[i], DocxRunStyle::Plain);
        }
        writer.body += "<w:p>";
        append_paragraph_style(writer.body, style);
        writer.body += runs;
        writer.body += "</w:p>";
    }
    write_hypograph(writer, verse.hypograph, style);
}

// Writes one SourceCode paragraph for each line. "a\n\nb" gives three, the middle one empty; a
// newline at the very end adds no further paragraph, and empty text writes nothing.
void write_verbatim(DocxWriter& writer, std::string_view text) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // On the last line end is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped only as part of a line ending; one at the end of text
        // without a final newline is kept.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        Inlines inlines;
        inlines.push_back(inlines::Text{std::string(line)});
        write_docx_paragraph(writer, "SourceCode", std::nullopt, inlines);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// ---- Pictures ------------------------------------------------------------------------------

std::uint32_t be32(std::string_view b, std::size_t at) {
    // The cast through unsigned char is needed where char is signed: byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the higher bytes. The index is not checked, so callers must
    // test the size first.
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return (u(at) << 24) | (u(at + 1) << 16) | (u(at + 2) << 8) | u(at + 3);
}
// High byte first, as JPEG stores its numbers: the bytes 01 02 give 258.
std::uint32_t be16(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return (u(at) << 8) | u(at + 1);
}
// Low byte first, as GIF stores its numbers: the bytes 01 02 give 513.
std::uint32_t le16(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return u(at) | (u(at + 1) << 8);
}

// The defaults are the size assumed for a picture whose header yields none.
struct PixelSize {
    std::uint32_t width = 800;
    std::uint32_t height = 600;
};

// Recognises PNG, GIF and JPEG by their leading bytes, not by the file name, and reads the size
// from the header without decoding the picture.
PixelSize picture_size(std::string_view b) {
    static constexpr char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    // The signature and the length and type of the first chunk take 8 bytes each, so the width
    // starts at 16 and the height at 20, which is why 24 bytes are required.
    if (b.size() >= 24 && std::memcmp(b.data(), kPng, 8) == 0) return {be32(b, 16), be32(b, 20)};
    // The prefix covers both GIF87a and GIF89a; the size follows the six bytes of the signature.
    if (b.size() >= 10 && b.starts_with("GIF8")) return {le16(b, 6), le16(b, 8)};
    if (b.size() >= 12 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xD8) {
        // Walks the JPEG segments from just after the start marker until a frame header turns up.
        // The 12 bytes required above cover the first round, which reads no further than index 10.
        std::size_t i = 2;
        while (true) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) break;
            unsigned marker = static_cast<unsigned char>(b[i + 1]);
            // Markers C0 to CF announce a frame, except C4, C8 and CC, which have other uses. In a
            // frame header the height comes before the width, hence offset 5 for the height and 7
            // for the width.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC)
                return {be16(b, i + 7), be16(b, i + 5)};
            // The stored length counts its own two bytes but not the marker, so 2 is added: a
            // segment at 2 with length 16 leads to the next one at 20.
            i += 2 + be16(b, i + 2);
            // The next round may read up to b[i + 8], so the walk stops once that could pass the
            // end.
            if (!(i + 9 < b.size())) break;
        }
    }
    return {};
}

// Width and height in EMU, the unit that both wp:extent and a:ext expect.
struct Extent {
    std::uint64_t cx = 0;
    std::uint64_t cy = 0;
};

// EMU at 96 pixels per inch, narrowed to six inches at most, the ratio kept.
Extent picture_extent(PixelSize size) {
    // One pixel comes to 9525 EMU. A picture of 800 by 600 is 7620000 wide, over the limit, so it
    // becomes 5486400 wide and about 4114800 high.
    double width = static_cast<double>(size.width) / 96.0 * 914400.0;
    double height = static_cast<double>(size.height) / 96.0 * 914400.0;
    if (width > 5486400.0) {
        // The height must be scaled first, while width still holds the unreduced value. The height
        // itself has no limit.
        height *= 5486400.0 / width;
        width = 5486400.0;
    }
    return {static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
}

// Embeds the picture under its bare file name and writes a drawing for it. If the name is refused,
// no reader is set or the reader has no bytes, the target is shown as text in brackets, such as
// [img/a.png].
void write_picture(DocxWriter& writer, const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The name becomes a package entry under word/media: only a plain file name is used.
    std::optional<std::string> bytes;
    // The reader gets the full target, since it has to find the file, while the package uses only
    // the last part of the path.
    if (is_plain_file_name(name) && writer.media_reader) bytes = writer.media_reader(target);
    if (!bytes) {
        Inlines shown;
        shown.push_back(inlines::Text{"[" + target + "]"});
        write_docx_paragraph(writer, std::nullopt, std::nullopt, shown);
        return;
    }
    std::string id;
    if (auto known = writer.media_ids.find(name); known != writer.media_ids.end()) {
        id = known->second;
    } else {
        // The relationship target, the id kept under the name and the entry in media belong
        // together; missing one would leave a reference without a picture or a picture without a
        // reference.
        id = add_relationship(writer, "image", "media/" + name, false);
        writer.media_ids.emplace(name, id);
        // The bytes are copied and not moved, because picture_size still reads them below.
        writer.media.push_back(DocxMedia{name, *bytes});
    }
    Extent extent = picture_extent(picture_size(*bytes));
    std::string cx = std::to_string(extent.cx);
    std::string cy = std::to_string(extent.cy);
    // Every drawing has its own id, also when it shows a picture used before.
    std::string drawing_id = std::to_string(++writer.next_drawing_id);
    std::string escaped = escape_docx_text(name);
    std::string& out = writer.body;
    // The size stands in both wp:extent and a:ext, and the drawing id in both wp:docPr and
    // pic:cNvPr; a change to one has to be made to the other.
    out += "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
    out += "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>";
    out += "<wp:docPr id=\"" + drawing_id + "\" name=\"" + escaped + "\"/>";
    out += "<a:graphic xmlns:a=\"";
    out += kDrawingNamespace;
    out += "\"><a:graphicData uri=\"";
    out += kPictureNamespace;
    out += "\"><pic:pic xmlns:pic=\"";
    out += kPictureNamespace;
    out += "\">";
    out += "<pic:nvPicPr><pic:cNvPr id=\"" + drawing_id + "\" name=\"" + escaped +
           "\"/><pic:cNvPicPr/></pic:nvPicPr>";
    out += "<pic:blipFill><a:blip r:embed=\"" + id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
    out += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
    out += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

}  // namespace

// Five fixed parts take rId1 to rId5. add_relationship numbers by the length of this list, so the
// first picture or link becomes rId6.
DocxWriter::DocxWriter(const MediaReader& reader) : media_reader(reader) {
    relationships = {
        {"rId1", "styles", "styles.xml", false},       {"rId2", "numbering", "numbering.xml", false},
        {"rId3", "footnotes", "footnotes.xml", false}, {"rId4", "endnotes", "endnotes.xml", false},
        {"rId5", "comments", "comments.xml", false},
    };
}

// The id comes from the length of the list, so entries may only be appended; removing one would
// make a later id repeat.
std::string add_relationship(DocxWriter& writer, std::string kind, std::string target,
                             bool external) {
    std::string id = "rId" + std::to_string(writer.relationships.size() + 1);
    writer.relationships.push_back(Relationship{id, std::move(kind), std::move(target), external});
    return id;
}

// numbering holds the level and then the numbering id. insert_reference_mark searches for the
// exact texts "<w:p>" and "</w:pPr>", so adding attributes to these tags would keep it from
// finding its place.
void write_docx_paragraph(DocxWriter& writer, Style style,
                          std::optional<std::pair<std::uint64_t, std::uint64_t>> numbering,
                          const Inlines& inlines) {
    std::string runs = write_docx_inlines(writer, inlines, DocxRunStyle::Plain);
    std::string& out = writer.body;
    out += "<w:p>";
    // The properties element is left out when it would be empty; inside it the style has to come
    // before the numbering, as the format fixes that order.
    if (style || numbering) {
        out += "<w:pPr>";
        if (style) {
            out += "<w:pStyle w:val=\"";
            out += *style;
            out += "\"/>";
        }
        if (numbering) {
            out += "<w:numPr><w:ilvl w:val=\"" + std::to_string(numbering->first) +
                   "\"/><w:numId w:val=\"" + std::to_string(numbering->second) + "\"/></w:numPr>";
        }
        out += "</w:pPr>";
    }
    out += runs;
    out += "</w:p>";
}

// Sends each kind of block to its writer, which appends to writer.body. The writers call back here
// for their children, so style travels down through the nesting.
void write_docx_block(DocxWriter& writer, const Block& block, Style style) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        write_paragraph_block(writer, *block.as<blocks::Paragraph>(), style);
        break;
    case BlockKind::ParaSimmere:
        write_para_simmere(writer, *block.as<blocks::ParaSimmere>(), style);
        break;
    case BlockKind::Stichoi: write_stichoi(writer, *block.as<blocks::Stichoi>(), style); break;
    case BlockKind::Paradiaphane:
        write_children(writer, block.as<blocks::Paradiaphane>()->blocks, style);
        break;
    case BlockKind::Enlexis: write_verbatim(writer, block.as<blocks::Enlexis>()->text); break;
    case BlockKind::Englossis: {
        const auto& englossis = *block.as<blocks::Englossis>();
        // Blocks in this dialektos are bibliography entries, which collect_docx_assets gathers, so
        // they are not shown in the text.
        if (englossis.dialektos != "dezovadorora") write_children(writer, englossis.blocks, style);
        break;
    }
    case BlockKind::Enmedia: write_picture(writer, block.as<blocks::Enmedia>()->target); break;
    // These kinds have no output and are named one by one in place of a default.
    case BlockKind::EnmediaPinned:
    case BlockKind::Anaphor:
    case BlockKind::AnaphorEnlexis:
    case BlockKind::ParaAxioma:
    case BlockKind::AxiomaRef: break;
    }
}

// Gathers notes and bibliography entries by walking the blocks. It has to run before the blocks
// are written, because write_reference drops a reference whose onym is not yet in writer.notes.
void collect_docx_assets(DocxWriter& writer, const Blocks& blocks) {
    for (const Block& block : blocks) {
        if (const auto* sim = block.as<blocks::ParaSimmere>()) {
            const std::string& s = sim->symbol;
            // These must be the same symbols that form_of maps to Note; one missing here would be
            // left out of the text and never reach the notes either.
            if (s == "^" || s == "|" || s == "^^" || s == "^!" || s == "^^^") {
                // A note without an onym is left for write_para_simmere to show in place. When two
                // notes have the same onym, the later one replaces the earlier.
                if (sim->episim.onym)
                    writer.notes.insert_or_assign(*sim->episim.onym,
                                                  NoteSource{s, sim->grammata});
                // The walk does not enter a note, so notes nested in its body are not collected.
                continue;
            }
            collect_docx_assets(writer, sim->grammata);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            collect_docx_assets(writer, d->blocks);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            if (g->dialektos == "dezovadorora")
                for (const Block& entry : g->blocks) writer.bibliography.push_back(entry);
        }
    }
}

}  // namespace ovren::docx
