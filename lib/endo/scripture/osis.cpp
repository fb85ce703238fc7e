// OSIS into ov-usfm: book divisions, titles, chapters, verse runs, paragraphs and line
// groups, with the content readers for phrases, notes, speakers and references.
#include "endo/endo.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// Turns a flat list of XML tokens into book blocks by recursive descent over an index. The content
// readers are entered just past a start tag and hand back the index just past the matching end
// tag, together with what they built, so callers resume from that index. import_osis walks the
// document level and gives each book division to a BookReader, which collects blocks and calls the
// inline, note and line group readers. Chapters and verses become marks in the content instead of
// containers, which is why some of their end tags are simply passed over. An error at any depth
// ends the whole import.
Error osis_error(std::string_view message) { return import_error("osis", message); }

// What a reader built, and the index of the first token it did not consume. The caller must
// continue from next, or the same tokens are read twice.
struct Content {
    Inlines inlines;
    std::size_t next = 0;
};

// The empty test comes first because back() on an empty list is undefined.
bool ends_in_monosim(const Inlines& list) {
    return !list.empty() && list.back().kind() == InlineKind::Monosim;
}

void splice(Inlines& to, Inlines from) {
    to.reserve(to.size() + from.size());
    for (Inline& i : from) to.push_back(std::move(i));
}

// A Text after a Monosim gets a space before it unless it begins with one.
void append_spaced_text(Inlines& list, std::string text) {
    // The space goes in as a Text of its own. After a verse mark, "In the" becomes " " and then
    // "In the", so the word doesn't run into the mark. An empty text also gets the space, and
    // testing for it first guards the look at text[0].
    if (ends_in_monosim(list) && (text.empty() || text[0] != ' ')) list.push_back(inlines::Text{" "});
    list.push_back(inlines::Text{std::move(text)});
}

void append_osis_phrase(Inlines& list, std::string genos, Inlines content) {
    trim_inline_run(content);
    list.push_back(endo_simmere(",", std::move(content), {std::move(genos)}));
}

// Trims the content and puts an annotation monosim in front of it.
Inlines annotated(std::string_view symbol, std::string_view value, Inlines content) {
    // Trimming has to come before the monosim is added: afterwards the monosim would be the first
    // inline, and leading space behind it would no longer be at the edge of the run.
    trim_inline_run(content);
    Inlines out;
    out.reserve(content.size() + 1);
    out.push_back(monosim_inline(symbol, value));
    splice(out, std::move(content));
    return out;
}

// The number of a chapter or verse: "n" whole, else what follows the last "." of the
// identifier ("osisid", then "sid").
std::optional<std::string> split_osis_id(XmlAttrs attrs) {
    if (auto n = find_attribute(attrs, "n")) return std::string(*n);
    auto id = find_attribute(attrs, "osisid");
    if (!id) id = find_attribute(attrs, "sid");
    if (!id) return std::nullopt;
    // "John.3.16" has its last dot at index 6, so "16" is returned; an identifier without a dot is
    // returned whole.
    std::size_t dot = id->rfind('.');
    return std::string(dot == std::string_view::npos ? *id : id->substr(dot + 1));
}

// Entities are decoded first, so that white space they produce is collapsed along with the rest.
std::string decoded(std::string_view raw) { return collapse_whitespace(decode_entities(raw)); }

Result<Content> osis_content(const XmlTokens& tokens, std::size_t i, std::string_view end);

// Reads a note from just past its start tag. Child elements are read by osis_content, but their
// own tag is not mapped here: a <hi> directly in a note leaves just its content, while one nested
// inside another child does get its genos. A <reference> directly in the note is the exception and
// becomes a phrase.
Result<Content> osis_note(const XmlTokens& tokens, std::size_t i, bool cross_reference) {
    // Held until the call returns, so the recursive calls made below happen while it is in force.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(osis_error));
    Inlines list;
    for (;;) {
        if (i >= tokens.size()) return osis_error("unterminated <note>");
        const XmlToken& t = tokens[i];
        if (const auto* close = t.as<xml::Close>()) {
            if (close->name == "note") return Content{std::move(list), i + 1};
            return osis_error("unmatched </" + std::string(close->name) + "> in a note");
        }
        if (const auto* text = t.as<xml::Text>()) {
            list.push_back(inlines::Text{decoded(text->text)});
            ++i;
            continue;
        }
        const xml::Open& open = *t.as<xml::Open>();
        // A self-closing element has no end tag, so handing it to osis_content would read on into
        // the tokens that follow it.
        if (open.self_closing) {
            ++i;
            continue;
        }
        OVREN_TRY(Content c, osis_content(tokens, i + 1, open.name));
        i = c.next;
        if (open.name == "reference") {
            trim_inline_run(c.inlines);
            if (auto ref = find_attribute(open.attrs, "osisref"))
                c.inlines = annotated("?>", *ref, std::move(c.inlines));
            // The same element is marked "xo" in a cross reference and "fr" in any other note,
            // where osis_content would use "ref".
            list.push_back(endo_simmere(",", std::move(c.inlines), {cross_reference ? "xo" : "fr"}));
        } else {
            splice(list, std::move(c.inlines));
        }
    }
}

