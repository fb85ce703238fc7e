// The inline level of the FictionBook reader: running text with its white space made
// single, emphasis and strong, sub/sup/strikethrough as annotated spans, code as verbatim
// text, and links as note deixeis, section references or visible link sims.
#include "fb2/reader.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace fb2 {

// Converts an element's content into inlines by recursion: convert_fb2_inlines reads each child
// with content through a nested call, then wraps the resulting list by the child's name or splices
// it into the parent's. Code is the exception and is read as plain text, while links go to
// append_link, which consults the id sets filled before conversion starts. The position travels in
// the `next` fields, so a caller resumes after the child's end tag. The context's depth rises on
// entry and falls only on success; a failure is passed straight up.
Error fb2_error(std::string_view message) { return import_message_error("fb2", message); }

// Whoever calls this must lower the depth again when its element is done. At depth 63 the call
// succeeds and makes it 64; the next nested call fails and leaves the count as it was.
Status check_fb2_depth(Fb2ImportContext& context) {
    if (context.depth + 1 > MAX_FB2_DEPTH)
        return fb2_error("elements nested deeper than " + std::to_string(MAX_FB2_DEPTH) + " levels");
    ++context.depth;
    return {};
}

std::optional<std::string_view> find_href(XmlAttrs attrs) {
    for (const XmlAttr& a : attrs) {
        std::string_view n = a.name;
        if (n == "href" || (n.size() >= 5 && n.ends_with(":href"))) return std::string_view(a.value);
    }
    return std::nullopt;
}

ElementText fb2_element_text(const XmlTokens& tokens, std::size_t start, std::string_view name) {
    ElementText out;
    // Counts open elements of the same name, so that an inner end tag does not finish the outer
    // one. For a code element holding "a", a nested code element "b" and then "c", the text is
    // "abc".
    std::size_t open = 0;
    std::size_t i = start;
    for (; i < tokens.size(); ++i) {
        const XmlToken& t = tokens[i];
        if (const auto* text = t.as<xml::Text>()) {
            // White space is kept as written here; callers that want it single collapse it
            // themselves.
            out.text += decode_entities(text->text);
        } else if (const auto* o = t.as<xml::Open>()) {
            if (o->name == name && !o->self_closing) ++open;
        } else if (t.is_close(name)) {
            if (open == 0) {
                out.next = i + 1;
                return out;
            }
            --open;
        }
    }
    out.next = i;
    return out;
}

namespace {

// A link element: a note deixis, a section reference, or its content with a visible link.
Status append_link(Fb2ImportContext& context, const xml::Open& open, Inlines content, Inlines& out) {
    std::string_view href = find_href(open.attrs).value_or("");
    // Empties `content`, so it may run only once on a path, and anything that needs the content
    // must be worked out before it.
    auto keep_content = [&] {
        for (Inline& i : content) out.push_back(std::move(i));
    };
    if (href.empty()) {
        keep_content();
    } else if (href.front() == '#') {
        std::string_view target = href.substr(1);
        std::optional<std::string_view> type = find_attribute(open.attrs, "type");
        if (type && *type == "note") {
            std::optional<std::string> onym = fb2_onym(target);
            // The deixis takes the place of the link's own text, such as a printed number. When no
            // such note was indexed the text is kept instead, so no reference points nowhere.
            if (onym && context.note_ids.contains(*onym))
                out.push_back(inlines::Deixis{"^", std::move(*onym), {}});
            else
                keep_content();
        } else if (context.section_ids.contains(std::string(target))) {
            // The target was indexed, so the reference stands in for the link text.
            out.push_back(inlines::Monosim{">", std::string(target), {}});
        } else {
            keep_content();
        }
    } else {
        std::string plain;
        inline_plain_text(content, plain);
        // A link whose text already is its target is written once. With target "a.htm", the text
        // "a.htm" gives just the link, and the text "see" gives "see (a.htm)".
        bool same = trim_white_space(plain) == href;
        if (content.empty() || same) {
            out.push_back(link_inline(std::string(href)));
        } else {
            keep_content();
            out.push_back(text_inline(" ("));
            out.push_back(link_inline(std::string(href)));
            out.push_back(text_inline(")"));
        }
    }
    return {};
}

}  // namespace

