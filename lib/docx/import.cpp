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
        const std::string& name = open->name;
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

}  // namespace

Result<DocxImport> import_docx(std::string_view bytes, const DocxLimits& limits) {
    OVREN_TRY(DocxParts parts, read_docx_parts(bytes, limits));
    if (!parts.contains("word/document.xml"))
        return docx_import_error("word/document.xml is missing: not a Word document");

    DocxReadContext context{parts, {}, {}, {}, {}, {}, {}, {}, {}, {}, false};
    OVREN_TRY(context.styles, read_styles(parts));
    OVREN_TRY(context.numbering, read_numbering(parts));
    OVREN_TRY(context.relationships, read_relationships(parts));

    // The body is the largest part and is read once: it leaves the package as it is read.
    OVREN_TRY(XmlTokens tokens, take_part_tokens(parts, "word/document.xml"));
    std::optional<std::size_t> body_start;
    for (std::size_t i = 0; i < tokens.size() && !body_start; ++i)
        if (tokens[i].is_open("w:body")) body_start = i + 1;
    if (!body_start) return docx_import_error("word/document.xml has no w:body");
    OVREN_TRY(BodyRead body, read_docx_body(context, tokens, *body_start, "w:body"));
    tokens = XmlTokens{};
    Blocks assembled = assemble_docx_blocks(std::move(body.items));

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

}  // namespace ovren
