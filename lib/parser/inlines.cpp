// The inline parser: running text with endo-simmeres, deixes, monosims, onym anchors,
// milestones, enlexes, diaphanes, axiomata and comments.
#include <string>

#include "ident/ident.hpp"
#include "parse_state.hpp"
#include "parser.hpp"
#include "unicode/byte_search.hpp"
#include "unicode/unicode.hpp"

namespace ovren::parser {
namespace {

std::string nesting_message() {
    return "nesting exceeds " + std::to_string(kMaxNesting) + " levels";
}

// The error is placed at the cursor's position at the time of the call, so moving the cursor
// before or after a check changes the location reported.
Error cursor_error(const InlineCursor& cur, ErrorKind kind, std::string text = {}) {
    return Error(kind, cursor_location(cur), std::move(text));
}
Error cursor_message(const InlineCursor& cur, std::string text) {
    return cursor_error(cur, ErrorKind::Message, std::move(text));
}

// The byte length of the character at `i`.
std::size_t char_len(std::string_view s, std::size_t i) {
    // A character cut short by the end of the text counts only the bytes that are left, so a
    // caller's `pos + len` stays within the text.
    std::size_t n = utf8_length_of_lead(static_cast<unsigned char>(s[i]));
    return i + n <= s.size() ? n : s.size() - i;
}

char32_t char_at(std::string_view s, std::size_t i) {
    // decode_utf8 advances the index it is given; here that is the by-value copy, so the caller's
    // position does not move.
    return decode_utf8(s, i);
}

bool starts_with_at(std::string_view s, std::size_t i, std::string_view prefix) {
    // The bound comes first because substr throws when the start lies beyond the end. A start
    // equal to the size is allowed and matches no non-empty prefix, which is the case after a list
    // has run to the end of the text.
    return i <= s.size() && has_prefix(s.substr(i), prefix);
}

// Appends a default node of type T and returns it, so that its fields are filled in place.
template <typename T>
T& emplace_node(Inlines& out) {
    // The reference points into `out`. Callers hold it while the node's content is parsed, which
    // works because nested content goes into the node's own list and nothing else is appended to
    // `out` meanwhile.
    return *out.emplace_back(std::in_place_type<T>).template as<T>();
}

// The text gathered for the next Text node: a slice of the source while it runs on
// unbroken, copied into a buffer once an escape, separator or comment breaks it.
class Pending {
public:
    explicit Pending(std::string_view source) : source_(source) {}

    // Takes the byte range [b, e) of the source. For the four bytes `a`, escape, `@`, `b` the
    // calls are [0,1), [2,3) and [3,4): the first starts a slice, the second does not begin where
    // it ended and moves both into the buffer, the third is added there, giving `a@b`.
    void append(std::size_t b, std::size_t e) {
        if (b >= e) return;
        if (buffered_) {
            buffer_.append(source_, b, e - b);
        } else if (begin_ == end_) {
            begin_ = b;
            end_ = e;
        } else if (end_ == b) {
            end_ = e;
        } else {
            // There is a gap between the slice and the new range, so one view can no longer cover
            // both and the text is copied from here on.
            buffer_.assign(source_, begin_, end_ - begin_);
            buffer_.append(source_, b, e - b);
            buffered_ = true;
        }
    }

    // Must run before a node is added to `out`, or the text read earlier would end up after that
    // node. With nothing gathered it adds no node.
    void flush(Inlines& out) {
        if (buffered_) {
            emplace_node<inlines::Text>(out).text.assign(buffer_);
            buffer_.clear();
            buffered_ = false;
        } else if (begin_ < end_) {
            emplace_node<inlines::Text>(out).text.assign(std::string_view(source_.data() + begin_, end_ - begin_));
        }
        // This is needed after a buffered flush too: the slice from before the copying is still
        // recorded, and the next flush would emit it a second time.
        begin_ = end_ = 0;
    }

private:
    std::string_view source_;
    std::size_t begin_ = 0, end_ = 0;
    bool buffered_ = false;
    std::string buffer_;
};

// Recursive descent over one cursor that all levels share. `list` gathers plain text and hands
// each sigil to `sigil_run`, which chooses the construct by the length of the run; constructs with
// content come back to `list` through `nested`. A construct that succeeds leaves the cursor just
// past itself, while `list` stops in front of its terminator, which the caller has to check and
// skip.
class InlineParser {
public:
    InlineParser(InlineCursor& cur, const Dialektos& d) : cur_(cur), d_(d) {}