// The phrase genos of an element by its "type", or nothing when the content is spliced.
std::optional<std::string> typed_genos(const xml::Open& open) {
    std::string_view type = find_attribute(open.attrs, "type").value_or("");
    std::string_view name = open.name;
    if (name == "hi") {
        if (type == "bold") return "bd";
        if (type == "italic") return "it";
        if (type == "small-caps") return "sc";
        if (type == "normal") return "no";
        return "em";
    }
    if (name == "seg") {
        if (type == "selah") return "qs";
        if (type == "keyword") return "k";
        if (type == "otPassage") return "qt";
        if (type.empty()) return std::nullopt;
        return std::string(type);
    }
    if (type == "x-workTitle") return "bk";  // name
    return std::nullopt;
}

// Reads mixed content up to the end tag named by end. Text and verse marks are appended as they
// come, while other elements are read recursively first and then wrapped, spliced or refused by
// name.
Result<Content> osis_content(const XmlTokens& tokens, std::size_t i, std::string_view end) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(osis_error));
    Inlines list;
    for (;;) {
        if (i >= tokens.size()) return osis_error("unterminated <" + std::string(end) + ">");
        const XmlToken& t = tokens[i];
        if (const auto* close = t.as<xml::Close>()) {
            if (close->name == end) return Content{std::move(list), i + 1};
            // A verse start tag below adds a mark without recursing, so the end tag of a paired
            // verse turns up in this same loop and is skipped. The test against end comes first,
            // which lets verse_run use this reader with "verse" as the end.
            if (close->name == "verse") {
                ++i;
                continue;
            }
            return osis_error("unmatched </" + std::string(close->name) + ">");
        }
        if (const auto* text = t.as<xml::Text>()) {
            append_spaced_text(list, decoded(text->text));
            ++i;
            continue;
        }
        const xml::Open& open = *t.as<xml::Open>();
        if (open.name == "verse") {
            // An "eid" marks the end of a verse, which adds nothing to the list. A start from
            // which no number can be taken adds nothing either.
            if (!find_attribute(open.attrs, "eid"))
                if (std::optional<std::string> n = split_osis_id(open.attrs))
                    append_verse_monosim(list, std::move(*n));
            ++i;
            continue;
        }
        if (open.name == "note") {
            if (open.self_closing) {
                ++i;
                continue;
            }
            // A missing type compares unequal to the string, so an untyped note is treated as a
            // footnote, "f".
            bool xref = find_attribute(open.attrs, "type") == "crossReference";
            OVREN_TRY(Content note, osis_note(tokens, i + 1, xref));
            i = note.next;
            // Needed for notes without an "osisref", since annotated does its own trimming for the
            // others.
            trim_inline_run(note.inlines);
            if (auto ref = find_attribute(open.attrs, "osisref"))
                note.inlines = annotated("?>", *ref, std::move(note.inlines));
            list.push_back(endo_simmere("^", std::move(note.inlines), {xref ? "x" : "f"}));
            continue;
        }
        // Has to come before the recursive read, which would otherwise take the parent's end tag
        // as a mismatch or consume tokens past this element. The three names listed carry no
        // content and are dropped; others are an error.
        if (open.self_closing) {
            if (open.name == "q" || open.name == "lb" || open.name == "milestone") {
                ++i;
                continue;
            }
            return osis_error("unexpected <" + std::string(open.name) + "/> in inline content");
        }
        // Does for an element what append_spaced_text does for text. Notes have been handled
        // above, so a note right after a verse mark gets no space in between.
        if (ends_in_monosim(list)) list.push_back(inlines::Text{" "});
        OVREN_TRY(Content c, osis_content(tokens, i + 1, open.name));
        i = c.next;
        std::string_view name = open.name;
        if (name == "a" || name == "w" || name == "rdg" || name == "catchWord") {
            splice(list, std::move(c.inlines));
        } else if (name == "q") {
            if (auto who = find_attribute(open.attrs, "who")) {
                // The speaker stays in the content as a "?:" monosim in both cases; the genos just
                // tells WJ_SPEAKER from other speakers. Without a "who" the quotation leaves no
                // wrapper.
                std::string genos = *who == WJ_SPEAKER ? "wj" : "said";
                list.push_back(endo_simmere(",", annotated("?:", *who, std::move(c.inlines)), {genos}));
            } else {
                splice(list, std::move(c.inlines));
            }
        } else if (name == "hi" || name == "seg" || name == "name") {
            if (std::optional<std::string> genos = typed_genos(open))
                append_osis_phrase(list, std::move(*genos), std::move(c.inlines));
            else splice(list, std::move(c.inlines));
        } else if (name == "reference") {
            if (auto ref = find_attribute(open.attrs, "osisref"))
                list.push_back(endo_simmere(",", annotated("?>", *ref, std::move(c.inlines)), {"ref"}));
            else splice(list, std::move(c.inlines));
        } else if (name == "signed") {
            append_osis_phrase(list, "sig", std::move(c.inlines));
        } else if (name == "foreign") {
            append_osis_phrase(list, "tl", std::move(c.inlines));
        } else if (name == "divineName") {
            append_osis_phrase(list, "nd", std::move(c.inlines));
        } else if (name == "transChange") {
            append_osis_phrase(list, "add", std::move(c.inlines));
        } else {
            return osis_error("unsupported inline element <" + std::string(name) + ">");
        }
    }
}

