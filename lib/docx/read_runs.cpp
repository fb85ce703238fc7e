// Paragraph content: runs with their formatting, hyperlinks, simple and complex fields,
// pictures, and the references to footnotes, endnotes and comments with the loading of
// their parts.
#include <algorithm>
#include <array>
#include <utility>

#include "reader.hpp"
#include "unicode/unicode.hpp"

namespace ovren::docx {
namespace {

// Ties a reference tag met in a run to what it becomes and to where its text lies: `reference` is
// matched against the tag name, `symbol` and `letter` go into the callout and its onym, and `part`
// and `element` say which notes to read.
struct NoteKindInfo {
    std::string_view reference;
    std::string_view symbol;
    std::string_view letter;
    std::string_view part;
    std::string_view element;
};

// An entry's index is the kind handed to the functions below and also the index into
// context.note_parts, which has three places too, so a further kind needs both arrays to grow. The
// symbols must differ because they keep the kinds apart in the note_onyms keys, and the letters
// must differ or two kinds would produce the same onym.
constexpr std::array<NoteKindInfo, 3> NOTE_KINDS{{
    {"w:footnoteReference", "^", "f", "word/footnotes.xml", "w:footnote"},
    {"w:endnoteReference", "^^^", "e", "word/endnotes.xml", "w:endnote"},
    {"w:commentReference", "^!", "c", "word/comments.xml", "w:comment"},
}};

// No value means the tag is not a note reference, which lets read_docx_run use the lookup itself
// as a branch condition.
std::optional<std::size_t> note_kind_of(std::string_view reference) {
    for (std::size_t k = 0; k < NOTE_KINDS.size(); ++k)
        if (NOTE_KINDS[k].reference == reference) return k;
    return std::nullopt;
}

// A setting without a value is on; only "false" and "0" turn it off.
bool toggle_value(const xml::Open& open) {
    std::optional<std::string_view> value = docx_w_val(open);
    return !value || (*value != "false" && *value != "0");
}

void append_all(Inlines& to, Inlines from) {
    for (Inline& node : from) to.push_back(std::move(node));
}

// The content, then " (", the link and ")", unless the content is empty or shows the URL.
void append_link(Inlines& inlines, Inlines content, const std::string& url) {
    // The comparison is exact, so callers trim the content first; otherwise a stray space around a
    // displayed URL would print the URL twice.
    if (content.empty() || docx_inline_text(content) == url) {
        inlines.push_back(link_inline(url));
        return;
    }
    append_all(inlines, std::move(content));
    // A name before "::" is looked up among namespaces and types only, so inlines::Text means the
    // namespace although the parameter is also called inlines.
    inlines.push_back(inlines::Text{" ("});
    inlines.push_back(link_inline(url));
    inlines.push_back(inlines::Text{")"});
}

// Loads a notes part into the kind's map: the normal notes by id.
Status read_docx_notes(DocxReadContext& context, std::size_t kind) {
    const NoteKindInfo& info = NOTE_KINDS[kind];
    NotesPart& part = context.note_parts[kind];
    // Set before any token is read, so that a reference inside the notes themselves does not start
    // a second load. If a footnote cites an endnote that cites a footnote, the endnotes part is
    // loaded from within this call and its footnote reference finds the flag set.
    part.loading = true;
    // The destructor also runs when OVREN_TRY returns early, so a part that failed to load still
    // counts as loaded and is not tried again.
    struct Done {
        NotesPart& part;
        ~Done() {
            part.loading = false;
            part.loaded = true;
        }
    } done{part};

    OVREN_TRY(XmlTokens tokens, part_tokens(context.parts, info.part));
    // Collected apart and moved into the context only at the end: until then the kind's map stays
    // empty, for references met during the load and after a failed one.
    std::unordered_map<std::string, Blocks> notes;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (!open || open->self_closing || open->name != info.element) {
            ++i;
            continue;
        }
        // Entries of another type, such as the separator lines Word keeps among the footnotes, are
        // still read to find where they end, but their content is not stored.
        std::optional<std::string_view> type = attribute(*open, "w:type");
        std::string id(attribute(*open, "w:id").value_or(""));
        bool normal = !type || *type == "normal";
        // Reading starts after the note's start tag, and body.next is where the search for the
        // next note goes on. If an id occurs twice, the later note replaces the earlier one.
        OVREN_TRY(BodyRead body, read_docx_body(context, tokens, i + 1, info.element));
        if (normal) notes[std::move(id)] = assemble_docx_blocks(std::move(body.items));
        i = body.next;
    }
    context.note_parts[kind].notes = std::move(notes);
    return {};
}

// A reference run: the callout where it stands, the definition at its first reference.
Status read_note_reference(DocxReadContext& context, std::size_t kind, const xml::Open& open,
                           Inlines& inlines) {
    std::optional<std::string_view> id = attribute(open, "w:id");
    if (!id) return {};
    NotesPart& part = context.note_parts[kind];
    // A part is read once: its bytes do not change during an import. A reference met while
    // the part itself is being read finds nothing, so notes never load themselves again.
    if (!part.loaded && !part.loading) {
        // A notes part is its own flow: a field open where the first reference stands (a
        // bibliography's, say) must neither swallow the notes' text nor end inside them.
        std::optional<OpenField> field = std::exchange(context.open_field, std::nullopt);
        bool in_bibliography = std::exchange(context.in_bibliography, false);
        Status loaded = read_docx_notes(context, kind);
        // Both values are put back before the status is tested, so the outer flow gets its state
        // again even when the load failed.
        context.open_field = std::move(field);
        context.in_bibliography = in_bibliography;
        OVREN_TRY_STATUS(std::move(loaded));
    }
    // An id the part does not hold leaves no trace: neither a callout nor a definition, and no
    // number is used up.
    auto note = part.notes.find(std::string(*id));
    if (note == part.notes.end()) return {};
    const NoteKindInfo& info = NOTE_KINDS[kind];
    // The symbol is part of the key because each part numbers its own ids: footnote 2 gives "^:2"
    // and endnote 2 gives "^^^:2".
    std::string key = std::string(info.symbol) + ":" + std::string(*id);
    std::string onym;
    if (auto known = context.note_onyms.find(key); known != context.note_onyms.end()) {
        onym = known->second;
    } else {
        // Numbers follow the order of first reference, not the ids in the part. If the first
        // footnote cited has id 7 and the next id 3, they become f1 and f2, and a later reference
        // to id 7 finds f1 in note_onyms.
        onym = std::string(info.letter) + std::to_string(++part.definitions);
        context.note_onyms.emplace(std::move(key), onym);
        context.notes.push_back(NoteDefinition{std::string(info.symbol), onym, note->second});
    }
    // Run text is dropped inside a bibliography, and the callout with it; the definition has been
    // recorded by this point either way.
    if (!context.in_bibliography)
        inlines.push_back(inlines::Deixis{std::string(info.symbol), std::move(onym), {}});
    return {};
}

// A picture element: its first picture becomes a media file and, outside a bibliography,
// a media block. `start` is the index of the element's start tag.
Result<std::size_t> read_docx_image(DocxReadContext& context, const XmlTokens& tokens,
                                    std::size_t start, std::string_view name, Blocks& blocks) {
    // The end is found first because each later exit returns it: a picture that cannot be used is
    // passed over without failing the import.
    OVREN_TRY(std::size_t end, skip_docx_element(tokens, start + 1, name));
    std::optional<std::string_view> id;
    // The scan begins at the element's own start tag and stops at the first id found. A picture
    // tag without the attribute leaves `id` unset, so the search goes on behind it.
    for (std::size_t k = start; k < end && !id; ++k) {
        const xml::Open* open = tokens[k].as<xml::Open>();
        if (!open) continue;
        if (open->name == "v:imagedata") id = attribute(*open, "r:id");
        else if (open->name == "a:blip") id = attribute(*open, "r:embed");
    }
    if (!id) return end;
    auto relationship = context.relationships.find(std::string(*id));
    // An external target is not stored in the package, so there are no bytes to copy.
    if (relationship == context.relationships.end() || relationship->second.external) return end;
    // Targets may be relative to the word directory or absolute in the package.
    // "/word/media/a.png" and "media/a.png" both come down to "media/a.png", and so to the part
    // "word/media/a.png".
    std::string_view target = relationship->second.target;
    while (target.starts_with("/word/")) target.remove_prefix(6);
    while (target.starts_with('/')) target.remove_prefix(1);
    std::string entry_name = "word/" + std::string(target);
    auto entry = context.parts.find(entry_name);
    if (entry == context.parts.end()) return end;
    // The entry name begins with "word/", so rfind always finds a slash and the file name is what
    // follows the last one.
    std::string file_name = entry_name.substr(entry_name.rfind('/') + 1);
    // The name is written as a file under the output's media directory: never a path.
    if (!is_plain_file_name(file_name)) return end;
    // The set keeps a picture used several times from being stored more than once, while each use
    // still gets its own block below.
    if (context.media_names.insert(file_name).second)
        context.media.push_back(DocxMedia{file_name, entry->second});
    if (!context.in_bibliography) blocks.push_back(blocks::Enmedia{"media/" + file_name});
    return end;
}

// "w:char": hexadecimal, one optional "+", at most eight digits, a scalar value.
std::optional<char32_t> symbol_char(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 8) return std::nullopt;
    // With at most eight digits the value fits in 32 bits, so the sum cannot overflow before the
    // range test. "+41" gives 4 * 16 + 1 = 65, the letter A; "F0B7" gives 61623.
    std::uint64_t code = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        code = code * 16 + static_cast<std::uint64_t>(digit);
    }
    // U+0000 is not text either: no document line can hold it.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(code);
}

