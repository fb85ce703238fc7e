// The FictionBook writer: the front matter (title, authors, abstract) into the description,
// the top-level flow into one body with loose content wrapped in sections, notes into a
// notes body, and the images it wrote as base64 binaries. Sims are known by their symbols.

#include <algorithm>
#include <array>
#include <map>
#include <span>

#include "endo/xml/xml.hpp"
#include "fb2/fb2.hpp"
#include "io/io.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// Points into the document tree instead of copying, so the document must stay alive and unchanged
// while the notes are in use.
struct Fb2Note {
    const std::string* onym;
    const Blocks* blocks;
};

// State of one export. The numbers must be complete before any text is written, because a
// reference usually comes before its note. The media list grows while blocks are written and is
// read last, for the binaries.
struct Fb2WriteContext {
    std::map<std::string, std::size_t, std::less<>> note_numbers;
    std::vector<std::string> media;
};

void escape_into(std::string_view text, std::string& out) { append_xml_escaped(out, text); }

bool one_of(std::string_view symbol, std::span<const std::string_view> symbols) {
    for (std::string_view s : symbols)
        if (s == symbol) return true;
    return false;
}

// Each of these opens a section element. The heading level is not written out; the depth in the
// output follows from how the blocks nest.
constexpr std::array<std::string_view, 13> FB2_SECTION_SYMBOLS = {
    "#", "##", "###", "####", "==", "===", "_", "_=", "_-", "_:", "_/", ":=", ":#"};
// Blocks with these symbols leave the running text. They are gathered by collect_fb2_notes and
// written into the notes body.
constexpr std::array<std::string_view, 5> NOTE_SYMBOLS = {"^", "^^", "^^^", "^!", "|"};
// A paragraph made of just one of these is kept out of the body. The title "=" and the authors
// "=:" are picked up for the description by export_fictionbook.
constexpr std::array<std::string_view, 5> FRONT_MATTER_SYMBOLS = {"=", "=:", "=_", "=;", "=#="};

// The EndoSimmere that is a paragraph's only inline, if any.
const inlines::EndoSimmere* lone_simmere(const Block& block) {
    // Gives null for other kinds of block and for paragraphs with no inline or more than one. A
    // front-matter sim followed by more text in its paragraph is therefore treated as ordinary
    // text.
    const auto* p = block.as<blocks::Paragraph>();
    if (!p || p->inlines.size() != 1) return nullptr;
    return p->inlines[0].as<inlines::EndoSimmere>();
}

// Must agree with what write_para_simmere and write_fb2_blocks leave out. If a block that writes
// nothing counted as body content, it would open a wrapper section with no text in it.
bool is_fb2_body_block(const Block& block) {
    if (const auto* s = block.as<blocks::ParaSimmere>())
        return !one_of(s->symbol, NOTE_SYMBOLS) && s->symbol != "=\"";
    const inlines::EndoSimmere* e = lone_simmere(block);
    return !e || !one_of(e->symbol, FRONT_MATTER_SYMBOLS);
}

// Walks the tree in document order, and that order gives the notes their numbers. Containers are
// searched, but the inside of a note is not, so notes within notes are not collected.
void collect_fb2_notes(const Blocks& blocks, std::vector<Fb2Note>& notes) {
    for (const Block& block : blocks) {
        if (const auto* s = block.as<blocks::ParaSimmere>()) {
            if (one_of(s->symbol, NOTE_SYMBOLS)) {
                // A note without an onym cannot be referred to, so it is left out.
                if (s->episim.onym) notes.push_back({&*s->episim.onym, &s->grammata});
            } else {
                collect_fb2_notes(s->grammata, notes);
            }
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            collect_fb2_notes(d->blocks, notes);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            collect_fb2_notes(g->blocks, notes);
        }
    }
}

void write_fb2_inlines(const Fb2WriteContext& context, const Inlines& inlines, std::string& out);

void write_wrapped(const Fb2WriteContext& context, std::string_view open, std::string_view close,
                   const Inlines& content, std::string& out) {
    out += open;
    write_fb2_inlines(context, content, out);
    out += close;
}