    // The list up to the terminator (none when empty) or the end of the text, stored in
    // `result` (empty on entry) at its exact size.
    Status list(std::string_view terminator, Inlines& result);
    // The same after the nesting check.
    Status nested(std::string_view terminator, Inlines& result);

private:
    Status sigil_run(Inlines& out, Pending& pending);
    Status single_sigil(Inlines& out, Pending& pending);
    Status sigil_pair(Inlines& out, Pending& pending);
    Status monosim_parameter(TreeString& param);
    Status axioma_ref(bool enlexis, Inlines& out);
    // `onym` is a std::string or a TreeString.
    template <typename OnymString>
    Status raw_onym(std::string_view unterminated, OnymString& onym);

    InlineCursor& cur_;
    const Dialektos& d_;
};

Status InlineParser::nested(std::string_view terminator, Inlines& result) {
    // Checked before the count is raised, so a refused level leaves the depth as it was. At a
    // depth equal to kMaxNesting the next level is refused, which bounds the recursion.
    if (cur_.depth + 1 > kMaxNesting) return cursor_message(cur_, nesting_message());
    ++cur_.depth;
    // The status is held rather than returned at once, so the depth is lowered again on failure as
    // well.
    Status status = list(terminator, result);
    --cur_.depth;
    return status;
}

// Reaching the end of the text without the terminator is still a success here; the caller finds
// out by looking for the terminator at the cursor.
Status InlineParser::list(std::string_view terminator, Inlines& result) {
    const bool has_term = !terminator.empty();
    // The content of a nested construct is mostly a single node: it is gathered in the
    // result itself. The longer lists of whole texts use the level's buffer.
    const bool use_scratch = !has_term && cur_.scratch && cur_.depth < cur_.scratch->size();
    Inlines& out = use_scratch ? (*cur_.scratch)[cur_.depth] : result;
    // The buffer is reused between lists of the same depth and may hold nodes of an earlier one,
    // including one that ended in an error.
    if (use_scratch) out.clear();
    const std::string_view text = cur_.text;
    Pending pending(text);
    const char sigil = cur_.sigil;
    const char escape = cur_.escape();
    // Without a terminator the sigil is simply searched for twice, so the search needs no second
    // form.
    const char term0 = has_term ? terminator[0] : sigil;
    const std::size_t n = text.size();
    while (cur_.position < n) {
        // Plain text up to the next byte that may mean something.
        std::size_t p = cur_.position;
        std::size_t q = find_any_byte(text, p, sigil, escape, '|', term0);
        // Done before the end check, so the last stretch of text is gathered too.
        pending.append(p, q);
        cur_.position = q;
        if (q >= n) break;
        const std::size_t pos = q;
        const char c = text[pos];
        // The terminator is tested before the other meanings of its first byte, so that byte is
        // not taken for an escape, a separator or a sigil. The cursor stays on it.
        if (has_term && c == term0 && starts_with_at(text, pos, terminator)) break;
        if (c == escape) {
            // Only the sigil and `|` can be escaped: the escape is dropped and the next byte kept
            // as text. Before anything else the escape is itself text and the next byte is read
            // afresh, so it does not hide a terminator.
            if (pos + 1 < n && (text[pos + 1] == sigil || text[pos + 1] == '|')) {
                pending.append(pos + 1, pos + 2);
                cur_.position = pos + 2;
            } else {
                pending.append(pos, pos + 1);
                cur_.position = pos + 1;
            }
            continue;
        }
        if (c == '|') {
            // A `|` directly before a sigil is a separator and is dropped: `a|@` gives the text
            // `a` and then whatever the sigil opens. Elsewhere it is ordinary text.
            if (pos + 1 < n && text[pos + 1] == sigil) {
                cur_.position = pos + 1;
            } else {
                pending.append(pos, pos + 1);
                cur_.position = pos + 1;
            }
            continue;
        }
        if (c == sigil) {
            OVREN_TRY_STATUS(sigil_run(out, pending));
            // Nothing looks back at a finished node: the pending text is held apart, and the
            // node just read is complete.
            if (!cur_.keep) out.clear();
            continue;
        }
        // The terminator's first byte without the whole terminator: plain text.
        std::size_t len = char_len(text, pos);
        // The whole character is taken, not just the byte that matched. With a terminator
        // beginning with `»` (C2 BB), the search also stops at `§` (C2 A7), which must stay in one
        // piece.
        pending.append(pos, pos + len);
        cur_.position = pos + len;
    }
    pending.flush(out);
    // With the level's buffer in use the nodes have to be moved over in any case. Otherwise `out`
    // is `result` itself, and it is only rebuilt when an exact size is asked for and there is
    // spare capacity.
    if (use_scratch || (cur_.exact && out.size() != out.capacity())) result = take_exact(out);
    return {};
}

// The full run is counted before anything is chosen, so three sigils are never read as a pair and
// a single. One and two open inline constructs, three are accepted only as a block comment, and
// longer runs are errors; `@@@@@` is reported with its count of 5.
Status InlineParser::sigil_run(Inlines& out, Pending& pending) {
    std::string_view text = cur_.text;
    std::size_t pos = cur_.position;
    std::size_t run = 0;
    while (pos + run < text.size() && text[pos + run] == cur_.sigil) ++run;
    if (run == 1) return single_sigil(out, pending);
    if (run == 2) return sigil_pair(out, pending);
    if (run == 3) {
        std::size_t after = pos + 3;
        char next = after < text.size() ? text[after] : '\0';
        if (after < text.size() && next == '/') {
            // Block comment: dropped, the pending text runs on.
            cur_.position = after + 1;
            // The first closer ends the comment, so block comments do not nest. As `pending` is
            // not flushed, `a@@@/x/@@@b` yields the single text `ab`.
            std::string closer = "/" + trigraph_sigil(cur_.sigil);
            if (!read_until_delimiter(cur_, closer))
                return cursor_error(cur_, ErrorKind::UnmatchedSim, trigraph_sigil(cur_.sigil) + "/");
            return {};
        }
        if (after < text.size() && (next == '(' || next == '+'))
            return cursor_error(cur_, ErrorKind::AnaphorInEndo);
        return cursor_message(cur_, "trigraph block form in endo-context");
    }
    if (run == 4) return cursor_message(cur_, "enmedia is only valid in para-context");
    return Error::counts_at(ErrorKind::SigilRunTooLong, cursor_location(cur_), run);
}

template <typename OnymString>
Status InlineParser::raw_onym(std::string_view unterminated, OnymString& onym) {
    // The cursor must already be past the opening parenthesis; on success it is left past the
    // closing one. The first `)` ends the onym, with no nesting and no escapes.
    auto raw = read_until_delimiter(cur_, ")");
    if (!raw) return cursor_message(cur_, std::string(unterminated));
    if (!is_valid_onym(*raw)) return cursor_error(cur_, ErrorKind::InvalidOnym, std::string(*raw));
    onym.assign(raw->data(), raw->size());
    return {};
}

// `(` and `{` after the sigil are tried before any symbol. `@("` opens a milestone, `@(` an onym
// anchor and `@{` a sim by name; the rest is matched as a symbol. The kind of the sim found then
// decides what must follow: content and a closer, an onym, or a parameter.
Status InlineParser::single_sigil(Inlines& out, Pending& pending) {
    std::string_view text = cur_.text;
    const std::size_t start = cur_.position;
    const std::size_t after = start + 1;
    const char sigil = cur_.sigil;

    if (after < text.size() && text[after] == '(') {
        pending.flush(out);
        cur_.position = after + 1;
        if (cur_.position < text.size() && text[cur_.position] == '"') {
            ++cur_.position;
            auto raw = read_until_delimiter(cur_, "\")");
            if (!raw) return cursor_message(cur_, "unterminated milestone");
            // The first colon splits the text, so `a:b:c` gives the scheme `a` and the value
            // `b:c`, each then checked by its own rule.
            std::size_t colon = raw->find(':');
            if (colon == std::string_view::npos)
                return cursor_message(cur_, "milestone `" + std::string(*raw) +
                                                "` has no scheme separator `:`");
            std::string_view scheme = raw->substr(0, colon);
            std::string_view value = raw->substr(colon + 1);
            if (!is_valid_genos(scheme))
                return cursor_message(cur_, "invalid milestone scheme `" + std::string(scheme) + "`");
            if (!is_valid_milestone_value(value))
                return cursor_message(cur_, "invalid milestone value `" + std::string(value) + "`");
            auto& milestone = emplace_node<inlines::Milestone>(out);
            milestone.scheme.assign(scheme.data(), scheme.size());
            milestone.value.assign(value.data(), value.size());
            OVREN_TRY_STATUS(parse_episim_suffix(cur_, milestone.episim));
            // The suffix parser is shared with constructs that do take an onym, so it accepts one
            // here and it has to be refused afterwards.
            if (milestone.episim.onym)
                return cursor_message(cur_, "a milestone cannot carry an onym suffix");
            return {};
        }
        return raw_onym("unterminated onym anchor", emplace_node<inlines::OnymAnchor>(out).onym);
    }

    const SimDef* sim = nullptr;
    std::size_t token_len = 0;
    std::optional<std::string_view> braced;
    std::string_view closing_text;  // known from the sim table when there is one
    if (after < text.size() && text[after] == '{') {
        std::size_t close = text.find('}', after + 1);
        if (close == std::string_view::npos)
            return cursor_message(cur_, "unterminated plerographic name reference");
        std::string_view name = text.substr(after + 1, close - after - 1);
        SimNameLookup found = find_sim_by_name(d_, name);
        if (found.kind == SimNameLookup::Kind::NotFound)
            return cursor_error(cur_, ErrorKind::UndefinedSim, "{" + std::string(name) + "}");
        // A name borne by more than one sim cannot say which is meant, so it gets its own message
        // instead of being reported as undefined.
        if (found.kind == SimNameLookup::Kind::Shared)
            return cursor_message(cur_, "sim name `" + std::string(name) +
                                            "` is duplicated in this dialektos and not "
                                            "plerographically addressable");
        sim = found.sim;
        braced = name;
        // The two braces are part of the token, so the cursor later moves past `{name}` as a
        // whole.
        token_len = name.size() + 2;
    } else {
        std::string_view rest = text.substr(after);
        const SimEntry* entry = nullptr;
        if (cur_.table) {
            // The table, when the cursor has one, also supplies the closing text ready made; the
            // search through the dialektos gives only the sim, and the closer is built below.
            entry = cur_.table->match(rest);
            sim = entry ? entry->sim : nullptr;
        } else {
            sim = find_sim_by_symbol(d_, rest);
        }
        if (!sim)
            return cursor_error(cur_, ErrorKind::UndefinedSim,
                                std::string(1, sigil) + std::string(collect_symbol_run(rest)));
        token_len = sim->symbol.size();
        if (entry) closing_text = entry->closing;
    }

    pending.flush(out);
    cur_.position = after + token_len;

    if (sim->is_endo()) {
        // Declared outside the branch because `closing_text` may view it until the closer has been
        // checked, after the nested parse.
        std::string closing;
        if (closing_text.empty()) {
            // A sim opened by name is closed by name: `@{em}` needs `{em}@`. Opened by symbol, it
            // is closed by the closing form of that symbol followed by the sigil.
            if (braced) {
                closing.reserve(braced->size() + 3);
                closing += '{';
                closing += *braced;
                closing += '}';
            } else {
                closing = closing_symbol(sim->symbol, sim->mirrored);
            }
            closing += sigil;
            closing_text = closing;
        }
        auto& endo = emplace_node<inlines::EndoSimmere>(out);
        endo.symbol = sim->symbol;
        endo.mirrored = sim->mirrored;
        OVREN_TRY_STATUS(nested(closing_text, endo.content));
        // The nested list also ends quietly at the end of the text, so this test is what detects a
        // missing closer. The error then lies at the end of the text.
        if (!starts_with_at(text, cur_.position, closing_text))
            return cursor_error(cur_, ErrorKind::UnmatchedSim, std::string(1, sigil) + sim->symbol);
        cur_.position += closing_text.size();
        return parse_episim_suffix(cur_, endo.episim);
    }
    if (sim->para()) {
        // Within running text a para sim can only be referred to, as its symbol followed by
        // `(onym)`; without the parenthesis it is an error.
        if (cur_.position >= text.size() || text[cur_.position] != '(')
            return cursor_error(cur_, ErrorKind::MimickedParaSimmere);
        ++cur_.position;
        auto& deixis = emplace_node<inlines::Deixis>(out);
        deixis.symbol = sim->symbol;
        OVREN_TRY_STATUS(raw_onym("unterminated deixis reference", deixis.onym));
        return parse_episim_suffix(cur_, deixis.episim);
    }
    // Monosim.
    if (cur_.position >= text.size() || text[cur_.position] != '(')
        return cursor_message(cur_, "monosim `" + std::string(1, sigil) + sim->symbol +
                                        "` requires `(param)`");
    ++cur_.position;
    auto& monosim = emplace_node<inlines::Monosim>(out);
    monosim.symbol = sim->symbol;
    OVREN_TRY_STATUS(monosim_parameter(monosim.param));
    return parse_episim_suffix(cur_, monosim.episim);
}

// The end of the run from `pos` of bytes that are plain in a monosim parameter: printable
// ASCII other than the escape and parentheses. Sixteen bytes are looked at a time where SSE2
// is available; bytes from 0x80 on are negative as signed bytes, so one comparison finds
// them with the controls and the space.
std::size_t plain_parameter_end(std::string_view text, std::size_t pos, char escape) {
    const char* p = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // Whole blocks only, so no load reads past the end; the loop after it handles the fewer than
    // sixteen bytes that remain.
    for (; pos + 16 <= n; pos += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        const __m128i stop = _mm_cmplt_epi8(x, _mm_set1_epi8(0x21)) | _mm_cmpeq_epi8(x, _mm_set1_epi8('(')) |
                             _mm_cmpeq_epi8(x, _mm_set1_epi8(')')) | _mm_cmpeq_epi8(x, _mm_set1_epi8(escape));
        const int mask = _mm_movemask_epi8(stop);
        // Bit i of the mask stands for byte `pos + i`, so the lowest set bit is the first stop: a
        // mask of binary 1000 gives `pos + 3`.
        if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    // Must stop at the same bytes as the vector comparison, or the result would depend on how far
    // a byte lies from the end. The test against 0x80 matters where char is unsigned.
    const auto plain = [escape](char c) {
        return c > ' ' && static_cast<unsigned char>(c) < 0x80 && c != '(' && c != ')' && c != escape;
    };
    while (pos < n && plain(p[pos])) ++pos;
    return pos;
}

// Begins past the opening parenthesis and consumes the one that matches it without keeping it.
// Inner pairs are counted and kept, so `f(x)y)` gives the parameter `f(x)y`.
Status InlineParser::monosim_parameter(TreeString& param) {
    std::string_view text = cur_.text;
    const char escape = cur_.escape();
    std::uint64_t depth = 0;
    // White space is noted and reported only once the closing parenthesis is found, so a missing
    // parenthesis takes precedence and the error can show the whole parameter.
    bool white = false;
    // Runs of plain bytes are appended whole; only the bytes that may matter are looked at
    // one by one.
    std::size_t kept = cur_.position;  // the parameter's bytes before this are appended
    auto keep_until = [&](std::size_t end) { param.append(text.substr(kept, end - kept)); };
    while (true) {
        std::size_t pos = plain_parameter_end(text, cur_.position, escape);
        if (pos >= text.size()) {
            keep_until(text.size());
            cur_.position = pos;
            return cursor_message(cur_, "unterminated monosim parameter");
        }
        char c = text[pos];
        if (c == escape && pos + 1 < text.size() && text[pos + 1] == ' ') {
            // The bytes up to the escape are kept, the escape is dropped and a plain space added.
            // This path skips the white space test below, which is how a parameter can contain a
            // space.
            keep_until(pos);
            param.push_back(' ');
            cur_.position = kept = pos + 2;
            continue;
        }
        std::size_t len = char_len(text, pos);
        cur_.position = pos + len;
        if (c == ')') {
            if (depth == 0) {
                keep_until(pos);
                // `kept` can stay behind here, since nothing is appended after the loop.
                break;
            }
            --depth;
        } else if (c == '(') {
            ++depth;
        } else if (len == 1 ? (c == ' ' || (c >= 0x09 && c <= 0x0D))
                            : is_white_space(char_at(text, pos))) {
            white = true;
        }
    }
    param.shrink_to_fit();
    if (white) return cursor_error(cur_, ErrorKind::WhitespaceInParameter, param);
    return {};
}

// Shared by `@@(:name:)` and `@@+(:name:)`, which differ only in the flag stored. The cursor must
// be past the opening parenthesis, and no episim suffix is read after the reference.
Status InlineParser::axioma_ref(bool enlexis, Inlines& out) {
    auto raw = read_until_delimiter(cur_, ")");
    if (!raw) return cursor_message(cur_, "unterminated axioma reference");
    auto name = axioma_ref_name(*raw);
    if (!name)
        return cursor_message(cur_, "expected `(:ref:)` axioma reference, found `(" +
                                        std::string(*raw) + ")`");
    auto& ref = emplace_node<inlines::AxiomaRef>(out);
    ref.name.assign(name->data(), name->size());
    ref.enlexis = enlexis;
    return {};
}

Status InlineParser::sigil_pair(Inlines& out, Pending& pending) {
    std::string_view text = cur_.text;
    const std::size_t start = cur_.position;
    const std::size_t after = start + 2;
    const char sigil = cur_.sigil;
    // The array has no terminating zero, so the view over it is made with an explicit length; the
    // closers below are built the same way.
    const char pair[2] = {sigil, sigil};
    const std::string_view pair_text(pair, 2);
    if (after >= text.size()) return cursor_error(cur_, ErrorKind::UndefinedSim, std::string(pair_text));
    switch (text[after]) {
    case '"': {
        pending.flush(out);
        cur_.position = after + 1;
        const char closer[3] = {'"', sigil, sigil};
        // The content is taken raw up to the first closer: sigils and escapes inside it have no
        // meaning.
        auto raw = read_until_delimiter(cur_, std::string_view(closer, 3));
        if (!raw) return cursor_error(cur_, ErrorKind::UnmatchedSim, std::string(pair_text) + "\"");
        auto& enlexis = emplace_node<inlines::Enlexis>(out);
        enlexis.text.assign(raw->data(), raw->size());
        return parse_episim_suffix(cur_, enlexis.episim);
    }
    case '(':
        pending.flush(out);
        cur_.position = after + 1;
        return axioma_ref(false, out);
    case '+':
        pending.flush(out);
        cur_.position = after + 1;
        if (cur_.position >= text.size() || text[cur_.position] != '(')
            return cursor_message(cur_, "malformed axioma-enlexis reference");
        ++cur_.position;
        return axioma_ref(true, out);
    case '.': {
        pending.flush(out);
        cur_.position = after + 1;
        const char closer_chars[3] = {'.', sigil, sigil};
        // The view refers to the local array, which outlives the nested parse that uses it as its
        // terminator.
        const std::string_view closer(closer_chars, 3);
        auto& diaphane = emplace_node<inlines::Diaphane>(out);
        OVREN_TRY_STATUS(nested(closer, diaphane.content));
        if (!starts_with_at(text, cur_.position, closer))
            return cursor_error(cur_, ErrorKind::UnmatchedSim, std::string(pair_text) + ".");
        cur_.position += closer.size();
        return parse_episim_suffix(cur_, diaphane.episim);
    }
    case ':': {
        pending.flush(out);
        cur_.position = after + 1;
        const char closer_chars[3] = {':', sigil, sigil};
        const std::string_view closer(closer_chars, 3);
        auto& axioma = emplace_node<inlines::EndoAxioma>(out);
        OVREN_TRY_STATUS(nested(closer, axioma.content));
        if (!starts_with_at(text, cur_.position, closer))
            return cursor_error(cur_, ErrorKind::UnmatchedSim, std::string(pair_text) + ":");
        cur_.position += closer.size();
        // Unlike the episim suffix of a diaphane, the onym is mandatory and must follow the closer
        // directly, as in `@@:text:@@(onym)`.
        if (cur_.position >= text.size() || text[cur_.position] != '(')
            return cursor_message(cur_, "endo-axioma requires `(onym)` after its episim");
        ++cur_.position;
        return raw_onym("unterminated axioma onym", axioma.onym);
    }
    case '/': {
        // Line comment: dropped with its line break and the white space after it.
        std::size_t nl = text.find('\n', after + 1);
        // A comment on the last line has no line break and runs to the end of the text. `pending`
        // is left open, so `a @@/ note`, a line break and an indented `b` become the one text `a
        // b`.
        std::size_t pos = nl == std::string_view::npos ? text.size() : nl + 1;
        while (pos < text.size()) {
            unsigned char b = static_cast<unsigned char>(text[pos]);
            if (b < 0x80) {
                if (b != ' ' && !(b >= 0x09 && b <= 0x0D)) break;
                ++pos;
            } else {
                std::size_t j = pos;
                // The decoding moves `j`, and `pos` follows only if the character was white space,
                // so the first other character is left for the list.
                if (!is_white_space(decode_utf8(text, j))) break;
                pos = j;
            }
        }
        cur_.position = pos;
        return {};
    }
    default:
        return cursor_error(cur_, ErrorKind::UndefinedSim,
                            std::string(pair_text) + std::string(text.substr(after, char_len(text, after))));
    }
}

}  // namespace

// Reads at the cursor's current depth; the nested form below counts one level more and can fail on
// the limit. `out` should be empty on entry.
Status parse_inlines_into(InlineCursor& cursor, const Dialektos& dialektos,
                          std::string_view terminator, Inlines& out) {
    return InlineParser(cursor, dialektos).list(terminator, out);
}

Status parse_nested_inlines_into(InlineCursor& cursor, const Dialektos& dialektos,
                                 std::string_view terminator, Inlines& out) {
    return InlineParser(cursor, dialektos).nested(terminator, out);
}

Result<Inlines> parse_inlines(InlineCursor& cursor, const Dialektos& dialektos,
                              std::optional<std::string_view> terminator) {
    Inlines out;
    // No terminator becomes the empty one, which means reading to the end of the text.
    OVREN_TRY_STATUS(parse_inlines_into(cursor, dialektos, terminator.value_or(""), out));
    return out;
}

Result<Inlines> parse_nested_inlines(InlineCursor& cursor, const Dialektos& dialektos,
                                     std::optional<std::string_view> terminator) {
    Inlines out;
    OVREN_TRY_STATUS(parse_nested_inlines_into(cursor, dialektos, terminator.value_or(""), out));
    return out;
}

// Reads at most one `(onym)`, then any number of `.genos`, then an optional `|`, in that order.
// All parts may be absent, and then the cursor does not move.
Status parse_episim_suffix(InlineCursor& cur, EpisimSuffix& suffix) {
    std::string_view text = cur.text;
    if (cur.position < text.size() && text[cur.position] == '(') {
        ++cur.position;
        auto raw = read_until_delimiter(cur, ")");
        if (!raw) return cursor_message(cur, "unterminated onym suffix");
        if (!is_valid_onym(*raw)) return cursor_error(cur, ErrorKind::InvalidOnym, std::string(*raw));
        suffix.onym.emplace(*raw);
    }
    while (cur.position < text.size()) {
        char c = text[cur.position];
        if (c == '|') {
            // The bar is consumed and ends the suffix, so text that looks like a genos can follow
            // it: in `.b|.d` the genos is `b` and `.d` is text.
            ++cur.position;
            break;
        }
        if (c != '.' || cur.position + 1 >= text.size()) break;
        // A dot counts only when a letter follows. The full stop in `. Next` or the dot in `.5`
        // stays in the running text.
        if (!is_alphabetic(char_at(text, cur.position + 1))) break;
        std::size_t start = cur.position + 1;
        std::size_t end = start;
        while (end < text.size()) {
            unsigned char b = static_cast<unsigned char>(text[end]);
            if (b < 0x80) {
                // Setting bit 0x20 maps `A` to `Z` onto `a` to `z`, so one range covers both
                // cases.
                if (b == '-' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'))
                    ++end;
                else
                    break;
            } else {
                std::size_t j = end;
                if (!is_alphanumeric(decode_utf8(text, j))) break;
                end = j;
            }
        }
        cur.position = end;
        std::string_view genos = text.substr(start, end - start);
        // The scan takes letters, digits and hyphens broadly; the exact form of a genos is judged
        // here, with the cursor already past it.
        if (!is_valid_genos(genos)) return cursor_error(cur, ErrorKind::InvalidGenos, std::string(genos));
        suffix.genoses.emplace_back(genos);
    }
    return {};
}

// The result is a view into the cursor's text without the delimiter, and the cursor moves past the
// delimiter. On failure the cursor goes to the end of the text, which is where callers' errors
// about unterminated constructs are then placed.
std::optional<std::string_view> read_until_delimiter(InlineCursor& cur, std::string_view delimiter) {
    std::size_t found = cur.text.find(delimiter, cur.position);
    if (found == std::string_view::npos) {
        cur.position = cur.text.size();
        return std::nullopt;
    }
    std::string_view collected = cur.text.substr(cur.position, found - cur.position);
    cur.position = found + delimiter.size();
    return collected;
}

SourceLocation cursor_location(const InlineCursor& cur) {
    std::size_t pos = std::min(cur.position, cur.text.size());
    std::string_view before = cur.text.substr(0, pos);
    std::size_t breaks = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '\n') {
            ++breaks;
            line_start = i + 1;
        }
    }
    // Columns count characters, not bytes, so a multi-byte letter before the cursor adds one.
    std::uint64_t column = 1 + count_chars(before.substr(line_start));
    // The offset makes up for columns that are not in the cursor's text; a line beyond the end of
    // the list has none added.
    if (breaks < cur.column_offsets.size()) column += cur.column_offsets[breaks];
    return SourceLocation{cur.path ? *cur.path : std::string(), cur.first_line + 1 + breaks, column};
}

// The longest prefix of symbolic characters, which may be empty; `single_sigil` uses it to show an
// unknown symbol in its error.
std::string_view collect_symbol_run(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        if (!is_symbolic_char(decode_utf8(text, j))) break;
        i = j;
    }
    return text.substr(0, i);
}

