// JATS articles into zaduvovodi: front matter (title, contributors, abstract), body
// sections, paragraphs, quotations, inline markup, footnotes and citations, and the
// reference list as a dezovadorora references block at the end.
#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

Error jats_error(std::string_view message) { return import_error("jats", message); }

// A section's title travels to its `sec` as a paragraph holding one simmere of this
// symbol; no input can produce it.
const std::string TITLE_MARKER("\0title", 6);

struct BodyRead {
    Blocks blocks;
    std::size_t next = 0;
};

struct InlineRead {
    Inlines inlines;
    Blocks footnotes;
    std::size_t next = 0;
};

Block para_sim(std::string symbol, Blocks grammata, Inlines lemma = {},
               std::optional<std::string> onym = std::nullopt) {
    blocks::ParaSimmere s;
    s.symbol = std::move(symbol);
    s.lemma = std::move(lemma);
    s.grammata = std::move(grammata);
    s.episim.onym = std::move(onym);
    return s;
}

std::string heading_symbol(std::size_t depth) {
    static const char* const symbols[] = {"#", "##", "###", "####"};
    return symbols[depth < 3 ? depth : 3];
}

struct JatsReader {
    XmlTokens& tokens;
    std::unordered_set<std::string> ids = input_ids(tokens);
    std::uint64_t footnotes = 0;

    Result<BodyRead> body(std::size_t i, std::string_view element, std::size_t depth) {
        OVREN_TRY(NestingGuard guard, NestingGuard::enter(jats_error));
        Blocks out;
        for (;;) {
            // What stands before a part of the body is converted and never looked at again.
            if (element == "body" && depth == 0) tokens.release_before(i);
            if (i >= tokens.size()) return jats_error("unterminated <" + std::string(element) + ">");
            const XmlToken& t = tokens[i];
            if (t.is_close(element)) return BodyRead{std::move(out), i + 1};
            if (const auto* text = t.as<xml::Text>()) {
                std::string_view trimmed = trim_white_space(text->text);
                if (!trimmed.empty())
                    return jats_error("bare text at block level: `" + std::string(trimmed) + "`");
                ++i;
                continue;
            }
            const xml::Open* open = t.as<xml::Open>();
            std::string_view name = open ? std::string_view(open->name) : std::string_view();
            if (name == "p") {
                OVREN_TRY(InlineRead r, inlines(i + 1, "p"));
                out.push_back(blocks::Paragraph{std::move(r.inlines)});
                for (Block& b : r.footnotes) out.push_back(std::move(b));
                i = r.next;
            } else if (name == "sec") {
                OVREN_TRY(BodyRead inner, body(i + 1, "sec", depth + 1));
                Inlines* title = nullptr;
                if (!inner.blocks.empty())
                    if (auto* p = inner.blocks.front().as<blocks::Paragraph>(); p && p->inlines.size() == 1)
                        if (auto* e = p->inlines[0].as<inlines::EndoSimmere>(); e && e->symbol == TITLE_MARKER)
                            title = &e->content;
                if (!title) return jats_error("sec without a title");
                Inlines lemma = std::move(*title);
                inner.blocks.erase(inner.blocks.begin());
                out.push_back(para_sim(heading_symbol(depth), std::move(inner.blocks), std::move(lemma)));
                i = inner.next;
            } else if (name == "title") {
                OVREN_TRY(InlineRead r, inlines(i + 1, "title"));
                if (element == "abstract" && out.empty() && r.footnotes.empty()) {
                    // The abstract's heading is implied by the abstract sim.
                } else if (element == "sec" && out.empty()) {
                    Inlines one;
                    one.push_back(inlines::EndoSimmere{TITLE_MARKER, std::move(r.inlines), {}, true});
                    out.push_back(blocks::Paragraph{std::move(one)});
                    for (Block& b : r.footnotes) out.push_back(std::move(b));
                } else {
                    return jats_error("<title> outside the head of a <sec> (in <" + std::string(element) + ">)");
                }
                i = r.next;
            } else if (name == "disp-quote") {
                OVREN_TRY(BodyRead inner, body(i + 1, "disp-quote", depth));
                out.push_back(para_sim("\"", std::move(inner.blocks)));
                i = inner.next;
            } else {
                return jats_error("unsupported " + xml_token_debug(t) + " at block level");
            }
        }
    }

