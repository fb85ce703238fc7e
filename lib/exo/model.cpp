// The pieces of an exomorphosis: pattern keys and their display, slot kinds, the escape
// table and the error constructors.
#include <array>
#include <functional>

#include "exo/exo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Supplies the small parts that reading and rendering rules share. Patterns get a hash for map
// lookup and a display form for messages, while the name tables link slot words, tags and display
// text by position. The escape table accepts one replacement per character and applies them all in
// a single pass over the text. The error builders at the end fix the error kind and, for faults in
// a rule file, the label and line.
constexpr std::array<std::string_view, 13> kStructuralNames = {
    "document",   "paragraph",       "text",          "stichoi",     "stichos",
    "strophe",    "verbatim",        "verbatim-inline", "diaphane",  "diaphane-inline",
    "englossis",  "onym-anchor",     "media",
};

// slot_kind_of_name casts an index here straight to a tag, so the order must follow SlotKind::Tag.
// Named is absent because it also needs a symbol, which a bare word cannot give.
constexpr std::array<std::string_view, 12> kSlotNames = {
    "lemma", "grammata", "hypograph", "taxis", "onym",   "genoses",
    "param", "dialect",  "content",   "cells", "scheme", "value",
};

// Indexed by the tag's value without a bounds check, so a new tag needs its entry at the matching
// position.
constexpr std::array<std::string_view, 13> kSlotDisplays = {
    "Lemma", "Grammata", "Hypograph", "TaxisSlot", "Onym",  "Genoses", "Param",
    "Dialect", "Content", "Cells",    "Scheme",    "Value", "Named",
};

}  // namespace

std::optional<std::string_view> ExoPattern::key_text() const {
    switch (kind) {
        case Kind::Structural:
        case Kind::Milestone:
            return std::nullopt;
        default:
            // The view points into the pattern itself and must not outlive it.
            return std::string_view(first);
    }
}

// Kind takes part in the hash, so `*row x` and `*cell x` spread apart although their text is the
// same. Nothing that equality ignores may be mixed in, or equal patterns could miss each other in
// the map.
std::size_t ExoPatternHash::operator()(const ExoPattern& pattern) const noexcept {
    std::hash<std::string_view> h;
    std::size_t seed = static_cast<std::size_t>(pattern.kind) * 0x9E3779B97F4A7C15ull;
    seed ^= h(pattern.first) + 0x9E3779B9 + (seed << 6) + (seed >> 2);
    seed ^= h(pattern.second) + 0x9E3779B9 + (seed << 6) + (seed >> 2);
    return seed;
}

std::string display_exo_pattern(const ExoPattern& pattern) {
    using K = ExoPattern::Kind;
    switch (pattern.kind) {
        case K::Sim: return pattern.first;
        case K::Structural: return "*" + pattern.first;
        case K::Solo: return "*solo " + pattern.first;
        case K::Milestone:
            return pattern.first.empty() ? std::string("*milestone") : "*milestone " + pattern.first;
        case K::Deixis: return "*deixis " + pattern.first;
        case K::Row: return "*row " + pattern.first;
        case K::Cell: return "*cell " + pattern.first;
        // The reader has already put a `*` in front of a structural inner name, so none is added
        // here.
        case K::In: return pattern.first + " in " + pattern.second;
        case K::Term: return pattern.first + "(" + pattern.second + ")";
    }
    return pattern.first;
}

bool is_structural_name(std::string_view name) {
    for (std::string_view n : kStructuralNames)
        if (n == name) return true;
    return false;
}

std::string display_slot_kind(const SlotKind& kind) {
    std::string out(kSlotDisplays[static_cast<std::size_t>(kind.tag)]);
    if (kind.tag != SlotKind::Tag::Named) return out;
    out += "(\"";
    for (char c : kind.symbol) {
        // Quotes and backslashes are escaped to keep the end of the symbol clear: `a"b` is shown
        // as Named("a\"b").
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

std::optional<SlotKind::Tag> slot_kind_of_name(std::string_view name) {
    for (std::size_t i = 0; i < kSlotNames.size(); ++i)
        if (kSlotNames[i] == name) return static_cast<SlotKind::Tag>(i);
    return std::nullopt;
}

// An empty string in ascii_ means no entry, so the replacement must not be empty; the reader
// rejects such entries before calling. A repeated character returns false and leaves the first
// replacement and the count alone.
bool EscapeTable::insert(char32_t c, std::string replacement) {
    if (c < 128) {
        if (!ascii_[c].empty()) return false;
        ascii_[c] = std::move(replacement);
    } else if (!other_.emplace(c, std::move(replacement)).second) {
        return false;
    }
    ++count_;
    return true;
}

const std::string* EscapeTable::find(char32_t c) const {
    if (c < 128) return ascii_[c].empty() ? nullptr : &ascii_[c];
    auto it = other_.find(c);
    return it == other_.end() ? nullptr : &it->second;
}

// Copies unchanged text in whole runs. With `<` mapped to `&lt;`, the text `a<b` appends `a` at i
// = 1, then the replacement, sets copied to 2, and the last append adds `b`. Replacements are not
// scanned again.
void EscapeTable::escape_into(std::string_view text, std::string& out) const {
    std::size_t i = 0;
    std::size_t copied = 0;  // start of the run not yet appended
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!ascii_[b].empty()) {
                out.append(text, copied, i - copied);
                out += ascii_[b];
                copied = i + 1;
            }
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        // Decoding comes first because it moves i past the whole sequence; skipping it would leave
        // the loop stuck on this byte.
        if (other_.empty()) continue;
        auto it = other_.find(c);
        if (it != other_.end()) {
            out.append(text, copied, start - copied);
            out += it->second;
            copied = i;
        }
    }
    out.append(text, copied, text.size() - copied);
}

Error exo_error_at_index(const std::string& label, std::size_t index, std::string message) {
    // Turns a zero-based index into the one-based line number shown to users.
    return exo_error_at_line(label, index + 1, std::move(message));
}

Error exo_error_at_line(const std::string& label, std::size_t line, std::string message) {
    return Error(ErrorKind::InvalidExomorphosis, SourceLocation{label, line, 1}, std::move(message));
}

Error no_exo_rule_error(std::string what) {
    return Error(ErrorKind::NoMatchingRule, std::move(what));
}

}  // namespace ovren
