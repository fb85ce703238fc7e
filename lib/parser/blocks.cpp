// The block parser: decides line by line what each line opens, reads the trigraph and
// tetragraph block forms, comments and paragraphs, and records the spans of structural blocks.
#include <string>

#include "ident/ident.hpp"
#include "parse_state.hpp"
#include "unicode/unicode.hpp"

namespace ovren::parser {

Error message_at(const ParseState& state, std::size_t index, std::string text) {
    return Error(ErrorKind::Message, state.at_line(index), std::move(text));
}
Error error_at(const ParseState& state, std::size_t index, ErrorKind kind, std::string text) {
    return Error(kind, state.at_line(index), std::move(text));
}

std::string trigraph_sigil(char sigil) {
    return std::string(3, sigil);
}

std::string_view trim_start(std::string_view s, std::size_t* removed_chars) {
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

bool wraps_in_parens(std::string_view rest) {
    return rest.size() >= 2 && rest.front() == '(' && rest.back() == ')';
}

// The comment closer "/" SSS.
std::string comment_closer(char sigil) {
    return "/" + trigraph_sigil(sigil);
}

// The first line at or after `from` that contains the comment closer, or lines.size().
std::size_t next_line_with_closer(ParseState& state, std::size_t from) {
    if (state.next_comment_close.empty()) {
        std::string closer = comment_closer(state.sigil);
        std::size_t n = state.lines.size();
        state.next_comment_close.assign(n + 1, static_cast<std::uint32_t>(n));
        for (std::size_t i = n; i-- > 0;) {
            state.next_comment_close[i] = state.lines[i].find(closer) != std::string_view::npos
                                              ? static_cast<std::uint32_t>(i)
                                              : state.next_comment_close[i + 1];
        }
    }
    return from >= state.lines.size() ? state.lines.size() : state.next_comment_close[from];
}

// The gathered blocks moved into a list of their exact size.
Blocks exact_blocks(Blocks& gathered) {
    Blocks result;
    result.reserve(gathered.size());
    for (Block& b : gathered) result.push_back(std::move(b));
    gathered.clear();
    return result;
}

class BlockParser {
public:
    BlockParser(ParseState& state, const Dialektos& d)
        : state_(state), d_(d), table_(state.table_for(d)) {}

    Result<Blocks> run(std::optional<std::string_view> closing);

private:
    enum class Outcome { Block, Nothing, Paragraph };
    struct Dispatched {
        Outcome outcome = Outcome::Nothing;
        std::optional<Block> block;
        const char* span_kind = nullptr;  // set for blocks that record a span
        std::optional<std::string> span_symbol;

        static Dispatched paragraph() { return make(Outcome::Paragraph); }
        static Dispatched nothing() { return make(Outcome::Nothing); }
        static Dispatched of(Block block, const char* kind = nullptr,
                             std::optional<std::string> symbol = std::nullopt) {
            Dispatched d = make(Outcome::Block);
            d.block = std::move(block);
            d.span_kind = kind;
            d.span_symbol = std::move(symbol);
            return d;
        }

    private:
        static Dispatched make(Outcome o) {
            Dispatched d;
            d.outcome = o;
            return d;
        }
    };

    Result<Dispatched> dispatch(std::string_view text);
    Result<Dispatched> dispatch_trigraph(std::string_view rest);
    Result<Dispatched> dispatch_sim(std::string_view rest);
    Result<Dispatched> comment(std::string_view rest);
    Result<Dispatched> enlexis_block();
    Result<Block> paradiaphane();
    Result<Block> englossis(std::string_view name);
    Result<Block> para_axioma();
    Result<Block> paragraph(std::optional<std::string_view> closing);
    bool opens_block(std::size_t index, std::string_view text);
    bool comment_opens(std::size_t index, std::string_view rest);

    const SimDef* sim_at(std::string_view rest) const {
        const SimEntry* e = table_.match(rest);
        return e ? e->sim : nullptr;
    }

    ParseState& state_;
    const Dialektos& d_;
    const SimTable& table_;
};

Result<Blocks> BlockParser::run(std::optional<std::string_view> closing) {
    ++state_.depth;
    DepthGuard guard{state_.depth};
    const std::size_t entry = state_.position;
    if (state_.depth > kMaxNesting)
        return Error(ErrorKind::Message, SourceLocation{state_.path, std::max<std::size_t>(entry, 1), 1},
                     nesting_message());
    Blocks& blocks = state_.block_scratch[state_.depth];
    blocks.clear();
    const auto& lines = state_.lines;
    while (true) {
        std::string_view text;
        while (state_.position < lines.size()) {
            text = trim_start(lines[state_.position]);
            if (!text.empty()) break;
            ++state_.position;
        }
        if (state_.position >= lines.size()) {
            if (!closing) return exact_blocks(blocks);
            return Error(ErrorKind::UnmatchedSim, SourceLocation{state_.path, entry, 1},
                         "block closed by `" + std::string(*closing) + "` (opened near here)");
        }
        if (closing && text.starts_with(*closing)) return exact_blocks(blocks);

        const std::size_t opener = state_.position;
        OVREN_TRY(Dispatched d, dispatch(text));
        if (d.outcome == Outcome::Paragraph) {
            OVREN_TRY(Block para, paragraph(closing));
            blocks.push_back(std::move(para));
            continue;
        }
        if (d.outcome == Outcome::Nothing) continue;
        if (d.span_kind) {
            BlockSpan span;
            span.kind = d.span_kind;
            span.symbol = std::move(d.span_symbol);
            const EpisimSuffix* episim = nullptr;
            if (auto* p = d.block->as<blocks::ParaSimmere>()) {
                span.symbol = p->symbol;
                span.lemma = lemma_text(p->lemma);
                episim = &p->episim;
            } else if (auto* s = d.block->as<blocks::Stichoi>()) {
                span.symbol = s->symbol;
                span.lemma = lemma_text(s->lemma);
                episim = &s->episim;
            } else if (auto* pd = d.block->as<blocks::Paradiaphane>()) {
                episim = &pd->episim;
            } else if (auto* e = d.block->as<blocks::Englossis>()) {
                episim = &e->episim;
            }
            if (episim) {
                span.genoses = episim->genoses;
                span.onym = episim->onym;
            }
            span.depth = state_.depth - 1;
            span.start_line = opener + 1;
            span.end_line = std::max<std::uint64_t>(state_.position, span.start_line);
            state_.spans.push_back(std::move(span));
        }
        blocks.push_back(std::move(*d.block));
    }
}

Result<BlockParser::Dispatched> BlockParser::dispatch(std::string_view text) {
    const char sigil = state_.sigil;
    if (text.front() != sigil) return Dispatched::paragraph();
    std::size_t run = sigil_run_length(text, sigil);
    std::string_view rest = text.substr(run);
    const std::size_t line = state_.position;
    if (run >= 5)
        return Error::counts_at(ErrorKind::SigilRunTooLong, state_.at_line(line), run);
    if (run == 4) {
        if (!wraps_in_parens(rest)) return message_at(state_, line, "malformed enmedia monosim");
        OVREN_TRY(std::string target, check_monosim_parameter(state_, rest.substr(1, rest.size() - 2)));
        ++state_.position;
        return Dispatched::of(Block(blocks::Enmedia{std::move(target)}));
    }
    if (run == 3) return dispatch_trigraph(rest);
    if (run == 2) return Dispatched::paragraph();
    return dispatch_sim(rest);
}

Result<BlockParser::Dispatched> BlockParser::dispatch_trigraph(std::string_view rest) {
    const std::size_t line = state_.position;
    const std::string sss = trigraph_sigil(state_.sigil);
    char c = rest.empty() ? '\0' : rest.front();
    if (rest.empty()) return error_at(state_, line, ErrorKind::UndefinedSim, sss);
    switch (c) {
    case '!': {
        if (rest.size() < 2 || rest[1] != '(')
            return message_at(state_, line, "dialektos declaration is only valid on the first content line");
        if (rest.size() < 3 || rest.back() != ')')
            return message_at(state_, line, "malformed monad-englossis header");
        OVREN_TRY(Block block, englossis(rest.substr(2, rest.size() - 3)));
        auto* e = block.as<blocks::Englossis>();
        std::string name = e->dialektos;
        return Dispatched::of(std::move(block), "englossis", std::move(name));
    }
    case '"':
        if (!trim_start(rest.substr(1)).empty())
            return message_at(state_, line, "content after monad-enlexis opener");
        return enlexis_block();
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
        if (auto name = axioma_ref_name(param))
            return Dispatched::of(Block(blocks::AxiomaRef{std::string(*name), verbatim}));
        if (verbatim) return Dispatched::of(Block(blocks::AnaphorEnlexis{std::move(param)}));
        return Dispatched::of(Block(blocks::Anaphor{std::move(param)}));
    }
    case '.': {
        OVREN_TRY(Block block, paradiaphane());
        return Dispatched::of(std::move(block), "diaphane");
    }
    case '/':
        return comment(rest.substr(1));
    case ':': {
        OVREN_TRY(Block block, para_axioma());
        return Dispatched::of(std::move(block));
    }
    case '=': {
        OVREN_TRY(Block block, parse_stichoi_block(state_, d_, rest.substr(1)));
        return Dispatched::of(std::move(block), "stichoi");
    }
    default: {
        std::size_t len = utf8_length_of_lead(static_cast<unsigned char>(c));
        return error_at(state_, line, ErrorKind::UndefinedSim,
                        sss + std::string(rest.substr(0, std::min(len, rest.size()))));
    }
    }
}

Result<BlockParser::Dispatched> BlockParser::dispatch_sim(std::string_view rest) {
    const std::size_t line = state_.position;
    const char sigil = state_.sigil;
    if (!rest.empty() && rest.front() == '(') return Dispatched::paragraph();
    const SimDef* sim = nullptr;
    std::optional<std::string_view> braced;
    std::size_t written = 0;
    if (!rest.empty() && rest.front() == '{') {
        std::size_t close = rest.find('}', 1);
        if (close == std::string_view::npos)
            return message_at(state_, line, "unterminated plerographic name reference");
        std::string_view name = rest.substr(1, close - 1);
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
        sim = sim_at(rest);
        if (!sim)
            return error_at(state_, line, ErrorKind::UndefinedSim,
                            std::string(1, sigil) + std::string(collect_symbol_run(rest)));
        written = sim->symbol.size();
    }
    const simform::Para* para = sim->para();
    if (!para) return Dispatched::paragraph();
    std::string_view after = rest.substr(written);
    if (starts_with_deixis_group(after, para->taxis)) return Dispatched::paragraph();
    OVREN_TRY(Block block, parse_sim_header(state_, d_, *sim, after, braced));
    const char* kind = block.as<blocks::Stichoi>() ? "stichoi" : "para";
    return Dispatched::of(std::move(block), kind);
}

bool BlockParser::comment_opens(std::size_t index, std::string_view rest) {
    const std::string closer = comment_closer(state_.sigil);
    std::string_view comment = trim_both(rest);
    if (comment.ends_with(closer)) return true;
    if (comment.find(closer) != std::string_view::npos) return false;
    std::size_t next = next_line_with_closer(state_, index + 1);
    if (next >= state_.lines.size()) return true;
    return trim_both(state_.lines[next]).ends_with(closer);
}

Result<BlockParser::Dispatched> BlockParser::comment(std::string_view rest) {
    const std::size_t line = state_.position;
    const std::string closer = comment_closer(state_.sigil);
    std::string_view comment = trim_both(rest);
    if (comment.ends_with(closer)) {
        ++state_.position;
        return Dispatched::nothing();
    }
    if (comment.find(closer) != std::string_view::npos) return Dispatched::paragraph();
    std::size_t next = next_line_with_closer(state_, line + 1);
    if (next >= state_.lines.size())
        return error_at(state_, line, ErrorKind::UnmatchedSim, trigraph_sigil(state_.sigil) + "/");
    if (trim_both(state_.lines[next]) != closer) return Dispatched::paragraph();
    state_.position = next + 1;
    return Dispatched::nothing();
}

Result<BlockParser::Dispatched> BlockParser::enlexis_block() {
    const std::size_t opener = state_.position;
    const std::string pattern = "\"" + trigraph_sigil(state_.sigil);
    std::size_t i = opener + 1;
    while (i < state_.lines.size() && !trim_start(state_.lines[i]).starts_with(pattern)) ++i;
    if (i >= state_.lines.size())
        return error_at(state_, opener, ErrorKind::UnmatchedSim, trigraph_sigil(state_.sigil) + "\"");
    std::string text;
    std::size_t size = 0;
    for (std::size_t k = opener + 1; k < i; ++k) size += state_.lines[k].size() + 1;
    text.reserve(size);
    for (std::size_t k = opener + 1; k < i; ++k) {
        text += state_.lines[k];
        text += '\n';
    }
    state_.position = i;
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, d_, pattern));
    return Dispatched::of(Block(blocks::Enlexis{std::move(text), std::move(episim)}));
}

