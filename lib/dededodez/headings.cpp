// Heading lines and the heading-base directive: numbered zaduvovodi divisions that stay
// open until a later heading, the author's closer or the end of the source ends them.
#include "raw.hpp"

namespace ovren::dededodez {

// Turns heading lines into division openers, with a rung on the division ladder deciding nesting,
// closer and number. compile_heading_base sets the rung that a single # stands for and has to run
// before the first heading, because compile_heading sets heading_seen. compile_heading closes what
// the new division cannot sit inside, then leaves the division on the open stack for a later
// heading to close.
Result<std::size_t> compile_heading_base(RawCompileState& state, Lines lines, std::size_t index) {
    std::string_view t = trim_white_space_end(lines[index]);
    if (t.size() <= 4 || !t.ends_with(')'))
        return raw_error("malformed heading-base directive (expected `@@#(part|chapter|section)`)");
    // Drops the four characters of the prefix and the closing parenthesis: "@@#(part)" has size 9,
    // so 4 characters from position 4 give "part".
    std::string_view name = t.substr(4, t.size() - 5);
    int base;
    if (name == "part")
        base = 0;
    else if (name == "chapter")
        base = 1;
    else if (name == "section")
        base = 2;
    else
        return raw_error("unknown heading base `" + std::string(name) +
                         "` (expected part, chapter, or section)");
    if (state.heading_seen) return raw_error("the heading base must be declared before the first heading");
    if (state.heading_base) return raw_error("duplicate heading-base directive");
    state.heading_base = base;
    std::size_t next = index + 1;
    if (next < lines.size() && is_blank(lines[next])) ++next;
    return next;
}

Status compile_heading(RawCompileState& state, std::string_view t) {
    std::size_t level = 0;
    while (level < t.size() && t[level] == '#') ++level;
    // Needs a line that passed is_heading_line, so that a character follows the hash run.
    bool numbered = t[level] != '!';
    std::string_view title = trim_white_space(t.substr(numbered ? level : level + 1));
    // With no declared base "#" lands on rung 2, so "####" reaches 5, the last rung, and "#####"
    // gives 6 and is refused.
    int rung = state.heading_base.value_or(2) + static_cast<int>(level) - 1;
    if (rung > 5)
        return raw_error("heading `" + std::string(t.substr(0, level)) +
                         "` is deeper than the division ladder");
    state.heading_seen = true;

    auto innermost_is = [&](ContainerKind kind) {
        return !state.open.empty() && state.open.back().kind == kind;
    };
    // The order matters: these loops look at the innermost container, so a dialogue has to go
    // before the scene around it, and the scene before its act.
    close_dialogues(state);
    while (innermost_is(ContainerKind::Scene)) close_innermost_container(state);
    while (innermost_is(ContainerKind::Act)) close_innermost_container(state);
    while (innermost_is(ContainerKind::Heading) && state.open.back().rung >= rung)
        close_innermost_container(state);

    std::string symbol(DIVISION_LADDER[static_cast<std::size_t>(rung)]);
    if (!numbered) {
        state.open.push_back({ContainerKind::Heading, rung});
        OVREN_TRY(std::string compiled, parse_raw_inline(state, title));
        state.output.push_back("@" + symbol + " " + compiled);
        return {};
    }
    auto& counters = state.heading_counters;
    ++counters[static_cast<std::size_t>(rung)];
    // Deeper rungs restart, so the first numbered section of a new chapter is 1 again.
    for (std::size_t deeper = static_cast<std::size_t>(rung) + 1; deeper < counters.size(); ++deeper)
        counters[deeper] = 0;
    std::string counter = std::to_string(counters[static_cast<std::size_t>(rung)]);
    std::string full;
    // Adds the numbers of the open headings above this rung: section 3 in chapter 2 gives "2.3".
    for (const OpenContainer& c : state.open) {
        if (c.kind != ContainerKind::Heading || c.rung >= rung) continue;
        full += std::to_string(counters[static_cast<std::size_t>(c.rung)]);
        full += '.';
    }
    full += counter;
    std::string text(title);
    replace_all(text, "@..@", "@." + full + ".@");
    replace_all(text, "@.@", "@." + counter + ".@");
    state.open.push_back({ContainerKind::Heading, rung});
    OVREN_TRY(std::string compiled, parse_raw_inline(state, text));
    state.output.push_back("@" + symbol + "(" + counter + ") " + compiled);
    return {};
}

}  // namespace ovren::dededodez
