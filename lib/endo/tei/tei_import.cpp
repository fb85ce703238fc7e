// The TEI importer entry: token preparation (numbered divisions, line milestones), the
// document level of literary texts and of dictionaries, homograph numbers and entry onyms.
#include <map>

#include "endo/tei/tei_readers.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace tei {
namespace {

// div0 to div9 of TEI P4 read as div.
void rename_numbered_divisions(XmlTokens& tokens) {
    auto numbered = [](std::string_view name) {
        // Exactly four characters, so plain "div" and "div10" are left as they are.
        return name.size() == 4 && name.starts_with("div") && name[3] >= '0' && name[3] <= '9';
    };
    for (XmlToken& t : tokens) {
        // Start and end tags must both be renamed, or code that pairs them by name would lose its
        // match.
        if (auto* o = t.as<xml::Open>(); o && numbered(o->name)) o->name = "div";
        else if (auto* c = t.as<xml::Close>(); c && numbered(c->name)) c->name = "div";
    }
}

// Compares without regard to ASCII case: "Book" and "BOOK" match, "books" fails on its length, and
// an absent attribute is no book.
bool is_book(std::optional<std::string_view> value) {
    if (!value || value->size() != 4) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        char c = (*value)[k];
        // Upper and lower case letters lie 32 apart in ASCII, so 'B' (66) becomes 'b' (98).
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != "book"[k]) return false;
    }
    return true;
}

// A milestone of the scheme after every line numbered 1 or a multiple of 5, valued with the
// number of the nearest enclosing book division when there is one.
XmlTokens insert_line_milestones(XmlTokens tokens, std::string_view scheme) {
    XmlTokens out;
    // Per open division: the book number in force inside it (its own or an outer one's).
    std::vector<std::optional<std::uint64_t>> books;
    // Each token leaves the input list as it is copied, so the two lists are never both whole.
    while (!tokens.empty()) {
        // The reference points at the front of the list, so t and o must not be used after
        // pop_front; that is why the copy to out comes first.
        const XmlToken& t = tokens.front();
        if (const xml::Open* o = t.as<xml::Open>()) {
            if (o->name == "div" && !o->self_closing) {
                // A division starts with the number of the one around it, so a chapter inside book
                // 3 still counts as book 3. A book division whose n gives no number keeps the
                // outer value.
                std::optional<std::uint64_t> book = books.empty() ? std::nullopt : books.back();
                if (is_book(attr(*o, "type")) || is_book(attr(*o, "subtype"))) {
                    if (auto n = attr(*o, "n"))
                        if (auto number = parse_unsigned(trim_white_space(*n), UINT32_MAX))
                            book = number;
                }
                // Pushed for divisions that are not books too, because the matching end tag pops
                // one value whatever the type.
                books.push_back(book);
            } else if (o->name == "l") {
                std::optional<std::uint64_t> line;
                if (auto n = attr(*o, "n")) line = parse_unsigned(trim_white_space(*n), UINT32_MAX);
                if (line && (*line == 1 || *line % 5 == 0)) {
                    std::optional<std::uint64_t> book = books.empty() ? std::nullopt : books.back();
                    std::string value = book ? std::to_string(*book) + "." + std::to_string(*line)
                                             : std::to_string(*line);
                    out.push_back(t);
                    tokens.pop_front();
                    // The milestone goes directly after the start tag of l. The attributes are
                    // views and value dies with this branch, so the texts are first handed to
                    // out.keep.
                    const std::pair<std::string_view, std::string_view> attrs[] = {
                        {"unit", out.keep(scheme)}, {"n", out.keep(value)}};
                    out.push_open("milestone", attrs, true);
                    continue;
                }
            }
        } else if (t.is_close("div") && !books.empty()) {
            books.pop_back();
        }
        out.push_back(t);
        tokens.pop_front();
    }
    return out;
}

// Blank at the document level: leading byte-order marks, then only white space.
bool is_document_blank(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return is_blank(text);
}

Error unexpected(const XmlToken& token) {
    return tei_import_error("unexpected " + xml_token_debug(token) + " at document level");
}

