// Private helpers of the dialektos module: cutting a text into line views.
#pragma once

#include <string_view>
#include <vector>

namespace ovren::dialektos_detail {

// The text cut at each line feed, one carriage return before a line feed removed; a final
// line feed starts no further line. The views point into `text`.
inline std::vector<std::string_view> cut_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::size_t end = nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace ovren::dialektos_detail
