// TEI dictionaries: entries, related entries, senses, forms, citations, usage labels, cross-
// references and the grammatical words, read into dovevovodu sims.
#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {
namespace {

Block text_line(std::string_view symbol, std::string text, std::vector<std::string> genoses = {}) {
    Inlines content;
    content.push_back(text_inline(std::move(text)));
    return dict_sim_paragraph(symbol, std::move(content), std::move(genoses));
}

// Several spellings fold into one genos, so "synonymy" and "syn" both give syn. The views returned
// point at string literals, so they stay valid however long the attribute text lives. An absent or
// unlisted type gives nullopt, and the references of that xr then carry no genos.
std::optional<std::string_view> xr_genos(std::optional<std::string_view> type) {
    if (!type) return std::nullopt;
    if (*type == "syn" || *type == "synonymy") return "syn";
    if (*type == "ant" || *type == "antonymy") return "ant";
    if (*type == "cf" || *type == "comparison") return "cf";
    if (*type == "see" || *type == "seeAlso" || *type == "related") return "see";
    return std::nullopt;
}

// Sorts a usg type into one of five genoses; for example "hint" joins dom, while "plev" and
// "style" join reg. An unlisted type gives nullopt, which costs only the genos: tei_xr still keeps
// the words of the label.
std::optional<std::string> tei_usage(std::string_view type) {
    if (type == "dom" || type == "domain" || type == "hint") return "dom";
    if (type == "reg" || type == "register" || type == "plev" || type == "style") return "reg";
    if (type == "geo" || type == "geographic") return "geo";
    if (type == "time" || type == "temporal") return "time";
    if (type == "lang" || type == "language") return "lang";
    return std::nullopt;
}

// Reads from just after the xr start tag up to its end tag, taking lbl and ref elements in
// document order. Other tokens are passed one at a time, so loose text between them is dropped,
// yet a ref inside a wrapper element is still found. The genos is worked out once from the xr and
// put on each reference in it.
Result<InlineRun> tei_cross_reference(const XmlTokens& tokens, const xml::Open& xr,
                                      std::size_t start) {
    std::optional<std::string_view> genos = xr_genos(attr(xr, "type"));
    InlineRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("xr");
        const XmlToken& t = tokens[i];
        if (t.is_close("xr")) {
            out.next = i + 1;
            return out;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || (o->name != "lbl" && o->name != "ref")) {
            ++i;
            continue;
        }
        std::optional<std::string> target;
        if (o->name == "ref") {
            if (auto value = attr(*o, "target")) {
                // Leading hash signs are stripped however many there are, so "#house" and
                // "##house" both become "house".
                std::string_view v = *value;
                while (!v.empty() && v[0] == '#') v.remove_prefix(1);
                target = std::string(v);
            }
        }
        std::string text;
        // An empty-element lbl or ref has no end tag, so searching for one would swallow the
        // tokens that follow. A ref of this kind can still yield a reference through its target.
        if (o->self_closing) {
            ++i;
        } else {
            // The text is read even when a target will replace it, because this call also finds
            // where the element ends.
            OVREN_TRY(FlatText flat, flattened_element_text(tokens, i + 1, o->name));
            text = std::move(flat.text);
            i = flat.next;
        }
        if (o->name == "lbl") {
            // The added space keeps the label apart from the reference that follows it.
            if (!text.empty()) out.inlines.push_back(text_inline(text + " "));
            continue;
        }
        // The target wins over the printed text: a ref to "#house" that prints "Houses" gives
        // "house", and without the target it gives "Houses".
        std::string reference = target ? std::move(*target) : std::move(text);
        if (reference.empty()) continue;
        inlines::Monosim ref{">", std::move(reference), {}};
        if (genos) ref.episim.genoses.emplace_back(*genos);
        out.inlines.push_back(std::move(ref));
    }
}

