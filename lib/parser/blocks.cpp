// The block parser: decides line by line what each line opens, reads the trigraph and
// tetragraph block forms, comments and paragraphs, and records the spans of structural blocks.
#include <string>

#include "ident/ident.hpp"
#include "parse_state.hpp"
#include "unicode/unicode.hpp"

namespace ovren::parser {

// Reads lines into a block tree by recursive descent. BlockParser::run skips blank lines, stops at
// the closing pattern, and gives other lines to dispatch, which either reads a whole construct or
// reports that a paragraph starts there. The shared ParseState carries the position, a 0-based
// line index that each reader leaves just past what it consumed. Container forms recurse through
// parse_blocks, which returns with the position still on the closing line, and the container then
// checks and consumes that line itself. Paragraph text goes on to parse_inline_text.
Error message_at(const ParseState& state, std::size_t index, std::string text) {
    return Error(ErrorKind::Message, state.at_line(index), std::move(text));
}
Error error_at(const ParseState& state, std::size_t index, ErrorKind kind, std::string text) {
    return Error(kind, state.at_line(index), std::move(text));
}

std::string trigraph_sigil(char sigil) {
    return std::string(3, sigil);
}

// Counts removed characters, not bytes, because columns are counted that way: a two-byte space
// followed by an ASCII space removes 3 bytes but reports 2. ASCII is tested directly and other
// bytes are decoded first. The index moves on only after the test, so the first character that is
// not white space stays whole.
std::string_view trim_start_slow(std::string_view s, std::size_t* removed_chars) {
    std::size_t i = 0, chars = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b != ' ' && !(b >= 0x09 && b <= 0x0D)) break;
            ++i;
        } else {
            std::size_t j = i;
            if (!is_white_space(decode_utf8(s, j))) break;
            i = j;
        }
        ++chars;
    }
    if (removed_chars) *removed_chars = chars;
    return s.substr(i);
}

// Works back from the end, where decode_utf8_backward moves `j` to the start of the last
// character, so a multi-byte space is removed whole or not at all.
std::string_view trim_end(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        unsigned char b = static_cast<unsigned char>(s[e - 1]);
        if (b < 0x80) {
            if (b != ' ' && !(b >= 0x09 && b <= 0x0D)) break;
            --e;
        } else {
            std::size_t j = e;
            if (!is_white_space(decode_utf8_backward(s, j))) break;
            e = j;
        }
    }
    return s.substr(0, e);
}

std::string_view trim_both(std::string_view s) {
    return trim_end(trim_start(s));
}

namespace {

std::string nesting_message() {
    return "nesting exceeds " + std::to_string(kMaxNesting) + " levels";
}

// Decrements the depth on every way out of parse_blocks.
struct DepthGuard {
    std::size_t& depth;
    ~DepthGuard() { --depth; }
};

std::size_t sigil_run_length(std::string_view text, char sigil) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == sigil) ++n;
    return n;
}

// Looks at the outermost characters only: `(a)(b)` passes, and its inner text `a)(b` is then
// refused by the balance count in check_monosim_parameter. The size test keeps front() and back()
// off an empty view.
bool wraps_in_parens(std::string_view rest) {
    return rest.size() >= 2 && rest.front() == '(' && rest.back() == ')';
}

// The comment closer "/" SSS.
std::string comment_closer(char sigil) {
    return "/" + trigraph_sigil(sigil);
}

// The first line at or after `from` that contains the comment closer, or lines.size().
std::size_t next_line_with_closer(ParseState& state, std::size_t from) {
    const std::size_t n = state.lines.size();
    if (from >= n) return n;
    const std::string closer = comment_closer(state.sigil);
    if (state.next_comment_close.empty()) {
        // Lines are asked about from the position onwards, which only moves forward, so the
        // table starts at the first line asked about.
        const std::size_t base = from;
        state.comment_close_base = base;
        state.next_comment_close.assign(n - base + 1, static_cast<std::uint32_t>(n));
        for (std::size_t i = n; i-- > base;) {
            state.next_comment_close[i - base] = state.lines[i].find(closer) != std::string_view::npos
                                                     ? static_cast<std::uint32_t>(i)
                                                     : state.next_comment_close[i + 1 - base];
        }
    }
    // A line before the table is looked at directly.
    for (; from < state.comment_close_base; ++from)
        if (state.lines[from].find(closer) != std::string_view::npos) return from;
    return state.next_comment_close[from - state.comment_close_base];
}

