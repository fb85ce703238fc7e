// XML and HTML input in encodings other than UTF-8: the encoding named in the XML
// declaration or in an HTML meta element (or a UTF-16 byte-order mark) is converted to UTF-8
// with ICU's converters.
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <memory>

#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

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
// not map stops the conversion and is reported with its offset. `declared_in` says where
// the name came from.
Result<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset,
                                    std::string_view declared_in) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status) || !converter)
        return Error::message("unknown encoding `" + charset + "` in " + std::string(declared_in));
    UConverter* cnv = converter.get();
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

    std::string out;
    out.reserve(bytes.size());
    const char* source = bytes.data();
    const char* const limit = bytes.data() + bytes.size();
    UChar buffer[8192];
    UChar lead = 0;  // a lead surrogate waiting for its trail from the next chunk
    for (;;) {
        UChar* target = buffer;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, buffer + std::size(buffer), &source, limit, nullptr, true,
                       &status);
        for (UChar* u = buffer; u != target; ++u) {
            if (lead && U16_IS_TRAIL(*u)) {
                append_utf8(out, U16_GET_SUPPLEMENTARY(lead, *u));
                lead = 0;
                continue;
            }
            if (lead) append_utf8(out, 0xFFFD);
            lead = 0;
            if (U16_IS_LEAD(*u)) lead = *u;
            else append_utf8(out, U16_IS_SURROGATE(*u) ? 0xFFFD : *u);
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) {
            char invalid[32];
            std::int8_t length = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv, invalid, &length, &ignored);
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

// The UTF-16 encoding a byte-order mark names, or nothing.
std::string utf16_by_mark(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
    return {};
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.size() - at >= prefix.size() &&
           equals_ascii_nocase(text.substr(at, prefix.size()), prefix);
}

// One attribute of a tag being scanned, from `at` on; nothing at the tag's end (`at` then
// stands on the ">" or past the text).
std::optional<std::pair<std::string, std::string_view>> next_attribute(std::string_view text,
                                                                       std::size_t& at) {
    while (at < text.size() && (is_xml_space(text[at]) || text[at] == '/')) ++at;
    if (at >= text.size() || text[at] == '>') return std::nullopt;
    std::string name;
    while (at < text.size() && !is_xml_space(text[at]) && text[at] != '=' && text[at] != '>' &&
           (text[at] != '/' || name.empty()))
        name.push_back(lower_ascii(text[at++]));
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return std::pair{std::move(name), std::string_view()};
    ++at;
    while (at < text.size() && is_xml_space(text[at])) ++at;
    std::size_t start = at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) close = text.size();
        at = close + 1;
        return std::pair{std::move(name), text.substr(start + 1, close - start - 1)};
    }
    while (at < text.size() && !is_xml_space(text[at]) && text[at] != '>') ++at;
    return std::pair{std::move(name), text.substr(start, at - start)};
}

// The charset named in a Content-Type value: "text/html; charset=windows-1251".
std::optional<std::string_view> charset_of_content_type(std::string_view content) {
    for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
        if (!starts_with_nocase(content, at, "charset")) continue;
        std::size_t i = at + 7;
        while (i < content.size() && is_xml_space(content[i])) ++i;
        if (i >= content.size() || content[i] != '=') continue;
        ++i;
        while (i < content.size() && is_xml_space(content[i])) ++i;
        if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
            std::size_t close = content.find(content[i], i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return content.substr(i + 1, close - i - 1);
        }
        std::size_t end = i;
        while (end < content.size() && !is_xml_space(content[end]) && content[end] != ';') ++end;
        if (end > i) return content.substr(i, end - i);
        return std::nullopt;
    }
    return std::nullopt;
}