// Turns each quote into a simmere and each bibl or author into an author simmere, in document
// order. The type decides the symbol of the quotes: "=>" for a translation, "~" for anything else,
// including the "example" that tei_xr passes when the cit has no type.
Result<InlineRun> tei_cit(const XmlTokens& tokens, std::size_t start, std::string_view type,
                          TeiContext& ctx) {
    bool translation = type == "translation" || type == "translationEquivalent";
    InlineRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("cit");
        const XmlToken& t = tokens[i];
        if (t.is_close("cit")) {
            out.next = i + 1;
            return out;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || o->self_closing ||
            (o->name != "quote" && o->name != "bibl" && o->name != "author")) {
            // Only this one token is passed, not the whole element, so a quote inside some other
            // wrapper is still reached.
            ++i;
            continue;
        }
        if (o->name == "quote") {
            // The xml:lang attribute is preferred and plain lang is the fallback. The language
            // becomes a genos only on translations; on an example quote it is read but not used.
            auto lang = attr(*o, "xml:lang");
            if (!lang) lang = attr(*o, "lang");
            OVREN_TRY(InlineRun quote, tei_dict_content(tokens, i + 1, "quote", ctx));
            std::vector<std::string> genoses;
            if (translation && lang) push_genos(genoses, std::string(*lang));
            out.inlines.push_back(endo_simmere(translation ? "=>" : "~", std::move(quote.inlines),
                                               std::move(genoses)));
            i = quote.next;
        } else {
            // Flattening takes in everything up to the matching end tag, so an author inside a
            // bibl becomes part of the bibl's text and is not read a second time.
            OVREN_TRY(FlatText flat, flattened_element_text(tokens, i + 1, o->name));
            i = flat.next;
            if (flat.text.empty()) continue;
            out.inlines.push_back(text_inline(" "));
            Inlines content;
            content.push_back(text_inline(std::move(flat.text)));
            out.inlines.push_back(endo_simmere(",", std::move(content), {"author"}));
        }
    }
}

// One token of dictionary content.
Result<InlineRun> tei_dict_node(const XmlTokens& tokens, std::size_t i, TeiContext& ctx) {
    const XmlToken& t = tokens[i];
    // Hands a start tag to tei_xr, which reads the whole element and may come back here through
    // tei_dict_content. Text is handled below, and any other token, such as a stray end tag,
    // yields an empty run that moves on by one, so callers always make progress.
    if (t.as<xml::Open>()) return tei_xr(tokens, i, ctx);
    InlineRun out;
    out.next = i + 1;
    if (const xml::Text* x = t.as<xml::Text>()) {
        // Entities are decoded before whitespace is collapsed, so white space written as a
        // character reference is collapsed too. Blank text is dropped, which is why tei_sense puts
        // its own spaces between pieces.
        std::string text = collapse_whitespace(decode_entities(x->text));
        if (!is_blank(text)) out.inlines.push_back(text_inline(std::move(text)));
    }
    return out;
}

// Reads the parts of a form and returns the index after its end tag. The headword is shared by
// reference across all forms of one entry, including nested ones, and the other parts are appended
// to out as lines of their own.
Result<std::size_t> tei_form(const XmlTokens& tokens, std::size_t start, const std::string& type,
                             std::string& headword, Blocks& out, TeiContext& ctx) {
    TEI_ENTER(ctx);
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("form");
        const XmlToken& t = tokens[i];
        if (t.is_close("form")) return i + 1;
        const xml::Open* o = t.as<xml::Open>();
        bool known = o && (o->name == "orth" || o->name == "pron" || o->name == "hyph" ||
                           o->name == "syll" || o->name == "form");
        // An empty-element form part has no text.
        if (!known || o->self_closing) {
            ++i;
            continue;
        }
        if (o->name == "form") {
            // A nested form without a type inherits the outer one, so an orth in an untyped form
            // inside an "inflected" form is still written with "=*".
            auto nested = attr(*o, "type");
            OVREN_TRY(i, tei_form(tokens, i + 1, nested ? std::string(*nested) : type, headword,
                                  out, ctx));
            continue;
        }
        OVREN_TRY(FlatText flat, flattened_element_text(tokens, i + 1, o->name));
        i = flat.next;
        if (o->name == "orth") {
            // The first orth with text in a lemma form becomes the headword; an empty one leaves
            // the place open for the next. With the spellings "colour" and "color" in one lemma
            // form, "colour" is the headword and "color" becomes a "=~" line. Forms of other types
            // never set the headword.
            if (type == "lemma" && headword.empty()) headword = std::move(flat.text);
            else if (!flat.text.empty())
                out.push_back(text_line(type == "inflected" ? "=*" : "=~", std::move(flat.text)));
        } else if (o->name == "pron") {
            // A pron counts as ipa unless its notation is exactly "respell", so a missing notation
            // also gives ipa.
            auto notation = attr(*o, "notation");
            std::string genos = notation && *notation == "respell" ? "respell" : "ipa";
            if (!flat.text.empty()) out.push_back(text_line("=%", std::move(flat.text), {genos}));
        } else if (!flat.text.empty()) {
            out.push_back(text_line("=-", std::move(flat.text)));
        }
    }
}

