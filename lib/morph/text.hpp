// Small text helpers shared by the files of the morphism module.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "morph.hpp"

namespace ovren::morph_detail {

inline std::string join_texts(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// The keys of a rules map in byte order, so that output and the choice among several
// refusals never depend on hashing.
inline std::vector<const std::string*> sorted_symbols(const SimRules& rules) {
    std::vector<const std::string*> symbols;
    symbols.reserve(rules.size());
    for (const auto& entry : rules) symbols.push_back(&entry.first);
    std::sort(symbols.begin(), symbols.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    return symbols;
}

}  // namespace ovren::morph_detail