void write_fb2_inlines(const Fb2WriteContext& context, const Inlines& inlines, std::string& out) {
    for (const Inline& node : inlines) {
        switch (node.kind()) {
        case InlineKind::Text: escape_into(node.as<inlines::Text>()->text, out); break;
        case InlineKind::Enlexis:
            out += "<code>";
            escape_into(node.as<inlines::Enlexis>()->text, out);
            out += "</code>";
            break;
        case InlineKind::Diaphane: write_fb2_inlines(context, node.as<inlines::Diaphane>()->content, out); break;
        case InlineKind::EndoSimmere: {
            const auto& e = *node.as<inlines::EndoSimmere>();
            // This covers "#_" among other inlines; as the sole inline of a paragraph it becomes a
            // subtitle in write_fb2_blocks.
            if (e.symbol == "*" || e.symbol == "#_") {
                write_wrapped(context, "<strong>", "</strong>", e.content, out);
            } else if (e.symbol == "/" || e.symbol == ":(") {
                write_wrapped(context, "<emphasis>", "</emphasis>", e.content, out);
            } else if (e.symbol == "*/") {
                write_wrapped(context, "<strong><emphasis>", "</emphasis></strong>", e.content, out);
            } else if (e.symbol == "><") {
                // The content serves both as the address and as the visible text. It is flattened
                // to plain text first, because an attribute value cannot hold elements.
                std::string target;
                inline_plain_text(e.content, target);
                out += "<a l:href=\"";
                escape_into(target, out);
                out += "\">";
                escape_into(target, out);
                out += "</a>";
            } else if (e.symbol == "%%") {
                // an editorial comment has no place in the text
            } else if (e.symbol == ",") {
                // The first genos that names one of these three elements decides. With "sub"
                // before "sup", the result is a subscript; with none of them, the content is
                // written bare.
                const std::string* element = nullptr;
                for (const std::string& g : e.episim.genoses)
                    if (g == "sub" || g == "sup" || g == "strikethrough") {
                        element = &g;
                        break;
                    }
                if (element)
                    write_wrapped(context, "<" + *element + ">", "</" + *element + ">", e.content, out);
                else
                    write_fb2_inlines(context, e.content, out);
            } else {
                write_fb2_inlines(context, e.content, out);
            }
            break;
        }
        case InlineKind::Monosim: {
            const auto& m = *node.as<inlines::Monosim>();
            // Other monosims write nothing. The parameter is both the target id and the label, so
            // "ch2" becomes a link to "#ch2" that reads "[ch2]".
            if (m.symbol != ">") break;
            out += "<a l:href=\"#";
            escape_into(m.param, out);
            out += "\">[";
            escape_into(m.param, out);
            out += "]</a>";
            break;
        }
        case InlineKind::Deixis: {
            const auto& d = *node.as<inlines::Deixis>();
            // A reference without a collected note is dropped, so no link is written to a note
            // section that does not exist. A reference to the second note reads "[2]".
            auto found = context.note_numbers.find(d.onym);
            if (found == context.note_numbers.end()) break;
            out += "<a l:href=\"#";
            escape_into(d.onym, out);
            out += "\" type=\"note\">[";
            out += std::to_string(found->second);
            out += "]</a>";
            break;
        }
        default: break;
        }
    }
}

void write_fb2_blocks(Fb2WriteContext& context, const Block& block, std::string& out);

void write_all(Fb2WriteContext& context, const Blocks& blocks, std::string& out) {
    for (const Block& b : blocks) write_fb2_blocks(context, b, out);
}

void write_paragraph(const Fb2WriteContext& context, const Inlines& inlines, std::string& out) {
    write_wrapped(context, "<p>", "</p>\n", inlines, out);
}

// Quotations and epigraphs: the blocks, then the hypograph as text-author.
void write_quotation(Fb2WriteContext& context, std::string_view element, const blocks::ParaSimmere& s,
                     std::string& out) {
    out += '<';
    out += element;
    out += ">\n";
    write_all(context, s.grammata, out);
    if (!s.hypograph.empty()) write_wrapped(context, "<text-author>", "</text-author>\n", s.hypograph, out);
    out += "</";
    out += element;
    out += ">\n";
}

