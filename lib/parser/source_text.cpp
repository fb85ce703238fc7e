// Telling a definition from a document, and parsing a text of either sort.
#include <cstring>

#include "parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

std::string_view strip_bom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The text up to the first line feed from `pos`, without it and one carriage return before it.
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t* next) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    if (next) *next = nl;
    return line;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t count = 1;
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p)
        ++count;
    lines.reserve(count);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
        std::size_t nl = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                             : std::string_view::npos;
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

bool is_definition_text(std::string_view text) {
    text = strip_bom(text);
    std::size_t next = 0;
    std::string_view line = line_at(text, 0, &next);
    if (line.substr(0, 2) == "#!") {
        if (next == std::string_view::npos) return false;
        line = line_at(text, next + 1, nullptr);
    }
    line = trim_white_space(line);
    if (line.size() <= 3) return false;
    if (line.substr(0, 4) != "@@@!" && line.substr(0, 4) != "\\\\\\!") return false;
    std::string_view rest = line.substr(4);
    return rest.substr(0, rest.find('@')) == "ovren";
}

Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path) {
    text = strip_bom(text);
    if (is_definition_text(text)) {
        OVREN_TRY(Dialektos d, load_definition_text(std::string(text), path));
        return ParsedSource(std::move(d));
    }
    // Most texts are already in NFC: parse them in place rather than copying them.
    std::string normalised;
    if (!is_nfc(text)) normalised = to_nfc(std::string(text));
    OVREN_TRY(Document doc, parse_document(normalised.empty() ? text : normalised, path));
    return ParsedSource(std::move(doc));
}

}  // namespace ovren