// Elements dropped with all they contain. In a run, tags not listed here and not handled by
// read_docx_run lose only the tag itself, and what they enclose is still read.
bool skipped_in_run(std::string_view name) {
    return name == "w:delText" || name == "w:delInstrText" || name == "w:fldSimple" ||
           name == "mc:AlternateContent" || name == "w:ruby";
}

// Deleted or moved-away content and property elements, whose inner tags must not be read as
// paragraph content. Wrappers such as "w:ins" are not listed, so the runs inside them are kept.
bool skipped_in_paragraph(std::string_view name) {
    return name == "w:del" || name == "w:moveFrom" || name == "w:pPr" || name == "w:rPr" ||
           name == "w:sdtPr" || name == "w:sdtEndPr" || name == "mc:AlternateContent";
}

// Where run text goes: an open field's result once its separator was met, else the list.
Inlines& text_target(DocxReadContext& context, Inlines& inlines) {
    // The reference may point into context.open_field and dangles once that field is reset, so it
    // has to be fetched anew for each append.
    if (context.open_field && context.open_field->in_result) return context.open_field->result;
    return inlines;
}

// The marks arrive as separate elements, often in different runs, so the state between them lives
// in the context. "begin" starts an empty field, "separate" turns run text from the list to the
// field's result, and "end" hands both collected halves to interpret_docx_field. "separate" and
// "end" without an open field add nothing.
void field_character(DocxReadContext& context, std::string_view type, Inlines& inlines) {
    if (type == "begin") {
        context.open_field = OpenField{};
    } else if (type == "separate") {
        if (!context.open_field) return;
        context.open_field->in_result = true;
        std::string_view instruction = context.open_field->instruction;
        std::size_t i = 0;
        // decode_utf8 moves `i` past the character it reads, so `i` is set back to the first one
        // that is not white space. For "  BIBLIOGRAPHY" the loop leaves i = 2; an instruction of
        // white space alone leaves i at its size, where substr yields an empty view.
        while (i < instruction.size()) {
            std::size_t at = i;
            if (!is_white_space(decode_utf8(instruction, i))) {
                i = at;
                break;
            }
        }
        // Set at the separator, because the result that follows can run over many paragraphs and
        // is to be suppressed from its first run on.
        if (instruction.substr(i).starts_with("BIBLIOGRAPHY")) context.in_bibliography = true;
    } else if (type == "end") {
        context.in_bibliography = false;
        if (!context.open_field) return;
        // A field that had no separator, as is usual for index entries, arrives here with an empty
        // result and is interpreted by its instruction alone.
        OpenField field = std::move(*context.open_field);
        context.open_field.reset();
        interpret_docx_field(field.instruction, std::move(field.result), inlines);
    }
}

