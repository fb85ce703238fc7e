// The TEI block level: divisions with their headings, paragraphs, loose verse lines, stage
// directions, quotations, labels, lists, tables, notes, milestones, and the apparatus,
// citation and figure blocks.
#include <array>
#include <utility>

#include "endo/tei/tei_readers.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren::tei {
namespace {

constexpr std::array<std::string_view, 6> DIVISION_SYMBOLS = {"==", "===", "#", "##", "###",
                                                              "####"};

// Stray punctuation between blocks is dropped; any other text is an error.
Status block_text(std::string_view raw) {
    std::string_view text = trim_white_space(raw);
    if (text.empty()) return {};
    auto bare = [&] { return tei_import_error("bare text at block level: `" + std::string(text) + "`"); };
    if (count_chars(text) > 3) return bare();
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                     (c >= 123 && c <= 126);
        if (!punct && !is_white_space(c)) return bare();
    }
    return {};
}

bool is_milestone_paragraph(const Block& b) {
    const auto* p = b.as<blocks::Paragraph>();
    return p && p->inlines.size() == 1 && p->inlines[0].kind() == InlineKind::Milestone;
}

class BlockReader {
public:
    BlockReader(const XmlTokens& tokens, std::size_t depth, TeiContext& ctx)
        : tokens_(tokens), depth_(depth), ctx_(ctx) {}

    // Converts the start tag at `i`, appending to `out`; returns the index to go on at.
    Result<std::size_t> convert(std::size_t i, Blocks& out);

private:
    Result<std::size_t> inline_paragraph(std::size_t i, const xml::Open& o, Blocks& out) {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, o.name, ctx_));
        out.push_back(blocks::Paragraph{std::move(run.inlines)});
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    Result<std::size_t> annotation_paragraph(std::size_t i, const xml::Open& o, Blocks& out,
                                             std::string genos) {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, o.name, ctx_));
        out.push_back(blocks::Paragraph{{endo_simmere(",", std::move(run.inlines), {std::move(genos)})}});
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    Result<std::size_t> division(std::size_t i, const xml::Open& o, Blocks& out);
    Result<std::size_t> paragraph(std::size_t i, const xml::Open& o, Blocks& out);
    Result<std::size_t> line_run(std::size_t i, Blocks& out);
    Result<std::size_t> ab(std::size_t i, const xml::Open& o, Blocks& out);
    Result<std::size_t> list(std::size_t i, const xml::Open& o, Blocks& out);
    Result<std::size_t> app(std::size_t i, Blocks& out);
    Result<std::size_t> cit(std::size_t i, Blocks& out);
    Result<std::size_t> figure(std::size_t i, const xml::Open& o, Blocks& out);

    const XmlTokens& tokens_;
    std::size_t depth_;
    TeiContext& ctx_;
};