// Returns the sense and, through next, the index after its end tag. Inline pieces gather in
// running until a sub-sense or the end of the sense closes them into a paragraph, which keeps text
// and sub-senses in document order. Text, then a sub-sense, then more text gives three grammata.
Result<blocks::ParaSimmere> tei_sense(const XmlTokens& tokens, std::size_t start,
                                      std::uint64_t number, std::size_t& next,
                                      TeiContext& ctx) {
    TEI_ENTER(ctx);
    Inlines running;
    Blocks grammata;
    std::uint64_t sub_senses = 0;
    auto close_running = [&] {
        trim_inline_start(running);
        if (!running.empty()) grammata.push_back(blocks::Paragraph{std::move(running)});
        // Moving from running leaves its contents unspecified, so it is cleared before it gathers
        // again.
        running.clear();
    };
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("sense");
        const XmlToken& t = tokens[i];
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == "sense") break;
            // Elements read by the branches below take their own end tags with them, so an end tag
            // met here closes nothing being read and is passed.
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (o && o->self_closing && (o->name == "def" || o->name == "sense")) {
            // An empty-element def or sense has no content.
            ++i;
            continue;
        }
        if (o && o->name == "def") {
            OVREN_TRY(InlineRun def, tei_dict_content(tokens, i + 1, "def", ctx));
            if (!running.empty()) running.push_back(text_inline(" "));
            for (Inline& x : def.inlines) running.push_back(std::move(x));
            i = def.next;
        } else if (o && o->name == "sense") {
            close_running();
            std::size_t after = 0;
            // Sub-senses are numbered from 1 within their parent, independently of the number the
            // parent carries.
            OVREN_TRY(blocks::ParaSimmere sub, tei_sense(tokens, i + 1, ++sub_senses, after, ctx));
            grammata.push_back(std::move(sub));
            i = after;
        } else {
            OVREN_TRY(InlineRun node, tei_dict_node(tokens, i, ctx));
            if (!node.inlines.empty()) {
                if (!running.empty()) running.push_back(text_inline(" "));
                for (Inline& x : node.inlines) running.push_back(std::move(x));
            }
            i = node.next;
        }
    }
    close_running();
    next = i + 1;
    blocks::ParaSimmere sense = para(":", std::move(grammata));
    sense.mirrored = false;
    sense.taxis = Taxis::of(number);
    return sense;
}

}  // namespace

Result<InlineRun> tei_dict_content(const XmlTokens& tokens, std::size_t start,
                                   std::string_view name, TeiContext& ctx) {
    TEI_ENTER(ctx);
    InlineRun out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(name);
        // The end tag must be tested before tei_dict_node is called, since that would pass it as
        // an ordinary token. Inner elements are read whole, so an element nested in another of the
        // same name does not end the outer one early.
        if (tokens[i].is_close(name)) {
            trim_inline_start(out.inlines);
            out.next = i + 1;
            return out;
        }
        OVREN_TRY(InlineRun node, tei_dict_node(tokens, i, ctx));
        for (Inline& x : node.inlines) out.inlines.push_back(std::move(x));
        append_blocks(out.blocks, std::move(node.blocks));
        i = node.next;
    }
}

