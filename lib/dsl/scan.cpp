// The dictionary file scanner: comments, header lines and cards.
#include "dsl.hpp"
#include "dsl_internal.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// The text without its "{{ ... }}" comments, which nest; an unclosed one runs to the end.
std::string remove_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t depth = 0;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        if (text[i] == '{' && i + 1 < n && text[i + 1] == '{') {
            ++depth;
            i += 2;
        } else if (depth > 0 && text[i] == '}' && i + 1 < n && text[i + 1] == '}') {
            --depth;
            i += 2;
        } else {
            if (depth == 0) out += text[i];
            ++i;
        }
    }
    return out;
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

DslFile scan_dsl_header(std::string_view text) {
    DslFile file;
    std::string clean = remove_comments(text);
    std::optional<DslCard> card;
    bool card_opened = false;
    auto close_card = [&] {
        if (card) file.cards.push_back(std::move(*card));
        card.reset();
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
            if (indented) {
                card = DslCard{{}, {std::string(trim_white_space(line))}};
                card_opened = true;
            } else if (!card_opened && line.starts_with('#')) {
                read_header_line(line, file);
            } else {
                card = DslCard{{std::string(line)}, {}};
                card_opened = true;
            }
        } else if (indented) {
            card->body.emplace_back(trim_white_space(line));
        } else if (card->body.empty()) {
            card->headwords.emplace_back(line);
        } else {
            close_card();
            card = DslCard{{std::string(line)}, {}};
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    close_card();
    return file;
}

}  // namespace ovren
