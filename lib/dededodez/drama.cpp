// Drama lines: acts, scenes, dialogues, verse dialogues, personae, characters, stage
// directions, dialogue lines and pauses, with act and scene numbering.
#include "raw.hpp"

namespace ovren::dededodez {
namespace {

// Looks only at the top of the stack and is false when nothing is open, which also ends the loops
// below.
bool innermost_is(const RawCompileState& state, ContainerKind kind) {
    return !state.open.empty() && state.open.back().kind == kind;
}

// Dialogues go first, because a scene beneath an open dialogue is not innermost and the loop would
// not reach it.
void close_scenes(RawCompileState& state) {
    close_dialogues(state);
    while (innermost_is(state, ContainerKind::Scene)) close_innermost_container(state);
}

// Works from the inside out for the same reason: scenes must be off the stack before their act can
// be closed.
void close_acts(RawCompileState& state) {
    close_scenes(state);
    while (innermost_is(state, ContainerKind::Act)) close_innermost_container(state);
}

}  // namespace

// Tries the prefixes in turn and returns the index of the next unread line. Acts, scenes and
// dialogues push a container that stays open until a later line or the end of the source closes
// it.
Result<std::size_t> compile_raw_drama_line(RawCompileState& state, Lines lines,
                                           std::size_t index) {
    std::string_view t = trim_white_space_end(lines[index]);
    std::size_t next = index + 1;
    std::string_view rest4 = t.size() >= 4 ? t.substr(4) : std::string_view();

    if (t.starts_with("@:= ")) {
        close_acts(state);
        ++state.act_counter;
        // Scene numbers start again in each act numbered here. For the third act, "@:= Part @.@"
        // becomes "@:=(3) Part @.3.@" before the title is compiled.
        state.scene_counter = 0;
        std::string number = std::to_string(state.act_counter);
        std::string title(rest4);
        replace_all(title, "@.@", "@." + number + ".@");
        replace_all(title, "@..@", "@." + number + ".@");
        OVREN_TRY(std::string compiled, parse_raw_inline(state, title));
        state.output.push_back("@:=(" + number + ") " + compiled);
        state.open.push_back({ContainerKind::Act});
        return next;
    }
    if (t.starts_with("@:=(")) {
        // The author's own number is kept, and neither counter changes.
        close_acts(state);
        OVREN_TRY_STATUS(emit_inline_line(state, t));
        state.open.push_back({ContainerKind::Act});
        return next;
    }
    if (t.starts_with("@:# ")) {
        close_scenes(state);
        ++state.scene_counter;
        std::string number = std::to_string(state.scene_counter);
        std::string title(rest4);
        replace_all(title, "@.@", "@." + number + ".@");
        OVREN_TRY(std::string compiled, parse_raw_inline(state, title));
        state.output.push_back("@:#(" + number + ") " + compiled);
        state.open.push_back({ContainerKind::Scene});
        return next;
    }
    if (t.starts_with("@:#(")) {
        close_scenes(state);
        OVREN_TRY_STATUS(emit_inline_line(state, t));
        state.open.push_back({ContainerKind::Scene});
        return next;
    }
    if (t.starts_with("@:!!")) {
        OVREN_TRY_STATUS(emit_inline_line(state, t));
        return next;
    }
    if (t.starts_with("@:! ")) {
        if (t.size() >= 7 && t.ends_with("!:@")) {
            OVREN_TRY_STATUS(emit_inline_line(state, t));
        } else {
            OVREN_TRY(std::string compiled, parse_raw_inline(state, rest4));
            state.output.push_back("@:! " + compiled + " !:@");
        }
        return next;
    }
    if (t.starts_with("@:[ ")) {
        close_dialogues(state);
        // A line that holds its own closer stays on one line; otherwise the text is spread over
        // three, between "@:[" and "]:@".
        if (t.find("]:@") != std::string_view::npos) {
            OVREN_TRY_STATUS(emit_inline_line(state, t));
        } else {
            state.output.emplace_back("@:[");
            OVREN_TRY_STATUS(emit_inline_line(state, rest4));
            state.output.emplace_back("]:@");
        }
        return next;
    }
    if (t.starts_with("@:- ")) {
        // Runs to the next blank line, whatever shapes the lines between have. The first line is
        // not blank, so `end` is greater than `index` and lines[end - 1] exists.
        std::size_t end = index;
        while (end < lines.size() && !is_blank(lines[end])) ++end;
        for (std::size_t j = index; j < end; ++j)
            OVREN_TRY_STATUS(emit_inline_line(state, trim_white_space_end(lines[j])));
        // The missing closer is added to the last line emitted, not on a line of its own.
        if (!trim_white_space_end(lines[end - 1]).ends_with("-:@")) state.output.back() += " -:@";
        return end;
    }
    if (t.starts_with("@:. ")) {
        state.output.push_back(t.ends_with(".:@") ? std::string(t) : std::string(t) + " .:@");
        return next;
    }
    if (t.starts_with("@:~ ")) {
        close_dialogues(state);
        OVREN_TRY(std::string compiled, parse_raw_inline(state, rest4));
        state.output.push_back("@:~ " + compiled);
        // This entry makes parse_raw_blocks compile the following lines one by one.
        state.open.push_back({ContainerKind::VerseDialogue});
        return next;
    }
    // Trimming has removed any space after the bracket, so "@:[ " with no text arrives here and
    // not at the test above.
    if (t == "@:[") {
        close_dialogues(state);
        state.output.emplace_back("@:[");
        return next;
    }
    if (t.starts_with("@: ")) {
        // A new speech ends the previous one, so dialogues do not nest.
        close_dialogues(state);
        OVREN_TRY(std::string compiled, parse_raw_inline(state, t.substr(3)));
        state.output.push_back("@: " + compiled);
        state.open.push_back({ContainerKind::Dialogue});
        return next;
    }
    OVREN_TRY_STATUS(emit_inline_line(state, t));
    return next;
}

}  // namespace ovren::dededodez