// `start` is the token after the "w:r" start tag.
Result<std::size_t> read_docx_run(DocxReadContext& context, const XmlTokens& tokens,
                                  std::size_t start, Inlines& inlines, Blocks& blocks) {
    RunFormat format;
    std::size_t i = start;
    // The target is chosen at each call rather than once per run, since a "w:fldChar" in the same
    // run can open, divide or close a field between two pieces of text.
    auto append = [&](std::string_view text) {
        if (!context.in_bibliography) push_docx_run(text_target(context, inlines), format, text);
    };
    while (true) {
        if (i >= tokens.size()) return docx_import_error("unterminated <w:r>");
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (!open) {
            if (tokens[i].is_close("w:r")) return i + 1;
            ++i;
            continue;
        }
        std::string_view name = open->name;
        // The settings are read up to the closing tag and stay in force for the text after them in
        // this run; `format` starts plain again with the next run.
        if (name == "w:rPr" && !open->self_closing) {
            std::size_t k = i + 1;
            for (; k < tokens.size() && !tokens[k].is_close("w:rPr"); ++k) {
                const xml::Open* setting = tokens[k].as<xml::Open>();
                if (!setting) continue;
                std::string_view s = setting->name;
                if (s == "w:b" || s == "w:bCs") {
                    format.bold = toggle_value(*setting);
                } else if (s == "w:i" || s == "w:iCs") {
                    format.italic = toggle_value(*setting);
                } else if (s == "w:rStyle") {
                    std::optional<std::string_view> style = docx_w_val(*setting);
                    if (!style) continue;
                    if (*style == "Strong") format.bold = true;
                    else if (*style == "Emphasis") format.italic = true;
                    else if (*style == "HTMLCode" || *style == "SourceCode" ||
                             *style == "VerbatimChar")
                        format.verbatim = true;
                }
            }
            if (k >= tokens.size()) return docx_import_error("unterminated <w:r>");
            i = k + 1;
        } else if (name == "w:t" && !open->self_closing) {
            TextUntil text = docx_text_until(tokens, i + 1, "w:t");
            if (!text.text.empty()) append(text.text);
            i = text.next;
        } else if (name == "w:tab") {
            append(" ");
            ++i;
        } else if (name == "w:br" || name == "w:cr") {
            std::optional<std::string_view> type = attribute(*open, "w:type");
            // Line and column breaks become a space so that the words around them do not join; a
            // page break adds nothing.
            if (!type || *type != "page") append(" ");
            ++i;
        } else if (name == "w:sym") {
            // A code that symbol_char rejects adds no text, and the run goes on.
            if (std::optional<char32_t> c = symbol_char(attribute(*open, "w:char"))) {
                std::string text;
                append_utf8(text, *c);
                append(text);
            }
            ++i;
        } else if (name == "w:fldChar") {
            if (std::optional<std::string_view> type = attribute(*open, "w:fldchartype"))
                field_character(context, *type, inlines);
            ++i;
        } else if (name == "w:instrText" && !open->self_closing) {
            TextUntil text = docx_text_until(tokens, i + 1, "w:instrText");
            // Word may split one instruction over several runs, so the pieces are joined and
            // looked at only when a later mark arrives. Instruction text outside a field is
            // dropped.
            if (context.open_field) context.open_field->instruction += text.text;
            i = text.next;
        } else if (std::optional<std::size_t> kind = note_kind_of(name)) {
            OVREN_TRY_STATUS(read_note_reference(context, *kind, *open, inlines));
            if (open->self_closing) {
                ++i;
            } else {
                OVREN_TRY(i, skip_docx_element(tokens, i + 1, name));
            }
        } else if ((name == "w:drawing" || name == "w:object" || name == "w:pict") &&
                   !open->self_closing) {
            // Unlike skip_docx_element, the image reader takes the index of the start tag itself.
            OVREN_TRY(i, read_docx_image(context, tokens, i, name, blocks));
        } else if (skipped_in_run(name) && !open->self_closing) {
            OVREN_TRY(i, skip_docx_element(tokens, i + 1, name));
        } else {
            ++i;
        }
    }
}

