// Compiler state operations, container closing, and the tests that classify raw lines.
#include <algorithm>

#include "raw.hpp"
#include "unicode/unicode.hpp"

namespace ovren::dededodez {

// Holds the shared operations on the compile state and the tests that tell what a raw line is.
// Callouts are kept in order of first mention, with an index for lookup. Closing a container takes
// it off the open stack and writes its closer to the output in one step, so the two stay matched.
// The line tests change nothing; they expect trailing white space to be gone, which
// is_block_boundary sees to itself.
Error raw_error(std::string_view sentence) {
    std::string text = "dededodez: ";
    text += sentence;
    return Error::message(std::move(text));
}

Error ordinal_range_error(std::string_view ordinal) {
    return raw_error("alphabetic list ordinal `" + std::string(ordinal) + "` is out of range");
}

namespace {
std::string callout_key(int kind, std::string_view id) {
    // The kind takes one character, so kinds 0 to 3 followed by an id cannot collide.
    std::string key(1, static_cast<char>('0' + kind));
    key += id;
    return key;
}
}  // namespace

// Repeated mentions keep the first position: a, b, a leaves a at 0 and b at 1. The size is read
// before the insertion, so the stored index is where push_back then puts the entry.
void record_note_callout(RawCompileState& state, int kind, std::string_view id) {
    auto [it, inserted] = state.callout_index.try_emplace(callout_key(kind, id),
                                                          state.callouts.size());
    if (inserted) state.callouts.push_back({kind, std::string(id)});
}

std::optional<std::size_t> callout_position(const RawCompileState& state, int kind,
                                            std::string_view id) {
    auto it = state.callout_index.find(callout_key(kind, id));
    if (it == state.callout_index.end()) return std::nullopt;
    return it->second;
}

std::string_view container_closer(const OpenContainer& container) {
    // Indexed by rung, so a heading's rung has to lie from 0 to 5; compile_heading refuses larger
    // ones.
    static constexpr std::array<std::string_view, 6> kHeadingClosers = {
        "==@", "===@", "#@", "##@", "###@", "####@"};
    switch (container.kind) {
    case ContainerKind::Heading: return kHeadingClosers[static_cast<std::size_t>(container.rung)];
    case ContainerKind::Act: return "=:@";
    case ContainerKind::Scene: return "#:@";
    case ContainerKind::Dialogue: return ":@";
    case ContainerKind::VerseDialogue: return "~:@";
    }
    return {};
}

// Does nothing on an empty stack. With the output "text", "", "" the closer lands at index 1,
// before both empty entries. A second call puts its closer after the first, so inner closers
// precede outer ones.
void close_innermost_container(RawCompileState& state) {
    if (state.open.empty()) return;
    OpenContainer container = state.open.back();
    state.open.pop_back();
    // The closer goes before the run of empty lines at the end of the output.
    std::size_t at = state.output.size();
    while (at > 0 && state.output[at - 1].empty()) --at;
    state.output.insert(state.output.begin() + static_cast<std::ptrdiff_t>(at),
                        std::string(container_closer(container)));
}

// Stops at the first container of another kind, so a dialogue further out stays open.
void close_dialogues(RawCompileState& state) {
    while (!state.open.empty() && (state.open.back().kind == ContainerKind::Dialogue ||
                                   state.open.back().kind == ContainerKind::VerseDialogue))
        close_innermost_container(state);
}

// --- text helpers ------------------------------------------------------------------------

bool is_blank(std::string_view s) { return trim_white_space_start(s).empty(); }

// Inserted text is not searched again, so the loop ends even if to contains from. An empty pattern
// has to return at once, because it would match without moving pos.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty() || s.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

// --- line tests ----------------------------------------------------------------------------

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_genos_char(char c) { return c == '-' || is_digit(c) || (c >= 'a' && c <= 'z'); }
bool is_label_char(char c) {
    return c == '-' || is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

// One to six hashes, then a space or "! ". "#tag" is not a heading, and neither is a hash run with
// no title once the line is trimmed.
bool is_heading_line(std::string_view t) {
    std::size_t run = 0;
    while (run < t.size() && t[run] == '#') ++run;
    if (run == 0 || run > 6) return false;
    std::string_view rest = t.substr(run);
    return rest.starts_with(' ') || rest.starts_with("! ");
}

bool is_division_closer(std::string_view t) {
    return t == "#@" || t == "==@" || t == "##@" || t == "=:@" || t == "#:@" || t == "===@" ||
           t == "###@" || t == "####@";
}

bool is_open_closer(const std::vector<OpenContainer>& open, std::string_view t) {
    return std::any_of(open.begin(), open.end(),
                       [&](const OpenContainer& c) { return container_closer(c) == t; });
}

// Accepts a head such as "@.. C" without checking the ordinal, which start_ordinal does later. The
// other heads need a name right after the marker, so a bare "@--" is refused.
bool is_list_head(std::string_view t) {
    if (t.size() >= 4 && t.starts_with("@.. ")) return true;
    std::string_view rest;
    if (t.starts_with("@::;"))
        rest = t.substr(4);
    else if (t.starts_with("@--") || t.starts_with("@.."))
        rest = t.substr(3);
    else
        return false;
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), is_genos_char);
}

