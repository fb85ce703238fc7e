// XML input in encodings other than UTF-8: the encoding named in the XML declaration (or
// a UTF-16 byte-order mark) is converted to UTF-8 with ICU's converters.
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <memory>

#include "endo/endo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// Turns XML input bytes into a UTF-8 string whose declaration, where it names an encoding, names
// UTF-8. xml_text_as_utf8 picks a charset from a byte-order mark first and the declaration second,
// hands the bytes after a UTF-16 mark to convert_to_utf8, then rewrites the encoding name in the
// result. declared_xml_encoding can therefore run twice on one input, before and after conversion.
// first_invalid_utf8 and strip_bom stand apart from that path, and no state is kept between calls.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
        if (x != y) return false;
    }
    return true;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts the whole text from the named charset; the first byte sequence the charset does
// not map stops the conversion and is reported with its offset.
Result<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status) || !converter)
        return Error::message("unknown encoding `" + charset + "` in the XML declaration");
    UConverter* cnv = converter.get();
    // With the stop callback an unmappable sequence ends ucnv_toUnicode with an error; ICU's
    // default would put a substitute character in the output and carry on.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

    std::string out;
    out.reserve(bytes.size());
    const char* source = bytes.data();
    const char* const limit = bytes.data() + bytes.size();
    UChar buffer[8192];
    UChar lead = 0;  // a lead surrogate waiting for its trail from the next chunk
    for (;;) {
        UChar* target = buffer;
        // ICU functions return at once when handed a failed status, so the overflow of the
        // previous round must be cleared before the next call.
        status = U_ZERO_ERROR;
        // The flush flag can be true in each round because source to limit is always the whole
        // remaining input; source and the converter keep the position between rounds.
        ucnv_toUnicode(cnv, &target, buffer + std::size(buffer), &source, limit, nullptr, true,
                       &status);
        for (UChar* u = buffer; u != target; ++u) {
            if (lead && U16_IS_TRAIL(*u)) {
                // For example, lead 0xD83D and trail 0xDE00 give U+1F600, written as one four-byte
                // sequence.
                append_utf8(out, U16_GET_SUPPLEMENTARY(lead, *u));
                lead = 0;
                continue;
            }
            // The waiting lead had no trail, so it becomes U+FFFD; the current unit is still
            // handled below.
            if (lead) append_utf8(out, 0xFFFD);
            lead = 0;
            if (U16_IS_LEAD(*u)) lead = *u;
            else append_utf8(out, U16_IS_SURROGATE(*u) ? 0xFFFD : *u);
        }
        // A full buffer is no failure: its units are already in out, and the next round refills it
        // from the start.
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) {
            char invalid[32];
            std::int8_t length = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv, invalid, &length, &ignored);
            // source stands past the rejected bytes, so their count is taken off to point at the
            // first of them: 12 bytes read with 2 rejected reports byte 10.
            std::size_t offset = static_cast<std::size_t>(source - bytes.data()) -
                                 static_cast<std::size_t>(U_SUCCESS(ignored) ? length : 0);
            return Error::message("input is not valid " + charset + " at byte " +
                                  std::to_string(offset));
        }
        break;
    }
    if (lead) append_utf8(out, 0xFFFD);
    return out;
}

}  // namespace

// Returns the offset of the first malformed sequence, or the size of the input when there is none.
// The whole text is checked first, so the walk is paid for only by bad input.
std::size_t first_invalid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return bytes.size();
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = utf8_length_of_lead(c);
        // The bound is tested first so that a sequence cut off by the end is reported at its lead
        // byte: "ab" followed by a lone 0xC3 gives 2.
        if (i + length > bytes.size() || !is_valid_utf8(bytes.substr(i, length))) return i;
        i += length;
    }
    return bytes.size();
}

// The result is a view into the caller's storage, and at most one mark is removed.
std::string_view strip_bom(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return text;
}

std::optional<std::string_view> declared_xml_encoding(std::string_view text) {
    // The white space after "<?xml" keeps out other targets such as "<?xml-stylesheet"; the size
    // test must come before text[5] is read.
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5]))
        return std::nullopt;
    std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    // The search stops at the first "?>", so the word "encoding" in the document's body is not
    // taken for a declaration.
    std::string_view decl = text.substr(0, end);
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + 8;
    while (i < decl.size() && is_xml_space(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') return std::nullopt;
    ++i;
    while (i < decl.size() && is_xml_space(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    std::size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return decl.substr(i + 1, close - i - 1);
}

Result<std::string> xml_text_as_utf8(std::string bytes) {
    std::string charset;
    std::size_t mark = 0;
    if (bytes.starts_with(kUtf8Bom)) {
        // A UTF-8 byte-order mark settles the encoding whatever the declaration says.
        bytes.erase(0, kUtf8Bom.size());
    } else if (bytes.starts_with("\xFF\xFE")) {
        // The mark is skipped because a converter with a fixed byte order would keep it as U+FEFF,
        // and declared_xml_encoding would then not find "<?xml" at the start.
        charset = "UTF-16LE";
        mark = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
        charset = "UTF-16BE";
        mark = 2;
    } else if (std::optional<std::string_view> declared = declared_xml_encoding(bytes)) {
        if (!equals_ascii_nocase(*declared, "utf-8") && !equals_ascii_nocase(*declared, "utf8"))
            charset = std::string(*declared);
    }
    if (!charset.empty()) {
        // convert_to_utf8 fills a string of its own, so the view into bytes stays good until the
        // result replaces it.
        OVREN_TRY(bytes, convert_to_utf8(std::string_view(bytes).substr(mark), charset));
    }
    // The text is UTF-8 now, and its declaration says so: reading it again changes nothing.
    if (std::optional<std::string_view> declared = declared_xml_encoding(bytes);
        declared && !equals_ascii_nocase(*declared, "utf-8")) {
        // The view points into bytes, so its offset is taken before the replacement changes the
        // string. A declared "windows-1251" shrinks from 12 bytes to 5, and "utf8" is respelled
        // here too, though it needed no conversion.
        std::size_t at = static_cast<std::size_t>(declared->data() - bytes.data());
        bytes.replace(at, declared->size(), "UTF-8");
    }
    return bytes;
}

}  // namespace ovren
