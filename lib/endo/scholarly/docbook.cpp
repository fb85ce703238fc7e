// DocBook (a subset of versions 4 and 5, no namespace prefixes) into ov-docbook: roots,
// sections, admonitions, lists, footnotes, program listings, media and inline markup.
#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "endo/xml/xml.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// While the block reader runs, titles are paragraphs holding one simmere of this symbol;
// no input can produce it, and none reaches the result.
const std::string TITLE_MARKER("\0title", 6);

struct BlockRead {
    Blocks blocks;
    std::size_t next = 0;
};

struct InlineRead {
    Inlines inlines;
    Blocks extra;  // footnote bodies met inside
    std::size_t next = 0;
};

Block title_paragraph(Inlines content) {
    Inlines one;
    one.push_back(inlines::EndoSimmere{TITLE_MARKER, std::move(content), {}, true});
    return blocks::Paragraph{std::move(one)};
}

// The content of a title paragraph, or null.
Inlines* title_content(Block& block) {
    auto* p = block.as<blocks::Paragraph>();
    if (!p || p->inlines.size() != 1) return nullptr;
    auto* e = p->inlines[0].as<inlines::EndoSimmere>();
    return e && e->symbol == TITLE_MARKER ? &e->content : nullptr;
}

std::optional<Inlines> take_title(Blocks& blocks) {
    if (blocks.empty()) return std::nullopt;
    Inlines* content = title_content(blocks.front());
    if (!content) return std::nullopt;
    Inlines title = std::move(*content);
    blocks.erase(blocks.begin());
    return title;
}

void unwrap_titles(Blocks& blocks) {
    for (Block& b : blocks) {
        if (Inlines* content = title_content(b)) {
            Inlines inner = std::move(*content);
            b.as<blocks::Paragraph>()->inlines = std::move(inner);
        } else if (auto* s = b.as<blocks::ParaSimmere>()) {
            unwrap_titles(s->grammata);
        }
    }
}

Block para_sim(std::string symbol, Blocks grammata, std::optional<std::string> onym = std::nullopt,
               bool mirrored = true) {
    blocks::ParaSimmere s;
    s.symbol = std::move(symbol);
    s.mirrored = mirrored;
    s.grammata = std::move(grammata);
    s.episim.onym = std::move(onym);
    return s;
}

struct DocbookReader {
    const XmlTokens& tokens;
    std::unordered_set<std::string> ids = input_ids(tokens);
    std::uint64_t footnotes = 0;

    Result<BlockRead> blocks(std::size_t i, std::string_view enclosing);
    Result<InlineRead> inlines(std::size_t i, std::string_view enclosing);

    struct Anchor {
        Inline anchor;
        std::size_t next;
    };
    Result<Anchor> anchor(std::size_t i) {
        const xml::Open& open = *tokens[i].as<xml::Open>();
        auto id = find_attribute(open.attrs, "xml:id");
        if (!id) id = find_attribute(open.attrs, "id");
        if (!id) return docbook_import_error("anchor without xml:id");
        std::size_t next = i + 1;
        if (!open.self_closing && next < tokens.size() && tokens[next].is_close("anchor")) ++next;
        return Anchor{inlines::OnymAnchor{std::string(*id)}, next};
    }

    Result<std::size_t> info(std::size_t i, Blocks& out) {
        while (i < tokens.size()) {
            const XmlToken& t = tokens[i];
            if (t.is_close("info")) return i + 1;
            const xml::Open* open = t.as<xml::Open>();
            if (!open || open->self_closing) {
                ++i;
            } else if (open->name == "title") {
                OVREN_TRY(InlineRead title, inlines(i + 1, "title"));
                out.push_back(title_paragraph(std::move(title.inlines)));
                for (Block& b : title.extra) out.push_back(std::move(b));
                i = title.next;
            } else {
                OVREN_TRY(i, find_end_tag(tokens, i + 1, open->name));
            }
        }
        return docbook_import_error("unterminated <info>");
    }

    Result<std::size_t> mediaobject(std::size_t i, Blocks& out) {
        if (tokens[i].as<xml::Open>()->self_closing)
            return docbook_import_error("mediaobject without an imagedata fileref");
        std::optional<std::string> target;
        for (++i; i < tokens.size(); ++i) {
            const XmlToken& t = tokens[i];
            if (t.is_close("mediaobject")) {
                if (!target) return docbook_import_error("mediaobject without an imagedata fileref");
                out.push_back(blocks::Enmedia{std::move(*target)});
                return i + 1;
            }
            if (!target && t.is_open("imagedata"))
                if (auto ref = find_attribute(t, "fileref")) target = std::string(*ref);
        }
        return docbook_import_error("unterminated <mediaobject>");
    }
};