class BlockParser {
public:
    BlockParser(ParseState& state, const Dialektos& d)
        : state_(state), d_(d), table_(state.table_for(d)) {}

    Result<Blocks> run(std::optional<std::string_view> closing);

private:
    // What the line being dispatched turned out to be: a construct read in full (a block
    // appended to the list, or nothing for a comment), or the start of a paragraph.
    enum class Outcome { Read, Paragraph };

    Result<Outcome> dispatch(std::string_view text, Blocks& out);
    Result<Outcome> dispatch_trigraph(std::string_view rest, Blocks& out);
    Result<Outcome> dispatch_sim(std::string_view rest, Blocks& out);
    Result<Outcome> comment(std::string_view rest);
    Status enlexis_block(Blocks& out);
    Status paradiaphane(Blocks& out);
    Status englossis(std::string_view name, Blocks& out);
    Status para_axioma(Blocks& out);
    Status paragraph(std::optional<std::string_view> closing, Blocks& out);
    bool opens_block(std::size_t index, std::string_view text);
    bool comment_opens(std::size_t index, std::string_view rest);
    // Appends the span of the block just read, which opened on line `opener`.
    void record_span(const Block& block, std::size_t opener);

    const SimEntry* entry_at(std::string_view rest) const { return table_.match(rest); }

    ParseState& state_;
    const Dialektos& d_;
    // Refers to the table the state holds for d_. It has to outlive this parser, which is why
    // englossis drops a table only after its inner parse has returned.
    const SimTable& table_;
};

// Reads blocks until a line starts with `closing`, or to the end of the input when there is none.
// On success with a closing pattern the position is left on that line for the caller to consume.
Result<Blocks> BlockParser::run(std::optional<std::string_view> closing) {
    ++state_.depth;
    DepthGuard guard{state_.depth};
    const std::size_t entry = state_.position;
    // Tested before the depth is used as an index into block_scratch. The guard is already in
    // place, so this return restores the depth too.
    if (state_.depth > kMaxNesting)
        return Error(ErrorKind::Message, SourceLocation{state_.path, std::max<std::size_t>(entry, 1), 1},
                     nesting_message());
    // Each nesting level has its own list, so an inner parse cannot overwrite the blocks its
    // parent is still gathering. Siblings at one level reuse the list, hence the clear.
    Blocks& blocks = state_.block_scratch[state_.depth];
    blocks.clear();
    const auto& lines = state_.lines;
    while (true) {
        std::string_view text;
        while (lines.has(state_.position)) {
            text = trim_start(lines[state_.position]);
            if (!text.empty()) break;
            ++state_.position;
        }
        if (!lines.has(state_.position)) {
            if (!closing) return take_exact(blocks);
            return Error(ErrorKind::UnmatchedSim, SourceLocation{state_.path, entry, 1},
                         "block closed by `" + std::string(*closing) + "` (opened near here)");
        }
        // Reports where the line about to be handled begins, then gives up the lines before it.
        // From here on, code may read the text of this line and later ones, not of earlier ones.
        if (state_.read_front) {
            (*state_.read_front)(lines[state_.position].data());
            lines.forget_before(state_.position);
        }
        // Has to come before dispatch: a pattern such as `.SSS` does not begin with the sigil, so
        // dispatch would take the line for paragraph text.
        if (closing && has_prefix(text, *closing)) return take_exact(blocks);

        OVREN_TRY(Outcome outcome, dispatch(text, blocks));
        // Relies on dispatch leaving the position untouched when it answers Paragraph. paragraph
        // takes at least that one line, so the loop moves forward.
        if (outcome == Outcome::Paragraph) OVREN_TRY_STATUS(paragraph(closing, blocks));
        // Finished blocks leave the list at once in three cases: discarded when no tree is kept,
        // passed to the top-level sink at depth 1, or sent as events down to streamed_depth. Spans
        // are unaffected, since dispatch has recorded them by now. An error from a sink or event
        // handler ends the parse.
        if (!state_.keep_tree) {
            blocks.clear();
        } else if (state_.depth == 1 && state_.top_level_sink) {
            for (Block& block : blocks) OVREN_TRY_STATUS((*state_.top_level_sink)(std::move(block)));
            blocks.clear();
        } else if (state_.depth <= state_.streamed_depth) {
            for (Block& block : blocks) OVREN_TRY_STATUS(state_.events->block(std::move(block)));
            blocks.clear();
        }
    }
}