struct LineGroup {
    std::vector<Strophe> strophes;
    std::size_t next = 0;
};

// Splits lines into strophes, with nested groups as the boundaries. Two lines, a nested group of
// two and then one more line give three strophes of 2, 2 and 1 lines, in one flat list however
// deep the nesting goes.
Result<LineGroup> osis_line_group(const XmlTokens& tokens, std::size_t i) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(osis_error));
    std::vector<Strophe> strophes;
    Strophe current;
    for (;;) {
        if (i >= tokens.size()) return osis_error("unterminated <lg>");
        const XmlToken& t = tokens[i];
        if (const auto* text = t.as<xml::Text>()) {
            if (!is_blank(text->text)) return osis_error("unexpected " + xml_token_debug(t) + " in an lg");
            ++i;
            continue;
        }
        if (t.kind() == XmlToken::Kind::Close) {
            if (!t.is_close("lg")) return osis_error("unexpected " + xml_token_debug(t) + " in an lg");
            // Lines gathered since the last nested group are still pending at the end tag; the
            // test keeps a group without lines from yielding an empty strophe.
            if (!current.empty()) strophes.push_back(std::move(current));
            return LineGroup{std::move(strophes), i + 1};
        }
        const xml::Open& open = *t.as<xml::Open>();
        if (open.name != "l" && open.name != "lg")
            return osis_error("unexpected " + xml_token_debug(t) + " in an lg");
        if (open.self_closing) {
            ++i;
            continue;
        }
        if (open.name == "l") {
            // The genos is "q" followed by the level as written: "q2" for level 2, and "q1" when
            // none is given.
            std::string level = "q";
            level.append(find_attribute(open.attrs, "level").value_or("1"));
            OVREN_TRY(Content c, osis_content(tokens, i + 1, "l"));
            i = c.next;
            trim_inline_run(c.inlines);
            StichosLine line;
            line.push_back(endo_simmere(",", std::move(c.inlines), {std::move(level)}));
            current.push_back(std::move(line));
        } else {
            if (!current.empty()) {
                strophes.push_back(std::move(current));
                // A moved-from vector is valid but its content is unspecified, so it is cleared
                // before later lines are added.
                current.clear();
            }
            OVREN_TRY(LineGroup nested, osis_line_group(tokens, i + 1));
            i = nested.next;
            for (Strophe& s : nested.strophes) strophes.push_back(std::move(s));
        }
    }
}

// The marker lives as the genos of a "_" phrase that fills the paragraph, which is how titles and
// speakers are told from ordinary paragraphs.
Block typed_block(std::string marker, Inlines content) {
    Inlines one;
    one.push_back(endo_simmere("_", std::move(content), {std::move(marker)}));
    return blocks::Paragraph{std::move(one)};
}

