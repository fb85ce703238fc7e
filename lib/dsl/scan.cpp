// The dictionary file scanner: comments, header lines and cards.
#include <algorithm>

#include "dsl.hpp"
#include "dsl_internal.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Removes the "{{ ... }}" comments, which nest; an unclosed one runs to the end. In place:
// the text only shrinks.
void remove_comments(std::string& text) {
    // Text is kept only at depth 0: "a{{b{{c}}d}}e" becomes "ae". A "}}" outside a comment is
    // ordinary text. Line breaks inside a comment go too, so the lines around it join. `w` never
    // passes `i`, so no unread byte is overwritten.
    std::size_t depth = 0;
    std::size_t i = 0, w = 0, n = text.size();
    while (i < n) {
        if (text[i] == '{' && i + 1 < n && text[i + 1] == '{') {
            ++depth;
            i += 2;
        } else if (depth > 0 && text[i] == '}' && i + 1 < n && text[i + 1] == '}') {
            --depth;
            i += 2;
        } else {
            if (depth == 0) text[w++] = text[i];
            ++i;
        }
    }
    text.resize(w);
}

// Expects a line that starts with "#". For `#NAME "My Words"` the key is NAME and the value My
// Words. Keys match by exact case and others are ignored; a repeated key overwrites the earlier
// value, and a key without a value sets an empty string rather than leaving the field absent.
void read_header_line(std::string_view line, DslFile& file) {
    std::string_view rest = line.substr(1);
    std::string_view key, value;
    std::size_t i = 0;
    std::size_t split = std::string_view::npos, after = 0;
    while (i < rest.size()) {
        std::size_t j = i;
        // Decoding whole characters finds white space of several bytes too; `j` is then the offset
        // just past it.
        if (is_white_space(decode_utf8(rest, j))) {
            split = i;
            after = j;
            break;
        }
        i = j;
    }
    if (split == std::string_view::npos) {
        key = trim_white_space(rest);
    } else {
        key = trim_white_space(rest.substr(0, split));
        value = strip_quotes(trim_white_space(rest.substr(after)));
    }
    std::optional<std::string>* field = nullptr;
    if (key == "NAME")
        field = &file.name;
    else if (key == "INDEX_LANGUAGE")
        field = &file.index_language;
    else if (key == "CONTENTS_LANGUAGE")
        field = &file.contents_language;
    else if (key == "INCLUDE")
        field = &file.include;
    if (field) *field = std::string(value);
}

}  // namespace

// Strips every quote at either end, paired or not; the result is a view into the same text.
std::string_view strip_quotes(std::string_view s) {
    while (s.starts_with('"')) s.remove_prefix(1);
    while (s.ends_with('"')) s.remove_suffix(1);
    return s;
}

void remove_dsl_comments(std::string& text) { remove_comments(text); }

DslCardReader::DslCardReader(std::string_view clean) : rest_(clean), more_(true) {
    // Header lines and blank lines, up to the line that opens the first card.
    while (more_) {
        auto [line, indented] = peek();
        if (!trim_white_space(line).empty()) {
            // The line that ends the header is left unread, so next() begins with it. After that a
            // "#" line is scanned like any other card line.
            if (indented || !line.starts_with('#')) return;
            read_header_line(line, header_);
        }
        advance();
    }
}

// Reads the current line without consuming it. Trailing white space goes first, so a blank line
// comes back empty and not indented.
std::pair<std::string_view, bool> DslCardReader::peek() const {
    std::string_view line = rest_.substr(0, rest_.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space_end(line);
    return {line, line.starts_with('\t') || line.starts_with(' ')};
}

void DslCardReader::advance() {
    std::size_t lf = rest_.find('\n');
    // The last line has no line feed to step over, so the end is marked by `more_`, not by an
    // empty `rest_`.
    if (lf == std::string_view::npos) more_ = false;
    else rest_.remove_prefix(lf + 1);
}

// Unindented lines are headwords and the indented ones after them the body. The card is built from
// spans over `lines_`, which the next call clears, so use it before reading on.
std::optional<DslCardView> DslCardReader::next() {
    lines_.clear();
    bool open = false;
    std::size_t body = 0;  // where the body begins in `lines_`
    while (more_) {
        auto [line, indented] = peek();
        if (trim_white_space(line).empty()) {
            // A blank line ends an open card, so a headword parted from its body by one makes two
            // cards, the second without headwords.
            if (open) break;
        } else if (!open) {
            open = true;
            lines_.push_back(indented ? trim_white_space(line) : line);
            // A card that opens with an indented line has no headwords, so its body begins at 0.
            body = indented ? 0 : 1;
        } else if (indented) {
            // Once a body line is added, `body` falls behind the size of `lines_`; while they are
            // equal, an unindented line is one more headword.
            lines_.push_back(trim_white_space(line));
        } else if (body == lines_.size()) {
            lines_.push_back(line);
            ++body;
        } else {
            // A headword after a body opens the next card: the line is read again then.
            return card(body);
        }
        advance();
    }
    if (!open) return std::nullopt;
    return card(body);
}

DslCardView DslCardReader::card(std::size_t body) const {
    std::span<const std::string_view> all(lines_);
    return {all.first(body), all.subspan(body)};
}

DslScan scan_dsl_lines(std::string_view clean) {
    DslScan scan;
    DslCardReader reader(clean);
    while (std::optional<DslCardView> card = reader.next()) {
        // Cards are kept as offsets because `lines` may move as it grows. A first card of two
        // headwords and one body line is {0, 2, 3}, and the next begins at 3. The lines themselves
        // remain views into `clean`, which must outlive the scan.
        std::size_t begin = scan.lines.size();
        scan.lines.insert(scan.lines.end(), card->headwords.begin(), card->headwords.end());
        std::size_t body = scan.lines.size();
        scan.lines.insert(scan.lines.end(), card->body.begin(), card->body.end());
        scan.cards.push_back({begin, body, scan.lines.size()});
    }
    scan.header = reader.header();
    return scan;
}

DslCardView DslScan::card(std::size_t k) const {
    const Span& c = cards[k];
    std::span<const std::string_view> all(lines);
    return {all.subspan(c.begin, c.body - c.begin), all.subspan(c.body, c.end - c.body)};
}

DslFile scan_dsl_header(std::string_view text) {
    // The comments are cut from a copy, as the caller's text is only a view.
    std::string clean(text);
    remove_comments(clean);
    DslScan scan = scan_dsl_lines(clean);
    DslFile file = std::move(scan.header);
    file.cards.reserve(scan.cards.size());
    for (std::size_t k = 0; k < scan.cards.size(); ++k) {
        DslCardView view = scan.card(k);
        file.cards.push_back({{view.headwords.begin(), view.headwords.end()}, {view.body.begin(), view.body.end()}});
    }
    return file;
}

}  // namespace ovren
