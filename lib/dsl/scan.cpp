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

void read_header_line(std::string_view line, DslFile& file) {
    std::string_view rest = line.substr(1);
    std::string_view key, value;
    std::size_t i = 0;
    std::size_t split = std::string_view::npos, after = 0;
    while (i < rest.size()) {
        std::size_t j = i;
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

std::string_view strip_quotes(std::string_view s) {
    while (s.starts_with('"')) s.remove_prefix(1);
    while (s.ends_with('"')) s.remove_suffix(1);
    return s;
}

void remove_dsl_comments(std::string& text) { remove_comments(text); }

DslScan scan_dsl_lines(std::string_view clean) {
    DslScan scan;
    scan.lines.reserve(static_cast<std::size_t>(std::count(clean.begin(), clean.end(), '\n')) + 1);
    // Open card: where its headwords and its body begin in `lines`.
    std::optional<std::pair<std::size_t, std::size_t>> card;
    bool card_opened = false;
    auto close_card = [&] {
        if (card) scan.cards.push_back({card->first, card->second, scan.lines.size()});
        card.reset();
    };
    auto open_card = [&](std::string_view line, bool body) {
        card = {scan.lines.size(), scan.lines.size() + (body ? 0 : 1)};
        scan.lines.push_back(line);
        card_opened = true;
    };
    std::string_view rest = clean;
    while (true) {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space_end(line);
        bool indented = line.starts_with('\t') || line.starts_with(' ');
        if (trim_white_space(line).empty()) {
            close_card();
        } else if (!card) {
            if (indented)
                open_card(trim_white_space(line), true);
            else if (!card_opened && line.starts_with('#'))
                read_header_line(line, scan.header);
            else
                open_card(line, false);
        } else if (indented) {
            scan.lines.push_back(trim_white_space(line));
        } else if (card->second == scan.lines.size()) {
            scan.lines.push_back(line);
            ++card->second;
        } else {
            close_card();
            open_card(line, false);
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    close_card();
    scan.cards.shrink_to_fit();
    return scan;
}

DslCardView DslScan::card(std::size_t k) const {
    const Span& c = cards[k];
    std::span<const std::string_view> all(lines);
    return {all.subspan(c.begin, c.body - c.begin), all.subspan(c.body, c.end - c.body)};
}

DslFile scan_dsl_header(std::string_view text) {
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