// An unlisted type, including an empty one, falls back to the section heading "s1".
std::string title_marker(std::string_view type) {
    if (type == "main") return "mt1";
    if (type == "psalm") return "d";
    if (type == "scope") return "mr";
    if (type == "parallel") return "r";
    if (type == "acrostic") return "qa";
    if (type == "runningHead") return "h";
    if (type == "chapterLabel") return "cl";
    return "s1";
}

// Collects the blocks of one book. The tokens are held by reference and must outlive the reader;
// the caller moves the blocks out after read succeeds.
struct BookReader {
    const XmlTokens& tokens;
    Blocks blocks;

    // Reads a book division's content from `i`; returns the index past its end tag.
    Result<std::size_t> read(std::size_t i) {
        // Counts divisions opened inside the book, whose own start tag was consumed by the caller.
        // Inner divisions add no block, so their content lands flat in the book; with one inner
        // division the count goes to 1, back to 0, and the next </div> ends the book.
        std::size_t depth = 0;
        for (;;) {
            if (i >= tokens.size()) return osis_error("unterminated <div>");
            const XmlToken& t = tokens[i];
            if (const auto* close = t.as<xml::Close>()) {
                if (close->name == "div") {
                    if (depth == 0) return i + 1;
                    --depth;
                } else if (close->name != "chapter") {
                    return osis_error("unexpected " + xml_token_debug(t) + " at block level");
                }
                ++i;
                continue;
            }
            if (const auto* text = t.as<xml::Text>()) {
                std::string_view trimmed = trim_white_space(text->text);
                if (!trimmed.empty())
                    return osis_error("bare text at block level: `" + std::string(trimmed) + "`");
                ++i;
                continue;
            }
            const xml::Open& open = *t.as<xml::Open>();
            std::string_view name = open.name;
            if (name == "div") {
                if (!open.self_closing) ++depth;
                ++i;
            } else if (name == "p") {
                OVREN_TRY(Content c, osis_content(tokens, i + 1, "p"));
                i = c.next;
                trim_inline_run(c.inlines);
                // A paragraph left empty by trimming is dropped, so it adds no block between its
                // neighbours.
                if (!c.inlines.empty()) blocks.push_back(blocks::Paragraph{std::move(c.inlines)});
            } else if (name == "lg") {
                if (open.self_closing) {
                    ++i;
                    continue;
                }
                OVREN_TRY(LineGroup group, osis_line_group(tokens, i + 1));
                i = group.next;
                if (group.strophes.empty()) continue;
                // Line groups with no block between them share one Stichoi: two strophes followed
                // by a group of one make a single block of three. A paragraph or chapter mark in
                // between starts a new one. The pointer refers into blocks and is used before
                // anything else is pushed.
                blocks::Stichoi* last = blocks.empty() ? nullptr : blocks.back().as<blocks::Stichoi>();
                if (last) {
                    for (Strophe& s : group.strophes) last->strophes.push_back(std::move(s));
                } else {
                    blocks::Stichoi poetry;
                    poetry.symbol = "~";
                    poetry.strophes = std::move(group.strophes);
                    blocks.push_back(std::move(poetry));
                }
            } else if (name == "lb" || name == "milestone") {
                if (open.self_closing) {
                    ++i;
                } else {
                    // The paired form is skipped with whatever it contains.
                    OVREN_TRY(i, find_end_tag(tokens, i + 1, name));
                }
            } else if (name == "q" && open.self_closing) {
                ++i;
            } else if (name == "title") {
                // title and verse_run are given the index of the start tag itself, not the one
                // after it, because they read its attributes.
                OVREN_TRY(i, title(i));
            } else if (name == "chapter") {
                if (!find_attribute(open.attrs, "eid"))
                    if (std::optional<std::string> n = split_osis_id(open.attrs)) {
                        Inlines one;
                        one.push_back(inlines::Monosim{"##", std::move(*n), {}});
                        // The chapter mark stands alone in its paragraph, ahead of the blocks it
                        // governs. A chapter end, marked by "eid", adds nothing.
                        blocks.push_back(blocks::Paragraph{std::move(one)});
                    }
                ++i;
            } else if (name == "verse") {
                OVREN_TRY(i, verse_run(i));
            } else if (name == "speaker") {
                OVREN_TRY(Content c, osis_content(tokens, i + 1, "speaker"));
                i = c.next;
                trim_inline_run(c.inlines);
                blocks.push_back(typed_block("sp", std::move(c.inlines)));
            } else {
                return osis_error("unexpected " + xml_token_debug(t) + " at block level");
            }
        }
    }

