// HTML import into ov-html: the token reader (the XML reader's rules with lower-cased
// element names), the document frame filter that drops html, body and head, and the entry.
#include "endo/markup/html.hpp"

namespace ovren {
namespace markup {
namespace {

// Drops the tags of html and body, and the head element with everything inside it.
XmlTokens frame_filter(XmlTokens tokens) {
    std::size_t kept = 0;
    bool in_head = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const XmlToken token = tokens[i];
        std::string_view name;
        if (const xml::Open* o = token.as<xml::Open>()) name = o->name;
        else if (const xml::Close* c = token.as<xml::Close>()) name = c->name;
        if (token.kind() != XmlToken::Kind::Text) {
            if (name == "head") {
                // "<head/>" holds nothing, so it hides nothing after it.
                const xml::Open* open = token.as<xml::Open>();
                in_head = open && !open->self_closing;
                continue;
            }
            if (name == "html" || name == "body") continue;
        }
        if (!in_head) tokens[kept++] = token;
    }
    tokens.truncate(kept);
    return tokens;
}

}  // namespace

Result<XmlTokens> tokenize_html(std::string_view text) {
    return tokenize_tags(text, TagRules{true, true, false, html_import_error});
}

}  // namespace markup

Result<Document> import_html(std::string_view text) {
    text = strip_bom(text);
    // A CR LF pair is one line end, in verse and preformatted text as everywhere.
    std::string lf_only;
    if (text.find('\r') != std::string_view::npos) {
        lf_only.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') lf_only += text[i];
        text = lf_only;
    }
    OVREN_TRY(XmlTokens tokens, markup::tokenize_html(text));
    XmlTokens kept = markup::frame_filter(std::move(tokens));
    OVREN_TRY(markup::HtmlBlockRun run, markup::html_blocks(kept, 0, std::nullopt));
    return settle_import(Document{"ov-html", std::move(run.blocks), std::nullopt});
}

}  // namespace ovren