    Result<InlineRead> inlines(std::size_t i, std::string_view element) {
        OVREN_TRY(NestingGuard guard, NestingGuard::enter(jats_error));
        InlineRead out;
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <" + std::string(element) + ">");
            const XmlToken& t = tokens[i];
            if (t.is_close(element)) {
                trim_inline_ends(out.inlines);
                out.next = i + 1;
                return out;
            }
            if (const auto* text = t.as<xml::Text>()) {
                std::string s = collapse_whitespace(decode_entities(text->text));
                if (!s.empty()) out.inlines.push_back(inlines::Text{std::move(s)});
                ++i;
                continue;
            }
            const xml::Open* open = t.as<xml::Open>();
            std::string_view name = open ? std::string_view(open->name) : std::string_view();
            if (name == "bold" || name == "italic") {
                OVREN_TRY(InlineRead inner, inlines(i + 1, name));
                out.inlines.push_back(
                    inlines::EndoSimmere{name == "bold" ? "*" : "/", std::move(inner.inlines), {}, true});
                for (Block& b : inner.footnotes) out.footnotes.push_back(std::move(b));
                i = inner.next;
            } else if (name == "monospace") {
                OVREN_TRY(TextOnlyElement code, text_only_element(tokens, i + 1, name));
                out.inlines.push_back(inlines::Enlexis{std::move(code.text), {}});
                i = code.next;
            } else if (name == "ext-link") {
                auto href = find_attribute(open->attrs, "xlink:href");
                OVREN_TRY(InlineRead inner, inlines(i + 1, "ext-link"));
                std::string url;
                if (href) {
                    url = std::string(*href);
                } else {
                    for (const Inline& in : inner.inlines)
                        if (const auto* x = in.as<inlines::Text>()) url += x->text;
                }
                out.inlines.push_back(link_inline(std::move(url)));
                for (Block& b : inner.footnotes) out.footnotes.push_back(std::move(b));
                i = inner.next;
            } else if (name == "xref") {
                if (find_attribute(open->attrs, "ref-type") != "bibr")
                    return jats_error("only xref[ref-type=bibr] is supported");
                auto rid = find_attribute(open->attrs, "rid");
                if (!rid) return jats_error("xref without rid");
                out.inlines.push_back(inlines::Monosim{">[", std::string(*rid), {}});
                if (open->self_closing) {
                    ++i;
                } else {
                    OVREN_TRY(i, find_end_tag(tokens, i + 1, "xref"));
                }
            } else if (name == "fn") {
                std::string label = fresh_label("n", footnotes, ids);
                OVREN_TRY(BodyRead note, body(i + 1, "fn", 0));
                out.inlines.push_back(inlines::Deixis{"^", label, {}});
                out.footnotes.push_back(para_sim("^", std::move(note.blocks), {}, std::move(label)));
                i = note.next;
            } else {
                return jats_error("unsupported " + xml_token_debug(t) + " inline");
            }
        }
    }

    // --- Front matter ----------------------------------------------------------------------

    Result<std::size_t> front(std::size_t i, Blocks& out) {
        std::size_t depth = 1;
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <front>");
            const XmlToken& t = tokens[i];
            if (t.is_close("front")) {
                if (--depth == 0) return i + 1;
                ++i;
                continue;
            }
            const xml::Open* open = t.as<xml::Open>();
            if (!open) {
                ++i;
                continue;
            }
            if (open->name == "front") {
                if (!open->self_closing) ++depth;
                ++i;
            } else if (open->name == "article-title") {
                OVREN_TRY(InlineRead title, inlines(i + 1, "article-title"));
                out.push_back(sim_paragraph("=", std::move(title.inlines)));
                for (Block& b : title.footnotes) out.push_back(std::move(b));
                i = title.next;
            } else if (open->name == "contrib") {
                OVREN_TRY(i, contributor(i + 1, out));
            } else if (open->name == "abstract") {
                OVREN_TRY(BodyRead abstract, body(i + 1, "abstract", 0));
                out.push_back(para_sim("=\"", std::move(abstract.blocks)));
                i = abstract.next;
            } else {
                ++i;
            }
        }
    }

    Result<std::size_t> contributor(std::size_t i, Blocks& out) {
        std::string surname, given, string_name;
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <contrib>");
            const XmlToken& t = tokens[i];
            if (t.is_close("contrib")) break;
            std::string* slot = t.is_open("surname")       ? &surname
                                : t.is_open("given-names") ? &given
                                : t.is_open("string-name") ? &string_name
                                                           : nullptr;
            if (!slot) {
                ++i;
                continue;
            }
            OVREN_TRY(TextOnlyElement e, text_only_element(tokens, i + 1, t.as<xml::Open>()->name));
            *slot = std::move(e.text);
            i = e.next;
        }
        std::string name = !string_name.empty() ? string_name
                           : given.empty()      ? surname
                                                : given + " " + surname;
        std::string_view trimmed = trim_white_space(name);
        if (!trimmed.empty()) {
            Inlines one;
            one.push_back(inlines::Text{std::string(trimmed)});
            out.push_back(sim_paragraph("=:", std::move(one)));
        }
        return i + 1;
    }

    // --- Back matter -----------------------------------------------------------------------

    Result<std::size_t> back(std::size_t i, Blocks& entries) {
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <back>");
            const XmlToken& t = tokens[i];
            if (t.is_close("back")) return i + 1;
            if (t.is_open("ref")) {
                OVREN_TRY(i, reference(i, entries));
            } else {
                ++i;
            }
        }
    }

    static void set_entry_type(const xml::Open& citation, std::string& type) {
        auto pub = find_attribute(citation.attrs, "publication-type");
        if (!pub) return;
        if (*pub == "book") type = "book";
        else if (*pub == "journal") type = "article";
        else type = std::string(*pub);
    }

    Result<std::size_t> reference(std::size_t i, Blocks& entries) {
        auto id = find_attribute(tokens[i], "id");
        if (!id) return jats_error("ref without id");
        std::string key(*id);
        std::string type = "misc";
        Blocks fields;
        std::vector<std::string> names;
        ++i;
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <ref>");
            const XmlToken& t = tokens[i];
            if (t.is_close("ref")) break;
            const xml::Open* open = t.as<xml::Open>();
            if (!open) {
                ++i;
                continue;
            }
            std::string_view name = open->name;
            const char* field = name == "article-title"    ? "title"
                                : name == "source"         ? "journal"
                                : name == "year"           ? "year"
                                : name == "volume"         ? "volume"
                                : name == "fpage"          ? "pages"
                                : name == "lpage"          ? "lpages"
                                : name == "publisher-name" ? "publisher"
                                                           : nullptr;
            if (field) {
                OVREN_TRY(TextOnlyElement e, text_only_element(tokens, i + 1, name));
                push_field_block(fields, field, std::move(e.text));
                i = e.next;
            } else if (name == "element-citation") {
                set_entry_type(*open, type);
                ++i;
            } else if (name == "mixed-citation") {
                set_entry_type(*open, type);
                OVREN_TRY(i, mixed_citation(i + 1, fields));
            } else if (name == "name" || name == "string-name") {
                OVREN_TRY(i, person_name(i + 1, name, names));
            } else {
                ++i;
            }
        }
        if (!names.empty()) {
            std::string joined;
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (k) joined.append(" and ");
                joined.append(names[k]);
            }
            fields.insert(fields.begin(), field_block("author", std::move(joined)));
        }
        entries.push_back(entry_block(std::move(key), std::move(type), std::move(fields)));
        return i + 1;
    }

    Result<std::size_t> mixed_citation(std::size_t i, Blocks& fields) {
        std::string text;
        std::size_t nesting = 0;
        for (;; ++i) {
            if (i >= tokens.size()) return jats_error("unterminated <mixed-citation>");
            const XmlToken& t = tokens[i];
            if (const auto* x = t.as<xml::Text>()) {
                text += decode_entities(x->text);
            } else if (const auto* open = t.as<xml::Open>()) {
                if (!open->self_closing) ++nesting;
            } else {
                if (nesting == 0 && t.is_close("mixed-citation")) break;
                if (nesting > 0) --nesting;
            }
        }
        push_field_block(fields, "note", squeeze_whitespace(text));
        return i + 1;
    }

    Result<std::size_t> person_name(std::size_t i, std::string_view element,
                                    std::vector<std::string>& names) {
        std::string surname, given, text;
        bool string_name = element == "string-name";
        for (;;) {
            if (i >= tokens.size()) return jats_error("unterminated <" + std::string(element) + ">");
            const XmlToken& t = tokens[i];
            if (t.is_close(element)) break;
            if (t.is_open("surname") || t.is_open("given-names")) {
                OVREN_TRY(TextOnlyElement e, text_only_element(tokens, i + 1, t.as<xml::Open>()->name));
                (t.is_open("surname") ? surname : given) = std::move(e.text);
                i = e.next;
                continue;
            }
            if (const auto* x = t.as<xml::Text>(); x && string_name)
                text.append(trim_white_space(decode_entities(x->text)));
            ++i;
        }
        std::string name = !text.empty()    ? text
                           : given.empty()  ? surname
                                            : surname + ", " + given;
        names.emplace_back(trim_white_space(name));
        return i + 1;
    }
};

}  // namespace

Result<Document> import_jats(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    JatsReader reader{tokens};
    Blocks out;
    Blocks entries;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (t.is_open("article") || t.is_close("article")) {
            ++i;
        } else if (t.is_open("front")) {
            OVREN_TRY(i, reader.front(i + 1, out));
        } else if (t.is_open("body")) {
            OVREN_TRY(BodyRead body, reader.body(i + 1, "body", 0));
            for (Block& b : body.blocks) out.push_back(std::move(b));
            i = body.next;
        } else if (t.is_open("back")) {
            OVREN_TRY(i, reader.back(i + 1, entries));
        } else if (const auto* x = t.as<xml::Text>(); x && is_blank(x->text)) {
            ++i;
        } else {
            return jats_error("unexpected " + xml_token_debug(t) + " at document level");
        }
    }
    if (!entries.empty()) out.push_back(references_block(std::move(entries)));
    return settle_import(Document{"zaduvovodi", std::move(out), std::nullopt});
}

}  // namespace ovren