Result<std::size_t> BlockReader::convert(std::size_t i, Blocks& out) {
    const xml::Open& o = *tokens_[i].as<xml::Open>();
    std::string_view name = o.name;

    // Elements stepped over without their end tag.
    if (name == "pb" || name == "gap" || name == "anchor" || name == "delSpan" ||
        name == "addSpan")
        return skip_empty_pair(tokens_, i);
    // Elements stepped over with their content.
    if (name == "listBibl" || name == "lb" || name == "interpGrp" || name == "desc" ||
        name == "space" || name == "docAuthor")
        return skip_element(tokens_, i);
    if (name == "milestone") {
        if (std::optional<Inline> m = milestone_of(o)) out.push_back(blocks::Paragraph{{std::move(*m)}});
        return skip_element(tokens_, i);
    }
    if (name == "l") return line_run(i, out);

    static constexpr std::array<std::string_view, 25> known = {
        "div",   "head",     "p",         "lg",      "ab",        "sp",     "stage",
        "quote", "q",        "cit",       "app",     "figure",    "note",   "list",
        "table", "castList", "epigraph",  "listPerson", "said",   "label",  "speaker",
        "salute", "signed",  "dateline",  "trailer"};
    bool listed = name == "opener" || name == "closer";
    for (std::string_view k : known) listed = listed || k == name;
    if (!listed) return unsupported_token(tokens_[i], "at block level");
    // An empty-element tag of a block element has no content to read.
    if (o.self_closing) return i + 1;

    if (name == "div") return division(i, o, out);
    if (name == "head") {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, "head", ctx_));
        out.push_back(blocks::Paragraph{{endo_simmere(HEAD_MARKER, std::move(run.inlines))}});
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    if (name == "p") return paragraph(i, o, out);
    if (name == "lg") {
        OVREN_TRY(LineGroup group, tei_line_group(tokens_, i + 1, ctx_));
        out.push_back(std::move(group.verse));
        append_blocks(out, std::move(group.lifted));
        return group.next;
    }
    if (name == "ab") return ab(i, o, out);
    if (name == "sp") {
        OVREN_TRY(BlockRun speech, tei_speech(tokens_, i + 1, attr(o, "who"), depth_, ctx_));
        append_blocks(out, std::move(speech.blocks));
        return speech.next;
    }
    if (name == "stage") {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, "stage", ctx_));
        Blocks grammata;
        grammata.push_back(blocks::Paragraph{std::move(run.inlines)});
        out.push_back(para(":[", std::move(grammata)));
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    if (name == "quote" || name == "q") {
        OVREN_TRY(BlockRun quote, tei_quote_content(tokens_, i + 1, name, ctx_));
        out.push_back(para("\"", std::move(quote.blocks)));
        return quote.next;
    }
    if (name == "cit") return cit(i, out);
    if (name == "app") return app(i, out);
    if (name == "figure") return figure(i, o, out);
    if (name == "note") {
        OVREN_TRY(BlockRun note, tei_note(tokens_, i + 1, ctx_));
        out.push_back(para("^!", std::move(note.blocks)));
        return note.next;
    }
    if (name == "list") return list(i, o, out);
    if (name == "table") {
        OVREN_TRY(TableRun table, tei_table(tokens_, i + 1, ctx_));
        out.push_back(std::move(table.table));
        append_blocks(out, std::move(table.extra));
        return table.next;
    }
    if (name == "castList") {
        OVREN_TRY(BlockRun cast, tei_cast_list(tokens_, i + 1, "castList", ctx_));
        append_blocks(out, std::move(cast.blocks));
        return cast.next;
    }
    if (name == "epigraph") {
        OVREN_TRY(BlockRun epigraph, tei_epigraph(tokens_, i + 1, ctx_));
        append_blocks(out, std::move(epigraph.blocks));
        return epigraph.next;
    }
    if (name == "listPerson") {
        OVREN_TRY(BlockRun persons, tei_list_person(tokens_, i + 1, ctx_));
        append_blocks(out, std::move(persons.blocks));
        return persons.next;
    }
    if (name == "said") {
        OVREN_TRY(BlockRun said, tei_said_label(tokens_, i, ctx_));
        append_blocks(out, std::move(said.blocks));
        return said.next;
    }
    if (name == "label" || name == "speaker")
        return annotation_paragraph(i, o, out, std::string(name));
    if (name == "salute" || name == "signed") return inline_paragraph(i, o, out);
    if (name == "dateline" || name == "trailer") {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, name, ctx_));
        out.push_back(sim_paragraph("-/", std::move(run.inlines)));
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    // opener, closer: their blocks stand in place.
    OVREN_TRY(BlockRun inner, tei_blocks(tokens_, i + 1, name, depth_, ctx_));
    append_blocks(out, std::move(inner.blocks));
    return inner.next;
}

Result<std::size_t> BlockReader::division(std::size_t i, const xml::Open& o, Blocks& out) {
    std::size_t k = depth_ < 4 ? depth_ + 1 : 5;
    if (auto type = attr(o, "type")) {
        if (*type == "part" || *type == "book") k = 0;
        else if (*type == "canto" || *type == "chapter") k = 1;
    }
    OVREN_TRY(BlockRun content, tei_blocks(tokens_, i + 1, "div", k, ctx_));
    Blocks& grammata = content.blocks;

    Inlines lemma;
    std::size_t h = 0;
    while (h < grammata.size() && is_milestone_paragraph(grammata[h])) ++h;
    if (h < grammata.size()) {
        auto* p = grammata[h].as<blocks::Paragraph>();
        auto* marker = p && !p->inlines.empty() ? p->inlines[0].as<inlines::EndoSimmere>() : nullptr;
        if (marker && marker->symbol == HEAD_MARKER) {
            lemma = std::move(marker->content);
            grammata.erase(grammata.begin() + static_cast<std::ptrdiff_t>(h));
        }
    }
    if (grammata.empty()) {
        // A division that holds only a bibliography vanishes with its heading.
        for (std::size_t j = i + 1; j + 1 < content.next; ++j)
            if (tokens_[j].is_open("listBibl")) return content.next;
    }
    if (lemma.empty()) {
        append_blocks(out, std::move(grammata));
        return content.next;
    }
    out.push_back(para(DIVISION_SYMBOLS[k], std::move(grammata), std::move(lemma)));
    return content.next;
}