// Call this after the reader has consumed the closing line, since the end is taken from the
// position. A container is recorded after the blocks inside it, so spans arrive in order of
// completion, not of start line.
void BlockParser::record_span(const Block& block, std::size_t opener) {
    if (!state_.keep_spans) return;
    BlockSpan& span = state_.spans.emplace_back();
    const EpisimSuffix* episim = nullptr;
    switch (block.kind()) {
    case BlockKind::ParaSimmere: {
        const auto& p = *block.as<blocks::ParaSimmere>();
        span.kind = "para";
        span.symbol = p.symbol;
        span.lemma = lemma_text(p.lemma);
        episim = &p.episim;
        break;
    }
    case BlockKind::Stichoi: {
        const auto& s = *block.as<blocks::Stichoi>();
        span.kind = "stichoi";
        span.symbol = s.symbol;
        span.lemma = lemma_text(s.lemma);
        episim = &s.episim;
        break;
    }
    case BlockKind::Paradiaphane:
        span.kind = "diaphane";
        episim = &block.as<blocks::Paradiaphane>()->episim;
        break;
    case BlockKind::Englossis: {
        const auto& e = *block.as<blocks::Englossis>();
        span.kind = "englossis";
        span.symbol = e.dialektos;
        episim = &e.episim;
        break;
    }
    default:
        break;
    }
    if (episim) {
        span.genoses = episim->genoses;
        span.onym = episim->onym;
    }
    // The depth counts running parse_blocks calls and is 1 at the top level, so top-level blocks
    // get 0.
    span.depth = state_.depth - 1;
    span.start_line = opener + 1;
    span.end_line = std::max<std::uint64_t>(state_.position, span.start_line);
}

// Chooses by the length of the leading sigil run. The text must be trimmed and not empty, as run
// ensures, because its front is read without a test.
Result<BlockParser::Outcome> BlockParser::dispatch(std::string_view text, Blocks& out) {
    const char sigil = state_.sigil;
    if (text.front() != sigil) return Outcome::Paragraph;
    std::size_t run = sigil_run_length(text, sigil);
    std::string_view rest = text.substr(run);
    const std::size_t line = state_.position;
    if (run >= 5)
        return Error::counts_at(ErrorKind::SigilRunTooLong, state_.at_line(line), run);
    if (run == 4) {
        // The rest reaches to the end of the line untrimmed, so white space after the `)` also
        // makes the form malformed.
        if (!wraps_in_parens(rest)) return message_at(state_, line, "malformed enmedia monosim");
        OVREN_TRY(std::string target, check_monosim_parameter(state_, rest.substr(1, rest.size() - 2)));
        ++state_.position;
        out.emplace_back(blocks::Enmedia{std::move(target)});
        return Outcome::Read;
    }
    if (run == 3) return dispatch_trigraph(rest, out);
    // Two sigils open no block form, so the line is left to the inline parser.
    if (run == 2) return Outcome::Paragraph;
    return dispatch_sim(rest, out);
}