Result<Blocks> general_document(XmlTokens& tokens) {
    // The ids written in the file must be gathered before the bibliography pass, which checks its
    // generated ids against them.
    std::unordered_set<std::string> bibl_ids = collect_bibl_ids(tokens);
    OVREN_TRY(Blocks entries, bibliography_pass(tokens, bibl_ids));
    TeiContext ctx;
    ctx.input_ids = input_ids(tokens);
    for (const Block& entry : entries) {
        std::string id;
        // The pass returns blocks without their ids, so each id is read back from the entry's
        // lemma. The set is complete before header, front and body are read with this context.
        append_inline_text(entry.as<blocks::ParaSimmere>()->lemma, id);
        ctx.bibliography_ids.insert(std::move(id));
    }

    Blocks blocks;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (const xml::Text* x = t.as<xml::Text>()) {
            if (!is_document_blank(x->text)) return unexpected(t);
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            // The end tags of header, front and body are consumed by their readers, which leaves
            // those of the wrappers stepped into below.
            if (c->name != "TEI" && c->name != "text" && c->name != "TEI.2") return unexpected(t);
            ++i;
            continue;
        }
        const xml::Open& o = *t.as<xml::Open>();
        std::string_view name = o.name;
        if (name == "TEI" || name == "text" || name == "TEI.2") {
            ++i;
        } else if (name == "pb" || name == "gap") {
            i = skip_empty_pair(tokens, i);
        } else if (name == "back" || name == "standOff" || name == "interpGrp") {
            // Skipping back does not lose a bibliography in it, since bibliography_pass has
            // already gone over the whole token list.
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (name != "teiHeader" && name != "front" && name != "body") {
            return unexpected(t);
        } else if (o.self_closing) {
            ++i;  // an empty header, front or body holds nothing
        } else if (name == "teiHeader") {
            OVREN_TRY(i, tei_header(tokens, i + 1, blocks, ctx));
        } else if (name == "front") {
            OVREN_TRY(i, front_matter(tokens, i + 1, blocks, ctx));
        } else {
            // Gives the body reader a way to change the token list, which is why tokens is not
            // const here. It is set this late because the passes above need the full list.
            ctx.releasable = &tokens;
            OVREN_TRY(BlockRun body, tei_blocks(tokens, i + 1, "body", 0, ctx));
            for (Block& b : body.blocks) blocks.push_back(std::move(b));
            i = body.next;
        }
    }

    MilestonePassState state;
    // These run once the blocks of header, front and body are together, and before the references
    // are added, so the bibliography entries are not touched by them.
    normalize_milestones(blocks, state);
    resolve_head_markers(blocks);
    if (!entries.empty()) blocks.push_back(references_block(std::move(entries)));
    return blocks;
}

// The headword of an entry block: the texts standing directly in its lemma.
std::string headword_of(const blocks::ParaSimmere& entry) {
    // Text inside other inlines, such as a nested span, is not counted, so two entries that differ
    // only there share a headword.
    std::string out;
    for (const Inline& x : entry.lemma)
        if (const auto* t = x.as<inlines::Text>()) out += t->text;
    return out;
}

// Homographs without a number get 1, 2, ... in order.
void number_homographs(Blocks& blocks) {
    // The first loop counts entries per headword, numbered ones included, because the second must
    // know whether a headword repeats before it reaches the first of them. Two unnumbered "bank"
    // entries get 1 and 2; a lone "bee" gets no number.
    std::map<std::string, std::size_t> counts;
    for (const Block& b : blocks)
        if (const auto* p = b.as<blocks::ParaSimmere>(); p && p->symbol == "!") ++counts[headword_of(*p)];
    std::map<std::string, std::uint64_t> given;
    for (Block& b : blocks) {
        auto* p = b.as<blocks::ParaSimmere>();
        if (!p || p->symbol != "!" || p->taxis.kind != Taxis::Kind::Absent) continue;
        std::string headword = headword_of(*p);
        if (counts[headword] < 2) continue;
        p->taxis = Taxis::of(++given[headword]);
    }
}