std::optional<std::string_view> axioma_ref_name(std::string_view text) {
    // The size test keeps a lone `:` from serving as both the opening and the closing colon.
    if (text.size() < 2 || text.front() != ':' || text.back() != ':') return std::nullopt;
    return text.substr(1, text.size() - 2);
}

// An escape followed by a space becomes a space, and any other white space makes the whole result
// empty-handed with nullopt. An escape before another character is kept along with it.
std::optional<std::string> unescape_parameter(std::string_view text, char escape) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == escape && i + 1 < text.size() && text[i + 1] == ' ') {
            out.push_back(' ');
            i += 2;
            continue;
        }
        std::size_t j = i;
        char32_t cp = decode_utf8(text, j);
        if (is_white_space(cp)) return std::nullopt;
        out.append(text, i, j - i);
        i = j;
    }
    return out;
}

// Tells whether the text opens with a closed, non-empty parenthesis group that is to be read as a
// deixis. Unless taxis is forbidden, a group of digits alone is not one: `(12)` gives false and
// `(12a)` true.
bool starts_with_deixis_group(std::string_view text, Presence taxis) {
    if (text.empty() || text.front() != '(') return false;
    std::size_t close = text.find(')', 1);
    if (close == std::string_view::npos) return false;
    std::string_view inner = text.substr(1, close - 1);
    if (inner.empty()) return false;
    if (taxis == Presence::Forbidden) return true;
    for (char c : inner)
        if (c < '0' || c > '9') return true;
    return false;
}

}  // namespace ovren::parser

namespace ovren {

std::string escape_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace ovren