Result<BlockParser::Outcome> BlockParser::dispatch_trigraph(std::string_view rest, Blocks& out) {
    const std::size_t line = state_.position;
    if (rest.empty()) return error_at(state_, line, ErrorKind::UndefinedSim, trigraph_sigil(state_.sigil));
    const char c = rest.front();
    switch (c) {
    case '!': {
        if (rest.size() < 2 || rest[1] != '(')
            return message_at(state_, line, "dialektos declaration is only valid on the first content line");
        if (rest.size() < 3 || rest.back() != ')')
            return message_at(state_, line, "malformed monad-englossis header");
        // Strips `!(` and `)`: for `!(abc)`, size 6, this takes 3 characters from index 2. The
        // name itself is checked inside englossis.
        OVREN_TRY_STATUS(englossis(rest.substr(2, rest.size() - 3), out));
        record_span(out.back(), line);
        return Outcome::Read;
    }
    case '"':
        if (!trim_start(rest.substr(1)).empty())
            return message_at(state_, line, "content after monad-enlexis opener");
        OVREN_TRY_STATUS(enlexis_block(out));
        return Outcome::Read;
    case '(':
    case '+': {
        bool verbatim = c == '+';
        std::string_view param_part = verbatim ? rest.substr(1) : rest;
        bool well_formed = verbatim ? (param_part.size() >= 2 && param_part.front() == '(' &&
                                       param_part.back() == ')')
                                    : wraps_in_parens(param_part);
        if (!well_formed)
            return message_at(state_, line, verbatim ? "malformed anaphor-enlexis monosim"
                                                     : "malformed trigraph monosim");
        OVREN_TRY(std::string param,
                  check_monosim_parameter(state_, param_part.substr(1, param_part.size() - 2)));
        ++state_.position;
        // The parameter decides the block type: a name recognised here becomes an AxiomaRef and
        // returns before the anaphora flag is set, so that flag stands for Anaphor and
        // AnaphorEnlexis blocks.
        if (auto name = axioma_ref_name(param)) {
            out.emplace_back(blocks::AxiomaRef{std::string(*name), verbatim});
            return Outcome::Read;
        }
        if (verbatim)
            out.emplace_back(blocks::AnaphorEnlexis{std::move(param)});
        else
            out.emplace_back(blocks::Anaphor{std::move(param)});
        state_.anaphora = true;
        return Outcome::Read;
    }
    case '.':
        OVREN_TRY_STATUS(paradiaphane(out));
        record_span(out.back(), line);
        return Outcome::Read;
    case '/':
        return comment(rest.substr(1));
    case ':':
        OVREN_TRY_STATUS(para_axioma(out));
        return Outcome::Read;
    case '=':
        OVREN_TRY_STATUS(parse_stichoi_block(state_, d_, rest.substr(1), out));
        record_span(out.back(), line);
        return Outcome::Read;
    default: {
        // Quotes the whole offending character, not just its first byte, so the message stays
        // readable for non-ASCII input. The min guards against a sequence cut short by the line
        // end.
        std::size_t len = utf8_length_of_lead(static_cast<unsigned char>(c));
        return error_at(state_, line, ErrorKind::UndefinedSim,
                        trigraph_sigil(state_.sigil) + std::string(rest.substr(0, std::min(len, rest.size()))));
    }
    }
}