// A "+" verse block in its one-row-per-line form: each line split at "|" into cells,
// separator lines left out.
void write_table(const blocks::Stichoi& table, std::string& out) {
    out += "<table>\n";
    for (const Strophe& strophe : table.strophes) {
        for (const StichosLine& line : strophe) {
            std::string plain;
            // The row below is a view into this string, so the string must live until the cells
            // are written.
            inline_plain_text(line, plain);
            std::string_view row = trim_white_space(plain);
            while (!row.empty() && row.front() == '|') row.remove_prefix(1);
            while (!row.empty() && row.back() == '|') row.remove_suffix(1);
            // Skips lines such as "|---|---|" and also lines that hold nothing but bars and
            // spaces.
            if (row.find_first_not_of("-| ") == std::string_view::npos) continue;
            out += "<tr>";
            for (;;) {
                // For "| a | b |" the outer bars are already gone, which leaves " a | b " and the
                // cells " a " and " b ". Without a further bar the substr takes the whole rest, so
                // the last cell is written before the loop ends.
                std::size_t bar = row.find('|');
                out += "<td>";
                escape_into(row.substr(0, bar), out);
                out += "</td>";
                if (bar == std::string_view::npos) break;
                row.remove_prefix(bar + 1);
            }
            out += "</tr>\n";
        }
    }
    out += "</table>\n";
}

