// The list pass: unordered, ordered and definition lists with head sugar, ordinals,
// continuation lines and nested lists.
#include <algorithm>
#include <limits>

#include "raw.hpp"

namespace ovren::dededodez {
namespace {

// Reads a list in two steps: parse_raw_list first gathers a run of items of one kind with their
// continuation lines, then writes them out between the markers for that kind. Continuation lines
// lose their item's indent while being gathered, so a nested list looks like a top-level one when
// emit_list_item_body passes it back to parse_raw_list one level deeper. Items hold views, so the
// lines have to outlive the call. An error can leave part of the list in the output.
constexpr std::uint64_t kMaxOrdinal = std::numeric_limits<std::uint32_t>::max();

// text still holds its marker, while continuation lines have already lost a tab or up to indent
// spaces.
struct RawListItem {
    std::string_view text;
    std::vector<std::string_view> continuation;
    std::size_t indent = 2;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Width of the marker, which is the indent its continuation lines may lose: "12. x" gives 2 + 2 =
// 4, and ". x" gives 2.
std::size_t item_indent(ListKind kind, std::string_view t) {
    if (kind == ListKind::Ordered && !t.starts_with(". ")) return t.find(". ") + 2;
    return 2;
}

// The start value of an ordered list: decimal digits, or letters A to Z read as a
// bijective base-26 numeral ("A" 1, "Z" 26, "AA" 27).
Result<std::uint64_t> start_ordinal(std::string_view text) {
    // A first item written as ". x" has no ordinal text, so its list starts at 1.
    if (text.empty()) return std::uint64_t{1};
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        std::uint64_t value = 0;
        for (char c : text) {
            // "AB" goes to 1, then 1 * 26 + 2 = 28. Checking the limit after each letter keeps the
            // next step from overflowing 64 bits.
            value = value * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
            if (value > kMaxOrdinal) return ordinal_range_error(text);
        }
        return value;
    }
    if (std::all_of(text.begin(), text.end(), is_digit)) {
        std::uint64_t value = 0;
        for (char c : text) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > kMaxOrdinal) return raw_error("ordinal out of range");
        }
        return value;
    }
    return raw_error("unrecognized list ordinal `" + std::string(text) + "`");
}

// An item's first text and continuation lines; nested lists are further calls.
Status emit_list_item_body(RawCompileState& state, std::string_view first,
                           const std::vector<std::string_view>& lines, int depth) {
    OVREN_TRY_STATUS(emit_inline_line(state, first));
    std::size_t j = 0;
    while (j < lines.size()) {
        std::string_view t = trim_white_space_end(lines[j]);
        // A marker at the front, once the parent's indent is gone, starts a nested list. The call
        // takes at least this line, so used is not 0 and the loop moves on.
        if (list_item_kind(t)) {
            Lines rest(lines.data() + j, lines.size() - j);
            OVREN_TRY(std::size_t used, parse_raw_list(state, rest, 0, depth + 1));
            j += used;
            continue;
        }
        if (is_blank(t))
            state.output.emplace_back();
        else
            OVREN_TRY_STATUS(emit_inline_line(state, t));
        ++j;
    }
    return {};
}

// ": cat :: animal" gives the term cat and a first definition animal. A continuation line starting
// with ":: " opens a further definition; other text joins the last definition or becomes the
// first.
Status emit_definition_item(RawCompileState& state, const RawListItem& item) {
    std::string_view text = item.text.substr(2);
    std::string_view term;
    std::vector<std::vector<std::string_view>> definitions;
    std::size_t cut = text.find(" :: ");
    if (cut != std::string_view::npos) {
        term = trim_white_space(text.substr(0, cut));
        definitions.push_back({trim_white_space(text.substr(cut + 4))});
    } else {
        while (text.ends_with(" ::")) text.remove_suffix(3);
        term = trim_white_space(text);
    }
    state.output.push_back("@:: " + std::string(term));
    for (std::string_view line : item.continuation) {
        std::string_view u = trim_white_space_start(line);
        if (u.starts_with(":: ")) {
            definitions.push_back({u.substr(3)});
        } else if (u.empty()) {
            // A blank line before the first definition is dropped.
            if (!definitions.empty()) definitions.back().emplace_back();
        } else if (definitions.empty()) {
            definitions.push_back({u});
        } else {
            definitions.back().push_back(u);
        }
    }
    for (const auto& definition : definitions) {
        state.output.emplace_back("@;");
        for (std::string_view line : definition) {
            if (line.empty())
                state.output.emplace_back();
            else
                OVREN_TRY_STATUS(emit_inline_line(state, line));
        }
        state.output.emplace_back(";@");
    }
    state.output.emplace_back("::@");
    return {};
}

}  // namespace