Result<Block> BlockParser::paradiaphane() {
    const std::string pattern = "." + trigraph_sigil(state_.sigil);
    ++state_.position;
    OVREN_TRY(Blocks inner, parse_blocks(state_, d_, std::string_view(pattern)));
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, d_, pattern));
    return Block(blocks::Paradiaphane{std::move(inner), std::move(episim)});
}

Result<Block> BlockParser::englossis(std::string_view name) {
    OVREN_TRY_STATUS(check_monosim_parameter(state_, name));
    std::string written(name);
    OVREN_TRY(Dialektos other, state_.lookup(state_.directory, written));
    const std::string pattern = "!" + trigraph_sigil(state_.sigil);
    ++state_.position;
    // The table made for this dialektos goes with it.
    struct DropTable {
        ParseState& state;
        const Dialektos& d;
        ~DropTable() {
            std::erase_if(state.tables, [&](const auto& t) { return &t->dialektos() == &d; });
        }
    } drop{state_, other};
    OVREN_TRY(Blocks inner, parse_blocks(state_, other, std::string_view(pattern)));
    OVREN_TRY(EpisimSuffix episim, finish_closing_line(state_, other, pattern));
    return Block(blocks::Englossis{std::move(written), std::move(inner), std::move(episim)});
}

Result<Block> BlockParser::para_axioma() {
    const std::string pattern = ":" + trigraph_sigil(state_.sigil);
    ++state_.position;
    OVREN_TRY(Blocks inner, parse_blocks(state_, d_, std::string_view(pattern)));
    const std::size_t line = state_.position;
    // The closing line carries exactly "(onym)" after the pattern.
    std::string_view after = trim_end(trim_start(state_.lines[line]).substr(pattern.size()));
    if (!wraps_in_parens(after))
        return message_at(state_, line, "para-axioma requires `(onym)` on its episim");
    std::string_view onym = after.substr(1, after.size() - 2);
    if (!is_valid_onym(onym)) return error_at(state_, line, ErrorKind::InvalidOnym, std::string(onym));
    ++state_.position;
    return Block(blocks::ParaAxioma{std::string(onym), std::move(inner)});
}

