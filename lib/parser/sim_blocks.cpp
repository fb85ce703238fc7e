// Para-simmeres and verse blocks: the opener's taxis and lemma, the body of blocks or of
// stichos lines, and the closing line's episim suffix and hypograph.
#include <charconv>
#include <string>

#include "ident/ident.hpp"
#include "parse_state.hpp"

namespace ovren::parser {
namespace {

// Reads one sim or verse block, starting with the position on its opener and ending, on success,
// just past its closing line. Both entries parse the opener's lemma, step over that line, read the
// body until the position rests on the closing line, and leave that line to
// finish_sim_closing_line. The finished block is appended to `out`, except that a para-simmere met
// at the streamed depth goes to the state's events instead. Any failure returns at once, without
// moving the position back.
Error misuse(const ParseState& state, std::size_t line, const SimDef& sim, const char* what) {
    return error_at(state, line, ErrorKind::SimMisuse, "sim `" + sim.name + "` " + what);
}

// Reads the closing line at the position: episim suffix, then the hypograph (checked against
// `presence` when a sim is given), advancing past the line.
Status finish_sim_closing_line(ParseState& state, const Dialektos& d, const SimDef* sim,
                               std::size_t pattern_len, Presence presence, EpisimSuffix& episim,
                               Inlines& hypograph) {
    const std::size_t line = state.position;
    // The line at the position must begin, after white space, with the closing pattern;
    // `pattern_len` counts its bytes, the sigil included.
    std::string_view rest = trim_start(state.lines[line]).substr(pattern_len);
    OVREN_TRY(auto split, split_episim_text(state, d, rest, line));
    std::string_view text = trim_both(split.second);
    // A verse block without a sim passes null here, so its hypograph may be present or missing
    // without an error.
    if (sim) {
        if (text.empty() && presence == Presence::Required)
            return misuse(state, line, *sim, "requires a hypograph");
        if (!text.empty() && presence == Presence::Forbidden)
            return misuse(state, line, *sim, "does not support a hypograph");
    }
    episim = std::move(split.first);
    if (!text.empty()) {
        OVREN_TRY_STATUS(parse_inline_text(state, d, text, line, {}, hypograph));
    }
    ++state.position;
    return {};
}

// One stichos line: trailing white space removed, columns from the start of the line. Its
// inlines are appended to `strophe` unless they come to nothing.
Status parse_verse_line(ParseState& state, const Dialektos& d, std::string_view line,
                        std::size_t index, Strophe& strophe) {
    Inlines inl;
    OVREN_TRY_STATUS(parse_inline_text(state, d, trim_end(line), index, {}, inl));
    // The line is parsed even when no tree is kept, so its errors still surface; only the result
    // is dropped.
    if (!state.keep_tree) return {};
    if (!inl.empty()) {
        // A last text that trims to nothing is removed, so that it leaves no empty inline and, if
        // it stood alone, adds no stichos.
        if (auto* t = inl.back().as<inlines::Text>()) {
            t->text.resize(trim_end(t->text).size());
            if (t->text.empty()) inl.pop_back();
        }
    }
    if (!inl.empty()) strophe.push_back(std::move(inl));
    return {};
}

// Reads stichos lines up to the line that begins with `pattern`; the position is left on it.
// `unmatched` makes the error for lines that run out.
template <typename Unmatched>
Result<std::vector<Strophe>> verse_loop(ParseState& state, const Dialektos& d,
                                        std::string_view pattern, Unmatched unmatched) {
    // These buffers belong to the state and may still hold lines of a verse that failed, hence the
    // clearing. A second verse loop started before this one returns would wipe its strophes.
    std::vector<Strophe>& strophes = state.verse_strophes;
    Strophe& current = state.verse_lines;
    strophes.clear();
    current.clear();
    while (true) {
        if (!state.lines.has(state.position)) return unmatched();
        std::string_view line = state.lines[state.position];
        std::string_view trimmed = trim_both(line);
        // Tested before the line is parsed as verse, so a stichos that begins with the pattern,
        // indented or not, ends the block.
        if (has_prefix(trimmed, pattern)) {
            if (!current.empty()) strophes.push_back(take_exact(current));
            return take_exact(strophes);
        }
        if (trimmed.empty()) {
            // Blank lines part strophes, and a run of them counts once: lines a, b, blank, blank,
            // c give a strophe of two stichoi and one of a single stichos.
            if (!current.empty()) strophes.push_back(take_exact(current));
        } else {
            OVREN_TRY_STATUS(parse_verse_line(state, d, line, state.position, current));
        }
        ++state.position;
    }
}

}  // namespace

Status parse_sim_header(ParseState& state, const Dialektos& d, const SimDef& sim,
                        std::string_view after_symbol, std::optional<std::string_view> braced_name,
                        std::string_view closing, Blocks& out) {
    const std::size_t opener = state.position;
    // The sim must have a para form, since the pointer is dereferenced unchecked.
    const simform::Para& para = *sim.para();

    Taxis taxis = Taxis::absent();
    std::string_view rest = after_symbol;
    // Without a ")" the bracket belongs to the lemma: "(12) Title" gives taxis 12 and lemma
    // "Title", while "(12 Title" gives no taxis and keeps the whole text as lemma.
    std::size_t close = after_symbol.starts_with('(') ? after_symbol.find(')', 1)
                                                       : std::string_view::npos;
    if (close != std::string_view::npos) {
        std::string_view inner = after_symbol.substr(1, close - 1);
        if (inner.empty()) {
            taxis = Taxis::empty();
        } else {
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), n);
            bool digits_only = inner.find_first_not_of("0123456789") == std::string_view::npos;
            // Rejects signs, inner spaces and letters, and also digits too large for 64 bits, such
            // as 18446744073709551616.
            if (!digits_only || ec != std::errc() || end != inner.data() + inner.size())
                return message_at(state, opener, "invalid taxis `" + std::string(inner) + "`");
            taxis = Taxis::of(n);
        }
        rest = after_symbol.substr(close + 1);
    }
    // An empty "()" counts as a taxis: it satisfies a required one and breaks a forbidden one.
    if (taxis.kind == Taxis::Kind::Absent && para.taxis == Presence::Required)
        return misuse(state, opener, sim, "requires a taxis");
    if (taxis.kind != Taxis::Kind::Absent && para.taxis == Presence::Forbidden)
        return misuse(state, opener, sim, "does not support a taxis");

    std::string_view lemma_src = trim_both(rest);
    if (lemma_src.empty() && para.lemma == Presence::Required)
        return misuse(state, opener, sim, "requires a lemma");
    if (!lemma_src.empty() && para.lemma == Presence::Forbidden)
        return misuse(state, opener, sim, "does not support a lemma");
    Inlines lemma;
    if (!lemma_src.empty()) {
        OVREN_TRY_STATUS(parse_inline_text(state, d, lemma_src, opener, {}, lemma));
    }
    ++state.position;

    // `closing` may become a view of this string, which therefore has to outlive the body and the
    // closing line. A braced name takes precedence over the caller's `closing`: name "note" with
    // sigil "@" gives "{note}@".
    std::string pattern;
    if (braced_name) {
        pattern.reserve(braced_name->size() + 3);
        pattern += '{';
        pattern += *braced_name;
        pattern += '}';
        pattern += state.sigil;
        closing = pattern;
    } else if (closing.empty()) {
        pattern = closing_symbol(sim.symbol, sim.mirrored);
        pattern += state.sigil;
        closing = pattern;
    }

    // Equal depths mean that the para-simmeres around this one are themselves being streamed;
    // inside a block held whole the depths differ and the branches below apply.
    if (!para.stichos && state.depth == state.streamed_depth) {
        // Its blocks are handed over as they are read, between its opening and its closing.
        Block shell(blocks::ParaSimmere{sim.symbol, sim.mirrored, taxis, std::move(lemma), {}, {}, {}});
        OVREN_TRY_STATUS(state.events->open(shell));
        ++state.streamed_depth;
        Result<Blocks> grammata = parse_blocks(state, d, closing);
        // Lowered before the result is checked, so an error in the body leaves the count as it
        // was.
        --state.streamed_depth;
        if (!grammata.ok()) return std::move(grammata).error();
        // The shell that was opened is completed in place, so close sees the same taxis and lemma
        // along with the episim and hypograph.
        auto& p = *shell.as<blocks::ParaSimmere>();
        OVREN_TRY_STATUS(finish_sim_closing_line(state, d, &sim, closing.size(), para.hypograph, p.episim,
                                                 p.hypograph));
        return state.events->close(shell);
    }
    if (!para.stichos) {
        OVREN_TRY(Blocks grammata, parse_blocks(state, d, closing));
        blocks::ParaSimmere block{sim.symbol, sim.mirrored, taxis, std::move(lemma),
                                  std::move(grammata), {}, {}};
        OVREN_TRY_STATUS(finish_sim_closing_line(state, d, &sim, closing.size(), para.hypograph,
                                                 block.episim, block.hypograph));
        // Appended only once the closing line has been accepted, so a failed block leaves nothing
        // in `out`.
        out.emplace_back(std::move(block));
        return {};
    }
    auto unmatched = [&] {
        // Reported at the opener's line rather than at the end of the text where the lines ran
        // out.
        return error_at(state, opener, ErrorKind::UnmatchedSim, std::string(1, state.sigil) + sim.symbol);
    };
    OVREN_TRY(std::vector<Strophe> strophes, verse_loop(state, d, closing, unmatched));
    blocks::Stichoi block{sim.symbol, sim.mirrored, taxis, std::move(lemma), std::move(strophes),
                          {}, {}};
    OVREN_TRY_STATUS(finish_sim_closing_line(state, d, &sim, closing.size(), para.hypograph,
                                             block.episim, block.hypograph));
    out.emplace_back(std::move(block));
    return {};
}

Status parse_stichoi_block(ParseState& state, const Dialektos& d, std::string_view after_eq,
                           Blocks& out) {
    const std::size_t opener = state.position;
    blocks::Stichoi block;
    block.taxis = Taxis::absent();
    // No taxis is looked for here: "(3) Song" after the "=" is all lemma.
    std::string_view lemma_src = trim_both(after_eq);
    if (!lemma_src.empty()) {
        OVREN_TRY_STATUS(parse_inline_text(state, d, lemma_src, opener, {}, block.lemma));
    }
    ++state.position;
    const std::string sss = trigraph_sigil(state.sigil);
    // The closing mirrors the opener, with "=" before the sigils instead of after them.
    const std::string pattern = "=" + sss;
    auto unmatched = [&] { return error_at(state, opener, ErrorKind::UnmatchedSim, sss + "="); };
    OVREN_TRY(block.strophes, verse_loop(state, d, pattern, unmatched));
    OVREN_TRY_STATUS(finish_sim_closing_line(state, d, nullptr, pattern.size(), Presence::Optional,
                                             block.episim, block.hypograph));
    out.emplace_back(std::move(block));
    return {};
}

}  // namespace ovren::parser
