// Dictionary text decoding: gzip inflation, byte-order marks, UTF-8, code pages, line ends.
#include <zlib.h>

#include <array>

#include "dsl.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

Error dsl_error(std::string sentence) {
    return Error(ErrorKind::MissingResource, "dsl import: " + std::move(sentence));
}

// Inflates every gzip member of the input in turn, refusing output beyond `limit`.
Result<std::string> inflate_gzip(std::string_view input, std::size_t limit) {
    std::string out;
    // The size the last member's trailer states (modulo 2^32) is taken as a first guess
    // when the input could hold that much: deflate makes at most 1032 bytes of a byte.
    if (input.size() >= 18) {
        // The last four bytes are read as a little-endian number, so 10 27 00 00 gives 0x2710, or
        // 10000. The figure only sizes the reservation: one that is too small, as with several
        // members, costs reallocations and never changes the result, and one the input could not
        // yield is ignored.
        std::size_t stated = 0;
        for (std::size_t k = 0; k < 4; ++k)
            stated |= std::size_t{static_cast<unsigned char>(input[input.size() - 4 + k])} << (8 * k);
        if (stated <= limit && stated / 1032 <= input.size()) out.reserve(stated);
    }
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so it also checks
    // each member's CRC and length.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return dsl_error("gzip: cannot start the decompressor");
    // Set once only: inflate advances next_in itself and the input is contiguous, so later rounds
    // top up just avail_in. The cast is needed because zlib declares the pointer non-const.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    std::size_t remaining = input.size();
    std::array<char, 1 << 16> chunk;
    // The decompressor is released on every way out, an allocation failure included.
    struct Release {
        z_stream* stream;
        ~Release() { inflateEnd(stream); }
    } release{&zs};
    auto fail = [&](std::string reason) { return dsl_error("gzip: " + std::move(reason)); };
    while (true) {
        // Feed at most what an unsigned int can count; the rest follows in later rounds.
        if (zs.avail_in == 0 && remaining > 0) {
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
            remaining -= zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        int rc = inflate(&zs, Z_NO_FLUSH);
        std::size_t produced = chunk.size() - zs.avail_out;
        // Tested before the append, so `out` never grows past the limit; at most one chunk is
        // inflated in vain.
        if (out.size() + produced > limit)
            return fail("inflated data exceeds " + std::to_string(limit) + " bytes");
        out.append(chunk.data(), produced);
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0 && remaining == 0) {
                // The text is held while its tree is built: no spare capacity beside it.
                if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
                break;
            }
            // Another member follows.
            if (inflateReset(&zs) != Z_OK) return fail("cannot restart the decompressor");
            // The reset leaves next_in and avail_in alone, so decoding goes on at the byte after
            // the trailer. Whatever stands there must be another gzip header; other trailing bytes
            // make the next inflate call fail, and the whole input with it.
            continue;
        }
        if (rc == Z_OK) continue;
        // Input cut off in mid-member first returns Z_OK with everything consumed; the next round
        // can make no progress and ends here rather than looping.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0)
            return fail("unexpected end of compressed data");
        if (rc == Z_BUF_ERROR) continue;
        return fail(zs.msg ? zs.msg : "corrupt compressed data");
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    // A two-byte unit becomes at most three bytes of UTF-8, and a four-byte surrogate pair becomes
    // four, so half as much again is enough.
    out.reserve(bytes.size() * 3 / 2);
    // The division drops an odd last byte, which keeps unit() within the input.
    std::size_t count = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        auto b0 = static_cast<unsigned char>(bytes[2 * k]);
        auto b1 = static_cast<unsigned char>(bytes[2 * k + 1]);
        return little_endian ? static_cast<char16_t>(b0 | (b1 << 8))
                             : static_cast<char16_t>((b0 << 8) | b1);
    };
    for (std::size_t k = 0; k < count;) {
        char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count) {
            char16_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600.
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                k += 2;
                continue;
            }
        }
        // An unpaired surrogate becomes U+FFFD and uses up one unit only, so the unit after a lone
        // high surrogate is still decoded in its own right.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : static_cast<char32_t>(u));
        ++k;
    }
    return out;
}