Result<BlockParser::Outcome> BlockParser::dispatch_sim(std::string_view rest, Blocks& out) {
    const std::size_t line = state_.position;
    const char sigil = state_.sigil;
    if (!rest.empty() && rest.front() == '(') return Outcome::Paragraph;
    const SimDef* sim = nullptr;
    std::optional<std::string_view> braced;
    // Stays empty for a sim written as `{name}`; parse_sim_header then has the braced name to work
    // from instead.
    std::string_view closing;  // known from the sim table for a sim written by its symbol
    std::size_t written = 0;
    if (!rest.empty() && rest.front() == '{') {
        std::size_t close = rest.find('}', 1);
        if (close == std::string_view::npos)
            return message_at(state_, line, "unterminated plerographic name reference");
        std::string_view name = rest.substr(1, close - 1);
        // A name that is missing and a name that several sims share are separate errors, because a
        // shared name cannot say which sim is meant.
        SimNameLookup found = find_sim_by_name(d_, name);
        if (found.kind == SimNameLookup::Kind::NotFound)
            return error_at(state_, line, ErrorKind::UndefinedSim, "{" + std::string(name) + "}");
        if (found.kind == SimNameLookup::Kind::Shared)
            return message_at(state_, line,
                              "sim name `" + std::string(name) +
                                  "` is duplicated in this dialektos and not plerographically "
                                  "addressable");
        sim = found.sim;
        braced = name;
        written = close + 1;
    } else {
        const SimEntry* entry = entry_at(rest);
        if (!entry)
            return error_at(state_, line, ErrorKind::UndefinedSim,
                            std::string(1, sigil) + std::string(collect_symbol_run(rest)));
        sim = entry->sim;
        closing = entry->closing;
        written = entry->symbol.size();
    }
    const simform::Para* para = sim->para();
    // A sim without a para form cannot open a block, so the line is ordinary text that happens to
    // begin with an inline sim.
    if (!para) return Outcome::Paragraph;
    std::string_view after = rest.substr(written);
    // The same symbol followed by a deixis group is a reference within running text, so it starts
    // a paragraph instead of a para-simmere.
    if (starts_with_deixis_group(after, para->taxis)) return Outcome::Paragraph;
    OVREN_TRY_STATUS(parse_sim_header(state_, d_, *sim, after, braced, closing, out));
    if (!out.empty()) record_span(out.back(), line);  // a streamed para-simmere is not kept
    return Outcome::Read;
}

// Asked about a line inside a running paragraph, to see whether a comment interrupts it. It reads
// ahead but neither moves the position nor reports errors.
bool BlockParser::comment_opens(std::size_t index, std::string_view rest) {
    const std::string closer = comment_closer(state_.sigil);
    std::string_view comment = trim_both(rest);
    if (comment.ends_with(closer)) return true;
    if (comment.find(closer) != std::string_view::npos) return false;
    std::size_t next = next_line_with_closer(state_, index + 1);
    // An opener with no closer anywhere after it still ends the paragraph, so that comment then
    // meets the line and reports it as unmatched.
    if (next >= state_.lines.size()) return true;
    return trim_both(state_.lines[next]).ends_with(closer);
}

Result<BlockParser::Outcome> BlockParser::comment(std::string_view rest) {
    const std::size_t line = state_.position;
    const std::string closer = comment_closer(state_.sigil);
    std::string_view comment = trim_both(rest);
    // A closer at the end of the opening line makes a one-line comment. `SSS//SSS` counts too:
    // what follows the opener is exactly the closer, so the comment is empty.
    if (comment.ends_with(closer)) {
        ++state_.position;
        return Outcome::Read;
    }
    // With text after the closer on the same line, the line is no block comment and is read as a
    // paragraph.
    if (comment.find(closer) != std::string_view::npos) return Outcome::Paragraph;
    std::size_t next = next_line_with_closer(state_, line + 1);
    if (next >= state_.lines.size())
        return error_at(state_, line, ErrorKind::UnmatchedSim, trigraph_sigil(state_.sigil) + "/");
    if (trim_both(state_.lines[next]) != closer) return Outcome::Paragraph;
    state_.position = next + 1;
    return Outcome::Read;
}

