// Small conversions the TEI readers share: token helpers, identifiers, pointers, analysis
// monosims, element text, milestones, the annotations of names, dates and said elements,
// and the whole-document passes over the finished blocks.
#include <algorithm>

#include "endo/tei/tei_readers.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren::tei {

thread_local std::uint64_t SENTENCE_COUNTER = 0;

Result<DepthGuard> DepthGuard::enter(TeiContext& ctx) {
    if (ctx.depth >= MAX_TEI_DEPTH)
        return tei_import_error("nesting deeper than " + std::to_string(MAX_TEI_DEPTH) +
                                " levels");
    ++ctx.depth;
    return DepthGuard(&ctx);
}

// --- Token helpers ------------------------------------------------------------------------

bool is_blank_token(const XmlToken& token) {
    const xml::Text* t = token.as<xml::Text>();
    return t && is_blank(t->text);
}

std::size_t skip_blank(const XmlTokens& tokens, std::size_t i) {
    while (i < tokens.size() && is_blank_token(tokens[i])) ++i;
    return i;
}

std::optional<std::string_view> attr(const xml::Open& open, std::string_view name) {
    return find_attribute(open.attrs, name);
}

std::size_t skip_empty_pair(const XmlTokens& tokens, std::size_t i) {
    const xml::Open* o = tokens[i].as<xml::Open>();
    if (o && !o->self_closing && i + 1 < tokens.size() && tokens[i + 1].is_close(o->name))
        return i + 2;
    return i + 1;
}

Result<std::size_t> skip_element(const XmlTokens& tokens, std::size_t i) {
    const xml::Open& o = *tokens[i].as<xml::Open>();
    if (o.self_closing) return i + 1;
    return find_end_tag(tokens, i + 1, o.name);
}

Error unterminated(std::string_view name) {
    return tei_import_error("unterminated <" + std::string(name) + ">");
}

Error unsupported_in(const XmlToken& token, std::string_view where) {
    return tei_import_error("unsupported " + xml_token_debug(token) + " in <" +
                            std::string(where) + ">");
}

Error unsupported_token(const XmlToken& token, std::string_view tail) {
    return tei_import_error("unsupported " + xml_token_debug(token) + " " + std::string(tail));
}

// --- Small conversions --------------------------------------------------------------------

namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_letter_or_digit(char32_t c) { return c < 0x80 ? is_ascii_alnum(c) : is_alphanumeric(c); }

}  // namespace

void push_identifier_chars(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        i = std::min(i, text.size());
        if (is_white_space(c)) out += '-';
        else if (is_letter_or_digit(c) || c == '-' || c == '.' || c == ':' || c == '_')
            out.append(text.substr(start, i - start));
        else out += '-';
    }
}

std::string replace_pair_with_hyphen(std::string_view text, std::string_view pair) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, pair.size()) == pair) {
            out += '-';
            i += pair.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::optional<std::string> tei_identifier(std::string_view text) {
    std::string_view t = trim_white_space(text);
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(t, i);
        i = std::min(i, t.size());
        if (c < 0x80) {
            if (is_ascii_alnum(c)) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            else if (!out.empty() && out.back() != '-') out += '-';
        } else if (is_alphanumeric(c)) {
            out += to_lowercase(t.substr(start, i - start));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    if (!is_valid_genos(out)) return std::nullopt;
    return out;
}

std::vector<std::string> collect_pointers(std::string_view value) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < value.size()) {
        // Skip white space, then take one word.
        std::size_t j = i;
        if (is_white_space(decode_utf8(value, j))) {
            i = j;
            continue;
        }
        std::size_t first_end = j;
        i = j;
        while (i < value.size()) {
            std::size_t k = i;
            if (is_white_space(decode_utf8(value, k))) break;
            i = k;
        }
        i = std::min(i, value.size());
        if (i > first_end) out.emplace_back(value.substr(first_end, i - first_end));
    }
    return out;
}

Inline pointer_monosim(bool bibr, const TeiContext& ctx, std::string target) {
    bool cite = bibr || ctx.bibliography_ids.contains(target);
    return inlines::Monosim{cite ? ">[" : ">", std::move(target), {}};
}

