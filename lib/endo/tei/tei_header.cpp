// The TEI header (titles, authors, editors, persons) and the lists of persons and roles:
// listPerson and castList become dramatis-personae blocks.
#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {
namespace {

// Reads the TEI header into title, author and editor paragraphs, and turns person and cast lists
// into character blocks. has_main_title runs over the header before tei_header does, because
// whether a title is kept can depend on one that comes later; both walks use is_container to
// decide which wrappers to step into, so they see the same titles. tei_list_person passes a person
// to tei_person and calls itself for nested lists, and tei_cast_list does the same for groups.
// These readers return their blocks with the index at which the caller goes on.
bool is_container(std::string_view name) {
    return name == "fileDesc" || name == "titleStmt" || name == "profileDesc" ||
           name == "particDesc";
}

// Pass 1: is there a title typed "main" where titles are read?
Result<bool> has_main_title(const XmlTokens& tokens, std::size_t start) {
    bool main = false;
    std::size_t i = start;
    // Running out of tokens is no error in this pass; tei_header walks the same tokens next and
    // reports the missing end tag.
    while (i < tokens.size() && !tokens[i].is_close("teiHeader")) {
        const xml::Open* o = tokens[i].as<xml::Open>();
        if (o && o->name == "title") {
            auto type = attr(*o, "type");
            if (type && *type == "main") main = true;
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (!o || o->self_closing || is_container(o->name)) {
            // Text, end tags and containers are passed one token at a time, so the walk goes in
            // and out of containers without a depth count. Other elements are jumped, which hides
            // a title inside sourceDesc.
            ++i;
        } else {
            OVREN_TRY(i, find_end_tag(tokens, i + 1, o->name));
        }
    }
    return main;
}

}  // namespace

Result<std::size_t> tei_header(const XmlTokens& tokens, std::size_t start, Blocks& out,
                               TeiContext& ctx) {
    OVREN_TRY(bool main, has_main_title(tokens, start));
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("teiHeader");
        const XmlToken& t = tokens[i];
        if (t.is_close("teiHeader")) return i + 1;
        const xml::Open* o = t.as<xml::Open>();
        if (!o || o->self_closing || is_container(o->name)) {
            ++i;
            continue;
        }
        if (o->name == "title") {
            auto type = attr(*o, "type");
            // Reading the inlines may advance the note counter. It is saved here so that a title
            // dropped below uses up no note numbers.
            std::uint64_t counter = ctx.note_counter;
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "title", ctx));
            std::string_view symbol;
            // A "sub" title is kept in either case. With a main title present, one typed "short"
            // leaves symbol empty and is dropped; without a main title the same one becomes "=".
            if (type && *type == "sub") symbol = "=_";
            else if (!main || (type && *type == "main")) symbol = "=";
            if (symbol.empty()) {
                ctx.note_counter = counter;
            } else {
                out.push_back(sim_paragraph(symbol, std::move(run.inlines)));
                append_blocks(out, std::move(run.blocks));
            }
            // The index moves on for a dropped title too, since its content has been read either
            // way.
            i = run.next;
        } else if (o->name == "author" || o->name == "editor") {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o->name, ctx));
            out.push_back(sim_paragraph(o->name == "author" ? "=:" : "=;", std::move(run.inlines)));
            append_blocks(out, std::move(run.blocks));
            i = run.next;
        } else if (o->name == "listPerson") {
            OVREN_TRY(BlockRun persons, tei_list_person(tokens, i + 1, ctx));
            append_blocks(out, std::move(persons.blocks));
            i = persons.next;
        } else {
            // Anything else in the header is jumped with its content, so an author inside
            // sourceDesc does not become an author of the text.
            OVREN_TRY(i, find_end_tag(tokens, i + 1, o->name));
        }
    }
}

