// Merging the coordinate sequences of several witnesses into one order that respects each
// witness's own order, greedily and with witness order breaking ties.
#include <unordered_map>
#include <unordered_set>

#include "zygosis/common.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

using namespace zygosis_detail;

namespace {

// A coordinate as a quoted list item: backslash escapes for quotes, backslashes and control
// characters.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // decode_utf8 moves i past the character it read; the loop has no other step.
        char32_t c = decode_utf8(text, i);
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                static const char* hex = "0123456789abcdef";
                std::string digits;
                for (char32_t v = c; v != 0; v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
                out += "\\u{";
                out += digits;
                out += '}';
            } else {
                append_utf8(out, c);
            }
        }
    }
    out += '"';
}

}  // namespace

// Each sequence has a cursor on its next unplaced coordinate. A coordinate is placed only when
// every sequence that holds it has its cursor on it. For [1, 2, 4] and [1, 3, 4], 1 and 2 go
// first, 4 must wait because the second cursor is still on 3, then 3 and 4 follow.
Result<std::vector<std::string>> merge_coordinate_order(
    const std::vector<std::vector<std::string>>& sequences) {
    std::size_t w = sequences.size();
    std::vector<std::size_t> cursor(w, 0);
    // The keys are views into the strings of `sequences`, which must stay unchanged while these
    // maps are in use.
    std::vector<std::unordered_map<std::string_view, std::size_t>> position(w);
    std::size_t target = 0;
    {
        std::unordered_set<std::string_view> distinct;
        for (std::size_t k = 0; k < w; ++k) {
            position[k].reserve(sequences[k].size());
            for (std::size_t i = 0; i < sequences[k].size(); ++i) {
                // emplace keeps the first index when a coordinate occurs twice in one sequence.
                position[k].emplace(sequences[k][i], i);
                distinct.insert(sequences[k][i]);
            }
        }
        // Each distinct coordinate is placed once, so this count is what ends the main loop.
        target = distinct.size();
    }

    std::vector<std::string> out;
    out.reserve(target);
    while (out.size() < target) {
        const std::string* winner = nullptr;
        // The search starts again from the first sequence in each round, so an earlier one goes on
        // supplying coordinates until it is blocked.
        for (std::size_t k = 0; k < w && winner == nullptr; ++k) {
            if (cursor[k] >= sequences[k].size()) continue;
            const std::string& candidate = sequences[k][cursor[k]];
            bool accepted = true;
            for (std::size_t o = 0; o < w && accepted; ++o) {
                auto it = position[o].find(candidate);
                // A sequence without the candidate has no say; one that holds it further on still
                // has something to place before it.
                if (it != position[o].end() && it->second != cursor[o]) accepted = false;
            }
            if (accepted) winner = &candidate;
        }
        // Every pending coordinate is blocked by some sequence: [a, b] and [b, a] stop at once,
        // and the message lists "a", "b".
        if (winner == nullptr) {
            std::string pending = "[";
            bool first = true;
            for (std::size_t k = 0; k < w; ++k) {
                if (cursor[k] >= sequences[k].size()) continue;
                if (!first) pending += ", ";
                first = false;
                append_quoted(pending, sequences[k][cursor[k]]);
            }
            pending += ']';
            return zygosis_error("witnesses disagree on coordinate order near " + pending);
        }
        // All holders step together, which keeps each cursor on a coordinate that has not been
        // placed.
        for (std::size_t o = 0; o < w; ++o)
            if (position[o].count(*winner) != 0) ++cursor[o];
        out.push_back(*winner);
    }
    return out;
}

}  // namespace ovren