Inlines pointer_monosim_list(const std::vector<std::string>& pointers, bool bibr,
                             const TeiContext& ctx) {
    Inlines out;
    out.reserve(pointers.size());
    for (const std::string& p : pointers) out.push_back(pointer_monosim(bibr, ctx, p));
    return out;
}

std::unordered_set<std::string> collect_bibl_ids(const XmlTokens& tokens) {
    std::unordered_set<std::string> ids;
    for (const XmlToken& t : tokens) {
        const xml::Open* o = t.as<xml::Open>();
        if (!o || (o->name != "bibl" && o->name != "biblStruct")) continue;
        auto id = attr(*o, "xml:id");
        if (!id) id = attr(*o, "id");
        if (id) ids.emplace(*id);
    }
    return ids;
}

Inlines ana_monosims(std::string_view value) {
    Inlines out;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t j = i;
        if (is_white_space(decode_utf8(value, j))) {
            i = j;
            continue;
        }
        std::size_t start = i;
        while (i < value.size()) {
            std::size_t k = i;
            if (is_white_space(decode_utf8(value, k))) break;
            i = k;
        }
        i = std::min(i, value.size());
        out.push_back(monosim_inline("?%", value.substr(start, i - start)));
    }
    return out;
}

Result<FlatText> flattened_element_text(const XmlTokens& tokens, std::size_t start,
                                        std::string_view name) {
    std::string buffer;
    std::size_t depth = 0;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const XmlToken& t = tokens[i];
        if (const xml::Open* o = t.as<xml::Open>()) {
            if (!o->self_closing) ++depth;
        } else if (const xml::Close* c = t.as<xml::Close>()) {
            if (depth == 0 && c->name == name) return FlatText{collapse_whitespace(buffer), i + 1};
            if (depth > 0) --depth;
        } else {
            buffer += decode_entities(t.as<xml::Text>()->text);
        }
    }
    return unterminated(name);
}

std::optional<std::string> xml_id_onym(XmlAttrs attrs) {
    auto id = find_attribute(attrs, "xml:id");
    if (id && is_valid_onym(*id)) return std::string(*id);
    return std::nullopt;
}

void push_genos(std::vector<std::string>& genoses, std::string genos) {
    if (is_valid_genos(genos)) genoses.push_back(std::move(genos));
}

std::vector<std::string> lowercase_genos_list(std::string_view value) {
    std::string g(value);
    for (char& c : g)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::vector<std::string> out;
    push_genos(out, std::move(g));
    return out;
}

void append_inline_text(const Inlines& inlines, std::string& out) {
    for (const Inline& node : inlines) {
        if (const auto* t = node.as<inlines::Text>()) out += t->text;
        else if (const auto* e = node.as<inlines::EndoSimmere>()) append_inline_text(e->content, out);
        else if (const auto* d = node.as<inlines::Diaphane>()) append_inline_text(d->content, out);
    }
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// --- Milestones ---------------------------------------------------------------------------

std::optional<Inline> tei_milestone(std::string_view n, XmlAttrs attrs) {
    std::optional<std::string> resp;
    if (auto r = find_attribute(attrs, "resp")) resp = tei_identifier(*r);
    else if (auto ed = find_attribute(attrs, "ed"); ed && ed->size() >= 2) resp = tei_identifier(*ed);

    std::optional<std::string> unit;
    if (auto u = find_attribute(attrs, "unit")) {
        std::string v(*u);
        for (char& c : v) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            else if (c == '_') c = '-';
        }
        unit = std::move(v);
    }

    inlines::Milestone m;
    m.scheme = resp ? *resp : unit ? *unit : "milestone";
    if (resp && unit) push_genos(m.episim.genoses, *unit);

    std::string mapped;
    push_identifier_chars(trim_white_space(n), mapped);
    mapped = replace_pair_with_hyphen(replace_pair_with_hyphen(mapped, ".-"), "-.");
    for (char c : mapped)
        if (c != '-' || m.value.empty() || m.value.back() != '-') m.value += c;

    if (m.scheme == "card") {
        m.scheme = "perseus";
        m.value = "card:" + m.value;
        m.episim.genoses = {"card"};
    }
    // A scheme the language cannot carry would make a document that does not read back.
    if (!is_valid_milestone_value(m.value) || !is_valid_genos(m.scheme)) return std::nullopt;
    return Inline(std::move(m));
}

