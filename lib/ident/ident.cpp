// Identifier and symbol rules. Each predicate is one forward pass over the scalar values;
// ASCII characters are classified from a table before any Unicode property look-up.
#include "ident.hpp"

#include <array>
#include <cstdint>

#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Classifies characters, checks names, onyms, genoses and milestone values, and derives a closing
// symbol from an opening one. Values below 0x80 are answered from a constant table of these bit
// flags and the rest by the Unicode property functions. The checks walk a text with decode_utf8,
// which moves the byte index they pass in, and judge each scalar value through the small helpers.
// No state is kept between calls.
enum AsciiClass : std::uint8_t {
    kAlnum = 1,      // letter or digit
    kLetter = 2,     // letter
    kUpper = 4,      // upper-case letter
    kSpace = 8,      // White_Space
    kSymbolic = 16,  // neither alphanumeric nor white space nor a sigil
};

// The flags combine: 'A' gets 1 + 2 + 4 = 7, '5' gets 1, a space gets 8 and '*' gets 16. The two
// sigils match no rule and stay 0, while control characters other than 0x09..0x0D count as
// symbolic.
constexpr std::array<std::uint8_t, 128> make_ascii_table() {
    std::array<std::uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        std::uint8_t v = 0;
        bool upper = c >= 'A' && c <= 'Z';
        bool lower = c >= 'a' && c <= 'z';
        bool digit = c >= '0' && c <= '9';
        if (upper || lower) v |= kLetter | kAlnum;
        if (digit) v |= kAlnum;
        if (upper) v |= kUpper;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) v |= kSpace;
        if (!(v & (kAlnum | kSpace)) && c != '@' && c != '\\') v |= kSymbolic;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}
constexpr std::array<std::uint8_t, 128> kAscii = make_ascii_table();

bool alnum(char32_t c) { return c < 0x80 ? (kAscii[c] & kAlnum) != 0 : is_alphanumeric(c); }
bool letter(char32_t c) { return c < 0x80 ? (kAscii[c] & kLetter) != 0 : is_alphabetic(c); }
bool upper(char32_t c) { return c < 0x80 ? (kAscii[c] & kUpper) != 0 : is_uppercase(c); }

bool is_onym_joiner(char32_t c) { return c == '-' || c == '.' || c == ':' || c == '_'; }

// Decodes the first scalar value of a non-empty text.
char32_t first_char(std::string_view s) {
    std::size_t i = 0;
    return decode_utf8(s, i);
}
char32_t last_char(std::string_view s) {
    std::size_t end = s.size();
    return decode_utf8_backward(s, end);
}

// Maps each pair in both directions and leaves other characters alone. An ASCII input gives an
// ASCII result, which closing_symbol relies on when it narrows the result to one char.
char32_t bracket_partner(char32_t c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '<': return '>';
        case '>': return '<';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        default: return c;
    }
}

}  // namespace

bool is_symbolic_char(char32_t c) {
    if (c < 0x80) return (kAscii[c] & kSymbolic) != 0;
    return !is_alphanumeric(c) && !is_white_space(c);
}

// An empty text passes, so a caller that needs at least one symbol must check for that itself.
bool is_symbol_run(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!(kAscii[b] & kSymbolic)) return false;
            ++i;
            continue;
        }
        if (!is_symbolic_char(decode_utf8(text, i))) return false;
    }
    return true;
}

std::size_t symbol_run_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!(kAscii[b] & kSymbolic)) break;
            ++i;
            continue;
        }
        // Decoding goes through a copy of the index, so a rejected character leaves i at its first
        // byte and the length never includes part of it.
        std::size_t next = i;
        if (!is_symbolic_char(decode_utf8(text, next))) break;
        i = next;
    }
    return i < text.size() ? i : text.size();
}

// Hyphens may repeat inside a name but not open or close it: "a--b" passes, "-a" fails on the
// first flag and "a-" fails on the last character.
bool is_valid_name(std::string_view text) {
    if (text.empty()) return false;
    if (!alnum(last_char(text))) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        if (alnum(c)) {
            first = false;
            continue;
        }
        if (c != '-' || first) return false;
    }
    return true;
}

// Each joiner must directly follow an alphanumeric character, and the text must end on one:
// "a.b:c" passes, while "a..b", ".a" and "a." fail.
bool is_valid_onym(std::string_view text) {
    if (text.empty()) return false;
    bool after_alnum = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        if (alnum(c)) {
            after_alnum = true;
        } else if (is_onym_joiner(c) && after_alnum) {
            after_alnum = false;
        } else {
            return false;
        }
    }
    return after_alnum;
}

// Starts with a letter and allows no upper case; hyphens must stand singly between other
// characters. So "ab-2" passes, but "2a", "aB", "a--b" and "a-" do not.
bool is_valid_genos(std::string_view text) {
    if (text.empty()) return false;
    char32_t c0 = first_char(text);
    if (!letter(c0) || upper(c0)) return false;
    bool after_hyphen = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        if (c == '-') {
            if (after_hyphen) return false;
            after_hyphen = true;
        } else if (alnum(c) && !upper(c)) {
            after_hyphen = false;
        } else {
            return false;
        }
    }
    return !after_hyphen;
}

// An optional "^|" is dropped, then every part between bars must be an onym. "^|a|b.1" checks "a"
// and "b.1"; "a|" fails because the part after the bar is empty.
bool is_valid_milestone_value(std::string_view text) {
    if (text.size() >= 2 && text.substr(0, 2) == "^|") {
        text.remove_prefix(2);
        if (text.empty()) return false;
    }
    if (text.empty()) return false;
    while (true) {
        std::size_t bar = text.find('|');
        if (!is_valid_onym(text.substr(0, bar))) return false;
        if (bar == std::string_view::npos) return true;
        text.remove_prefix(bar + 1);
    }
}

// Walks backwards and copies whole characters, so multi-byte ones keep their byte order. With
// mirrored set, "<(" becomes ")>"; without it, "(<". A symbol wrapped in braces is returned
// unchanged.
std::string closing_symbol(std::string_view symbol, bool mirrored) {
    if (!symbol.empty() && symbol.front() == '{' && symbol.back() == '}') return std::string(symbol);
    std::string out;
    out.reserve(symbol.size());
    std::size_t end = symbol.size();
    while (end > 0) {
        std::size_t start = end;
        char32_t c = decode_utf8_backward(symbol, start);
        if (mirrored && c < 0x80) {
            out.push_back(static_cast<char>(bracket_partner(c)));
        } else {
            out.append(symbol.substr(start, end - start));
        }
        end = start;
    }
    return out;
}

}  // namespace ovren