// Expects index to be in range and returns the index of the first line it did not take, counted in
// the lines it was given.
Result<std::size_t> parse_raw_list(RawCompileState& state, Lines lines, std::size_t index,
                                   int depth) {
    // Bounds the recursion through emit_list_item_body.
    if (depth > kMaxListDepth)
        return raw_error("list nesting exceeds " + std::to_string(kMaxListDepth) + " levels");
    std::optional<std::string> genos;
    std::optional<std::string_view> start_text;
    std::size_t i = index;
    std::string_view head = trim_white_space_end(lines[i]);
    if (is_list_head(head)) {
        if (head.starts_with("@.. "))
            start_text = trim_white_space(head.substr(4));
        else
            genos = std::string(head.substr(head.starts_with("@::;") ? 4 : 3));
        ++i;
        while (i < lines.size() && is_blank(lines[i])) ++i;
        if (i == lines.size() || !list_item_kind(trim_white_space_end(lines[i])))
            return raw_error("list head sugar with no list following");
    }
    std::optional<ListKind> kind = i < lines.size() ? list_item_kind(trim_white_space_end(lines[i])) : std::nullopt;
    if (!kind) return raw_error("expected a list item");

    std::vector<RawListItem> items;
    // Where the run of blank lines last looked at ends, and whether an indented line
    // follows it; every blank line of one run gets the same answer.
    std::size_t blank_run_end = 0;
    bool blank_run_continues = false;
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::string_view t = trim_white_space_end(line);
        // A marker adds an item if it stands at the start of the line and has the first item's
        // kind; another kind there ends the list.
        if (list_item_kind(t) == kind) {
            items.push_back({t, {}, item_indent(*kind, t)});
            continue;
        }
        if (is_blank(t)) {
            // Looks ahead once per run, so a long stretch of blank lines is not scanned again from
            // each of them. The blank lines stay in the item if an indented line follows;
            // otherwise the list ends before them and the returned index points at the first.
            if (i >= blank_run_end) {
                std::size_t k = i + 1;
                while (k < lines.size() && is_blank(lines[k])) ++k;
                blank_run_end = k;
                blank_run_continues =
                    k < lines.size() && (lines[k].starts_with("  ") || lines[k].starts_with('\t'));
            }
            if (blank_run_continues) {
                // items is not empty here, because the line that set kind is the first one this
                // loop reads.
                items.back().continuation.emplace_back();
                continue;
            }
            break;
        }
        if (line.starts_with("  ") || line.starts_with('\t')) {
            std::string_view rest = line;
            if (rest.starts_with('\t')) {
                rest.remove_prefix(1);
            } else {
                std::size_t spaces = 0;
                // Strips no more than the marker width: under "12. x" a line with six spaces keeps
                // two, which a nested item may need as its own indent.
                while (spaces < rest.size() && spaces < items.back().indent && rest[spaces] == ' ')
                    ++spaces;
                rest.remove_prefix(spaces);
            }
            items.back().continuation.push_back(rest);
            continue;
        }
        break;
    }

    std::string closer_suffix = genos ? "." + *genos : std::string();
    switch (*kind) {
    case ListKind::Unordered:
        state.output.emplace_back("@--");
        for (const RawListItem& item : items) {
            state.output.emplace_back("@-");
            OVREN_TRY_STATUS(emit_list_item_body(state, item.text.substr(2), item.continuation, depth));
            state.output.emplace_back("-@");
        }
        state.output.push_back("--@" + closer_suffix);
        break;
    case ListKind::Ordered: {
        std::string_view ordinal_text;
        // An ordinal in the head wins over the first item's number. Numbers on later items are not
        // read, so items marked "3." and "9." come out as 3 and 4.
        if (start_text) {
            ordinal_text = *start_text;
        } else {
            std::string_view first = items.front().text;
            ordinal_text = trim_white_space(first.substr(0, first.find('.')));
        }
        OVREN_TRY(std::uint64_t start, start_ordinal(ordinal_text));
        state.output.emplace_back("@..");
        for (std::size_t n = 0; n < items.size(); ++n) {
            // Added in 64 bits, so a start near the limit is caught by the check below and does
            // not wrap.
            std::uint64_t value = start + n;
            if (value > kMaxOrdinal) return raw_error("list ordinal out of range");
            // An item's taxis is a number in decimal digits: a list started with letters
            // keeps its values, written as numbers ("@.. C" numbers its items 3, 4, ...).
            state.output.push_back("@.-(" + std::to_string(value) + ")");
            std::string_view text = items[n].text;
            OVREN_TRY_STATUS(emit_list_item_body(state, text.substr(text.find(". ") + 2),
                                                 items[n].continuation, depth));
            state.output.emplace_back("-.@");
        }
        state.output.push_back("..@" + closer_suffix);
        break;
    }
    case ListKind::Definition:
        state.output.emplace_back("@::;");
        for (const RawListItem& item : items) OVREN_TRY_STATUS(emit_definition_item(state, item));
        state.output.push_back(";::@" + closer_suffix);
        break;
    }
    return i;
}

}  // namespace ovren::dededodez
