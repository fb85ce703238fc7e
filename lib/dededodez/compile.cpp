// The compiler entry: split the source into lines, run the block pass, close what is
// still open, append the collected notes and add the declaration line.
#include <algorithm>
#include <limits>

#include "dededodez.hpp"
#include "ident/ident.hpp"
#include "parser/parser.hpp"
#include "raw.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

using namespace dededodez;

namespace {

bool is_digits(std::string_view run) {
    return !run.empty() && run.find_first_not_of("0123456789") == std::string_view::npos;
}

// "@@@!name" or "@@@!name@version" (the version digits with at most one dot), trailing
// white space allowed.
bool is_declaration_line(std::string_view line) {
    if (!line.starts_with("@@@!")) return false;
    std::string_view rest = trim_white_space(line.substr(4));
    std::size_t at = rest.find('@');
    std::string_view name = rest.substr(0, at);
    if (!is_valid_name(name) || name == "ovren") return false;
    if (at == std::string_view::npos) return true;
    std::string_view version = rest.substr(at + 1);
    std::size_t dot = version.find('.');
    return is_digits(version.substr(0, dot)) &&
           (dot == std::string_view::npos || is_digits(version.substr(dot + 1)));
}

void append_notes(RawCompileState& state) {
    constexpr std::size_t kUnreferenced = std::numeric_limits<std::size_t>::max();
    for (int kind : {3, 2, 1, 0}) {
        std::vector<std::pair<std::size_t, const RawNote*>> group;
        for (const RawNote& note : state.notes) {
            if (note.kind != kind) continue;
            auto position = callout_position(state, kind, note.label);
            group.emplace_back(position.value_or(kUnreferenced), &note);
        }
        std::stable_sort(group.begin(), group.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const NoteMarker& marker = NOTE_MARKERS[static_cast<std::size_t>(kind)];
        for (const auto& [position, note] : group) {
            state.output.emplace_back();
            state.output.emplace_back(marker.opener);
            for (const std::string& line : note->body) state.output.push_back(line);
            state.output.push_back(std::string(marker.closer) + "(" + note->label + ")");
        }
    }
}

}  // namespace

Result<std::string> compile_raw_source(std::string_view text) {
    if (!is_valid_utf8(text)) return raw_error("input is not valid UTF-8");
    std::vector<std::string_view> lines = split_lines_one_cr(text);
    RawCompileState state;
    OVREN_TRY_STATUS(parse_raw_blocks(state, lines));
    while (!state.open.empty()) close_innermost_container(state);
    append_notes(state);

    std::size_t size = 1;
    for (const std::string& line : state.output) size += line.size() + 1;
    std::string body;
    body.reserve(size);
    for (std::size_t k = 0; k < state.output.size(); ++k) {
        if (k > 0) body += '\n';
        body += state.output[k];
    }
    body += '\n';

    // The source keeps its own declaration when its first non-blank line is one that a
    // reader accepts; it then becomes the first line. Anything else gets the default one.
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t lf = body.find('\n', start);
        std::string_view line = std::string_view(body).substr(start, lf - start);
        if (!dededodez::is_blank(line)) {
            if (is_declaration_line(line)) return body.substr(start);
            break;
        }
        start = lf + 1;
    }
    return "@@@!zaduvovodi\n\n" + body;
}

}  // namespace ovren