Result<BlockRead> DocbookReader::blocks(std::size_t i, std::string_view enclosing) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(docbook_import_error));
    Blocks out;
    for (;;) {
        if (i >= tokens.size()) return docbook_import_error("unterminated <" + std::string(enclosing) + ">");
        const XmlToken& t = tokens[i];
        if (const auto* close = t.as<xml::Close>()) {
            if (close->name == enclosing) return BlockRead{std::move(out), i + 1};
            return docbook_import_error("unsupported " + xml_token_debug(t) + " at block level");
        }
        if (const auto* text = t.as<xml::Text>()) {
            std::string_view trimmed = trim_white_space(text->text);
            if (!trimmed.empty())
                return docbook_import_error("bare text at block level: `" + std::string(trimmed) + "`");
            ++i;
            continue;
        }
        const xml::Open& open = *t.as<xml::Open>();
        std::string_view name = open.name;
        if (name == "para" || name == "title") {
            OVREN_TRY(InlineRead r, inlines(i + 1, name));
            if (name == "para") out.push_back(blocks::Paragraph{std::move(r.inlines)});
            else out.push_back(title_paragraph(std::move(r.inlines)));
            for (Block& b : r.extra) out.push_back(std::move(b));
            i = r.next;
        } else if (name == "info") {
            OVREN_TRY(i, info(i + 1, out));
        } else if (name == "section" || name == "sect1") {
            OVREN_TRY(BlockRead inner, blocks(i + 1, name));
            std::optional<Inlines> title = take_title(inner.blocks);
            if (!title) return docbook_import_error("section without a title");
            std::optional<std::string> onym;
            if (auto id = find_attribute(open.attrs, "xml:id")) onym = std::string(*id);
            blocks::ParaSimmere section;
            section.symbol = "#";
            section.lemma = std::move(*title);
            section.grammata = std::move(inner.blocks);
            section.episim.onym = std::move(onym);
            out.push_back(std::move(section));
            i = inner.next;
        } else if (name == "note" || name == "warning" || name == "blockquote" || name == "itemizedlist" ||
                   name == "orderedlist" || name == "listitem" || name == "footnote") {
            OVREN_TRY(BlockRead inner, blocks(i + 1, name));
            std::optional<std::string> onym;
            if (name == "footnote")
                if (auto id = find_attribute(open.attrs, "xml:id")) onym = std::string(*id);
            std::string symbol = name == "note"           ? "!"
                                 : name == "warning"      ? "!!"
                                 : name == "blockquote"   ? ">"
                                 : name == "itemizedlist" ? "--"
                                 : name == "orderedlist"  ? ".."
                                 : name == "listitem"     ? "-"
                                                          : "^";
            out.push_back(para_sim(std::move(symbol), std::move(inner.blocks), std::move(onym),
                                   name != "blockquote"));
            i = inner.next;
        } else if (name == "anchor") {
            OVREN_TRY(Anchor a, anchor(i));
            Inlines one;
            one.push_back(std::move(a.anchor));
            out.push_back(blocks::Paragraph{std::move(one)});
            i = a.next;
        } else if (name == "programlisting") {
            EpisimSuffix episim;
            if (auto lang = find_attribute(open.attrs, "language")) episim.genoses.push_back(to_lowercase(*lang));
            OVREN_TRY(TextOnlyElement code, text_only_element(tokens, i + 1, name));
            out.push_back(blocks::Enlexis{std::move(code.text), std::move(episim)});
            i = code.next;
        } else if (name == "mediaobject") {
            OVREN_TRY(i, mediaobject(i, out));
        } else {
            return docbook_import_error("unsupported " + xml_token_debug(t) + " at block level");
        }
    }
}