Result<InlineResult> convert_fb2_inlines(Fb2ImportContext& context, const XmlTokens& tokens,
                                         std::size_t start, std::string_view name) {
    OVREN_TRY_STATUS(check_fb2_depth(context));
    InlineResult result;
    Inlines& out = result.inlines;
    std::size_t i = start;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        // Matching by name is enough: nested elements are consumed by their own calls, so the
        // first end tag with this name belongs to this element.
        if (t.is_close(name)) {
            ++i;
            break;
        }
        if (const auto* text = t.as<xml::Text>()) {
            // Entities are decoded first, so white space written as an entity is collapsed too. A
            // blank text between two elements is not discarded at this step, as it may separate
            // words.
            std::string decoded = collapse_whitespace(decode_entities(text->text));
            if (!decoded.empty()) out.push_back(text_inline(std::move(decoded)));
            ++i;
            continue;
        }
        const xml::Open* open = t.as<xml::Open>();
        // Self-closing elements and stray end tags leave nothing in the running text.
        if (!open || open->self_closing) {
            ++i;
            continue;
        }
        std::string_view child = open->name;
        if (child == "code") {
            // Read without the inline conversion, which would collapse the spacing inside the code
            // and turn nested markup into spans.
            ElementText code = fb2_element_text(tokens, i + 1, child);
            out.push_back(inlines::Enlexis{std::move(code.text), {}});
            i = code.next;
            continue;
        }
        OVREN_TRY(InlineResult inner, convert_fb2_inlines(context, tokens, i + 1, child));
        i = inner.next;
        if (child == "emphasis") {
            out.push_back(endo_simmere("/", std::move(inner.inlines)));
        } else if (child == "strong") {
            out.push_back(endo_simmere("*", std::move(inner.inlines)));
        } else if (child == "sub" || child == "sup" || child == "strikethrough") {
            out.push_back(endo_simmere(",", std::move(inner.inlines), {std::string(child)}));
        } else if (child == "a") {
            OVREN_TRY_STATUS(append_link(context, *open, std::move(inner.inlines), out));
        } else {
            // An element with no inline counterpart is transparent: its content joins the parent's
            // run unwrapped.
            for (Inline& n : inner.inlines) out.push_back(std::move(n));
        }
    }
    trim_inline_run(out);
    --context.depth;
    result.next = i;
    return result;
}

}  // namespace fb2

// Other inline kinds, such as a deixis or a link, add nothing, so a list made only of them yields
// an empty text.
void inline_plain_text(const Inlines& inlines, std::string& out) {
    for (const Inline& node : inlines) {
        if (const auto* t = node.as<inlines::Text>()) out += t->text;
        else if (const auto* e = node.as<inlines::Enlexis>()) out += e->text;
        else if (const auto* s = node.as<inlines::EndoSimmere>()) inline_plain_text(s->content, out);
        else if (const auto* d = node.as<inlines::Diaphane>()) inline_plain_text(d->content, out);
    }
}

std::optional<std::string> fb2_onym(std::string_view id) {
    if (is_valid_onym(id)) return std::string(id);
    // Where the id is not valid as it stands, "a__b" becomes "fb2-a-b": a run of other characters
    // yields one "-". Different ids can therefore meet in the same onym.
    std::string out = "fb2";
    bool in_run = false;
    bool any = false;
    for (std::size_t i = 0; i < id.size();) {
        std::size_t start = i;
        char32_t c = decode_utf8(id, i);
        // Forces progress by one byte should decoding not advance, so the loop ends on malformed
        // input as well.
        if (i <= start) i = start + 1;
        if (is_alphanumeric(c)) {
            if (!in_run) out += '-';
            // Copies the bytes as they stand in the id instead of encoding the character again.
            out.append(id.substr(start, i - start));
            in_run = any = true;
        } else {
            in_run = false;
        }
    }
    if (!any) return std::nullopt;
    return out;
}

}  // namespace ovren
