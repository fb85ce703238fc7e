/*
 * Answers questions about UTF-8 text, working on the bytes directly where they suffice and asking
 * ICU where character data is needed. Validation and repair share one strict sequence check, while
 * decoding and counting do no checking and rely on valid input. Pure ASCII text is settled without
 * ICU, which is why the ASCII scan sits beneath validation, normalisation and lower-casing alike.
 * The functions that split or trim return views into the caller's text, so that text must outlive
 * them. The one lasting state is the cached NFC normaliser.
 */
#include "unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ovren {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are invalid.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    // Bytes are read as unsigned, because a signed char above 0x7F would be negative and fail the
    // range tests below.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = s.size();
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
        return (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (i + 2 >= n) return 0;
        unsigned char c1 = b(i + 1);
        // After 0xE0 a lower second byte would be an overlong form of a value below U+0800; after
        // 0xED a higher one would encode a surrogate, U+D800 to U+DFFF.
        if (c == 0xE0 && c1 < 0xA0) return 0;
        if (c == 0xED && c1 > 0x9F) return 0;
        if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (i + 3 >= n) return 0;
        unsigned char c1 = b(i + 1);
        // The same idea for four bytes: 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 allows
        // at most 0x8F, which ends at U+10FFFF.
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 > 0x8F) return 0;
        if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80)
            return 0;
        return 4;
    }
    return 0;
}

// The index of the first byte at or after `i` that is not ASCII, or the size of the text.
// Sixty-four bytes are tested at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    const char* p = s.data();
    const std::size_t n = s.size();
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k)); };
        // ORing the four blocks keeps any top bit that is set, so one movemask tests all 64 bytes.
        // On a hit the loop only stops; the narrower loops below find the exact byte.
        __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
#endif
    constexpr std::uint64_t high = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // memcpy reads the word without requiring alignment at p + i.
        __builtin_memcpy(&w, p + i, 8);
        if (w & high) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    // Alternates between jumping over ASCII and checking one multi-byte sequence. Empty text is
    // valid.
    while ((i = skip_ascii(s, i)) < n) {
        std::size_t len = valid_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Valid text is copied whole. Otherwise E2 82 41 fails at E2, which becomes one U+FFFD; the stray
// 82 is absorbed into it, and 41 is kept as "A".
std::string utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = valid_sequence_length(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // Continuation bytes of a broken sequence belong to the same replacement.
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 &&
                   valid_sequence_length(s, i) == 0)
                ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

// `end` must be above 0, or the first subtraction wraps. For the bytes 61 C3 A9 and end 3, it
// steps back over the continuation byte A9 to C3, returns U+00E9 and sets end to 1.
char32_t decode_utf8_backward(std::string_view s, std::size_t& end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t cp = decode_utf8(s, i);
    end = start;
    return cp;
}

// The value must be a Unicode scalar value, as surrogates are not filtered out. U+20AC takes the
// three-byte branch: its top 4, middle 6 and low 6 bits give E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Each character has exactly one byte that is not a continuation byte, so counting those counts
// characters.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // Leads from 0xF0 encode characters above U+FFFF, which need a surrogate pair in UTF-16.
        // "aé😀" therefore counts 1 + 1 + 2 = 4.
        if ((u & 0xC0) != 0x80) n += u >= 0xF0 ? 2 : 1;
    }
    return n;
}

bool is_alphabetic(char32_t c) {
    // Setting bit 0x20 folds upper case onto lower case. The neighbours stay outside: "@" becomes
    // 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Empty text gives no lines, while "\n" gives one empty line. "a\r\r\n" keeps its first carriage
// return, since one at most is removed.
std::vector<std::string_view> split_lines_one_cr(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::size_t end = nl;
        // The bound keeps the look-back inside the current line; for a feed at index 0 it would
        // otherwise read before the text.
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // npos means that no word is open; any other value is the byte index where the current word
    // began.
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        std::size_t at = i;
        if (is_white_space(decode_utf8(text, i))) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

std::uint8_t canonical_combining_class(char32_t c) {
    // The first character with a non-zero class is U+0300, so lower ones need no lookup.
    if (c < 0x300) return 0;
    return u_getCombiningClass(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    int8_t t = u_charType(static_cast<UChar32>(c));
    // Numeric characters need not be alphabetic: "½" is accepted here as an other number.
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {
// Looked up once, on first use, with initialisation that is thread-safe. ICU owns the instance, so
// it must not be deleted.
const icu::Normalizer2* nfc_instance() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return instance;
}

bool all_ascii(std::string_view s) {
    return skip_ascii(s, 0) == s.size();
}
}  // namespace

bool is_nfc(std::string_view text) {
    if (all_ascii(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    UBool yes = nfc_instance()->isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    // An ICU failure counts as not normalised, which sends to_nfc on to attempt the normalisation.
    return U_SUCCESS(status) && yes;
}

std::string to_nfc(std::string text) {
    if (is_nfc(text)) return text;
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    nfc_instance()->normalizeUTF8(
        0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
        status);
    // On failure the input comes back unchanged rather than the possibly partial output.
    if (U_FAILURE(status)) return text;
    return out;
}

// Decomposing first turns an accented letter into a base and separate marks, which can then be
// dropped one by one. If ICU fails, the text is returned with its marks.
std::string strip_marks(std::string_view text) {
    if (all_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString decomposed = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    if (U_FAILURE(status)) return std::string(text);
    std::string kept;
    kept.reserve(text.size());
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Advances by one or two UTF-16 units, so a surrogate pair is read as one character.
        i += U16_LENGTH(c);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
        append_utf8(kept, static_cast<char32_t>(c));
    }
    // Composing again matters even where no mark was removed: NFD also splits Hangul syllables
    // into letters that would otherwise stay apart.
    return to_nfc(std::move(kept));
}

bool contains_white_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (is_white_space(decode_utf8(s, i))) return true;
    }
    return false;
}

std::string_view trim_white_space_start(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        unsigned char first = static_cast<unsigned char>(s[b]);
        // ASCII bytes skip the decoder; only a multi-byte character is decoded, on a copy of the
        // index so that `b` moves only past white space.
        if (first < 0x80) {
            if (!is_white_space(first)) break;
            ++b;
            continue;
        }
        std::size_t j = b;
        if (!is_white_space(decode_utf8(s, j))) break;
        b = j;
    }
    // decode_utf8 can step beyond the end when the last sequence is cut short, and substr throws
    // for a start past the size.
    return s.substr(std::min(b, s.size()));
}

std::string_view trim_white_space_end(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        unsigned char last = static_cast<unsigned char>(s[e - 1]);
        // A last byte below 0x80 is a whole character in UTF-8; otherwise the character's start
        // has to be searched for backwards.
        if (last < 0x80) {
            if (!is_white_space(last)) break;
            --e;
            continue;
        }
        std::size_t j = e;
        if (!is_white_space(decode_utf8_backward(s, j))) break;
        e = j;
    }
    return s.substr(0, e);
}

std::string_view trim_white_space(std::string_view s) {
    return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace ovren

namespace ovren {

std::string to_lowercase(std::string_view text) {
    if (all_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless "ı". The mapping may change the length and depends on context, so a
    // word-final "Σ" becomes "ς".
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace ovren