std::optional<Inline> milestone_of(const xml::Open& open) {
    auto n = attr(open, "n");
    if (!n || count_chars(trim_white_space(*n)) > 24) return std::nullopt;
    return tei_milestone(*n, open.attrs);
}

// --- Names, dates, said -------------------------------------------------------------------

std::optional<NameAnnotation> tei_name_monosims(std::string_view name,
                                                XmlAttrs attrs) {
    auto pointer = find_attribute(attrs, "ref");
    if (!pointer) pointer = find_attribute(attrs, "key");
    Inlines monosims;
    if (name == "rs" || name == "name") {
        auto type = find_attribute(attrs, "type");
        std::string_view symbol;
        if (type) {
            if (*type == "pers" || *type == "person" || *type == "persName") symbol = "?:";
            else if (*type == "org" || *type == "orgName" || *type == "organisation" ||
                     *type == "organization")
                symbol = "?&";
            else if (*type == "place" || *type == "placeName") symbol = "?.";
        }
        if (!symbol.empty() && pointer) monosims.push_back(monosim_inline(symbol, *pointer));
    } else if (name == "persName" || name == "orgName" || name == "placeName") {
        std::string_view symbol = name == "persName" ? "?:" : name == "orgName" ? "?&" : "?.";
        if (pointer) monosims.push_back(monosim_inline(symbol, *pointer));
    } else if (name == "date" || name == "dateRange") {
        auto when = find_attribute(attrs, "when");
        auto from = find_attribute(attrs, "from");
        auto to = find_attribute(attrs, "to");
        std::optional<std::string> value;
        if (when) value = std::string(*when);
        else if (from && to) value = std::string(*from) + "/" + std::string(*to);
        else if (from) value = std::string(*from) + "/";
        else if (to) value = "/" + std::string(*to);
        if (value) monosims.push_back(monosim_inline("?-", *value));
    }
    if (auto ana = find_attribute(attrs, "ana")) {
        Inlines more = ana_monosims(*ana);
        for (Inline& m : more) monosims.push_back(std::move(m));
    }
    if (monosims.empty()) return std::nullopt;
    std::string genos = name == "dateRange" ? "date" : std::string(name);
    for (char& c : genos)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return NameAnnotation{std::move(genos), std::move(monosims)};
}