// An ordered item has digits or nothing before the dot, so "12. x" is one and "C. x" is not. A
// line ": x" without the double colon is not a definition.
std::optional<ListKind> list_item_kind(std::string_view t) {
    if (t.starts_with("- ")) return ListKind::Unordered;
    if (t.starts_with(". ")) return ListKind::Ordered;
    std::size_t dot = t.find(". ");
    if (dot != std::string_view::npos && dot > 0 &&
        std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(dot), is_digit))
        return ListKind::Ordered;
    if (t.starts_with(": ") &&
        (t.find(" :: ") != std::string_view::npos || (t.size() > 2 && t.ends_with(" ::"))))
        return ListKind::Definition;
    return std::nullopt;
}

bool is_block_boundary(const std::vector<OpenContainer>& open, std::string_view line) {
    std::string_view t = trim_white_space_end(line);
    if (is_heading_line(t)) return true;
    if (t.starts_with('>')) return true;
    // Trimming turns "~ " into "~", hence the separate test for it.
    if ((t.size() >= 3 && (t.starts_with("```") || t.starts_with("~ "))) || t == "~") return true;
    if (list_item_kind(t) || is_list_head(t)) return true;
    if (t.starts_with("@:") || t.starts_with("@$$") || t.starts_with("@@@")) return true;
    if (parse_raw_figure_line(t) || parse_raw_aside_opener(t)) return true;
    if (is_open_closer(open, t)) return true;
    // Inside a dialogue a division closer is a boundary even if no such division is open.
    if (is_division_closer(t) && !open.empty() &&
        (open.back().kind == ContainerKind::Dialogue ||
         open.back().kind == ContainerKind::VerseDialogue))
        return true;
    return false;
}

// Reads a label, then a space or ": ", then text. With no closer on the line, "@^a: word" gives id
// a, kind 3 and text word. Longer markers are tested first because they share "@^", and the kind
// numbers match the note tables of the inline pass.
std::optional<RawNoteStart> raw_note_marker(std::string_view t) {
    int kind = -1;
    std::size_t opener_len = 0;
    if (t.starts_with("@^!")) {
        kind = 0;
        opener_len = 3;
    } else if (t.size() > 3 && t.starts_with("@^^^")) {
        kind = 1;
        opener_len = 4;
    } else if (t.starts_with("@^^")) {
        kind = 2;
        opener_len = 3;
    } else if (t.starts_with("@^")) {
        kind = 3;
        opener_len = 2;
    } else {
        return std::nullopt;
    }
    std::string_view r = t.substr(opener_len);
    // A note closed on its own line is an inline note, unless another note opens first.
    std::size_t closer = r.find(NOTE_MARKERS[static_cast<std::size_t>(kind)].closer);
    if (closer != std::string_view::npos) {
        std::size_t other = r.find("@^");
        if (other == std::string_view::npos || other > closer) return std::nullopt;
    }
    std::size_t n = 0;
    while (n < r.size() && is_label_char(r[n])) ++n;
    if (n == 0) return std::nullopt;
    std::string_view after = r.substr(n);
    std::string_view text;
    if (after.starts_with(' '))
        text = after.substr(1);
    else if (after.starts_with(": "))
        text = after.substr(2);
    else
        return std::nullopt;
    if (text.empty()) return std::nullopt;
    return RawNoteStart{std::string(r.substr(0, n)), kind, std::string(text)};
}

// The name has to fill the rest of the line, so the second bar in "@|name|" makes it fail. A bare
// "@|" is turned away first because all_of accepts an empty range.
std::optional<std::string> parse_raw_aside_opener(std::string_view t) {
    if (!t.starts_with("@|") || t.size() == 2) return std::nullopt;
    std::string_view name = t.substr(2);
    if (!std::all_of(name.begin(), name.end(), is_genos_char)) return std::nullopt;
    return std::string(name);
}

// "![Map](m.png|The coast)" gives alt Map, path m.png and caption The coast. The first bar splits,
// so later bars stay in the caption. A ")" before the final one is refused.
std::optional<RawFigure> parse_raw_figure_line(std::string_view t) {
    if (!t.starts_with("![")) return std::nullopt;
    std::size_t split = t.find("](", 2);
    if (split == std::string_view::npos) return std::nullopt;
    std::size_t inner_start = split + 2;
    if (inner_start >= t.size() || t.back() != ')') return std::nullopt;
    std::string_view inner = t.substr(inner_start, t.size() - 1 - inner_start);
    if (inner.find(')') != std::string_view::npos) return std::nullopt;
    RawFigure figure;
    figure.alt = std::string(t.substr(2, split - 2));
    std::size_t bar = inner.find('|');
    if (bar == std::string_view::npos) {
        figure.path = std::string(inner);
    } else {
        figure.path = std::string(inner.substr(0, bar));
        figure.caption = std::string(inner.substr(bar + 1));
    }
    return figure;
}

}  // namespace ovren::dededodez