Result<std::size_t> BlockReader::paragraph(std::size_t i, const xml::Open& o, Blocks& out) {
    std::size_t first = skip_blank(tokens_, i + 1);
    if (first < tokens_.size() && tokens_[first].is_open("said") &&
        said_fills_paragraph(tokens_, first)) {
        OVREN_TRY(BlockRun said, tei_said_label(tokens_, first, ctx_));
        append_blocks(out, std::move(said.blocks));
        return said.next;
    }
    Inlines inlines;
    if (auto ana = attr(o, "ana")) inlines = ana_monosims(*ana);
    OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, "p", ctx_));
    for (Inline& x : run.inlines) inlines.push_back(std::move(x));
    out.push_back(blocks::Paragraph{std::move(inlines)});
    append_blocks(out, std::move(run.blocks));
    return run.next;
}

Result<std::size_t> BlockReader::line_run(std::size_t i, Blocks& out) {
    Strophe lines;
    Blocks lifted;
    while (i < tokens_.size()) {
        const XmlToken& t = tokens_[i];
        if (is_blank_token(t)) {
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || o->name != "l") break;
        if (o->self_closing) {
            ++i;
            continue;
        }
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, "l", ctx_));
        trim_inline_run(run.inlines);
        if (!run.inlines.empty()) lines.push_back(std::move(run.inlines));
        append_blocks(lifted, std::move(run.blocks));
        i = run.next;
    }
    if (!lines.empty()) {
        blocks::Stichoi verse;
        verse.symbol = "~";
        verse.strophes.push_back(std::move(lines));
        out.push_back(std::move(verse));
    }
    append_blocks(out, std::move(lifted));
    return i;
}

Result<std::size_t> BlockReader::ab(std::size_t i, const xml::Open& o, Blocks& out) {
    const xml::Open* first = open_at(tokens_, skip_blank(tokens_, i + 1));
    if (!first || (first->name != "l" && first->name != "lg")) {
        OVREN_TRY(InlineRun run, tei_inlines(tokens_, i + 1, "ab", ctx_));
        out.push_back(blocks::Paragraph{std::move(run.inlines)});
        append_blocks(out, std::move(run.blocks));
        return run.next;
    }
    OVREN_TRY(VerseRun verse, tei_ab_verse(tokens_, i + 1, ctx_));
    blocks::Stichoi block;
    block.symbol = "~";
    block.strophes = std::move(verse.strophes);
    if (auto type = find_attribute(o.attrs, "type")) block.episim.genoses = lowercase_genos_list(*type);
    out.push_back(std::move(block));
    append_blocks(out, std::move(verse.blocks));
    return verse.next;
}

Result<std::size_t> BlockReader::list(std::size_t i, const xml::Open& o, Blocks& out) {
    auto type = attr(o, "type");
    bool ordered = type && *type == "ordered";
    OVREN_TRY(BlockRun items, tei_list(tokens_, i + 1, ordered, ctx_));
    bool definitions = false;
    for (const Block& b : items.blocks) {
        const auto* p = b.as<blocks::ParaSimmere>();
        if (p && p->symbol == "::") definitions = true;
    }
    out.push_back(para(definitions ? "::;" : ordered ? ".." : "--", std::move(items.blocks)));
    return items.next;
}

Result<std::size_t> BlockReader::app(std::size_t i, Blocks& out) {
    Blocks lemmata;
    std::size_t k = i + 1;
    while (true) {
        if (k >= tokens_.size()) return unterminated("app");
        const XmlToken& t = tokens_[k];
        if (t.as<xml::Text>()) {
            ++k;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == "app") break;
            ++k;
            continue;
        }
        const xml::Open& o = *t.as<xml::Open>();
        if (o.self_closing) {
            ++k;
            continue;
        }
        if (o.name == "rdgGrp") {
            ++k;
            continue;
        }
        if (o.name != "lem") {
            OVREN_TRY(k, find_end_tag(tokens_, k + 1, o.name));
            continue;
        }
        const xml::Open* first = open_at(tokens_, skip_blank(tokens_, k + 1));
        static constexpr std::array<std::string_view, 8> block_starts = {
            "l", "p", "lg", "sp", "ab", "div", "head", "quote"};
        bool as_blocks = false;
        for (std::string_view s : block_starts) as_blocks = as_blocks || (first && first->name == s);
        if (as_blocks) {
            OVREN_TRY(BlockRun lem, tei_blocks(tokens_, k + 1, "lem", depth_, ctx_));
            append_blocks(lemmata, std::move(lem.blocks));
            k = lem.next;
        } else {
            OVREN_TRY(InlineRun lem, tei_inlines(tokens_, k + 1, "lem", ctx_));
            trim_inline_run(lem.inlines);
            if (!lem.inlines.empty()) lemmata.push_back(blocks::Paragraph{std::move(lem.inlines)});
            append_blocks(lemmata, std::move(lem.blocks));
            k = lem.next;
        }
    }
    append_blocks(out, std::move(lemmata));
    return k + 1;
}