Result<InlineRead> DocbookReader::inlines(std::size_t i, std::string_view enclosing) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(docbook_import_error));
    InlineRead out;
    auto take_extra = [&out](Blocks& extra) {
        for (Block& b : extra) out.extra.push_back(std::move(b));
    };
    for (;;) {
        if (i >= tokens.size()) return docbook_import_error("unterminated <" + std::string(enclosing) + ">");
        const XmlToken& t = tokens[i];
        if (const auto* close = t.as<xml::Close>()) {
            if (close->name != enclosing)
                return docbook_import_error("unsupported " + xml_token_debug(t) + " inline");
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
        const xml::Open& open = *t.as<xml::Open>();
        std::string_view name = open.name;
        if (name == "emphasis" || name == "quote") {
            OVREN_TRY(InlineRead inner, inlines(i + 1, name));
            std::string symbol = "\"\"";
            if (name == "emphasis") {
                std::string_view role = find_attribute(open.attrs, "role").value_or("");
                symbol = role == "bold" || role == "strong" ? "*" : "/";
            }
            out.inlines.push_back(inlines::EndoSimmere{std::move(symbol), std::move(inner.inlines), {}, true});
            take_extra(inner.extra);
            i = inner.next;
        } else if (name == "link" || name == "ulink") {
            auto href = find_attribute(open.attrs, "xlink:href");
            if (!href) href = find_attribute(open.attrs, "url");
            std::string target(href ? trim_white_space(*href) : std::string_view());
            Inlines content;
            if (open.self_closing) {
                ++i;
            } else {
                OVREN_TRY(InlineRead inner, inlines(i + 1, name));
                content = std::move(inner.inlines);
                take_extra(inner.extra);
                i = inner.next;
            }
            if (target.empty()) {
                for (Inline& in : content) out.inlines.push_back(std::move(in));
                continue;
            }
            const inlines::Text* only = content.size() == 1 ? content[0].as<inlines::Text>() : nullptr;
            if (content.empty() || (only && trim_white_space(only->text) == target)) {
                out.inlines.push_back(link_inline(std::move(target)));
            } else {
                for (Inline& in : content) out.inlines.push_back(std::move(in));
                out.inlines.push_back(inlines::Text{" ("});
                out.inlines.push_back(link_inline(std::move(target)));
                out.inlines.push_back(inlines::Text{")"});
            }
        } else if (name == "code" || name == "literal") {
            OVREN_TRY(TextOnlyElement code, text_only_element(tokens, i + 1, name));
            out.inlines.push_back(inlines::Enlexis{std::move(code.text), {}});
            i = code.next;
        } else if (name == "anchor") {
            OVREN_TRY(Anchor a, anchor(i));
            out.inlines.push_back(std::move(a.anchor));
            i = a.next;
        } else if (name == "footnote") {
            // A footnote's own id names it, so a footnoteref to that id finds it.
            auto id = find_attribute(open.attrs, "xml:id");
            if (!id) id = find_attribute(open.attrs, "id");
            std::string label = id && is_valid_onym(*id) ? std::string(*id) : fresh_label("n", footnotes, ids);
            OVREN_TRY(BlockRead body, blocks(i + 1, "footnote"));
            out.inlines.push_back(inlines::Deixis{"^", label, {}});
            out.extra.push_back(para_sim("^", std::move(body.blocks), label));
            i = body.next;
        } else if (name == "footnoteref") {
            auto linkend = find_attribute(open.attrs, "linkend");
            if (!linkend) return docbook_import_error("footnoteref without linkend");
            out.inlines.push_back(inlines::Deixis{"^", std::string(*linkend), {}});
            ++i;
        } else {
            return docbook_import_error("unsupported " + xml_token_debug(t) + " inline");
        }
    }
}

}  // namespace

Result<Document> import_docbook(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    DocbookReader reader{tokens};
    Blocks out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (const auto* x = t.as<xml::Text>(); x && is_blank(x->text)) {
            ++i;
            continue;
        }
        if (t.is_open("book") || t.is_open("article") || t.is_open("chapter")) {
            OVREN_TRY(BlockRead root, reader.blocks(i + 1, t.as<xml::Open>()->name));
            if (std::optional<Inlines> title = take_title(root.blocks)) {
                Inlines one;
                one.push_back(inlines::EndoSimmere{"=", std::move(*title), {}, true});
                out.push_back(blocks::Paragraph{std::move(one)});
            }
            for (Block& b : root.blocks) out.push_back(std::move(b));
            i = root.next;
            continue;
        }
        return docbook_import_error("unexpected " + xml_token_debug(t) + " at document level");
    }
    unwrap_titles(out);
    return settle_import(Document{"ov-docbook", std::move(out), std::nullopt});
}

}  // namespace ovren