// `index` is that of the "w:hyperlink" start tag.
Result<std::size_t> read_hyperlink(DocxReadContext& context, const XmlTokens& tokens,
                                   std::size_t index, Inlines& inlines, Blocks& blocks) {
    // The token is dereferenced unchecked: the caller must have seen that it is a start tag.
    const xml::Open& open = *tokens[index].as<xml::Open>();
    std::optional<std::string> url;
    if (std::optional<std::string_view> id = attribute(open, "r:id")) {
        auto relationship = context.relationships.find(std::string(*id));
        // Only an external relationship supplies a URL. With any other, the link falls back to its
        // anchor, and a URL takes precedence when both are present.
        if (relationship != context.relationships.end() && relationship->second.external)
            url = relationship->second.target;
    }
    std::optional<std::string_view> anchor = attribute(open, "w:anchor");
    Inlines content;
    std::size_t next = index + 1;
    if (!open.self_closing) {
        // The content goes into a list of its own because its text decides below whether it is
        // shown. Pictures are not held back: they go straight to the caller's blocks.
        OVREN_TRY(next, read_docx_runs(context, tokens, index + 1, "w:hyperlink", content, blocks));
        trim_inline_run(content);
    }
    if (url) {
        append_link(inlines, std::move(content), *url);
        return next;
    }
    std::optional<std::string> onym = anchor ? docx_onym_from_text(*anchor) : std::nullopt;
    if (onym) {
        // Link text that merely repeats the onym would show it twice, so it is left out. With the
        // onym "intro", the text "intro" gives the reference alone, while "see below" gives the
        // text followed by the reference.
        if (trim_white_space(docx_inline_text(content)) != *onym)
            append_all(inlines, std::move(content));
        inlines.push_back(docx_monosim(">", *onym));
        return next;
    }
    append_all(inlines, std::move(content));
    return next;
}

