// Private helpers of the dialektos module: prefix and suffix tests on line views.
#pragma once

#include <string_view>
#include <vector>

namespace ovren::dialektos_detail {

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace ovren::dialektos_detail
