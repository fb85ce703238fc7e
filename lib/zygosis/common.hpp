// Helpers shared by the files of the zygosis module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/unicode.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren::zygosis_detail {

// A Message error with the module's prefix.
inline Error zygosis_error(std::string_view sentence) {
    std::string text = "zygosis: ";
    text += sentence;
    return Error::message(std::move(text));
}

// The milestone when the inline is one of the scheme (byte equality of the scheme).
inline const inlines::Milestone* scheme_milestone(const Inline& node, std::string_view scheme) {
    const auto* m = node.as<inlines::Milestone>();
    return m != nullptr && m->scheme == scheme ? m : nullptr;
}

// The coordinate as a milestone shows it after "scheme:": a leading "scheme:" removed.
inline std::string_view value_after_scheme(std::string_view coordinate, std::string_view scheme) {
    if (coordinate.size() > scheme.size() && coordinate.substr(0, scheme.size()) == scheme &&
        coordinate[scheme.size()] == ':')
        return coordinate.substr(scheme.size() + 1);
    return coordinate;
}

inline bool in_table(char32_t c, CharTable table) {
    for (char32_t t : table)
        if (t == c) return true;
    return false;
}

// Scans a text for the places after a table character and the white space that follows it.
// `on_cut(j)` receives the character index of the first non-white-space character after such
// a run when: white space follows the character (or it is white space itself), it is not the
// first character, something before it is not white space, and something follows the run.
template <typename F>
void scan_table_cuts(std::string_view text, CharTable table, F&& on_cut) {
    std::size_t pos = 0;       // byte offset of character i
    std::uint64_t i = 0;       // character index
    bool seen_ink = false;     // some character before i is not white space
    while (pos < text.size()) {
        std::size_t next = pos;
        char32_t c = decode_utf8(text, next);
        if (!in_table(c, table)) {
            if (!is_white_space(c)) seen_ink = true;
            pos = next;
            ++i;
            continue;
        }
        // Find j: the first character after i that is not white space.
        std::uint64_t j = i + 1;
        std::size_t jpos = next;
        bool found = false;
        while (jpos < text.size()) {
            std::size_t after = jpos;
            if (!is_white_space(decode_utf8(text, after))) {
                found = true;
                break;
            }
            jpos = after;
            ++j;
        }
        if (!found) return;
        bool c_space = is_white_space(c);
        if ((j > i + 1 || c_space) && i > 0 && seen_ink) on_cut(j);
        if (!c_space) seen_ink = true;
        pos = jpos;
        i = j;
    }
}

// Byte offset of character `chars` in valid UTF-8 (the end when the text is shorter).
inline std::size_t byte_offset_of(std::string_view text, std::uint64_t chars) {
    std::size_t pos = 0;
    for (std::uint64_t k = 0; k < chars && pos < text.size(); ++k)
        pos += utf8_length_of_lead(static_cast<unsigned char>(text[pos]));
    return pos < text.size() ? pos : text.size();
}

// The text length of one block, as `block_text_chars` counts it.
std::uint64_t single_block_text_chars(const Block& block);

// True when every inline is a Text that is empty after trimming White_Space.
inline bool is_blank(const Inlines& inlines) {
    for (const Inline& node : inlines) {
        const auto* t = node.as<inlines::Text>();
        if (t == nullptr || !trim_white_space(t->text).empty()) return false;
    }
    return true;
}

}  // namespace ovren::zygosis_detail
