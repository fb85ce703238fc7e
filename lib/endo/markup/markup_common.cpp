// Text helpers and tree builders shared by the lightweight markup readers.
#include "endo/markup/markup_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren::markup {

// Positions in the result count characters, not bytes, so they cannot be used as offsets into the
// input.
Chars to_chars(std::string_view text) {
    Chars out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // decode_utf8 moves i past the whole sequence itself, so there is no increment here.
        out.push_back(decode_utf8(text, i));
    }
    return out;
}

void append_chars(std::string& out, CharView chars) {
    for (char32_t c : chars) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            append_utf8(out, c);
    }
}

std::string from_chars(CharView chars) {
    std::string out;
    // One byte per character is the least needed; text beyond ASCII makes the string grow.
    out.reserve(chars.size());
    append_chars(out, chars);
    return out;
}

bool is_ws(char32_t c) { return is_white_space(c); }

// Text that is all white space gives an empty view: the first loop runs to the end and the second
// has nothing left to do.
CharView trim_chars(CharView text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_ws(text[b])) ++b;
    while (e > b && is_ws(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool contains_ws(CharView text) {
    for (char32_t c : text)
        if (is_ws(c)) return true;
    return false;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. At 1844674407370955161 a next digit
        // 5 is still accepted, giving the largest 64-bit number, while 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Only one sign is removed: "+5" gives 5, while "+" and "++5" give nothing.
std::optional<std::uint64_t> parse_u64_plus(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_u64(text);
}

// The level is the length of the symbol, so level 2 gives "##".
Block heading_block(std::size_t level, Inlines content) {
    return sim_paragraph(std::string(level, '#'), std::move(content));
}

blocks::ParaSimmere para_sim(std::string symbol, bool mirrored, Taxis taxis, Blocks grammata) {
    blocks::ParaSimmere p;
    p.symbol = std::move(symbol);
    p.mirrored = mirrored;
    p.taxis = taxis;
    p.grammata = std::move(grammata);
    return p;
}

void InlineOutput::flush() {
    if (!pending_.empty()) out_.push_back(text_inline(std::move(pending_)));
    // A moved-from string has no specified content, so it is cleared before more text is gathered.
    pending_.clear();
}

void InlineOutput::emit(Inline node) {
    // Pending text precedes the node in the source, so it has to go out first.
    flush();
    out_.push_back(std::move(node));
}

void InlineOutput::emit_all(Inlines nodes) {
    flush();
    for (Inline& node : nodes) out_.push_back(std::move(node));
}

// emit_all has flushed the pending text, so the three direct appends after it keep the source
// order.
void InlineOutput::emit_text_and_link(Inlines text, std::string url) {
    emit_all(std::move(text));
    out_.push_back(text_inline(" ("));
    out_.push_back(link_inline(std::move(url)));
    out_.push_back(text_inline(")"));
}

// Moves the list out, so this ends the use of the object for one text.
Inlines InlineOutput::finish() {
    flush();
    return std::move(out_);
}

// When nothing is returned the pending text is untouched, and the caller can still treat the
// backslash as a plain character.
std::optional<std::size_t> InlineReader::escape(std::size_t i) {
    if (i + 1 >= text_.size() || !is_ascii_punct(text_[i + 1])) return std::nullopt;
    append_char(pending_, text_[i + 1]);
    return i + 2;
}

std::optional<std::size_t> InlineReader::code_span(std::size_t i) {
    Found close = find_delimiter_cached(cache_, i + 1, U"`");
    if (!close.found) return std::nullopt;
    // The content is copied as it stands, backslashes included; two adjacent backticks give an
    // empty span.
    emit(inlines::Enlexis{from_chars(text_.substr(i + 1, close.position - i - 1)), {}});
    return close.position + 1;
}

std::optional<std::size_t> InlineReader::autolink(std::size_t i) {
    std::optional<Autolink> link = parse_autolink(text_, cache_, i);
    if (!link) return std::nullopt;
    emit(link_inline(std::move(link->url)));
    return link->next;
}

std::optional<InlineReader::LinkParts> InlineReader::link_parts(std::size_t i) {
    Found close = find_delimiter_cached(cache_, i + 1, U"]");
    // Only the first "]" is tried, so "[a]b](u)" is no link. In "[a]( u )" opening at 0, the parts
    // are "a" and "u", and next is 8.
    if (!close.found || close.position + 1 >= text_.size() || text_[close.position + 1] != U'(')
        return std::nullopt;
    const std::size_t paren = close.position + 1;
    Found end = find_delimiter_cached(cache_, paren + 1, U")");
    if (!end.found) return std::nullopt;
    return LinkParts{text_.substr(i + 1, close.position - i - 1),
                     trim_chars(text_.substr(paren + 1, end.position - paren - 1)), end.position + 1};
}

// Only the text is trimmed for the comparison, so the URL must arrive trimmed, as link_parts
// delivers it.
LinkShape link_shape(CharView text, CharView url) {
    if (url.empty()) return LinkShape::TextOnly;
    CharView trimmed = trim_chars(text);
    return trimmed.empty() || trimmed == url ? LinkShape::LinkOnly : LinkShape::TextAndLink;
}

// These functions have the shape NestingGuard::enter takes, so a reader can pass its own as the
// error to raise at the nesting limit.
Error markdown_import_error(std::string_view message) {
    return import_message_error("markdown", message);
}
// Djot and Org use import_error and the other three import_message_error, matching the two kinds
// of failure listed in markup.hpp.
Error djot_import_error(std::string_view message) { return import_error("djot", message); }
Error org_import_error(std::string_view message) { return import_error("org", message); }
Error rst_import_error(std::string_view message) { return import_message_error("rst", message); }
Error html_import_error(std::string_view message) { return import_message_error("html", message); }

}  // namespace ovren::markup
