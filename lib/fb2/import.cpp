// The FictionBook importer entry: one tokenization, an indexing walk that learns the ids of
// note and text sections, and a conversion walk over the description, the bodies and the
// binaries; notes bodies become footnote definitions placed after the text.

#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "fb2/reader.hpp"
#include "ident/ident.hpp"
#include "io/io.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

using fb2::Fb2ImportContext;

// Turns one token list into a document in two passes: index_sections first gathers section ids
// into the context, then import_fictionbook walks the list by index. Its readers take the position
// after a start tag and hand back the one after the end tag. Indexing has to come first because
// link conversion looks ids up in those sets, and a notes body may stand after the text that
// points to it. Title, authors, annotation, body blocks, notes and binaries are collected apart
// and joined at the end in a fixed order, whatever their order in the input.
bool is_open_element(const XmlToken& token, std::string_view name) {
    const xml::Open* o = token.as<xml::Open>();
    return o && !o->self_closing && o->name == name;
}

// An image or empty line written with an end tag and nothing (or white space) inside reads
// like its empty-element form.
void fold_empty_elements(XmlTokens& tokens) {
    // Compacts in place: `kept` is the next slot to write and never passes `i`. An image start
    // tag, a blank text and the end tag shrink from three tokens to one self-closing token.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (kept != i) tokens[kept] = tokens[i];
        // Taken from the kept slot, not from tokens[i], so that setting self_closing below changes
        // the token that survives.
        xml::Open* open = tokens[kept++].as<xml::Open>();
        if (!open || open->self_closing || (open->name != "image" && open->name != "empty-line")) continue;
        std::size_t j = i + 1;
        if (const xml::Text* text = j < tokens.size() ? tokens[j].as<xml::Text>() : nullptr; text && is_blank(text->text))
            ++j;
        if (j < tokens.size() && tokens[j].is_close(open->name)) {
            open->self_closing = true;
            // The loop's own increment then steps past the end tag, which would otherwise stay
            // behind without a start tag.
            i = j;
        }
    }
    tokens.truncate(kept);
}

// A body without a name, or named "main", is running text; a body with another name is read as
// notes.
bool is_text_body(const xml::Open& body) {
    std::optional<std::string_view> name = find_attribute(body.attrs, "name");
    return !name || *name == "main";
}

// Learns which note and text sections exist, so that links to them can be told apart
// before any of them is converted.
void index_sections(const XmlTokens& tokens, Fb2ImportContext& context) {
    // The state lasts until the body's end tag, so sections nested in other sections are indexed
    // too, while a section outside a body is ignored.
    enum class State { Outside, Text, Notes } state = State::Outside;
    for (const XmlToken& t : tokens) {
        if (const xml::Open* o = t.as<xml::Open>(); o && !o->self_closing) {
            if (o->name == "body") {
                state = is_text_body(*o) ? State::Text : State::Notes;
            } else if (o->name == "section" && state != State::Outside) {
                std::optional<std::string_view> id = find_attribute(o->attrs, "id");
                if (!id) continue;
                if (state == State::Notes) {
                    // Stored in the form fb2_onym gives, because append_link converts a link's
                    // target the same way before looking it up. Where "n 1" is not a valid onym,
                    // both sides become "fb2-n-1".
                    if (std::optional<std::string> onym = fb2_onym(*id)) context.note_ids.insert(std::move(*onym));
                } else if (is_valid_onym(*id)) {
                    // Text ids are kept exactly as written. One that is not a valid onym is left
                    // out here, so a link to it keeps just its content.
                    context.section_ids.insert(std::string(*id));
                }
            }
        } else if (t.is_close("body")) {
            state = State::Outside;
        }
    }
}

// Gathered from title-info. A later book-title or annotation replaces the earlier one, while
// authors add up.
struct Description {
    Inlines title;
    std::vector<Inlines> authors;
    Blocks annotation;
};