// UTF-8 with every maximal ill-formed subpart replaced by one U+FFFD.
std::string decode_utf8_replacing(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = b(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t need;
        // Bounds for the second byte only; later ones take the full 80 to BF. The narrower bounds
        // shut out overlong forms (after E0 and F0), surrogates (after ED) and code points above
        // U+10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes and the bytes C0, C1 and F5 to FF can start no sequence, so
            // each is replaced singly.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            unsigned char d = b(j);
            unsigned char first_lo = got == 0 ? lo : 0x80, first_hi = got == 0 ? hi : 0xBF;
            // The offending byte is not consumed, as it may start the next character: E2 82 41
            // gives one U+FFFD and then "A", while E0 80 gives two, the 80 being refused here and
            // then met as a stray.
            if (d < first_lo || d > first_hi) break;
            ++j;
            ++got;
        }
        if (got == need)
            out.append(s.substr(i, j - i));
        else
            out += "\xEF\xBF\xBD";
        i = j;
    }
    return out;
}

std::string decode_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // Latin-1 byte values are the code points themselves. The cast to unsigned keeps bytes from 80
    // up from turning negative where char is signed.
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

// Does one of the first eight lines of the Latin-1 text name the Cyrillic code page?
bool names_cyrillic_code_page(std::string_view text) {
    constexpr std::string_view kKey = "#SOURCE_CODE_PAGE";
    std::size_t start = 0;
    for (int line = 0; line < 8 && start <= text.size(); ++line) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view content = text.substr(start, end - start);
        // Line ends are normalised only after decoding, so a CR may still stand before the LF
        // here.
        if (content.ends_with('\r')) content.remove_suffix(1);
        std::string_view trimmed = trim_white_space(content);
        // The first line that starts with the key settles the answer, and later ones are not read.
        // The key must match in case, the value need not: "Cyrillic" in quotes is accepted.
        if (trimmed.starts_with(kKey)) {
            std::string_view value = trim_white_space(trimmed.substr(kKey.size()));
            while (value.starts_with('"')) value.remove_prefix(1);
            while (value.ends_with('"')) value.remove_suffix(1);
            if (value.size() != 8) return false;
            for (std::size_t k = 0; k < 8; ++k) {
                char ch = value[k];
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                if (ch != "cyrillic"[k]) return false;
            }
            return true;
        }
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return false;
}

// In place: the text only shrinks.
std::string normalise_line_ends(std::string text) {
    std::size_t w = text.find('\r');
    if (w == std::string::npos) return text;
    // The write position never passes the read position, so no unread character is overwritten.
    // For "a\r\nb" the LF goes to index 1, the old LF is skipped, "b" goes to index 2 and the
    // length falls from 4 to 3.
    for (std::size_t i = w; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[w++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[w++] = text[i];
        }
    }
    text.resize(w);
    return text;
}

}  // namespace

std::string decode_cp1251(std::string_view bytes) {
    // Covers bytes 80 to BF, indexed by byte minus 0x80: A8 is entry 40, U+0401. Bytes from C0 up
    // run in step with U+0410 to U+044F and need no table, so E0 becomes U+0430.
    static constexpr std::array<char16_t, 64> kHigh = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xC0)
            append_utf8(out, kHigh[b - 0x80]);
        else
            append_utf8(out, 0x0410 + (b - 0xC0));
    }
    return out;
}

// Byte-order marks are tried first, then UTF-8 validity; the code page header counts only for text
// that is neither marked nor valid UTF-8.
Result<std::string> decode_dsl_text(std::string_view bytes, std::size_t max_inflated) {
    std::string inflated;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        OVREN_TRY(inflated, inflate_gzip(bytes, max_inflated));
        // From here `bytes` is a view into `inflated`, which must stay unchanged until a branch
        // below has made `text`.
        bytes = inflated;
    }
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    std::string text;
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        text = decode_utf16(bytes.substr(2), true);
    } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        text = decode_utf16(bytes.substr(2), false);
    } else if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        text = decode_utf8_replacing(bytes.substr(3));
    } else if (is_valid_utf8(bytes)) {
        // Inflated UTF-8 is the text itself: it is taken, not copied.
        text = inflated.empty() ? std::string(bytes) : std::move(inflated);
    } else {
        // Latin-1 accepts any byte and agrees with Windows-1251 on ASCII, so the header can be
        // read from this trial text. If it names Cyrillic, the original bytes are decoded afresh,
        // not the trial text.
        text = decode_latin1(bytes);
        if (names_cyrillic_code_page(text)) text = decode_cp1251(bytes);
    }
    // Frees the inflated buffer before the last pass, as `text` now owns its characters; `bytes`
    // may dangle after this and must not be used.
    std::string().swap(inflated);
    return normalise_line_ends(std::move(text));
}

}  // namespace ovren