// `index` is that of the "w:fldSimple" start tag.
Result<std::size_t> read_simple_field(DocxReadContext& context, const XmlTokens& tokens,
                                      std::size_t index, Inlines& inlines, Blocks& blocks) {
    const xml::Open& open = *tokens[index].as<xml::Open>();
    std::string instruction(attribute(open, "w:instr").value_or(""));
    Inlines content;
    std::size_t next = index + 1;
    if (!open.self_closing) {
        // The displayed result is collected apart since interpret_docx_field may keep, wrap or
        // discard it depending on the instruction.
        OVREN_TRY(next, read_docx_runs(context, tokens, index + 1, "w:fldSimple", content, blocks));
    }
    interpret_docx_field(instruction, std::move(content), inlines);
    return next;
}

}  // namespace

Result<std::size_t> read_docx_runs(DocxReadContext& context, const XmlTokens& tokens,
                                   std::size_t start, std::string_view end_name,
                                   Inlines& inlines, Blocks& blocks) {
    // Hyperlinks and simple fields call back into this function for their content, so nesting in
    // the document becomes recursion here. Each level enters the guard first, and a refusal ends
    // the import with an error.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(docx_import_error));
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size())
            return docx_import_error("unterminated <" + std::string(end_name) + ">");
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (!open) {
            if (tokens[i].is_close(end_name)) return i + 1;
            ++i;
            continue;
        }
        std::string_view name = open->name;
        // These two are tested before the self-closing case because they mean something even
        // without content: a hyperlink can still give its URL, and a simple field its index entry
        // or citation.
        if (name == "w:hyperlink") {
            OVREN_TRY(i, read_hyperlink(context, tokens, i, inlines, blocks));
        } else if (name == "w:fldSimple") {
            OVREN_TRY(i, read_simple_field(context, tokens, i, inlines, blocks));
        } else if (open->self_closing) {
            if (name == "w:bookmarkStart") {
                std::optional<std::string_view> bookmark = attribute(*open, "w:name");
                // Word sets "_GoBack" by itself to remember the last editing position, so it is no
                // target of the document's own. Names that yield no onym are left out as well.
                if (bookmark && *bookmark != "_GoBack") {
                    if (std::optional<std::string> onym = docx_onym_from_text(*bookmark))
                        inlines.push_back(inlines::OnymAnchor{std::move(*onym)});
                }
            }
            ++i;
        } else if (name == "w:r") {
            OVREN_TRY(i, read_docx_run(context, tokens, i + 1, inlines, blocks));
        } else if (skipped_in_paragraph(name)) {
            OVREN_TRY(i, skip_docx_element(tokens, i + 1, name));
        } else {
            // Only the tag is passed over, so runs inside an unknown wrapper are met by the next
            // turns of the loop.
            ++i;
        }
    }
}