    Result<std::size_t> title(std::size_t i) {
        const xml::Open& open = *tokens[i].as<xml::Open>();
        std::string_view type = find_attribute(open.attrs, "type").value_or("");
        bool has_type = find_attribute(open.attrs, "type").has_value();
        std::string marker = has_type ? title_marker(type) : "s1";
        OVREN_TRY(Content c, osis_content(tokens, i + 1, "title"));
        trim_inline_run(c.inlines);
        // The short form is pushed before the title itself, so a main title with a "short" gives
        // an "h" block followed by its "mt1" block.
        if (type == "main")
            if (auto short_title = find_attribute(open.attrs, "short")) {
                Inlines one;
                one.push_back(inlines::Text{std::string(*short_title)});
                blocks.push_back(typed_block("h", std::move(one)));
            }
        blocks.push_back(typed_block(std::move(marker), std::move(c.inlines)));
        return c.next;
    }

    // Verses and text that follow one another directly in a division make one paragraph.
    Result<std::size_t> verse_run(std::size_t i) {
        Inlines run;
        while (i < tokens.size()) {
            const XmlToken& t = tokens[i];
            if (const auto* open = t.as<xml::Open>()) {
                // Another element ends the run and is left unread, so read decides what to do with
                // it. Since the run is entered at a verse, at least one token is consumed and read
                // can't loop on the same index.
                if (open->name != "verse") break;
                if (!find_attribute(open->attrs, "eid"))
                    if (std::optional<std::string> n = split_osis_id(open->attrs))
                        append_verse_monosim(run, std::move(*n));
                ++i;
                // A self-closing verse is just a mark; its words follow as text tokens and are
                // picked up by the text branch below.
                if (open->self_closing) continue;
                OVREN_TRY(Content c, osis_content(tokens, i, "verse"));
                i = c.next;
                // The content was read into a list of its own, where the mark just added to run
                // could not be seen, so the separating space has to be added here. Content that
                // begins with something other than text gets none.
                if (ends_in_monosim(run) && !c.inlines.empty()) {
                    const auto* first = c.inlines.front().as<inlines::Text>();
                    if (first && (first->text.empty() || first->text[0] != ' '))
                        run.push_back(inlines::Text{" "});
                }
                splice(run, std::move(c.inlines));
            } else if (const auto* text = t.as<xml::Text>()) {
                // Blank text between verses, such as line breaks in the markup, is dropped.
                if (!is_blank(text->text)) append_spaced_text(run, decoded(text->text));
                ++i;
            } else {
                break;
            }
        }
        trim_inline_run(run);
        if (!run.empty()) blocks.push_back(blocks::Paragraph{std::move(run)});
        return i;
    }
};

}  // namespace

Result<Document> import_osis(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    Blocks books;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (const auto* open = t.as<xml::Open>()) {
            std::string_view name = open->name;
            // Tested before the general div case below, which would step inside the book and meet
            // its paragraphs at document level, where they are an error.
            if (name == "div" && find_attribute(open->attrs, "type") == "book") {
                auto id = find_attribute(open->attrs, "osisid");
                if (!id) return osis_error("book div without an osisID");
                BookReader reader{tokens, {}};
                OVREN_TRY(i, reader.read(i + 1));
                // The identifier is lowercased for the book block, so "Gen" becomes "gen".
                books.push_back(book_block(to_lowercase(*id), std::move(reader.blocks)));
                continue;
            }
            // Wrappers are entered, not skipped, so that books inside grouping divisions are
            // found. Their end tags are passed over further down.
            if (name == "div" || name == "osis" || name == "osisText") {
                ++i;
                continue;
            }
            if (name == "title" || name == "header") {
                if (open->self_closing) {
                    ++i;
                } else {
                    // A header or a title outside a book is skipped with its content, so nothing
                    // from it reaches the document.
                    OVREN_TRY(i, find_end_tag(tokens, i + 1, name));
                }
                continue;
            }
        } else if (t.is_close("div") || t.is_close("osis") || t.is_close("osisText")) {
            ++i;
            continue;
        } else if (const auto* x = t.as<xml::Text>(); x && is_blank(x->text)) {
            ++i;
            continue;
        }
        // Reached by whatever no branch above consumed: other elements, other end tags and text
        // that isn't blank.
        return osis_error("unexpected " + xml_token_debug(t) + " at document level");
    }
    if (books.empty()) return osis_error("no book div found");
    return settle_import(Document{"ov-usfm", std::move(books), std::nullopt});
}

}  // namespace ovren