Result<std::size_t> BlockReader::cit(std::size_t i, Blocks& out) {
    Blocks quotes;
    Inlines reference;
    std::size_t k = i + 1;
    while (true) {
        if (k >= tokens_.size()) return unterminated("cit");
        const XmlToken& t = tokens_[k];
        if (is_blank_token(t)) {
            ++k;
            continue;
        }
        if (t.is_close("cit")) break;
        const xml::Open* o = t.as<xml::Open>();
        if (!o || (o->name != "bibl" && o->name != "quote" && o->name != "q"))
            return unsupported_in(t, "cit");
        if (o->self_closing) {
            ++k;
            continue;
        }
        if (o->name == "bibl") {
            OVREN_TRY(InlineRun run, tei_inlines(tokens_, k + 1, "bibl", ctx_));
            reference = std::move(run.inlines);
            append_blocks(quotes, std::move(run.blocks));
            k = run.next;
        } else {
            OVREN_TRY(BlockRun quote, tei_quote_content(tokens_, k + 1, o->name, ctx_));
            append_blocks(quotes, std::move(quote.blocks));
            k = quote.next;
        }
    }
    blocks::ParaSimmere block = para("\"", std::move(quotes));
    block.hypograph = std::move(reference);
    out.push_back(std::move(block));
    return k + 1;
}

Result<std::size_t> BlockReader::figure(std::size_t i, const xml::Open& o, Blocks& out) {
    Blocks media, trailing;
    Inlines caption;
    std::size_t k = i + 1;
    while (true) {
        if (k >= tokens_.size()) return unterminated("figure");
        const XmlToken& t = tokens_[k];
        if (is_blank_token(t)) {
            ++k;
            continue;
        }
        if (t.is_close("figure")) break;
        const xml::Open* g = t.as<xml::Open>();
        if (!g || (g->name != "graphic" && g->name != "figDesc" && g->name != "head"))
            return unsupported_in(t, "figure");
        if (g->name == "graphic") {
            if (auto url = attr(*g, "url")) media.push_back(blocks::Enmedia{std::string(*url)});
            k = skip_empty_pair(tokens_, k);
        } else if (g->self_closing) {
            ++k;
        } else if (g->name == "figDesc") {
            OVREN_TRY(k, find_end_tag(tokens_, k + 1, "figDesc"));
        } else {
            OVREN_TRY(InlineRun run, tei_inlines(tokens_, k + 1, "head", ctx_));
            caption = std::move(run.inlines);
            append_blocks(trailing, std::move(run.blocks));
            k = run.next;
        }
    }
    blocks::ParaSimmere block = para("<", std::move(media), std::move(caption));
    block.mirrored = false;
    // An id that is no valid onym could not be written back.
    if (auto id = attr(o, "xml:id"); id && is_valid_onym(*id)) block.episim.onym = std::string(*id);
    out.push_back(std::move(block));
    append_blocks(out, std::move(trailing));
    return k + 1;
}

}  // namespace

Result<BlockRun> tei_blocks(const XmlTokens& tokens, std::size_t start,
                            std::string_view end_name, std::size_t depth, TeiContext& ctx) {
    TEI_ENTER(ctx);
    BlockReader reader(tokens, depth, ctx);
    XmlTokens* releasable = ctx.releasable == &tokens ? std::exchange(ctx.releasable, nullptr) : nullptr;
    BlockRun run;
    std::size_t i = start;
    while (true) {
        if (releasable) releasable->release_before(i);
        if (i >= tokens.size()) return unterminated(end_name);
        const XmlToken& t = tokens[i];
        if (const xml::Text* x = t.as<xml::Text>()) {
            OVREN_TRY_STATUS(block_text(x->text));
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == end_name) {
                run.next = i + 1;
                return run;
            }
            if (c->name == "p") {
                ++i;
                continue;
            }
            return unsupported_token(t, "at block level");
        }
        OVREN_TRY(i, reader.convert(i, run.blocks));
    }
}

Result<BlockRun> tei_quote_content(const XmlTokens& tokens, std::size_t start,
                                   std::string_view name, TeiContext& ctx) {
    std::size_t k = start;
    while (k < tokens.size()) {
        const xml::Open* o = tokens[k].as<xml::Open>();
        if (is_blank_token(tokens[k]) || (o && o->self_closing && o->name == "milestone")) ++k;
        else break;
    }
    const xml::Open* first = open_at(tokens, k);
    if (first && (first->name == "lg" || first->name == "l" || first->name == "p"))
        return tei_blocks(tokens, start, name, 0, ctx);
    OVREN_TRY(InlineRun run, tei_inlines(tokens, start, name, ctx));
    BlockRun out;
    out.blocks.push_back(blocks::Paragraph{std::move(run.inlines)});
    append_blocks(out.blocks, std::move(run.blocks));
    out.next = run.next;
    return out;
}

}  // namespace ovren::tei