// Takes the lines up to the first one that starts with `"SSS`, leading white space aside. Nothing
// between is parsed, so sigils there have no effect, and no block can nest inside.
Status BlockParser::enlexis_block(Blocks& out) {
    const std::size_t opener = state_.position;
    const std::string pattern = "\"" + trigraph_sigil(state_.sigil);
    std::size_t i = opener + 1;
    while (state_.lines.has(i) && !has_prefix(trim_start(state_.lines[i]), pattern)) ++i;
    if (!state_.lines.has(i))
        return error_at(state_, opener, ErrorKind::UnmatchedSim, trigraph_sigil(state_.sigil) + "\"");
    std::string text;
    // The closing line is found and checked even when no tree is kept; just the copying is
    // skipped. Each line gets a newline, so no lines give an empty text and one empty line gives a
    // single newline. Summing the sizes first avoids regrowing the string.
    if (state_.keep_tree) {
        std::size_t size = 0;
        for (std::size_t k = opener + 1; k < i; ++k) size += state_.lines[k].size() + 1;
        text.reserve(size);
        for (std::size_t k = opener + 1; k < i; ++k) {
            text += state_.lines[k];
            text += '\n';
        }
    }
    state_.position = i;
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, d_, pattern));
    out.emplace_back(blocks::Enlexis{std::move(text), std::move(episim)});
    return {};
}

Status BlockParser::paradiaphane(Blocks& out) {
    // The recursive parse receives a view of this string, so it has to stay alive in this frame
    // until the closing line has been read.
    const std::string pattern = "." + trigraph_sigil(state_.sigil);
    ++state_.position;
    OVREN_TRY(Blocks inner, parse_blocks(state_, d_, std::string_view(pattern)));
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, d_, pattern));
    out.emplace_back(blocks::Paradiaphane{std::move(inner), std::move(episim)});
    return {};
}

Status BlockParser::englossis(std::string_view name, Blocks& out) {
    OVREN_TRY_STATUS(check_monosim_parameter(state_, name));
    std::string written(name);
    // The dialektos lives in this frame for the length of the block. The inner blocks and the
    // closing line's episim are read with it, while the parser outside keeps its own.
    OVREN_TRY(Dialektos other, state_.lookup(state_.directory, written));
    const std::string pattern = "!" + trigraph_sigil(state_.sigil);
    ++state_.position;
    // The table made for this dialektos goes with it.
    struct DropTable {
        ParseState& state;
        const Dialektos& d;
        // Tables are matched by the address of their dialektos, and one left behind would point at
        // a destroyed local. As `drop` is declared after `other`, it is destroyed first, on error
        // returns as well.
        ~DropTable() {
            std::erase_if(state.tables, [&](const auto& t) { return &t->dialektos() == &d; });
        }
    } drop{state_, other};
    OVREN_TRY(Blocks inner, parse_blocks(state_, other, std::string_view(pattern)));
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, other, pattern));
    out.emplace_back(blocks::Englossis{std::move(written), std::move(inner), std::move(episim)});
    return {};
}

Status BlockParser::para_axioma(Blocks& out) {
    const std::string pattern = ":" + trigraph_sigil(state_.sigil);
    ++state_.position;
    OVREN_TRY(Blocks inner, parse_blocks(state_, d_, std::string_view(pattern)));
    // parse_blocks succeeds with a pattern only when it stands on a line starting with it, so this
    // line exists and is long enough for the substr.
    const std::size_t line = state_.position;
    // The closing line carries exactly "(onym)" after the pattern.
    std::string_view after = trim_end(trim_start(state_.lines[line]).substr(pattern.size()));
    if (!wraps_in_parens(after))
        return message_at(state_, line, "para-axioma requires `(onym)` on its episim");
    std::string_view onym = after.substr(1, after.size() - 2);
    if (!is_valid_onym(onym)) return error_at(state_, line, ErrorKind::InvalidOnym, std::string(onym));
    ++state_.position;
    out.emplace_back(blocks::ParaAxioma{std::string(onym), std::move(inner)});
    return {};
}