// One author's name parts in document order, joined by single spaces.
std::size_t read_author(const XmlTokens& tokens, std::size_t i, Description& description) {
    std::string name;
    while (i < tokens.size() && !tokens[i].is_close("author")) {
        const xml::Open* o = tokens[i].as<xml::Open>();
        if (o && !o->self_closing &&
            (o->name == "first-name" || o->name == "middle-name" || o->name == "last-name" ||
             o->name == "nickname")) {
            fb2::ElementText part = fb2::fb2_element_text(tokens, i + 1, o->name);
            // Collapsing before trimming turns a name broken over two lines into one with a single
            // space. `trimmed` is a view into `collapsed`, which must stay alive until the append.
            std::string collapsed = collapse_whitespace(part.text);
            std::string_view trimmed = trim_white_space(collapsed);
            if (!trimmed.empty()) {
                if (!name.empty()) name += ' ';
                name += trimmed;
            }
            i = part.next;
        } else {
            // Other children are entered rather than skipped, but their text is never added to the
            // name.
            ++i;
        }
    }
    // An author element with no usable name part adds no author.
    if (!name.empty()) {
        Inlines author;
        author.push_back(text_inline(std::move(name)));
        description.authors.push_back(std::move(author));
    }
    return i < tokens.size() ? i + 1 : i;
}

Result<std::size_t> read_title_info(Fb2ImportContext& context, const XmlTokens& tokens, std::size_t i,
                                    Description& description) {
    while (i < tokens.size() && !tokens[i].is_close("title-info")) {
        const xml::Open* o = tokens[i].as<xml::Open>();
        // A self-closing element has no end tag, so passing it to find_end_tag below would search
        // for one that belongs to something else or does not exist.
        if (!o || o->self_closing) {
            ++i;
            continue;
        }
        if (o->name == "book-title") {
            OVREN_TRY(fb2::InlineResult title, fb2::convert_fb2_inlines(context, tokens, i + 1, o->name));
            description.title = std::move(title.inlines);
            i = title.next;
        } else if (o->name == "annotation") {
            OVREN_TRY(fb2::SectionResult a, fb2::convert_fb2_section(context, tokens, i + 1, o->name, 0));
            description.annotation = std::move(a.blocks);
            i = a.next;
        } else if (o->name == "author") {
            i = read_author(tokens, i + 1, description);
        } else {
            // Unknown children are skipped whole, so an author or book-title nested inside one is
            // not taken for the book's own. A missing end tag fails the import.
            OVREN_TRY(i, find_end_tag(tokens, i + 1, o->name));
        }
    }
    return i < tokens.size() ? i + 1 : i;
}

// The sections of a notes body, each a footnote definition carrying the section's onym.
Result<std::size_t> read_notes_body(Fb2ImportContext& context, const XmlTokens& tokens, std::size_t i) {
    while (i < tokens.size() && !tokens[i].is_close("body")) {
        // Tokens outside a section, such as the title of the notes body, are stepped over and
        // leave nothing in the document.
        if (!is_open_element(tokens[i], "section")) {
            ++i;
            continue;
        }
        std::optional<std::string_view> id = find_attribute(tokens[i], "id");
        std::optional<std::string> onym = id ? fb2_onym(*id) : std::nullopt;
        OVREN_TRY(fb2::SectionResult note, fb2::convert_fb2_section(context, tokens, i + 1, "section", 0));
        i = note.next;
        // A section without a usable onym is dropped, as no note link could name it. It is still
        // converted first, because the conversion finds where it ends.
        if (!onym) continue;
        blocks::ParaSimmere footnote;
        footnote.symbol = "^";
        footnote.grammata = std::move(note.blocks);
        footnote.episim.onym = std::move(onym);
        context.notes.push_back(std::move(footnote));
    }
    return i < tokens.size() ? i + 1 : i;
}

bool is_heading_or_container(std::string_view symbol) {
    static constexpr std::string_view SYMBOLS[] = {"#",  "##", "###", "####", "==", "===", "_",
                                                   "_=", "_-", "_:",  "_/",   ":=", ":#"};
    for (std::string_view s : SYMBOLS)
        if (s == symbol) return true;
    return false;
}

// Looks at the direct children only; a heading deeper inside another block does not count.
bool has_heading_or_container(const Blocks& blocks) {
    for (const Block& b : blocks)
        if (const auto* s = b.as<blocks::ParaSimmere>(); s && is_heading_or_container(s->symbol)) return true;
    return false;
}