// The charset a meta element names in the first 1024 bytes, found the way browsers
// pre-scan a page: comments and other tags are passed over; `<meta charset>` or
// `<meta http-equiv="content-type" content="...; charset=...">`, the first that names one.
std::optional<std::string> declared_html_charset(std::string_view bytes) {
    std::string_view text = bytes.substr(0, 1024);
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (text.substr(at).starts_with("<!--")) {
            std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) return std::nullopt;
            at = end + 3;
            continue;
        }
        if (starts_with_nocase(text, at, "<meta") && at + 5 < text.size() &&
            (is_xml_space(text[at + 5]) || text[at + 5] == '/')) {
            at += 5;
            bool pragma = false;
            std::optional<std::string_view> charset, content;
            while (auto attribute = next_attribute(text, at)) {
                if (attribute->first == "charset" && !charset) charset = attribute->second;
                if (attribute->first == "content" && !content) content = attribute->second;
                if (attribute->first == "http-equiv")
                    pragma = pragma || equals_ascii_nocase(attribute->second, "content-type");
            }
            if (!charset && pragma && content) charset = charset_of_content_type(*content);
            if (charset && !trim_white_space(*charset).empty()) return std::string(trim_white_space(*charset));
            continue;
        }
        // Any other tag, end tag or declaration: its attributes hold no meta element.
        std::size_t i = at + 1;
        if (i < text.size() && text[i] == '/') ++i;
        bool letter = i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'));
        if (letter) {
            at = i;
            while (at < text.size() && !is_xml_space(text[at]) && text[at] != '>') ++at;
            while (next_attribute(text, at)) {
            }
            continue;
        }
        if (i < text.size() && (text[i] == '!' || text[i] == '?' || text[i] == '/')) {
            std::size_t end = text.find('>', i);
            if (end == std::string_view::npos) return std::nullopt;
            at = end + 1;
            continue;
        }
        ++at;
    }
    return std::nullopt;
}

// The converter for an HTML encoding label, as browsers read the labels: a UTF-16 label in a
// meta element means UTF-8 (the bytes could not have been read to find it otherwise), and
// Latin-1 and ASCII labels mean windows-1252.
std::string html_converter_name(std::string_view label) {
    std::string name;
    for (char c : label) name.push_back(lower_ascii(c));
    if (name.starts_with("utf-16") || name == "utf8" || name == "unicode-1-1-utf-8") return "utf-8";
    for (std::string_view latin : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "cp819",
                                   "ibm819", "us-ascii", "ascii", "x-user-defined", "cp1252"})
        if (name == latin) return "windows-1252";
    return name;
}

}  // namespace

Result<std::string> html_text_as_utf8(std::string bytes) {
    // A UTF-8 byte-order mark settles the encoding; the importer drops the mark.
    if (bytes.starts_with(kUtf8Bom)) return bytes;
    std::string charset = utf16_by_mark(bytes);
    std::size_t mark = charset.empty() ? 0 : 2;
    if (charset.empty())
        if (std::optional<std::string> declared = declared_html_charset(bytes))
            charset = html_converter_name(*declared);
    if (charset.empty() || charset == "utf-8") return bytes;
    return convert_to_utf8(std::string_view(bytes).substr(mark), charset, "a meta element");
}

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
        if (i + length > bytes.size() || !is_valid_utf8(bytes.substr(i, length))) return i;
        i += length;
    }
    return bytes.size();
}

std::optional<std::string_view> declared_xml_encoding(std::string_view text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5]))
        return std::nullopt;
    std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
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
    } else if (charset = utf16_by_mark(bytes); !charset.empty()) {
        mark = 2;
    } else if (std::optional<std::string_view> declared = declared_xml_encoding(bytes)) {
        if (!equals_ascii_nocase(*declared, "utf-8") && !equals_ascii_nocase(*declared, "utf8"))
            charset = std::string(*declared);
    }
    if (!charset.empty()) {
        OVREN_TRY(bytes, convert_to_utf8(std::string_view(bytes).substr(mark), charset,
                                         "the XML declaration"));
    }
    // The text is UTF-8 now, and its declaration says so: reading it again changes nothing.
    if (std::optional<std::string_view> declared = declared_xml_encoding(bytes);
        declared && !equals_ascii_nocase(*declared, "utf-8")) {
        std::size_t at = static_cast<std::size_t>(declared->data() - bytes.data());
        bytes.replace(at, declared->size(), "UTF-8");
    }
    return bytes;
}

}  // namespace ovren
