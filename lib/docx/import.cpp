// The DOCX importer entry: the package read whole, the style, numbering and relationship
// tables, the body, the title and author of the core properties, the notes after the body
// and the Word bibliography last.
#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "reader.hpp"

namespace ovren {
namespace {

using namespace docx;

Result<StyleTable> read_styles(const DocxParts& parts) {
    OVREN_TRY(XmlTokens tokens, part_tokens(parts, "word/styles.xml"));
    StyleTable styles;
    std::optional<std::string> current;
    for (const XmlToken& token : tokens) {
        if (token.is_close("w:style")) {
            current.reset();
            continue;
        }
        const xml::Open* open = token.as<xml::Open>();
        if (!open) continue;
        if (open->name == "w:style") {
            current = std::string(attribute(*open, "w:styleid").value_or(""));
            styles.ids.insert(*current);
        } else if (!current) {
            continue;
        } else if (open->name == "w:basedOn") {
            if (std::optional<std::string_view> value = docx_w_val(*open))
                styles.based_on[*current] = std::string(*value);
        } else if (open->name == "w:outlineLvl") {
            std::optional<std::string_view> value = docx_w_val(*open);
            if (std::optional<std::uint8_t> level = value ? parse_level_number(*value) : std::nullopt)
                styles.outline_levels[*current] = *level;
        }
    }
    return styles;
}

Result<NumberingTable> read_numbering(const DocxParts& parts) {
    OVREN_TRY(XmlTokens tokens, part_tokens(parts, "word/numbering.xml"));
    NumberingTable numbering;
    std::optional<std::string> abstract_id;
    std::optional<std::uint8_t> level;
    std::optional<std::string> instance_id;
    auto text_of = [](std::optional<std::string_view> value) {
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    for (const XmlToken& token : tokens) {
        if (const xml::Close* close = token.as<xml::Close>()) {
            if (close->name == "w:abstractNum") abstract_id.reset();
            else if (close->name == "w:lvl") level.reset();
            else if (close->name == "w:num") instance_id.reset();
            continue;
        }
        const xml::Open* open = token.as<xml::Open>();
        if (!open) continue;
        std::string_view name = open->name;
        if (name == "w:abstractNum") {
            abstract_id = text_of(attribute(*open, "w:abstractnumid"));
        } else if (name == "w:lvl") {
            std::optional<std::string_view> value = attribute(*open, "w:ilvl");
            level = value ? parse_level_number(*value) : std::nullopt;
        } else if (name == "w:numFmt") {
            std::optional<std::string_view> value = docx_w_val(*open);
            if (abstract_id && level && value)
                numbering.formats[*abstract_id][*level] = std::string(*value);
        } else if (name == "w:num") {
            instance_id = text_of(attribute(*open, "w:numid"));
        } else if (name == "w:abstractNumId") {
            std::optional<std::string_view> value = docx_w_val(*open);
            if (instance_id && value) numbering.num_to_abstract[*instance_id] = std::string(*value);
        }
    }
    return numbering;
}

Result<std::unordered_map<std::string, RelationshipTarget>> read_relationships(
    const DocxParts& parts) {
    OVREN_TRY(XmlTokens tokens, part_tokens(parts, "word/_rels/document.xml.rels"));
    std::unordered_map<std::string, RelationshipTarget> relationships;
    for (const XmlToken& token : tokens) {
        const xml::Open* open = token.as<xml::Open>();
        if (!open || open->name != "Relationship") continue;
        std::optional<std::string_view> id = attribute(*open, "id");
        std::optional<std::string_view> target = attribute(*open, "target");
        if (!id || !target) continue;
        std::optional<std::string_view> mode = attribute(*open, "targetmode");
        relationships[std::string(*id)] =
            RelationshipTarget{std::string(*target), mode && *mode == "External"};
    }
    return relationships;
}

bool has_sim_paragraph(const Blocks& blocks, std::string_view symbol) {
    for (const Block& block : blocks) {
        const auto* paragraph = block.as<blocks::Paragraph>();
        if (!paragraph || paragraph->inlines.size() != 1) continue;
        const auto* sim = paragraph->inlines.front().as<inlines::EndoSimmere>();
        if (sim && sim->symbol == symbol) return true;
    }
    return false;
}

Block core_property_paragraph(std::string_view symbol, std::string text) {
    Inlines content;
    content.push_back(inlines::Text{std::move(text)});
    return sim_paragraph(symbol, std::move(content));
}

// Index just past the first "w:body" start tag.
std::optional<std::size_t> body_start(const XmlTokens& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].is_open("w:body")) return i + 1;
    return std::nullopt;
}

// Whether every element opened from `from` on is closed, in order, and nothing else is.
bool closes_all(const XmlTokens& tokens, std::size_t from) {
    std::vector<std::string_view> open;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (const xml::Open* o = tokens[i].as<xml::Open>()) {
            if (!o->self_closing) open.push_back(o->name);
        } else if (const xml::Close* c = tokens[i].as<xml::Close>()) {
            if (open.empty() || open.back() != c->name) return false;
            open.pop_back();
        }
    }
    return open.empty();
}