// A body that is one untitled, unnamed section holding no headings is that section's
// content.
void unwrap_lone_container(Blocks& blocks) {
    if (blocks.size() != 1) return;
    auto* s = blocks.front().as<blocks::ParaSimmere>();
    if (!s || s->symbol != "_" || !s->lemma.empty() || s->episim.onym || has_heading_or_container(s->grammata))
        return;
    // The content is moved out through a local because `s` points into `blocks`: assigning
    // directly would destroy the source while it is being moved from. `s` must not be used after
    // the assignment.
    Blocks inner = std::move(s->grammata);
    blocks = std::move(inner);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // Nothing after the first "=" is examined, not even for characters outside the alphabet.
        if (c == '=') break;
        bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/';
        if (!in_alphabet) return std::nullopt;
        clean += c;
    }
    // A last group of two or three characters is completed with zero bits, and only its
    // whole bytes are kept; a lone character fills no byte.
    std::size_t rest = clean.size() % 4;
    // "TWE=" leaves three characters: rest is 3 and keep is 0 + 2. One "A" completes the group,
    // three bytes are decoded and the last is cut, giving "Ma". With five characters rest is 1, so
    // keep stays 3 and the lone character adds nothing.
    std::size_t keep = clean.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
    if (rest != 0) clean.append(4 - rest, 'A');
    std::string out(clean.size() / 4 * 3, '\0');
    // The length goes in as an int; the import's cap of 268435456 characters lies within a 32-bit
    // int.
    if (!clean.empty())
        base64_decode_block(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    out.resize(keep);
    return out;
}

Result<Fb2Import> import_fictionbook(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    // Done before both walks, since it moves tokens. Afterwards the list stays unchanged, which
    // keeps pointers and name views into it valid.
    fold_empty_elements(tokens);
    Fb2ImportContext context;
    index_sections(tokens, context);

    Description description;
    Blocks body_blocks;
    std::vector<Fb2Binary> binaries;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const xml::Open* o = tokens[i].as<xml::Open>();
        if (!o || o->self_closing) {
            ++i;
            continue;
        }
        std::string_view name = o->name;
        if (name == "body" && !is_text_body(*o)) {
            OVREN_TRY(i, read_notes_body(context, tokens, i + 1));
        } else if (name == "body") {
            OVREN_TRY(fb2::SectionResult body, fb2::convert_fb2_section(context, tokens, i + 1, name, 0));
            // A body title is used only while no title has been found; once there is one, later
            // body titles are dropped.
            if (description.title.empty()) description.title = std::move(body.title);
            // Applied to each body by itself, before its blocks are joined with those of other
            // bodies.
            unwrap_lone_container(body.blocks);
            for (Block& b : body.blocks) body_blocks.push_back(std::move(b));
            i = body.next;
        } else if (name == "binary") {
            std::string id(find_attribute(o->attrs, "id").value_or(""));
            std::string content_type(find_attribute(o->attrs, "content-type").value_or("application/octet-stream"));
            fb2::ElementText payload = fb2::fb2_element_text(tokens, i + 1, name);
            i = payload.next;
            // Measured on the undecoded text, white space included, and before the name is
            // checked, so an oversized binary fails the import even if its id would have had it
            // left out.
            if (payload.text.size() > MAX_FB2_BINARY_TEXT)
                return fb2::fb2_error("binary `" + id + "` is larger than " +
                                      std::to_string(MAX_FB2_BINARY_TEXT) + " characters of base64");
            std::optional<std::string> file = fb2_binary_file_name(id);
            if (!file) continue;
            std::optional<std::string> data = decode_base64(payload.text);
            if (!data) continue;
            binaries.push_back({std::move(*file), std::move(content_type), std::move(*data)});
        } else if (name == "title-info") {
            OVREN_TRY(i, read_title_info(context, tokens, i + 1, description));
        } else if (name == "stylesheet" || name == "custom-info" || name == "publish-info" ||
                   name == "document-info") {
            OVREN_TRY(i, find_end_tag(tokens, i + 1, name));
        } else {
            // Other elements, such as the description wrapper, are entered instead of skipped;
            // this is how a title-info inside one is reached.
            ++i;
        }
    }

    Fb2Import result;
    result.document.dialektos = "zaduvovodi";
    Blocks& blocks = result.document.blocks;
    // The output order is fixed from here on: title, authors, annotation, body blocks, notes.
    // Empty parts produce no block.
    if (!description.title.empty()) blocks.push_back(sim_paragraph("=", std::move(description.title)));
    for (Inlines& author : description.authors) blocks.push_back(sim_paragraph("=:", std::move(author)));
    if (!description.annotation.empty()) {
        blocks::ParaSimmere abstract;
        abstract.symbol = "=\"";
        abstract.grammata = std::move(description.annotation);
        blocks.push_back(std::move(abstract));
    }
    for (Block& b : body_blocks) blocks.push_back(std::move(b));
    for (Block& b : context.notes) blocks.push_back(std::move(b));
    result.binaries = std::move(binaries);
    result.document = settle_import(std::move(result.document));
    return result;
}

}  // namespace ovren