// Reads the element at index and returns its inlines with the index after it. A token that is no
// start tag, or an empty element, gives an empty run one token further on.
Result<InlineRun> tei_xr(const XmlTokens& tokens, std::size_t index, TeiContext& ctx) {
    const xml::Open* o = tokens[index].as<xml::Open>();
    if (!o || o->self_closing) return InlineRun{{}, {}, index + 1};
    std::string_view name = o->name;
    if (name == "xr") return tei_cross_reference(tokens, *o, index + 1);
    if (name == "cit") {
        auto type = attr(*o, "type");
        return tei_cit(tokens, index + 1, type ? *type : "example", ctx);
    }
    if (name == "usg") {
        std::vector<std::string> genoses;
        if (auto type = attr(*o, "type"))
            if (std::optional<std::string> g = tei_usage(*type)) genoses.push_back(std::move(*g));
        OVREN_TRY(InlineRun content, tei_dict_content(tokens, index + 1, "usg", ctx));
        InlineRun out;
        out.inlines.push_back(endo_simmere("[", std::move(content.inlines), std::move(genoses)));
        out.blocks = std::move(content.blocks);
        out.next = content.next;
        return out;
    }
    if (name == "pos" || name == "gen" || name == "tns" || name == "gram" || name == "mood" ||
        name == "number") {
        // Grammatical words are flattened to plain text, so markup inside them does not survive.
        OVREN_TRY(FlatText flat, flattened_element_text(tokens, index + 1, name));
        Inlines content;
        content.push_back(text_inline(std::move(flat.text)));
        return InlineRun{{endo_simmere("&", std::move(content))}, {}, flat.next};
    }
    // An element not singled out above loses its tags but keeps its content. Quotes that arrive
    // here stand outside the direct reading of a cit, which handles its own quotes.
    OVREN_TRY(InlineRun content, tei_dict_content(tokens, index + 1, name, ctx));
    if (name == "quote" || name == "mentioned") {
        InlineRun out;
        out.inlines.push_back(endo_simmere("~", std::move(content.inlines)));
        out.blocks = std::move(content.blocks);
        out.next = content.next;
        return out;
    }
    return content;
}

// Reads an entry, or a related entry when end_name is "re", up to that end tag. Each call has its
// own headword and sense counter, so a related entry neither fills its parent's headword nor
// shifts its numbering. The headword is set into the lemma only at the end, as a form may come
// after other parts.
Result<EntryRead> tei_entry(const XmlTokens& tokens, std::size_t start,
                            std::string_view end_name, std::optional<std::uint64_t> number,
                            TeiContext& ctx) {
    TEI_ENTER(ctx);
    std::string headword;
    Blocks grammata;
    std::uint64_t senses = 0;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(end_name);
        const XmlToken& t = tokens[i];
        if (t.is_close(end_name)) break;
        const xml::Open* o = t.as<xml::Open>();
        if (!o) {
            ++i;
            continue;
        }
        std::string_view name = o->name;
        bool known = name == "re" || name == "form" || name == "gramGrp" || name == "etym" ||
                     name == "sense" || name == "xr" || name == "usg" || name == "note";
        // A wrapper is stepped into; an empty-element part has no content.
        if (!known || o->self_closing) {
            // Since wrappers are stepped into without a fresh counter, senses number straight
            // through: two wrappers with two senses each give 1 to 4.
            ++i;
            continue;
        }
        if (name == "re") {
            std::optional<std::uint64_t> n;
            if (auto value = attr(*o, "n")) n = parse_unsigned(*value, UINT64_MAX);
            OVREN_TRY(EntryRead related, tei_entry(tokens, i + 1, "re", n, ctx));
            grammata.push_back(std::move(related.entry));
            i = related.next;
        } else if (name == "form") {
            auto type = attr(*o, "type");
            // A form without a type counts as a lemma form, so its first orth can supply the
            // headword.
            OVREN_TRY(i, tei_form(tokens, i + 1, type ? std::string(*type) : "lemma", headword,
                                  grammata, ctx));
        } else if (name == "gramGrp") {
            OVREN_TRY(FlatText flat, flattened_element_text(tokens, i + 1, "gramGrp"));
            if (!flat.text.empty()) grammata.push_back(text_line("=&", std::move(flat.text)));
            i = flat.next;
        } else if (name == "etym") {
            OVREN_TRY(InlineRun etym, tei_dict_content(tokens, i + 1, "etym", ctx));
            if (!etym.inlines.empty()) grammata.push_back(dict_sim_paragraph("=<", std::move(etym.inlines)));
            i = etym.next;
        } else if (name == "sense") {
            std::size_t after = 0;
            OVREN_TRY(blocks::ParaSimmere sense, tei_sense(tokens, i + 1, ++senses, after, ctx));
            grammata.push_back(std::move(sense));
            i = after;
        } else {
            OVREN_TRY(InlineRun part, tei_xr(tokens, i, ctx));
            if (!part.inlines.empty()) grammata.push_back(blocks::Paragraph{std::move(part.inlines)});
            i = part.next;
        }
    }
    blocks::ParaSimmere entry = para("!", std::move(grammata));
    entry.mirrored = false;
    entry.lemma.push_back(text_inline(std::move(headword)));
    if (number) entry.taxis = Taxis::of(*number);
    return EntryRead{std::move(entry), i + 1};
}

}  // namespace ovren::tei
