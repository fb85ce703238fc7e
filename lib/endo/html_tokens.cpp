// HTML import into ov-html: the token reader (the XML reader's rules with lower-cased
// element names), the document frame filter that drops html, body and head, and the entry.
#include "endo/html.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace markup {
namespace {

// Reads HTML into a flat token list and turns that into a document. tokenize_html cuts the text at
// each "<": comments and declarations vanish, CDATA becomes text, and the rest goes to
// read_html_tag, which makes an Open or Close token. Names are lowered there because frame_filter,
// the next step in import_html, compares them with lower-case words. What the filter keeps goes to
// html_blocks. An unterminated construct or an opening tag without a name ends the import with an
// error.
void ascii_lower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::size_t find_white_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        // Decodes on a copy of the index, so the offset returned is where the white space starts,
        // not where it ends.
        if (is_white_space(decode_utf8(s, j))) return i;
        i = j;
    }
    return std::string_view::npos;
}

// A tag's text between "<" and ">" as a token.
Result<XmlToken> read_html_tag(std::string_view inner) {
    if (!inner.empty() && inner.front() == '/') {
        std::string name(trim(inner.substr(1)));
        ascii_lower(name);
        return XmlToken(xml::Close{std::move(name)});
    }
    const bool self_closing = !inner.empty() && inner.back() == '/';
    // The slash goes before the trim, so that "br /" loses its inner space too and gives the name
    // "br".
    if (self_closing) inner.remove_suffix(1);
    inner = trim(inner);
    const std::size_t ws = find_white_space(inner);
    std::string name(inner.substr(0, ws));
    // After the trim this can only be a tag with nothing in it, such as "<>".
    if (name.empty()) return html_import_error("empty tag");
    ascii_lower(name);
    std::string_view attr_text;
    if (ws != std::string_view::npos) {
        std::size_t after = ws;
        // Steps over the white space as a whole character, as it may take several bytes. For "img
        // src=x" the offset moves from 3 to 4, leaving "src=x".
        decode_utf8(inner, after);
        attr_text = inner.substr(after);
    }
    OVREN_TRY(std::vector<XmlAttr> attrs, parse_tag_attributes(attr_text));
    return XmlToken(xml::Open{std::move(name), std::move(attrs), self_closing});
}

// Drops the tags of html and body, and the head element with everything inside it.
XmlTokens frame_filter(XmlTokens tokens) {
    XmlTokens kept;
    kept.reserve(tokens.size());
    bool in_head = false;
    for (XmlToken& token : tokens) {
        // A view into the token's own string, so it must not be used once the token has been moved
        // into kept.
        std::string_view name;
        if (const xml::Open* o = token.as<xml::Open>()) name = o->name;
        else if (const xml::Close* c = token.as<xml::Close>()) name = c->name;
        if (token.kind() != XmlToken::Kind::Text) {
            if (name == "head") {
                // From the opening tag to the closing one everything is dropped:
                // "<html><head><title>T</title></head><body><p>" keeps only the opening of p.
                in_head = token.kind() == XmlToken::Kind::Open;
                continue;
            }
            if (name == "html" || name == "body") continue;
        }
        if (!in_head) kept.push_back(std::move(token));
    }
    return kept;
}

}  // namespace

Result<XmlTokens> tokenize_html(std::string_view text) {
    XmlTokens out;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            out.emplace_back(xml::Text{std::string(text.substr(pos))});
            break;
        }
        if (lt > pos) out.emplace_back(xml::Text{std::string(text.substr(pos, lt - pos))});
        const std::string_view rest = text.substr(lt);
        // Comments and CDATA are tested before the plain "<!", which would match them as well and
        // end them at their first ">".
        if (starts_with(rest, "<!--")) {
            // Searching from the "<" lets the opening dashes also close, so "<!-->" is a complete
            // comment.
            std::size_t end = text.find("-->", lt);
            if (end == std::string_view::npos) return html_import_error("unterminated comment");
            pos = end + 3;
        } else if (starts_with(rest, "<![CDATA[")) {
            std::size_t end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos) return html_import_error("unterminated CDATA section");
            // Other Text tokens hold raw source with its references unresolved, so the literal
            // ampersands of CDATA are escaped to match.
            out.emplace_back(xml::Text{escape_ampersands(text.substr(lt + 9, end - lt - 9))});
            pos = end + 3;
        } else if (starts_with(rest, "<!")) {
            std::size_t gt = text.find('>', lt);
            if (gt == std::string_view::npos) return html_import_error("unterminated declaration");
            pos = gt + 1;
        } else {
            // Holds the open quote character, or 0. A ">" inside quotes does not end the tag, as
            // in title="x>y", and the other kind of quote inside is plain text.
            char quote = 0;
            std::size_t i = lt + 1;
            for (; i < n; ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= n) return html_import_error("unterminated tag");
            OVREN_TRY(XmlToken token, read_html_tag(text.substr(lt + 1, i - lt - 1)));
            out.push_back(std::move(token));
            pos = i + 1;
        }
    }
    return out;
}

}  // namespace markup

Result<Document> import_html(std::string_view text) {
    OVREN_TRY(XmlTokens tokens, markup::tokenize_html(text));
    XmlTokens kept = markup::frame_filter(std::move(tokens));
    OVREN_TRY(markup::HtmlBlockRun run, markup::html_blocks(kept, 0, std::nullopt));
    return Document{"ov-html", std::move(run.blocks), std::nullopt};
}

}  // namespace ovren