// Gives the part after the last "/", or the whole target when there is none: "media/a.png" gives
// "a.png". The image reference and the binary's id both come from here and must stay equal for the
// image to be found.
std::string_view file_name_part(std::string_view target) {
    std::size_t slash = target.rfind('/');
    return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

bool is_section_block(const Block& block) {
    const auto* s = block.as<blocks::ParaSimmere>();
    return s && one_of(s->symbol, FB2_SECTION_SYMBOLS);
}

// A section holds either sections or other content, never both: when sections are among
// the blocks (or `always` is set), loose content between them stands in sections of its own.
void write_section_content(Fb2WriteContext& context, const Blocks& blocks, bool always,
                           std::string& out);

// Closes a section opened at `start` (after its title); a section whose text holds no
// content (nothing, or only epigraphs) gets an empty line, which the format requires.
void close_section(std::size_t start, std::string& out) {
    // The first test works only if start was taken after the title was written; otherwise a
    // section with just a title would seem to have content.
    if (out.size() == start || out.ends_with("</epigraph>\n")) out += "<empty-line/>\n";
    out += "</section>\n";
}

void write_section_content(Fb2WriteContext& context, const Blocks& blocks, bool always,
                           std::string& out) {
    // With no sections among the blocks, the content can stand directly in the enclosing section
    // and needs no wrapper.
    if (!always && std::none_of(blocks.begin(), blocks.end(), is_section_block)) {
        write_all(context, blocks, out);
        return;
    }
    // Has a meaning only while in_wrapper is true.
    std::size_t wrapper_start = 0;
    bool in_wrapper = false;
    for (const Block& block : blocks) {
        // Skipped before the wrapper logic, so that a note or front matter between blocks neither
        // opens nor closes a section.
        if (!is_fb2_body_block(block)) continue;
        bool is_section = is_section_block(block);
        // Two paragraphs, a section and another paragraph give three sections: a wrapper around
        // the first two, the section itself, and a new wrapper around the last.
        if (is_section && in_wrapper) {
            close_section(wrapper_start, out);
            in_wrapper = false;
        } else if (!is_section && !in_wrapper) {
            out += "<section>\n";
            wrapper_start = out.size();
            in_wrapper = true;
        }
        write_fb2_blocks(context, block, out);
    }
    // Loose content at the end has no following section to close its wrapper.
    if (in_wrapper) close_section(wrapper_start, out);
}

void write_para_simmere(Fb2WriteContext& context, const blocks::ParaSimmere& s, std::string& out) {
    const std::string& symbol = s.symbol;
    // Notes go to the notes body and the abstract to the annotation, so neither is written here,
    // at whatever depth it occurs.
    if (one_of(symbol, NOTE_SYMBOLS) || symbol == "=\"") return;
    if (one_of(symbol, FB2_SECTION_SYMBOLS)) {
        out += "<section";
        if (s.episim.onym) {
            out += " id=\"";
            escape_into(*s.episim.onym, out);
            out += '"';
        }
        out += ">\n";
        if (!s.lemma.empty()) write_wrapped(context, "<title><p>", "</p></title>\n", s.lemma, out);
        // Taken after the title, so that a section with nothing but a title still gets its empty
        // line.
        std::size_t start = out.size();
        // Wrappers are not forced here: a section with only loose content holds it directly.
        write_section_content(context, s.grammata, false, out);
        close_section(start, out);
    } else if (symbol == "\"") {
        write_quotation(context, "cite", s, out);
    } else if (symbol == "\"/") {
        write_quotation(context, "epigraph", s, out);
    } else if (symbol == ":" || symbol == "::" || symbol == ":!!") {
        // A speaker or term leads its first paragraph in bold; before a block of another
        // kind it stands in a paragraph of its own.
        std::size_t rest = 0;
        // A label is written when there is a lemma, or when there are no blocks at all. Blocks
        // without a lemma are written without any label.
        if (s.grammata.empty() || !s.lemma.empty()) {
            const auto* first = s.grammata.empty() ? nullptr : s.grammata.front().as<blocks::Paragraph>();
            // With a leading paragraph, the element stays open after the bold label and the
            // paragraph's inlines follow on the same line. Otherwise the label closes its own
            // paragraph at once.
            write_wrapped(context, "<p><strong>", first ? "</strong> " : "</strong></p>\n", s.lemma, out);
            if (first) {
                write_fb2_inlines(context, first->inlines, out);
                out += "</p>\n";
                // The first paragraph is already written after the label, so the loop below must
                // start behind it.
                rest = 1;
            }
        }
        for (std::size_t k = rest; k < s.grammata.size(); ++k) write_fb2_blocks(context, s.grammata[k], out);
    } else if (symbol == ":[") {
        // Paragraphs directly inside are set in emphasis as a whole; blocks of other kinds are
        // written in their usual form.
        for (const Block& b : s.grammata) {
            if (const auto* p = b.as<blocks::Paragraph>())
                write_wrapped(context, "<p><emphasis>", "</emphasis></p>\n", p->inlines, out);
            else
                write_fb2_blocks(context, b, out);
        }
    } else {
        // A symbol with no counterpart in the format loses its meaning but not its content: lemma,
        // blocks and hypograph follow each other as plain text.
        if (!s.lemma.empty()) write_paragraph(context, s.lemma, out);
        write_all(context, s.grammata, out);
        if (!s.hypograph.empty()) write_paragraph(context, s.hypograph, out);
    }
}

void write_fb2_blocks(Fb2WriteContext& context, const Block& block, std::string& out) {
    switch (block.kind()) {
    case BlockKind::Paragraph: {
        // These cases come before the general one, because a lone sim can stand for a whole block
        // rather than for text in a paragraph.
        if (const inlines::EndoSimmere* e = lone_simmere(block)) {
            if (one_of(e->symbol, FRONT_MATTER_SYMBOLS)) return;
            if (e->symbol == "**") {
                out += "<empty-line/>\n";
                return;
            }
            if (e->symbol == "#_") {
                write_wrapped(context, "<subtitle>", "</subtitle>\n", e->content, out);
                return;
            }
        }
        write_paragraph(context, block.as<blocks::Paragraph>()->inlines, out);
        break;
    }
    case BlockKind::ParaSimmere: write_para_simmere(context, *block.as<blocks::ParaSimmere>(), out); break;
    case BlockKind::Stichoi: {
        const auto& v = *block.as<blocks::Stichoi>();
        // The symbol is optional. Verse with any other symbol, or with none, is written as a poem.
        if (v.symbol && *v.symbol == "+") {
            write_table(v, out);
            break;
        }
        out += "<poem>\n";
        if (!v.lemma.empty()) write_wrapped(context, "<title><p>", "</p></title>\n", v.lemma, out);
        for (const Strophe& strophe : v.strophes) {
            out += "<stanza>\n";
            for (const StichosLine& line : strophe) write_wrapped(context, "<v>", "</v>\n", line, out);
            out += "</stanza>\n";
        }
        if (!v.hypograph.empty()) write_wrapped(context, "<text-author>", "</text-author>\n", v.hypograph, out);
        out += "</poem>\n";
        break;
    }
    // These two containers add no element of their own; their blocks are written as if they stood
    // here directly.
    case BlockKind::Paradiaphane: write_all(context, block.as<blocks::Paradiaphane>()->blocks, out); break;
    case BlockKind::Englossis: write_all(context, block.as<blocks::Englossis>()->blocks, out); break;
    case BlockKind::Enlexis: {
        std::string_view text = block.as<blocks::Enlexis>()->text;
        // Each line becomes its own code paragraph. "a\n\nb" gives three, the middle one empty,
        // while a line feed at the very end adds none, because the text is then used up.
        while (!text.empty()) {
            std::size_t lf = text.find('\n');
            std::string_view line = text.substr(0, lf);
            // Only a carriage return that belongs to a line ending is removed; one at the end of
            // an unterminated last line stays.
            if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
            out += "<p><code>";
            escape_into(line, out);
            out += "</code></p>\n";
            if (lf == std::string_view::npos) break;
            text.remove_prefix(lf + 1);
        }
        break;
    }
    case BlockKind::Enmedia: {
        const std::string& target = block.as<blocks::Enmedia>()->target;
        out += "<image l:href=\"#";
        escape_into(file_name_part(target), out);
        out += "\"/>\n";
        // Remembers the full target, which the media reader needs later, while the reference above
        // uses just the file name.
        context.media.push_back(target);
        break;
    }
    default: break;
    }
}

// Goes by the part after the last dot, ignoring ASCII case: "scan.v2.JPG" gives image/jpeg.
// Extensions not listed get the general binary type.
std::string_view content_type_of(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    std::string extension(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "gif") return "image/gif";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "webp") return "image/webp";
    return "application/octet-stream";
}

}  // namespace