bool BlockParser::opens_block(std::size_t index, std::string_view text) {
    const char sigil = state_.sigil;
    std::size_t run = sigil_run_length(text, sigil);
    if (run == 4) return true;
    if (run == 3) {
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
    if (run != 1) return false;
    std::string_view rest = text.substr(1);
    if (rest.empty() || rest.front() == '(') return false;
    const SimDef* sim = nullptr;
    std::size_t written = 0;
    if (rest.front() == '{') {
        std::size_t close = rest.find('}', 1);
        if (close == std::string_view::npos) return false;
        SimNameLookup found = find_sim_by_name(d_, rest.substr(1, close - 1));
        if (found.kind != SimNameLookup::Kind::Found) return false;
        sim = found.sim;
        written = close + 1;
    } else {
        sim = sim_at(rest);
        if (!sim) return false;
        written = sim->symbol.size();
    }
    const simform::Para* para = sim->para();
    return para && !starts_with_deixis_group(rest.substr(written), para->taxis);
}

Result<Block> BlockParser::paragraph(std::optional<std::string_view> closing) {
    const auto& lines = state_.lines;
    const std::size_t first = state_.position;
    std::size_t last = first + 1;
    while (last < lines.size()) {
        std::string_view t = trim_start(lines[last]);
        if (t.empty()) break;
        if (closing && t.starts_with(*closing)) break;
        if (t.front() == state_.sigil && opens_block(last, t)) break;
        ++last;
    }
    std::vector<std::uint32_t>& offsets = state_.paragraph_offsets;
    offsets.clear();
    std::string& joined = state_.paragraph_text;
    joined.clear();
    std::size_t size = 0;
    for (std::size_t k = first; k < last; ++k) size += lines[k].size() + 1;
    joined.reserve(size);
    for (std::size_t k = first; k < last; ++k) {
        std::size_t removed = 0;
        std::string_view t = trim_start(lines[k], &removed);
        if (k > first) joined += '\n';
        joined += t;
        offsets.push_back(static_cast<std::uint32_t>(removed));
    }
    OVREN_TRY(Inlines inl, parse_inline_text(state_, d_, joined, first, offsets));
    state_.position = last;
    return Block(blocks::Paragraph{std::move(inl)});
}

}  // namespace