// The body read a piece of the text at a time, so that only one piece's tokens are held. A
// piece ends just after a "</w:p>" where every element opened in the piece is closed: its
// tokens are then those the whole text gives there (a tag, comment or section cut short
// fails to read, and the piece grows instead), and the body's readers finish inside it.
Result<std::vector<DocxBodyItem>> read_body_in_pieces(DocxReadContext& context, std::string_view text) {
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    constexpr std::string_view kCut = "</w:p>";
    std::vector<DocxBodyItem> items;
    std::size_t pos = 0;
    bool in_body = false;
    for (;;) {
        XmlTokens tokens;
        std::size_t end = text.size();
        // Each try at least doubles the piece, so a piece is read a bounded number of times over.
        for (std::size_t from = pos + kPiece; from < text.size();) {
            std::size_t cut = text.find(kCut, from);
            if (cut == std::string_view::npos) break;
            cut += kCut.size();
            Result<XmlTokens> piece = tokenize_xml(text.substr(pos, cut - pos));
            std::optional<std::size_t> start;
            if (piece.ok()) start = in_body ? 0 : body_start(*piece);
            if (start && closes_all(*piece, *start)) {
                tokens = std::move(piece).value();
                end = cut;
                break;
            }
            from = pos + 2 * (cut - pos);
        }
        const bool last = end == text.size();
        if (last) {
            OVREN_TRY(tokens, tokenize_xml(text.substr(pos)));
        }
        std::size_t start = 0;
        if (!in_body) {
            std::optional<std::size_t> found = body_start(tokens);
            if (!found) return docx_import_error("word/document.xml has no w:body");
            start = *found;
            in_body = true;
        }
        OVREN_TRY(BodyRead body, read_docx_body(context, tokens, start, "w:body", !last));
        for (DocxBodyItem& item : body.items) items.push_back(std::move(item));
        if (last) return items;
        pos = end;
    }
}

// The import, the body read in pieces or from the tokens of the whole text.
// A body that fails to read in pieces sets `retry`.
Result<DocxImport> import_package(std::string_view bytes, const DocxLimits& limits, bool in_pieces, bool& retry) {
    OVREN_TRY(DocxParts parts, read_docx_parts(bytes, limits));
    if (!parts.contains("word/document.xml"))
        return docx_import_error("word/document.xml is missing: not a Word document");

    DocxReadContext context{parts, {}, {}, {}, {}, {}, {}, {}, {}, {}, false};
    OVREN_TRY(context.styles, read_styles(parts));
    OVREN_TRY(context.numbering, read_numbering(parts));
    OVREN_TRY(context.relationships, read_relationships(parts));

    // The body is the largest part and is read once: it leaves the package as it is read.
    std::vector<DocxBodyItem> items;
    {
        OVREN_TRY(std::optional<std::string> text, take_part_text(parts, "word/document.xml"));
        if (in_pieces) {
            Result<std::vector<DocxBodyItem>> read = read_body_in_pieces(context, *text);
            retry = !read.ok();
            OVREN_TRY(items, std::move(read));
        } else {
            OVREN_TRY(XmlTokens tokens, tokenize_xml(*text));
            std::string().swap(*text);
            std::optional<std::size_t> start = body_start(tokens);
            if (!start) return docx_import_error("word/document.xml has no w:body");
            OVREN_TRY(BodyRead body, read_docx_body(context, tokens, *start, "w:body"));
            items = std::move(body.items);
        }
    }
    Blocks assembled = assemble_docx_blocks(std::move(items));

    bool has_title = has_sim_paragraph(assembled, "=");
    bool has_author = has_sim_paragraph(assembled, "=:");
    Blocks blocks;
    if (parts.contains("docProps/core.xml")) {
        OVREN_TRY(XmlTokens core, part_tokens(parts, "docProps/core.xml"));
        if (!has_title) {
            if (std::optional<std::string> title = element_text(core, "dc:title"))
                blocks.push_back(core_property_paragraph("=", std::move(*title)));
        }
        if (!has_author) {
            if (std::optional<std::string> author = element_text(core, "dc:creator"))
                blocks.push_back(core_property_paragraph("=:", std::move(*author)));
        }
    }
    if (blocks.empty()) {
        blocks = std::move(assembled);
    } else {
        blocks.reserve(blocks.size() + assembled.size());
        for (Block& block : assembled) blocks.push_back(std::move(block));
    }

    for (NoteDefinition& note : context.notes) {
        blocks::ParaSimmere definition;
        definition.symbol = std::move(note.symbol);
        definition.grammata = std::move(note.blocks);
        definition.episim.onym = std::move(note.onym);
        blocks.push_back(std::move(definition));
    }

    OVREN_TRY(Blocks entries, read_docx_bibliography(parts));
    if (!entries.empty()) blocks.push_back(references_block(std::move(entries)));

    DocxImport result;
    result.document.dialektos = "zaduvovodi";
    result.document.blocks = std::move(blocks);
    result.document = settle_import(std::move(result.document));
    result.media = std::move(context.media);
    return result;
}

}  // namespace

Result<DocxImport> import_docx(std::string_view bytes, const DocxLimits& limits) {
    bool retry = false;
    Result<DocxImport> imported = import_package(bytes, limits, true, retry);
    if (!retry) return imported;
    // A body that fails is read again from the tokens of its whole text, so that the failure
    // named is the one a reading of the whole text meets first.
    return import_package(bytes, limits, false, retry);
}

}  // namespace ovren