namespace {

// One person or person group: a named person becomes ":!" (or ":!!" with a description).
Result<BlockRun> tei_person(const XmlTokens& tokens, std::size_t start, std::string_view name,
                            std::optional<std::string> onym, TeiContext& ctx) {
    // Optional, so that a person without a persName can be told from one whose persName is empty;
    // the two end differently below.
    std::optional<Inlines> person_name;
    Blocks name_blocks, description;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(name);
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            // Child elements are consumed whole by the branches below, so an end tag seen here
            // must be the person's own.
            if (c->name != name) return unsupported_in(t, name);
            break;
        }
        const xml::Open& o = *t.as<xml::Open>();
        // The first persName is the one used; later ones fall through to skip_element. Notes
        // differ: one that yields no blocks leaves description empty, so the next note may still
        // fill it.
        if (o.name == "persName" && !o.self_closing && !person_name) {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "persName", ctx));
            person_name = std::move(run.inlines);
            name_blocks = std::move(run.blocks);
            i = run.next;
        } else if (o.name == "note" && !o.self_closing && description.empty()) {
            OVREN_TRY(BlockRun note, tei_note(tokens, i + 1, ctx));
            description = std::move(note.blocks);
            i = note.next;
        } else {
            OVREN_TRY(i, skip_element(tokens, i));
        }
    }
    BlockRun out;
    // The loop stops on the person's end tag, so the caller goes on one past it.
    out.next = i + 1;
    // A person without a name leaves nothing, and a description already read is dropped with it.
    if (!person_name) return out;
    trim_inline_start(*person_name);
    // The name may be empty once its leading space is trimmed. Then no character is made, but
    // blocks found inside the name are still passed on.
    if (person_name->empty()) {
        out.blocks = std::move(name_blocks);
        return out;
    }
    if (description.empty()) {
        out.blocks.push_back(sim_paragraph(":!", std::move(*person_name), std::move(onym)));
    } else {
        blocks::ParaSimmere character = para(":!!", std::move(description), std::move(*person_name));
        // The ":!!" form is built by para, which is not given the onym, so it is set afterwards.
        character.episim.onym = std::move(onym);
        out.blocks.push_back(std::move(character));
    }
    append_blocks(out.blocks, std::move(name_blocks));
    return out;
}

}  // namespace

Result<BlockRun> tei_list_person(const XmlTokens& tokens, std::size_t start, TeiContext& ctx) {
    TEI_ENTER(ctx);
    BlockRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("listPerson");
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name != "listPerson") return unsupported_in(t, "listPerson");
            out.next = i + 1;
            return out;
        }
        const xml::Open& o = *t.as<xml::Open>();
        // This test comes before the branches below because they read on to an end tag, which an
        // empty element does not have.
        if (o.self_closing) {
            ++i;
            continue;
        }
        if (o.name == "head") {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "head", ctx));
            trim_inline_start(run.inlines);
            out.blocks.push_back(sim_paragraph("#_", std::move(run.inlines)));
            append_blocks(out.blocks, std::move(run.blocks));
            i = run.next;
        } else if (o.name == "person" || o.name == "personGrp") {
            // The onym comes from the attributes of person or personGrp, so it is worked out here,
            // before tei_person starts past the start tag.
            OVREN_TRY(BlockRun person, tei_person(tokens, i + 1, o.name, xml_id_onym(o.attrs), ctx));
            append_blocks(out.blocks, std::move(person.blocks));
            i = person.next;
        } else if (o.name == "listPerson") {
            OVREN_TRY(BlockRun nested, tei_list_person(tokens, i + 1, ctx));
            // Nested lists are flattened: their headings and persons join this list in document
            // order, with no block around them.
            append_blocks(out.blocks, std::move(nested.blocks));
            i = nested.next;
        } else {
            OVREN_TRY(i, find_end_tag(tokens, i + 1, o.name));
        }
    }
}

// Reads one level of a cast list up to the end tag end_name, so the same code serves the list and
// its castGroup children. It is stricter than tei_list_person: text that is not blank and elements
// it does not know are errors.
Result<BlockRun> tei_cast_list(const XmlTokens& tokens, std::size_t start,
                               std::string_view end_name, TeiContext& ctx) {
    TEI_ENTER(ctx);
    BlockRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(end_name);
        const XmlToken& t = tokens[i];
        if (is_blank_token(t)) {
            ++i;
            continue;
        }
        if (t.is_close(end_name)) {
            out.next = i + 1;
            return out;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || (o->name != "head" && o->name != "castItem" && o->name != "roleDesc" &&
                   o->name != "castGroup"))
            return unsupported_in(t, end_name);
        // An empty-element child has no content to read.
        if (o->self_closing) {
            ++i;
            continue;
        }
        // A group calls this function again with its own end name, and its blocks are added flat.
        // It must be handled before the inline read below, which is meant for head, castItem and
        // roleDesc.
        if (o->name == "castGroup") {
            OVREN_TRY(BlockRun group, tei_cast_list(tokens, i + 1, "castGroup", ctx));
            append_blocks(out.blocks, std::move(group.blocks));
            i = group.next;
            continue;
        }
        OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o->name, ctx));
        if (o->name == "head") {
            out.blocks.push_back(sim_paragraph("#_", std::move(run.inlines)));
        } else if (o->name == "castItem") {
            // A castItem gives a character paragraph even if its inlines are empty; a roleDesc
            // gives a plain paragraph and is left out when empty.
            out.blocks.push_back(sim_paragraph(":!", std::move(run.inlines), xml_id_onym(o->attrs)));
        } else if (!run.inlines.empty()) {
            out.blocks.push_back(blocks::Paragraph{std::move(run.inlines)});
        }
        // Blocks met inside the inline content follow the paragraph, and are kept even where an
        // empty roleDesc gave none.
        append_blocks(out.blocks, std::move(run.blocks));
        i = run.next;
    }
}

}  // namespace ovren::tei
