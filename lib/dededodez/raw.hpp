// Private to the raw-source compiler: the compiler state shared by its passes, the line
// tests and the emitters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "unicode/unicode.hpp"

namespace ovren::dededodez {

using Lines = std::span<const std::string_view>;

enum class ContainerKind : std::uint8_t { Heading, Act, Scene, Dialogue, VerseDialogue };

// A container whose closer the source leaves out; the compiler writes it when it ends.
struct OpenContainer {
    ContainerKind kind;
    int rung = 0;  // index into DIVISION_LADDER, headings only
};

inline constexpr std::array<std::string_view, 6> DIVISION_LADDER = {"==",  "===", "#",
                                                                    "##",  "###", "####"};

struct NoteMarker {
    std::string_view opener;
    std::string_view closer;
    std::string_view id_prefix;
};
// Tried in this order, so the longest opener that fits wins.
inline constexpr std::array<NoteMarker, 4> NOTE_MARKERS = {{
    {"@^!", "!^@", "ovr-mn"},
    {"@^^^", "^^^@", "ovr-en"},
    {"@^^", "^^@", "ovr-ce"},
    {"@^", "^@", "ovr-fn"},
}};

struct RawNote {
    std::string label;
    std::vector<std::string> body;
    int kind = 3;
};

struct NoteCallout {
    int kind = 3;
    std::string id;
};

// Deepest list nesting the list pass accepts; each level is one more recursive call.
inline constexpr int kMaxListDepth = 100;

struct RawCompileState {
    std::optional<int> heading_base;
    std::vector<std::string> output;
    std::vector<OpenContainer> open;
    std::vector<RawNote> notes;
    std::vector<NoteCallout> callouts;
    std::array<std::uint32_t, 6> heading_counters{};
    std::array<std::uint32_t, 4> note_counters{};
    std::uint32_t act_counter = 0;
    std::uint32_t scene_counter = 0;
    std::uint32_t aside_counter = 0;
    bool heading_seen = false;
    // Position of each callout in `callouts`, keyed by kind digit and id.
    std::unordered_map<std::string, std::size_t> callout_index;
};

Error raw_error(std::string_view sentence);
Error ordinal_range_error(std::string_view ordinal);
void record_note_callout(RawCompileState& state, int kind, std::string_view id);
// Index of the callout (kind, id) in the register, if registered.
std::optional<std::size_t> callout_position(const RawCompileState& state, int kind,
                                            std::string_view id);

std::string_view container_closer(const OpenContainer& container);
void close_innermost_container(RawCompileState& state);
void close_dialogues(RawCompileState& state);

// --- text helpers ------------------------------------------------------------------------
bool is_blank(std::string_view s);
inline bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }
void replace_all(std::string& s, std::string_view from, std::string_view to);

// --- line tests (on trimmed lines) ---------------------------------------------------------
enum class ListKind : std::uint8_t { Unordered = 0, Ordered = 1, Definition = 2 };

bool is_heading_line(std::string_view t);
bool is_division_closer(std::string_view t);
bool is_open_closer(const std::vector<OpenContainer>& open, std::string_view t);
bool is_list_head(std::string_view t);
std::optional<ListKind> list_item_kind(std::string_view t);
bool is_block_boundary(const std::vector<OpenContainer>& open, std::string_view line);

struct RawNoteStart {
    std::string label;
    int kind = 3;
    std::string text;
};
std::optional<RawNoteStart> raw_note_marker(std::string_view t);

struct RawFigure {
    std::string alt;
    std::string path;
    std::optional<std::string> caption;
};
std::optional<RawFigure> parse_raw_figure_line(std::string_view t);
std::optional<std::string> parse_raw_aside_opener(std::string_view t);

// --- passes --------------------------------------------------------------------------------
Result<std::string> parse_raw_inline(RawCompileState& state, std::string_view text);
Status emit_inline_line(RawCompileState& state, std::string_view text);
Result<std::optional<std::string>> compile_paired_line(RawCompileState& state,
                                                       std::string_view t);
Status parse_raw_blocks(RawCompileState& state, Lines lines);
Result<std::size_t> compile_heading_base(RawCompileState& state, Lines lines,
                                         std::size_t index);
Status compile_heading(RawCompileState& state, std::string_view t);
Result<std::size_t> parse_raw_list(RawCompileState& state, Lines lines, std::size_t index,
                                   int depth = 0);
Result<std::size_t> compile_raw_drama_line(RawCompileState& state, Lines lines,
                                           std::size_t index);

}  // namespace ovren::dededodez
