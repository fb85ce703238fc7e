// The block pass: one walk over the raw lines, recognising each block construct by the
// shape of its first line.
#include "raw.hpp"

namespace ovren::dededodez {
namespace {

// A backtick fence is rewritten with this pair, and dispatch uses the same pair to recognise an
// enlexis block that is already in zaduvovodi spelling.
constexpr std::string_view kEnlexisOpener = "@@@\"";
constexpr std::string_view kEnlexisCloser = "\"@@@";

// Copies raw lines from `index` up to and including the first later line for which
// `closes` holds; fails with `unterminated` when the input ends first.
template <typename Pred>
Result<std::size_t> copy_verbatim(RawCompileState& state, Lines lines, std::size_t index,
                                  Pred closes, std::string_view unterminated) {
    state.output.emplace_back(lines[index]);
    for (std::size_t j = index + 1; j < lines.size(); ++j) {
        state.output.emplace_back(lines[j]);
        if (closes(lines[j])) return j + 1;
    }
    return raw_error(unterminated);
}

// Rewrites a backtick fence as an enlexis block, copying the content without inline compilation.
// The language moves from the opening line to the closing one: "```cpp" opens as `@@@"` and its
// end becomes `"@@@.cpp`.
Result<std::size_t> code_fence(RawCompileState& state, Lines lines, std::size_t index,
                               std::string_view t) {
    std::size_t k = 0;
    while (k < t.size() && t[k] == '`') ++k;
    std::string language(trim_white_space(t.substr(k)));
    state.output.emplace_back(kEnlexisOpener);
    for (std::size_t j = index + 1; j < lines.size(); ++j) {
        std::string_view u = trim_white_space_end(lines[j]);
        std::size_t run = 0;
        while (run < u.size() && u[run] == '`') ++run;
        // The closing run must be at least as long as the opening one and stand alone, so a fence
        // of four backticks can hold a line of three. The run is counted from the first column, so
        // an indented one is content.
        if (run >= 3 && run >= k && is_blank(u.substr(run))) {
            std::string closer(kEnlexisCloser);
            if (!language.empty()) closer += "." + language;
            state.output.push_back(std::move(closer));
            return j + 1;
        }
        state.output.emplace_back(lines[j]);
    }
    return raw_error("unterminated code fence");
}

// Opener and closer have the same shape, so only position tells them apart and verses cannot nest.
// Callers pass the line with its end trimmed, which turns "~ " into "~"; "~~" or "~x" is not a
// fence.
bool is_verse_fence(std::string_view t) { return t == "~" || t.starts_with("~ "); }

Result<std::size_t> verse_fence(RawCompileState& state, Lines lines, std::size_t index,
                                std::string_view t) {
    // Text after the tilde is the title on the opening line and the hypograph on the closing one:
    // "~ Ode" gives "@~ Ode", and a final "~ end" gives "~@ end".
    std::string_view title = trim_white_space(t.substr(1));
    state.output.push_back(title.empty() ? std::string("@~") : "@~ " + std::string(title));
    for (std::size_t j = index + 1; j < lines.size(); ++j) {
        std::string_view u = trim_white_space_end(lines[j]);
        if (is_verse_fence(u)) {
            std::string_view hypograph = trim_white_space(u.substr(1));
            state.output.push_back(hypograph.empty() ? std::string("~@")
                                                     : "~@ " + std::string(hypograph));
            return j + 1;
        }
        std::string line(lines[j]);
        replace_all(line, "\t", "    ");
        OVREN_TRY_STATUS(emit_inline_line(state, line));
    }
    return raw_error("unterminated verse fence");
}

// Takes the run of lines that start with '>', removing one '>' and at most one space from each. ">
// > a" therefore leaves "> a", which is compiled as inline text and not as a nested quote.
Result<std::size_t> compile_blockquote(RawCompileState& state, Lines lines, std::size_t index) {
    std::vector<std::string_view> inner;
    std::size_t j = index;
    for (; j < lines.size(); ++j) {
        std::string_view u = trim_white_space_end(lines[j]);
        if (!u.starts_with('>')) break;
        u.remove_prefix(1);
        if (u.starts_with(' ')) u.remove_prefix(1);
        inner.push_back(u);
    }
    std::optional<std::string_view> attribution;
    // Only the very last quoted line can be the attribution: "> -- Sappho" closes the quote with
    // `"@ Sappho`, while a bare "--" is dropped. This is tested before trailing blanks are
    // removed, so blank lines between the quote and its attribution disappear too.
    if (!inner.empty() && inner.back().size() >= 2 && inner.back().starts_with("--")) {
        attribution = trim_white_space(inner.back().substr(2));
        inner.pop_back();
    }
    while (!inner.empty() && is_blank(inner.back())) inner.pop_back();
    state.output.emplace_back("@\"");
    for (std::string_view text : inner) {
        if (is_blank(text)) {
            state.output.emplace_back();
            continue;
        }
        OVREN_TRY_STATUS(emit_inline_line(state, text));
    }
    if (attribution && !attribution->empty())
        state.output.push_back("\"@ " + std::string(*attribution));
    else
        state.output.emplace_back("\"@");
    return j;
}

// Only the alternative text goes through the inline compiler; the caption and the path are written
// as the parsed figure holds them.
Status figure(RawCompileState& state, const RawFigure& fig) {
    state.output.push_back(fig.caption ? "@<() " + *fig.caption : std::string("@<()"));
    state.output.push_back("@@@@(" + fig.path + ")");
    OVREN_TRY_STATUS(emit_inline_line(state, fig.alt));
    state.output.emplace_back("<@");
    return {};
}

Result<std::size_t> block_aside(RawCompileState& state, Lines lines, std::size_t index,
                                const std::string& name) {
    // The counter lives in the compile state, so each aside of a source gets its own id. It is
    // raised first because the reference before the block and the closer after it must carry the
    // same id.
    ++state.aside_counter;
    std::string id = "ovr-as-" + std::to_string(state.aside_counter);
    // A deixis to the aside: it reads back as a reference to the onym the closer declares.
    state.output.push_back("@|(" + id + ")");
    state.output.emplace_back();
    state.output.emplace_back("@|");
    for (std::size_t j = index + 1; j < lines.size(); ++j) {
        // Only the end of the line is trimmed, so an indented "|@" is body text. Until the closer,
        // every line is compiled as inline text and block constructs are not recognised.
        if (trim_white_space_end(lines[j]) == "|@") {
            state.output.push_back("|@(" + id + ")." + name);
            return j + 1;
        }
        OVREN_TRY_STATUS(emit_inline_line(state, lines[j]));
    }
    return raw_error("unterminated aside");
}

// Compiles the body line by line into state.notes instead of the output; append_notes writes the
// notes out once the block pass is over.
Result<std::size_t> note_definition(RawCompileState& state, Lines lines, std::size_t index,
                                    RawNoteStart start) {
    RawNote note{std::move(start.label), {}, start.kind};
    OVREN_TRY(std::string first, parse_raw_inline(state, start.text));
    note.body.push_back(std::move(first));
    std::size_t j = index + 1;
    for (; j < lines.size(); ++j) {
        std::string_view line = lines[j];
        // The line that stops the note is not consumed, so the block pass sees it next. Testing
        // for a note marker lets definitions follow one another without a blank line.
        if (is_blank(line) || is_block_boundary(state.open, line) ||
            raw_note_marker(trim_white_space_end(line)))
            break;
        OVREN_TRY(std::string compiled, parse_raw_inline(state, line));
        note.body.push_back(std::move(compiled));
    }
    state.notes.push_back(std::move(note));
    // The definition leaves no trace: keep a single empty line where it stood.
    if (!state.output.empty() && state.output.back().empty() && j < lines.size() &&
        is_blank(lines[j]))
        ++j;
    return j;
}

// Joins the lines before compiling them, so that inline constructs may span a line break. The
// first line is taken untested, because dispatch has already ruled out the other constructs.
Result<std::size_t> paragraph(RawCompileState& state, Lines lines, std::size_t index) {
    std::string joined(lines[index]);
    std::size_t j = index + 1;
    for (; j < lines.size(); ++j) {
        if (is_blank(lines[j]) || is_block_boundary(state.open, lines[j])) break;
        joined += '\n';
        joined += lines[j];
    }
    OVREN_TRY(std::string compiled, parse_raw_inline(state, joined));
    std::size_t start = 0;
    // Splitting again keeps one line per output element, which note_definition needs when it
    // checks whether the last one is empty. Text with two line feeds gives three elements.
    while (true) {
        std::size_t lf = compiled.find('\n', start);
        if (lf == std::string::npos) {
            state.output.push_back(compiled.substr(start));
            break;
        }
        state.output.push_back(compiled.substr(start, lf - start));
        start = lf + 1;
    }
    return j;
}

// Dispatches one line by its shape; returns the index of the next line to look at.
Result<std::size_t> dispatch(RawCompileState& state, Lines lines, std::size_t i,
                             std::string_view t) {
    // The order of the tests matters: "@@@!(" must come before its prefix "@@@!", and both before
    // the general boundary test near the end. Each branch returns an index beyond `i`, or an
    // error.
    std::size_t n = t.size();
    if (n >= 5 && t.starts_with("@@@!(")) {
        return copy_verbatim(
            state, lines, i, [](std::string_view l) { return trim_white_space_end(l) == "!@@@"; },
            "unterminated englossis block");
    }
    if (n >= 4 && t.starts_with("@@@!")) {
        // A declaration such as "@@@!zaduvovodi" is copied unchanged, so that compile_raw_source
        // can still find it as the first non-blank line of the body.
        state.output.emplace_back(lines[i]);
        return i + 1;
    }
    if (n >= 4 && t.starts_with(kEnlexisOpener)) {
        return copy_verbatim(
            state, lines, i,
            [](std::string_view l) { return trim_white_space_start(l).starts_with(kEnlexisCloser); },
            "unterminated block enlexis");
    }
    if (n >= 4 && t.starts_with("@@#(")) return compile_heading_base(state, lines, i);
    if (n >= 3 && t.starts_with("```")) return code_fence(state, lines, i, t);
    if (is_verse_fence(t)) return verse_fence(state, lines, i, t);
    if (n >= 3 && t.starts_with("@$$")) {
        return copy_verbatim(
            state, lines, i,
            [](std::string_view l) { return trim_white_space_start(l).starts_with("$$@"); },
            "unterminated display math");
    }
    if (is_heading_line(t)) {
        OVREN_TRY_STATUS(compile_heading(state, t));
        return i + 1;
    }
    if (t.starts_with('>')) return compile_blockquote(state, lines, i);
    if (auto fig = parse_raw_figure_line(t)) {
        OVREN_TRY_STATUS(figure(state, *fig));
        return i + 1;
    }
    if (auto name = parse_raw_aside_opener(t)) return block_aside(state, lines, i, *name);
    if (is_list_head(t) || list_item_kind(t)) return parse_raw_list(state, lines, i);
    if (auto note = raw_note_marker(t)) return note_definition(state, lines, i, std::move(*note));
    if (t.starts_with("@:")) return compile_raw_drama_line(state, lines, i);
    OVREN_TRY(std::optional<std::string> paired, compile_paired_line(state, t));
    if (paired) {
        state.output.push_back(std::move(*paired));
        return i + 1;
    }
    // Other "@@@" lines (transparent blocks, media inclusions) cannot begin a paragraph;
    // they are zaduvovodi text already and are copied through.
    if (is_block_boundary(state.open, t)) {
        state.output.emplace_back(lines[i]);
        return i + 1;
    }
    return paragraph(state, lines, i);
}

}  // namespace

// Returns no value when the line is not a paired one, which leaves dispatch free to try the
// remaining shapes; an error means that the inline text failed to compile.
Result<std::optional<std::string>> compile_paired_line(RawCompileState& state,
                                                       std::string_view t) {
    std::string_view opener, closer;
    // The three-character openers are tested first, since "@=" is a prefix of each of them. An
    // opener with nothing after it is not a paired line.
    if (t.size() >= 3 && (t.starts_with("@=_") || t.starts_with("@=:") || t.starts_with("@=;"))) {
        if (t.size() == 3) return std::optional<std::string>();
        opener = t.substr(0, 3);
        closer = t[2] == '_' ? "_=@" : t[2] == ':' ? ":=@" : ";=@";
    } else if (t.size() > 2 && t.starts_with("@=")) {
        if (t[2] == '"' || t[2] == '#' || t[2] == '=') return std::optional<std::string>();
        opener = "@=";
        closer = "=@";
    } else {
        return std::optional<std::string>();
    }
    std::string_view rest = t.substr(opener.size());
    // A line that already has its closer passes through uncompiled. The test looks at the text
    // after the opener so that the two cannot share a character: in "@=@" the rest is "@", which
    // does not count as closed.
    if (rest.ends_with(closer)) return std::optional<std::string>(std::string(t));
    OVREN_TRY(std::string compiled, parse_raw_inline(state, trim_white_space(rest)));
    // "@=_ Title" comes out as "@=_ Title _=@".
    return std::optional<std::string>(std::string(opener) + " " + compiled + " " +
                                      std::string(closer));
}

// Blank lines are kept as empty output lines and leave the open containers as they are. Every
// other line is tried as a container closer, then as verse dialogue text, and only then handed to
// dispatch.
Status parse_raw_blocks(RawCompileState& state, Lines lines) {
    std::size_t i = 0;
    while (i < lines.size()) {
        std::string_view line = lines[i];
        if (is_blank(line)) {
            state.output.emplace_back();
            ++i;
            continue;
        }
        std::string_view t = trim_white_space_end(line);
        // The author's own closer ends its container and everything opened inside it.
        bool closed = false;
        // Searches from the innermost container outwards. With an act, a scene and a dialogue
        // open, the act's closer matches at k = 0: the dialogue and the scene are closed first,
        // then the act is popped and the author's line stands as its closer.
        for (std::size_t k = state.open.size(); k-- > 0;) {
            if (container_closer(state.open[k]) != t) continue;
            while (state.open.size() > k + 1) close_innermost_container(state);
            state.open.pop_back();
            state.output.emplace_back(t);
            closed = true;
            break;
        }
        if (closed) {
            ++i;
            continue;
        }
        // Open dialogues must end before the division does; the closer line itself then still goes
        // through dispatch.
        if (is_division_closer(t)) {
            close_dialogues(state);
        } else if (!state.open.empty() && state.open.back().kind == ContainerKind::VerseDialogue &&
                   !t.starts_with("@:") && !is_heading_line(t)) {
            // Inside a verse dialogue each line is compiled on its own, since paragraph would join
            // them. Drama lines and headings go to dispatch instead.
            OVREN_TRY_STATUS(emit_inline_line(state, line));
            ++i;
            continue;
        }
        OVREN_TRY(i, dispatch(state, lines, i, t));
    }
    return {};
}

}  // namespace ovren::dededodez