Result<Blocks> parse_blocks(ParseState& state, const Dialektos& dialektos,
                            std::optional<std::string_view> closing) {
    return BlockParser(state, dialektos).run(closing);
}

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
    OVREN_TRY(EpisimSuffix episim, parse_episim_suffix(cur));
    return std::pair<EpisimSuffix, std::string_view>(std::move(episim), text.substr(cur.position));
}

Result<Inlines> parse_inline_text(ParseState& state, const Dialektos& dialektos,
                                  std::string_view text, std::size_t line_index,
                                  std::span<const std::uint32_t> column_offsets) {
    InlineCursor cur;
    cur.text = text;
    cur.path = &state.path;
    cur.column_offsets = column_offsets;
    cur.first_line = line_index;
    cur.depth = state.depth;
    cur.sigil = state.sigil;
    cur.scratch = &state.inline_scratch;
    cur.table = &state.table_for(dialektos);
    OVREN_TRY(Inlines inl, parse_nested_inlines(cur, dialektos, std::nullopt));
    if (cur.position < text.size())
        return Error(ErrorKind::Message, cursor_location(cur), "unexpected trailing content");
    return inl;
}

Result<std::string> check_monosim_parameter(const ParseState& state, std::string_view param) {
    const std::size_t line = state.position;
    auto unescaped = unescape_parameter(param, state.escape());
    if (!unescaped)
        return error_at(state, line, ErrorKind::WhitespaceInParameter, std::string(param));
    long depth = 0;
    for (char c : *unescaped) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) break;
    }
    if (depth != 0) return message_at(state, line, "unbalanced parentheses in monosim parameter");
    return std::move(*unescaped);
}

}  // namespace ovren::parser