// Predicts whether dispatch would take a line as a block, so that a paragraph can end without a
// blank line. It has to follow the choices made in dispatch and its helpers: a form added there
// needs a case here, or it will be swallowed by a paragraph above it.
bool BlockParser::opens_block(std::size_t index, std::string_view text) {
    const char sigil = state_.sigil;
    std::size_t run = sigil_run_length(text, sigil);
    // True even without parentheses after the run, so a malformed form reaches dispatch and gets
    // its error instead of passing as text.
    if (run == 4) return true;
    if (run == 3) {
        // Keeps text[3] in range when the line is nothing but the three sigils.
        if (text.size() == 3) return false;
        switch (text[3]) {
        case '"': case '!': case '(': case '+': case '.': case ':': case '=':
            return true;
        case '/':
            return comment_opens(index, text.substr(4));
        default:
            return false;
        }
    }
    // Runs of two, or of five and more, do not interrupt a paragraph. Dispatch rejects five sigils
    // at the start of a block, but on a later paragraph line they go to the inline parser.
    if (run != 1) return false;
    std::string_view rest = text.substr(1);
    if (rest.empty() || rest.front() == '(') return false;
    const SimDef* sim = nullptr;
    std::size_t written = 0;
    if (rest.front() == '{') {
        std::size_t close = rest.find('}', 1);
        if (close == std::string_view::npos) return false;
        SimNameLookup found = find_sim_by_name(d_, rest.substr(1, close - 1));
        // Unknown and shared names answer false here instead of raising the errors dispatch_sim
        // gives, so such a line continues the paragraph.
        if (found.kind != SimNameLookup::Kind::Found) return false;
        sim = found.sim;
        written = close + 1;
    } else {
        const SimEntry* entry = entry_at(rest);
        if (!entry) return false;
        sim = entry->sim;
        written = entry->symbol.size();
    }
    const simform::Para* para = sim->para();
    return para && !starts_with_deixis_group(rest.substr(written), para->taxis);
}

Status BlockParser::paragraph(std::optional<std::string_view> closing, Blocks& out) {
    const auto& lines = state_.lines;
    const std::size_t first = state_.position;
    // While no line has white space removed at its start or carriage returns at its end, the
    // joined text is the source itself from the first line to the last.
    std::size_t removed = 0;
    trim_start(lines[first], &removed);
    bool in_place = removed == 0;
    // The first line is taken without any test, since dispatch has already ruled that it opens no
    // block. Testing starts with the line after it.
    std::size_t last = first + 1;
    while (lines.has(last)) {
        std::string_view t = trim_start(lines[last], &removed);
        if (t.empty()) break;
        if (closing && has_prefix(t, *closing)) break;
        if (t.front() == state_.sigil && opens_block(last, t)) break;
        // In the source, the next line must begin one byte after the previous one ends. A line of
        // 5 bytes at offset 0 is followed at offset 6 after a plain newline, but at 7 when a
        // carriage return was cut off, and then the text has to be copied.
        if (removed != 0 || lines[last - 1].data() + lines[last - 1].size() + 1 != lines[last].data())
            in_place = false;
        ++last;
    }
    std::string_view text;
    std::span<const std::uint32_t> offsets;
    // The common case needs no copy: one view spans from the first line to the last with the
    // source's own newlines, and the offsets stay empty because nothing was trimmed.
    if (in_place) {
        const char* begin = lines[first].data();
        text = std::string_view(begin, static_cast<std::size_t>(lines[last - 1].data() +
                                                                lines[last - 1].size() - begin));
    } else {
        std::vector<std::uint32_t>& column_offsets = state_.paragraph_offsets;
        column_offsets.clear();
        std::string& joined = state_.paragraph_text;
        joined.clear();
        std::size_t size = 0;
        for (std::size_t k = first; k < last; ++k) size += lines[k].size() + 1;
        joined.reserve(size);
        for (std::size_t k = first; k < last; ++k) {
            std::string_view t = trim_start(lines[k], &removed);
            if (k > first) joined += '\n';
            joined += t;
            // One entry per line, counted in characters, so that a place in the joined text can be
            // traced to its source column: with 2 characters removed, the first one kept was
            // column 3.
            column_offsets.push_back(static_cast<std::uint32_t>(removed));
        }
        text = joined;
        offsets = column_offsets;
    }
    // The paragraph goes into the list first and its inlines are parsed straight into it. The
    // reference holds because the inline parse appends to the paragraph, not to `out`.
    auto& paragraph = *out.emplace_back(std::in_place_type<blocks::Paragraph>).as<blocks::Paragraph>();
    OVREN_TRY_STATUS(parse_inline_text(state_, d_, text, first, offsets, paragraph.inlines));
    state_.position = last;
    return {};
}

}  // namespace