std::string escape_fb2_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    escape_into(text, out);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give 4 * ((4 + 2) / 3)
    // = 8. The extra byte leaves room for the NUL with which OpenSSL's block encoder ends its
    // output.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // One block call per chunk keeps the length within the int that OpenSSL takes.
    constexpr std::size_t CHUNK = std::size_t{3} << 20;
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK) {
        // The chunk size is a multiple of 3, so padding can arise only in the last chunk and the
        // encoded pieces join into one valid text. Each call writes from where the last one ended,
        // over its NUL.
        std::size_t n = std::min(CHUNK, bytes.size() - at);
        written += static_cast<std::size_t>(base64_encode_block(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                            static_cast<int>(n)));
    }
    // Cuts the buffer to the characters counted, which drops the spare byte; empty input gives an
    // empty string.
    out.resize(written);
    return out;
}

namespace {

// A stable identifier of the document: the same tree always gets the same id.
std::string document_id(const Document& document) {
    // Only top-level paragraphs add their text, and every top-level block adds a line feed.
    // Changes inside other blocks therefore leave the id as it is.
    std::string text;
    for (const Block& block : document.blocks) {
        const auto* p = block.as<blocks::Paragraph>();
        if (p) inline_plain_text(p->inlines, text);
        text += '\n';
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    // Going through unsigned char keeps bytes above 127 from being sign-extended, which would make
    // the hash depend on the platform's char type.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id = "ovren-";
    // Takes four bits at a time from the top, which gives 16 hexadecimal digits with leading zeros
    // kept.
    for (int shift = 60; shift >= 0; shift -= 4) id += HEX[(hash >> shift) & 0xF];
    return id;
}

}  // namespace

std::string export_fictionbook(const Document& document, const MediaReader& media_reader) {
    const Inlines* title = nullptr;
    const Blocks* abstract = nullptr;
    std::vector<const Inlines*> authors;
    // Front matter is looked for among the top-level blocks alone. The first title and the first
    // abstract win, while all authors are kept in document order.
    for (const Block& block : document.blocks) {
        if (const auto* s = block.as<blocks::ParaSimmere>()) {
            if (s->symbol == "=\"" && !abstract) abstract = &s->grammata;
        } else if (const inlines::EndoSimmere* e = lone_simmere(block)) {
            if (e->symbol == "=" && !title) title = &e->content;
            if (e->symbol == "=:") authors.push_back(&e->content);
        }
    }
    std::vector<Fb2Note> notes;
    collect_fb2_notes(document.blocks, notes);
    Fb2WriteContext context;
    // Numbers start at 1 and follow the order of the notes vector. The notes body below titles its
    // sections by the same index, so a reference and its note show the same number.
    for (std::size_t k = 0; k < notes.size(); ++k) context.note_numbers[*notes[k].onym] = k + 1;

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">\n";
    // The description carries every element the format requires: a genre, at least one
    // author (an empty nickname when the document names none), the title, the language and
    // the document information.
    std::string author_elements;
    // The elements are built once as text, because they appear in both the title information and
    // the document information.
    for (const Inlines* author : authors) {
        std::string plain;
        inline_plain_text(*author, plain);
        std::string_view name = trim_white_space(plain);
        author_elements += "<author>";
        // The last space separates the last name: "A B C" gives the first name "A B" and the last
        // name "C". A name without a space becomes a nickname.
        std::size_t space = name.rfind(' ');
        if (space == std::string_view::npos) {
            author_elements += "<nickname>";
            escape_into(name, author_elements);
            author_elements += "</nickname>";
        } else {
            author_elements += "<first-name>";
            escape_into(name.substr(0, space), author_elements);
            author_elements += "</first-name><last-name>";
            escape_into(name.substr(space + 1), author_elements);
            author_elements += "</last-name>";
        }
        author_elements += "</author>\n";
    }
    if (authors.empty()) author_elements = "<author><nickname></nickname></author>\n";
    out += "<description>\n<title-info>\n<genre>prose_classic</genre>\n";
    out += author_elements;
    if (title) write_wrapped(context, "<book-title>", "</book-title>\n", *title, out);
    else out += "<book-title></book-title>\n";
    if (abstract) {
        out += "<annotation>\n";
        // Images in the abstract are noted in the context too, so their binaries are written along
        // with those of the body.
        write_all(context, *abstract, out);
        out += "</annotation>\n";
    }
    out += "<lang>und</lang>\n</title-info>\n<document-info>\n";
    out += author_elements;
    out += "<program-used>ovren</program-used>\n<date></date>\n<id>";
    out += document_id(document);
    out += "</id>\n<version>1.0</version>\n</document-info>\n</description>\n<body>\n";
    if (title) write_wrapped(context, "<title><p>", "</p></title>\n", *title, out);

    // Taken after the body's title, so that the comparison below sees only whether any section was
    // written.
    std::size_t body_start = out.size();
    // Wrapping is forced here, because the body must consist of sections even when the document
    // has none.
    write_section_content(context, document.blocks, true, out);
    // The main body holds at least one section.
    if (out.size() == body_start) out += "<section>\n<empty-line/>\n</section>\n";
    out += "</body>\n";

    if (!notes.empty()) {
        out += "<body name=\"notes\">\n";
        for (std::size_t k = 0; k < notes.size(); ++k) {
            out += "<section id=\"";
            escape_into(*notes[k].onym, out);
            out += "\">\n<title><p>";
            out += std::to_string(k + 1);
            out += "</p></title>\n";
            // Taken after the numbered title, so that a note without content still gets its empty
            // line.
            std::size_t start = out.size();
            write_all(context, *notes[k].blocks, out);
            close_section(start, out);
        }
        out += "</body>\n";
    }

    // Must come after the description, the body and the notes, since writing each of them can add
    // targets. A target for which the reader returns nothing gets no binary.
    for (const std::string& target : context.media) {
        std::optional<std::string> bytes = media_reader(target);
        if (!bytes) continue;
        std::string_view name = file_name_part(target);
        out += "<binary id=\"";
        escape_into(name, out);
        out += "\" content-type=\"";
        out += content_type_of(name);
        out += "\">";
        out += encode_base64(*bytes);
        out += "</binary>\n";
    }
    out += "</FictionBook>\n";
    return out;
}

}  // namespace ovren