// Letters and digits kept, each inner run of other characters made one "-".
std::string entry_onym(std::string_view headword) {
    std::string out;
    // A gap is noted but written only when another letter or digit follows, so " ad hoc!" becomes
    // "ad-hoc" with no dash at either end.
    bool gap = false;
    std::size_t i = 0;
    while (i < headword.size()) {
        std::size_t start = i;
        // The decoder moves i on, so start keeps the beginning of the character and its original
        // bytes can be copied. The next line holds i within the text.
        char32_t c = decode_utf8(headword, i);
        i = std::min(i, headword.size());
        if (!is_alphanumeric(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += '-';
        gap = false;
        out.append(headword.substr(start, i - start));
    }
    return out;
}

Result<Blocks> dictionary_document(const XmlTokens& tokens) {
    TeiContext ctx;
    ctx.input_ids = input_ids(tokens);
    Blocks blocks;
    // Pairs an entry's position in blocks with its id. A position is kept instead of a pointer
    // because blocks may move its elements as it grows.
    std::vector<std::pair<std::size_t, std::string>> ids;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        // Elements not named below are simply entered, so their end tags turn up here and mean
        // nothing. An entry is thus found at whatever depth its wrappers put it.
        if (t.as<xml::Close>()) {
            ++i;
            continue;
        }
        if (const xml::Text* x = t.as<xml::Text>()) {
            // Stray text becomes a paragraph here, where general_document would return an error.
            if (!is_document_blank(x->text))
                blocks.push_back(blocks::Paragraph{{text_inline(collapse_whitespace(decode_entities(x->text)))}});
            ++i;
            continue;
        }
        const xml::Open& o = *t.as<xml::Open>();
        std::string_view name = o.name;
        if (name == "front" || name == "back" || name == "standOff") {
            OVREN_TRY(i, skip_element(tokens, i));
            continue;
        }
        bool read = name == "teiHeader" || name == "p" || name == "head" || name == "entry";
        if (!read || o.self_closing) {
            ++i;
            continue;
        }
        if (name == "teiHeader") {
            OVREN_TRY(i, tei_header(tokens, i + 1, blocks, ctx));
        } else if (name == "p" || name == "head") {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, name, ctx));
            if (name == "head") {
                blocks::ParaSimmere heading = para("#", {}, std::move(run.inlines));
                heading.mirrored = false;
                blocks.push_back(std::move(heading));
            } else if (!run.inlines.empty()) {
                blocks.push_back(blocks::Paragraph{std::move(run.inlines)});
            }
            for (Block& b : run.blocks) blocks.push_back(std::move(b));
            i = run.next;
        } else {
            std::optional<std::uint64_t> number;
            // A missing n, or one that parse_unsigned does not accept, leaves the number empty.
            if (auto n = attr(o, "n")) number = parse_unsigned(*n, UINT64_MAX);
            auto id = attr(o, "xml:id");
            if (!id) id = attr(o, "id");
            OVREN_TRY(EntryRead entry, tei_entry(tokens, i + 1, "entry", number, ctx));
            // The size is taken before the push, so it is the index the entry is about to get.
            if (id) ids.emplace_back(blocks.size(), std::string(*id));
            blocks.push_back(std::move(entry.entry));
            i = entry.next;
        }
    }

    // Must run before the onyms are made, as they include the homograph number: two "bank" entries
    // become "bank-1" and "bank-2".
    number_homographs(blocks);
    std::unordered_map<std::string, std::string> onyms;
    for (auto& [index, id] : ids) {
        const auto* entry = blocks[index].as<blocks::ParaSimmere>();
        std::string onym = entry_onym(trim_white_space(headword_of(*entry)));
        // A headword without letters or digits gives no onym, so its id is left out of the map.
        if (onym.empty()) continue;
        if (entry->taxis.kind == Taxis::Kind::Number) onym += "-" + std::to_string(entry->taxis.number);
        // If an id occurs twice, the later entry's onym replaces the earlier one.
        onyms[std::move(id)] = std::move(onym);
    }
    if (!onyms.empty()) rewrite_entry_refs(blocks, onyms);
    return blocks;
}

}  // namespace
}  // namespace tei

Result<Document> import_tei(std::string_view text, std::optional<std::string_view> line_milestones) {
    text = strip_bom(text);
    // The counter lives outside this call, so without the reset a value left by an earlier import
    // would carry over into this one.
    tei::SENTENCE_COUNTER = 0;
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    // Must come before the milestones, which track books by elements named "div" and would miss a
    // "div1".
    tei::rename_numbered_divisions(tokens);
    if (line_milestones) tokens = tei::insert_line_milestones(std::move(tokens), *line_milestones);

    bool dictionary = false;
    for (const XmlToken& t : tokens)
        if (t.is_open("entry")) {
            dictionary = true;
            break;
        }
    Document document;
    document.dialektos = dictionary ? "dovevovodu" : "zaduvovodi";
    if (dictionary) {
        OVREN_TRY(document.blocks, tei::dictionary_document(tokens));
    } else {
        OVREN_TRY(document.blocks, tei::general_document(tokens));
    }
    return settle_import(std::move(document));
}

}  // namespace ovren