// Makes a new parser for each nesting level; what carries over between levels is the state, with
// its position, depth and tables.
Result<Blocks> parse_blocks(ParseState& state, const Dialektos& dialektos,
                            std::optional<std::string_view> closing) {
    return BlockParser(state, dialektos).run(closing);
}

// Expects the position on a line that starts with `pattern` after trimming, because the pattern's
// length is cut off unchecked. After it, an optional episim and white space may follow. The
// position moves on only once the whole line has been accepted.
Result<EpisimSuffix> finish_closing_line(ParseState& state, const Dialektos& dialektos,
                                         std::string_view pattern) {
    const std::size_t line = state.position;
    std::string_view rest = trim_start(state.lines[line]).substr(pattern.size());
    OVREN_TRY(auto split, split_episim_text(state, dialektos, rest, line));
    std::string_view remainder = trim_both(split.second);
    if (!remainder.empty())
        return message_at(state, line,
                          "unexpected content after `" + std::string(pattern) + "`: `" +
                              std::string(remainder) + "`");
    ++state.position;
    return std::move(split.first);
}

Result<std::pair<EpisimSuffix, std::string_view>> split_episim_text(ParseState& state,
                                                                    const Dialektos&,
                                                                    std::string_view text,
                                                                    std::size_t line_index) {
    InlineCursor cur;
    cur.text = text;
    cur.path = &state.path;
    cur.first_line = line_index;
    cur.depth = state.depth;
    cur.sigil = state.sigil;
    std::pair<EpisimSuffix, std::string_view> split;
    OVREN_TRY_STATUS(parse_episim_suffix(cur, split.first));
    // The remainder is a view into `text`, not a copy, so it is valid only as long as the caller's
    // line is.
    split.second = text.substr(cur.position);
    return split;
}

Status parse_inline_text(ParseState& state, const Dialektos& dialektos, std::string_view text,
                         std::size_t line_index, std::span<const std::uint32_t> column_offsets,
                         Inlines& out) {
    InlineCursor cur;
    cur.text = text;
    cur.path = &state.path;
    cur.column_offsets = column_offsets;
    cur.first_line = line_index;
    cur.depth = state.depth;
    cur.sigil = state.sigil;
    cur.scratch = &state.inline_scratch;
    cur.table = &state.table_for(dialektos);
    cur.keep = state.keep_tree;
    // Exact storage is asked for when no event receiver is set.
    cur.exact = state.events == nullptr;
    OVREN_TRY_STATUS(parse_nested_inlines_into(cur, dialektos, {}, out));
    // Text the inline parser stopped short of becomes an error at that spot, so no input is
    // dropped silently.
    if (cur.position < text.size())
        return Error(ErrorKind::Message, cursor_location(cur), "unexpected trailing content");
    return {};
}

// Errors are placed on the current line, so callers check the parameter before moving the position
// on. The result is the unescaped text.
Result<std::string> check_monosim_parameter(const ParseState& state, std::string_view param) {
    const std::size_t line = state.position;
    auto unescaped = unescape_parameter(param, state.escape());
    if (!unescaped)
        return error_at(state, line, ErrorKind::WhitespaceInParameter, std::string(param));
    long depth = 0;
    for (char c : *unescaped) {
        if (c == '(') ++depth;
        // Stopping at the first unmatched `)` leaves the depth at -1. Without the break, `)(`
        // would come back to 0 and pass as balanced.
        if (c == ')' && --depth < 0) break;
    }
    if (depth != 0) return message_at(state, line, "unbalanced parentheses in monosim parameter");
    return std::move(*unescaped);
}

}  // namespace ovren::parser