void end_open_field(DocxReadContext& context, Inlines& inlines) {
    // Acting as if the end mark had come sends the field through the usual path, so its collected
    // text still reaches the paragraph.
    if (context.open_field && !context.in_bibliography) field_character(context, "end", inlines);
}

// The first word of the instruction, compared with its case, decides what becomes of the field.
// `inlines` receives the outcome, and `result` is what the document displayed for the field, which
// may be empty.
void interpret_docx_field(std::string_view instruction, Inlines result, Inlines& inlines) {
    std::vector<std::string_view> words = split_white_space(instruction);
    std::string_view first = words.empty() ? std::string_view() : words[0];
    if (first == "XE") {
        // An index entry is made from the instruction alone; a displayed result is discarded.
        std::string entry = field_argument(instruction);
        if (!entry.empty()) inlines.push_back(docx_monosim("%%", entry));
    } else if (first == "CITATION") {
        // The second word is the source's key, with surrounding quotes removed: CITATION "Doe20"
        // \l 1033 gives Doe20. The key is a view into `instruction`, which must stay alive until
        // the monosim is built.
        std::string_view key = words.size() >= 2 ? words[1] : std::string_view();
        while (key.starts_with('"')) key.remove_prefix(1);
        while (key.ends_with('"')) key.remove_suffix(1);
        // Without a key there is nothing to refer to, so the displayed text is kept as ordinary
        // content.
        if (key.empty()) {
            append_all(inlines, std::move(result));
            return;
        }
        trim_inline_run(result);
        if (result.empty()) {
            inlines.push_back(docx_monosim(">[", key));
            return;
        }
        // The reference comes first and the displayed text after it, both within one Diaphane, so
        // that the two stay together; a citation without text was already written as the bare
        // reference.
        Inlines content;
        content.reserve(result.size() + 1);
        content.push_back(docx_monosim(">[", key));
        append_all(content, std::move(result));
        inlines.push_back(inlines::Diaphane{std::move(content), {}});
    } else if (first == "HYPERLINK") {
        std::string url = field_argument(instruction);
        trim_inline_run(result);
        // Without a URL the link text is still kept, as plain content.
        if (url.empty()) append_all(inlines, std::move(result));
        else append_link(inlines, std::move(result), url);
    } else if (first == "BIBLIOGRAPHY") {
        // The bibliography itself comes from the package's custom XML.
    } else {
        // For any other field, such as a page number or a cross-reference, the result Word last
        // displayed stands in the text.
        append_all(inlines, std::move(result));
    }
}

}  // namespace ovren::docx
