// The Unicode questions the language asks: UTF-8 validity and decoding, NFC, and the
// character properties Alphabetic, White_Space, Uppercase and the numeric categories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovren {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes the scalar value at `i` of valid UTF-8 and advances `i` past it.
inline char32_t decode_utf8(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}
// Decodes the scalar value that ends just before `end` and moves `end` to its start.
char32_t decode_utf8_backward(std::string_view s, std::size_t& end);
void append_utf8(std::string& out, char32_t cp);
inline std::size_t utf8_length_of_lead(unsigned char c) {
    return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
}

// Number of scalar values in valid UTF-8.
std::size_t count_chars(std::string_view s);
// Number of UTF-16 code units of valid UTF-8.
std::size_t utf16_length(std::string_view s);

bool is_alphabetic(char32_t c);
bool is_white_space(char32_t c);
// The text split at runs of White_Space characters, empty pieces dropped; bytes that are
// not UTF-8 count as one replacement character each.
std::vector<std::string_view> split_white_space(std::string_view text);
// The text cut at line feeds, one carriage return directly before a feed removed with it; a
// last line without a feed is kept, and a final feed starts no further line.
std::vector<std::string_view> split_lines_one_cr(std::string_view text);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
// The Canonical_Combining_Class of the character (0 for starters).
std::uint8_t canonical_combining_class(char32_t c);
// Alphabetic, or of a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// The text in Unicode normalisation form C. Valid UTF-8 in, valid UTF-8 out.
std::string to_nfc(std::string text);
bool is_nfc(std::string_view text);
// The text decomposed (NFD), every character of General Category Mark removed, and
// composed again (NFC): "é" and "e" plus U+0301 both become "e".
std::string strip_marks(std::string_view text);

// True when the text holds a White_Space character.
bool contains_white_space(std::string_view s);
// The text with White_Space trimmed at both ends.
std::string_view trim_white_space(std::string_view s);
// The text with White_Space trimmed at its start only.
std::string_view trim_white_space_start(std::string_view s);
// The text with White_Space trimmed at its end only.
std::string_view trim_white_space_end(std::string_view s);

// Full Unicode lower-case mapping (ASCII fast path).
std::string to_lowercase(std::string_view text);

}  // namespace ovren