Inlines said_annotation_monosims(XmlAttrs attrs) {
    Inlines out;
    if (auto who = find_attribute(attrs, "who")) out.push_back(monosim_inline("?:", *who));
    if (auto ana = find_attribute(attrs, "ana")) {
        Inlines more = ana_monosims(*ana);
        for (Inline& m : more) out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::string> tei_said_genoses(XmlAttrs attrs) {
    std::vector<std::string> out;
    if (auto d = find_attribute(attrs, "direct"); d && *d == "false") out.emplace_back("indirect");
    if (auto a = find_attribute(attrs, "aloud"); a && *a == "false") out.emplace_back("thought");
    return out;
}

// --- Builders -----------------------------------------------------------------------------

Block dict_sim_paragraph(std::string_view symbol, Inlines content,
                         std::vector<std::string> genoses) {
    return blocks::Paragraph{{endo_simmere(symbol, std::move(content), std::move(genoses))}};
}

blocks::ParaSimmere para(std::string_view symbol, Blocks grammata, Inlines lemma) {
    blocks::ParaSimmere p;
    p.symbol = std::string(symbol);
    p.mirrored = true;
    p.taxis = Taxis::absent();
    p.lemma = std::move(lemma);
    p.grammata = std::move(grammata);
    return p;
}

Block footnote_block(const std::string& onym, Blocks note_blocks) {
    blocks::ParaSimmere p = para("^", std::move(note_blocks));
    p.episim.onym = onym;
    return p;
}

Inline footnote_callout(const std::string& onym) { return inlines::Deixis{"^", onym, {}}; }

// --- Whole-document passes ----------------------------------------------------------------

namespace {

void normalize_milestone_inlines(Inlines& inlines, MilestonePassState& state) {
    for (Inline& node : inlines) {
        if (auto* e = node.as<inlines::EndoSimmere>()) {
            normalize_milestone_inlines(e->content, state);
            continue;
        }
        if (auto* d = node.as<inlines::Diaphane>()) {
            normalize_milestone_inlines(d->content, state);
            continue;
        }
        auto* m = node.as<inlines::Milestone>();
        if (!m) continue;
        if (m->scheme == "bekker") {
            bool digits = std::all_of(m->value.begin(), m->value.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
            if (digits) {
                if (!state.page.empty()) m->value = state.page + m->value;
            } else {
                state.page = m->value;
                state.page_scheme = "bekker";
            }
        } else if (std::find(m->episim.genoses.begin(), m->episim.genoses.end(), "page") !=
                   m->episim.genoses.end()) {
            state.page = m->value;
            state.page_scheme = m->scheme;
        } else if (m->scheme == "section" && !state.page_scheme.empty() &&
                   m->value.starts_with(state.page)) {
            m->scheme = state.page_scheme;
        }
        if (!state.seen.insert(m->scheme + ":" + m->value).second) node = inlines::Text{" "};
    }
}

void rewrite_entry_ref_inlines(Inlines& inlines,
                               const std::unordered_map<std::string, std::string>& onyms) {
    for (Inline& node : inlines) {
        if (auto* e = node.as<inlines::EndoSimmere>()) rewrite_entry_ref_inlines(e->content, onyms);
        else if (auto* d = node.as<inlines::Diaphane>()) rewrite_entry_ref_inlines(d->content, onyms);
        else if (auto* m = node.as<inlines::Monosim>(); m && m->symbol == ">") {
            auto it = onyms.find(m->param);
            if (it != onyms.end()) m->param = it->second;
        }
    }
}

}  // namespace

void normalize_milestones(Blocks& blocks, MilestonePassState& state) {
    for (Block& b : blocks) {
        if (auto* p = b.as<blocks::Paragraph>()) {
            normalize_milestone_inlines(p->inlines, state);
        } else if (auto* s = b.as<blocks::ParaSimmere>()) {
            normalize_milestone_inlines(s->lemma, state);
            normalize_milestones(s->grammata, state);
            normalize_milestone_inlines(s->hypograph, state);
        } else if (auto* v = b.as<blocks::Stichoi>()) {
            normalize_milestone_inlines(v->lemma, state);
            for (Strophe& strophe : v->strophes)
                for (StichosLine& line : strophe) normalize_milestone_inlines(line, state);
            normalize_milestone_inlines(v->hypograph, state);
        } else if (auto* d = b.as<blocks::Paradiaphane>()) {
            normalize_milestones(d->blocks, state);
        } else if (auto* g = b.as<blocks::Englossis>()) {
            normalize_milestones(g->blocks, state);
        }
    }
}

void resolve_head_markers(Blocks& blocks) {
    for (Block& b : blocks) {
        if (auto* p = b.as<blocks::Paragraph>()) {
            for (Inline& node : p->inlines) {
                auto* e = node.as<inlines::EndoSimmere>();
                if (e && e->symbol == HEAD_MARKER) {
                    e->symbol = ",";
                    e->episim.genoses = {"head"};
                }
            }
        } else if (auto* s = b.as<blocks::ParaSimmere>()) {
            resolve_head_markers(s->grammata);
        } else if (auto* d = b.as<blocks::Paradiaphane>()) {
            resolve_head_markers(d->blocks);
        } else if (auto* g = b.as<blocks::Englossis>()) {
            resolve_head_markers(g->blocks);
        }
    }
}

void rewrite_entry_refs(Blocks& blocks,
                        const std::unordered_map<std::string, std::string>& entry_onyms) {
    for (Block& b : blocks) {
        if (auto* p = b.as<blocks::Paragraph>()) {
            rewrite_entry_ref_inlines(p->inlines, entry_onyms);
        } else if (auto* s = b.as<blocks::ParaSimmere>()) {
            rewrite_entry_ref_inlines(s->lemma, entry_onyms);
            rewrite_entry_refs(s->grammata, entry_onyms);
            rewrite_entry_ref_inlines(s->hypograph, entry_onyms);
        } else if (auto* d = b.as<blocks::Paradiaphane>()) {
            rewrite_entry_refs(d->blocks, entry_onyms);
        } else if (auto* g = b.as<blocks::Englossis>()) {
            rewrite_entry_refs(g->blocks, entry_onyms);
        }
    }
}

}  // namespace ovren::tei
