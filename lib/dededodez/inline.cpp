// The inline pass: raw emphasis, code spans, autolinks, escapes, dashes and inline notes
// become zaduvovodi inline sims; zaduvovodi inline constructs are copied through.
#include <algorithm>
#include <map>

#include "raw.hpp"
#include "unicode/unicode.hpp"

namespace ovren::dededodez {
namespace {

// Compiles one stretch of raw text in a single left-to-right walk. parse_raw_inline decodes the
// text to code points and gives them to an InlinePass, whose run looks at the character at i and
// passes control to a handler. Handlers take i by reference and append to out_; between them and
// run, i has to move forward on each turn or the walk would not end. Searches for closers are
// cached, which keeps text full of unclosed openers cheap. Note bodies go through a nested pass
// and are stored in the shared state.
constexpr std::size_t npos = std::u32string::npos;

struct EmphasisForm {
    std::u32string_view raw_opener;
    std::u32string_view raw_closer;
    std::string_view opener;
    std::string_view closer;
};
// The row number is the emphasis kind used by the stack, the closer cache and the two lists in
// try_emphasis, so reordering rows means changing those lists too.
constexpr std::array<EmphasisForm, 3> EMPHASIS_FORMS = {{
    {U"/", U"/", "@/", "/@"},
    {U"*", U"*", "@*", "*@"},
    {U"*/", U"/*", "@*/", "/*@"},
}};

struct VerbatimPair {
    std::u32string_view opener;
    std::u32string_view closer;
};
constexpr std::array<VerbatimPair, 9> INLINE_VERBATIM_PAIRS = {{
    {U"@@\"", U"\"@@"},
    {U"@$", U"$@"},
    {U"@><", U"><@"},
    {U"@*/", U"/*@"},
    {U"@/", U"/@"},
    {U"@*", U"*@"},
    {U"@,", U",@"},
    {U"@%", U"%@"},
    {U"@>:", U":>@"},
}};

// The position is the note kind, shared with NOTE_MARKERS and note_counters. Longer openers come
// first because "@^" matches the start of the others.
constexpr std::array<std::u32string_view, 4> NOTE_OPENERS = {U"@^!", U"@^^^", U"@^^", U"@^"};
constexpr std::array<std::u32string_view, 4> NOTE_CLOSERS = {U"!^@", U"^^^@", U"^^@", U"^@"};

// Decides whether emphasis may open right after c. Quotation marks of both directions are listed,
// so an opener is accepted after a right quote as well as a left one.
bool is_opening_punctuation(char32_t c) {
    switch (c) {
    case 0x22: case 0x27: case 0x28: case 0x5B: case 0x7B: case 0xA1: case 0xAB: case 0xBB:
    case 0xBF: case 0x2018: case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E:
    case 0x2039: case 0x203A:
        return true;
    default:
        return false;
    }
}

bool is_raw_special(char32_t c) {
    static constexpr std::u32string_view kSpecial = U"*/-.#>`~\\|:[]!<";
    return kSpecial.find(c) != std::u32string_view::npos;
}

bool is_ascii_lower_or_digit(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_name_char(char32_t c) { return is_ascii_lower_or_digit(c) || c == '-'; }
bool is_label_char(char32_t c) {
    return is_name_char(c) || (c >= 'A' && c <= 'Z');
}

// May a raw emphasis closer close between `prev` and `next` (0 stands for absent)?
bool raw_can_close(std::optional<char32_t> prev, std::optional<char32_t> next) {
    // A closer at the very start of the text is refused, while one at the very end is accepted. In
    // "and/or" a letter follows the slash, so it cannot close.
    return prev && !is_white_space(*prev) && (!next || !is_alphanumeric(*next));
}

// Finds a fixed pattern at or after positions that only grow, remembering its last answer
// so that repeated searches over the same stretch cost nothing.
class ForwardFinder {
public:
    explicit ForwardFinder(std::u32string_view pattern) : pattern_(pattern) {}
    std::size_t find(std::u32string_view text, std::size_t from) {
        // The old answer holds until from passes it: in "a)b)" a search from 0 finds 1, which also
        // serves from 1, while from 2 needs a new search that gives 3. The text itself is not
        // compared, so it has to be the same on each call.
        if (computed_ && from >= from_ && (result_ == npos || from <= result_)) return result_;
        computed_ = true;
        from_ = from;
        result_ = from > text.size() ? npos : text.find(pattern_, from);
        return result_;
    }

private:
    std::u32string_view pattern_;
    bool computed_ = false;
    std::size_t from_ = 0;
    std::size_t result_ = npos;
};

// State for one walk over one text. c_ is a view, so the caller's buffer has to outlive the pass,
// and run moves out_ away, so an object serves for a single run.
class InlinePass {
public:
    InlinePass(RawCompileState& state, std::u32string_view text)
        : state_(state), c_(text), n_(text.size()) {}

    Result<std::string> run();

private:
    bool at(std::size_t i, std::u32string_view p) const {
        return i <= n_ && c_.substr(i).starts_with(p);
    }
    std::optional<char32_t> char_at(std::size_t i) const {
        if (i >= n_) return std::nullopt;
        return c_[i];
    }
    void put(char32_t ch) { append_utf8(out_, ch); }
    void put_range(std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) append_utf8(out_, c_[k]);
    }

    bool try_emphasis(std::size_t& i);
    std::optional<std::size_t> closer_position(std::size_t kind);
    void code_span(std::size_t& i);
    void autolink(std::size_t& i);
    Status link_refusal(std::size_t& i);
    void escape(std::size_t& i);
    Status at_sign(std::size_t& i);
    Status note(std::size_t& i, std::size_t kind);

    RawCompileState& state_;
    std::u32string_view c_;
    std::size_t n_;
    std::string out_;
    // Kinds of the open emphasis forms, innermost last; just the last one can close, and a kind is
    // present at most once.
    std::vector<std::size_t> stack_;
    // Per emphasis kind: not computed, or the last closer position (npos for none).
    std::array<std::optional<std::size_t>, 3> closer_cache_{};
    std::optional<std::size_t> last_opener_end_;

    std::vector<ForwardFinder> pair_closers_ = [] {
        std::vector<ForwardFinder> v;
        for (const auto& p : INLINE_VERBATIM_PAIRS) v.emplace_back(p.closer);
        return v;
    }();
    std::vector<ForwardFinder> note_closers_ = [] {
        std::vector<ForwardFinder> v;
        for (auto c : NOTE_CLOSERS) v.emplace_back(c);
        return v;
    }();
    ForwardFinder line_feed_{U"\n"};
    ForwardFinder note_opener_{U"@^"};
    ForwardFinder stage_closer_{U"):@"};
    ForwardFinder tag_closer_{U"_:@"};
    ForwardFinder close_paren_{U")"};
    ForwardFinder close_angle_{U">"};
    ForwardFinder close_bracket_{U"]"};
    // Separate from close_paren_ because link_refusal searches from beyond a bracket that may lie
    // far ahead; one shared finder would see its positions go backwards and have to rescan.
    ForwardFinder link_paren_{U")"};
    // Next white-space position at or after a growing position.
    std::size_t next_ws_from_ = 0;
    std::size_t next_ws_ = npos;
    bool next_ws_computed_ = false;
    // Starts of the maximal backquote runs, by run length; built on the first backquote.
    std::map<std::size_t, std::vector<std::size_t>> runs_by_length_;
    std::size_t backquote_run_start_ = 0;
    std::size_t backquote_run_end_ = 0;
    bool runs_built_ = false;
};

// Finds the last place in the whole text where this kind could close. That is enough for
// try_emphasis, which asks whether a closer lies beyond the opener, so one scan per kind will do.
// In "*a* b *c*" the answer for the star is 8.
std::optional<std::size_t> InlinePass::closer_position(std::size_t kind) {
    if (!closer_cache_[kind]) {
        std::u32string_view closer = EMPHASIS_FORMS[kind].raw_closer;
        std::size_t found = npos;
        std::size_t p = 0;
        while (p < n_) {
            if (c_[p] == U'\\') {
                p += 2;
                continue;
            }
            if (at(p, closer)) {
                std::optional<char32_t> prev = p > 0 ? std::optional<char32_t>(c_[p - 1]) : std::nullopt;
                if (raw_can_close(prev, char_at(p + closer.size()))) found = p;
            }
            ++p;
        }
        closer_cache_[kind] = found;
    }
    if (*closer_cache_[kind] == npos) return std::nullopt;
    return *closer_cache_[kind];
}

bool InlinePass::try_emphasis(std::size_t& i) {
    // The two-character form goes first, or its first character would be taken as a single marker.
    // Both lists hold kind 2 because it opens on a star and closes on a slash.
    static constexpr std::array<std::size_t, 2> kAtStar = {2, 1};
    static constexpr std::array<std::size_t, 2> kAtSlash = {2, 0};
    const auto& kinds = c_[i] == U'*' ? kAtStar : kAtSlash;
    for (std::size_t k : kinds) {
        const EmphasisForm& form = EMPHASIS_FORMS[k];
        // Closing the innermost open form.
        if (!stack_.empty() && stack_.back() == k && at(i, form.raw_closer)) {
            std::optional<char32_t> prev = i > 0 ? std::optional<char32_t>(c_[i - 1]) : std::nullopt;
            if (raw_can_close(prev, char_at(i + form.raw_closer.size()))) {
                out_ += form.closer;
                stack_.pop_back();
                i += form.raw_closer.size();
                return true;
            }
        }
        if (!at(i, form.raw_opener)) continue;
        std::optional<char32_t> prev;
        // Directly after another opener prev stays empty, so the marker character before i does
        // not stop a nested form from opening.
        if (i > 0 && !(last_opener_end_ && *last_opener_end_ == i)) prev = c_[i - 1];
        std::size_t end = i + form.raw_opener.size();
        std::optional<char32_t> next = char_at(end);
        if (!next || is_white_space(*next)) continue;
        if (prev && !is_white_space(*prev) && !is_opening_punctuation(*prev)) continue;
        if (std::find(stack_.begin(), stack_.end(), k) != stack_.end()) continue;
        std::optional<std::size_t> closer = closer_position(k);
        // With no closer further on, the marker stays literal instead of leading to the unclosed
        // error in run.
        if (!closer || *closer < end) continue;
        out_ += form.opener;
        stack_.push_back(k);
        last_opener_end_ = end;
        i = end;
        return true;
    }
    return false;
}

// Copies a code span whose closing run is as long as its opening run. If no such run follows, one
// backquote goes out as text and the next call tries the rest of the run as a shorter opener, so
// two backquotes can still open a span that a single one closes.
void InlinePass::code_span(std::size_t& i) {
    // Inside a run already measured, its end is known: no rescan of a long run.
    if (!(backquote_run_end_ > i && i >= backquote_run_start_)) {
        backquote_run_start_ = i;
        backquote_run_end_ = i;
        while (backquote_run_end_ < n_ && c_[backquote_run_end_] == U'`') ++backquote_run_end_;
    }
    std::size_t run_end = backquote_run_end_;
    std::size_t len = run_end - i;
    if (run_end < n_) {
        if (!runs_built_) {
            runs_built_ = true;
            std::size_t p = 0;
            while (p < n_) {
                if (c_[p] != U'`') {
                    ++p;
                    continue;
                }
                std::size_t q = p;
                while (q < n_ && c_[q] == U'`') ++q;
                // Starts are added from left to right, so each list is sorted, as upper_bound
                // needs.
                runs_by_length_[q - p].push_back(p);
                p = q;
            }
        }
        // The runs after this one are whole runs of the text: find the first of length `len`.
        auto it = runs_by_length_.find(len);
        if (it != runs_by_length_.end()) {
            auto start = std::upper_bound(it->second.begin(), it->second.end(), run_end - 1);
            if (start != it->second.end()) {
                out_ += "@@\"";
                put_range(run_end, *start);
                out_ += "\"@@";
                i = *start + len;
                return;
            }
        }
    }
    put(U'`');
    ++i;
}

// Accepts a scheme that starts with a lower-case letter, a colon, and at least one more character,
// with no white space before the ">". So "<a:b>" becomes "@><a:b><@", while "<a:>" and "<a b>"
// keep their "<" as text.
void InlinePass::autolink(std::size_t& i) {
    std::size_t gt = close_angle_.find(c_, i + 1);
    if (gt != npos) {
        std::u32string_view cand = c_.substr(i + 1, gt - i - 1);
        std::size_t colon = 0;
        bool ok = !cand.empty() && cand[0] >= 'a' && cand[0] <= 'z';
        while (ok && colon < cand.size() && cand[colon] != U':') {
            char32_t ch = cand[colon];
            ok = is_ascii_lower_or_digit(ch) || ch == '+' || ch == '.' || ch == '-';
            ++colon;
        }
        ok = ok && colon < cand.size() && colon + 1 < cand.size();
        if (ok) {
            // As in ForwardFinder, a known white-space position, or its absence, still answers for
            // a start that has not passed it.
            bool reuse = next_ws_computed_ && i + 1 >= next_ws_from_ &&
                         (next_ws_ == npos || i + 1 <= next_ws_);
            if (!reuse) {
                next_ws_computed_ = true;
                next_ws_from_ = i + 1;
                next_ws_ = npos;
                for (std::size_t p = i + 1; p < n_; ++p)
                    if (is_white_space(c_[p])) {
                        next_ws_ = p;
                        break;
                    }
            }
            if (next_ws_ == npos || next_ws_ > gt) {
                out_ += "@><";
                put_range(i + 1, gt);
                out_ += "><@";
                i = gt + 1;
                return;
            }
        }
    }
    put(U'<');
    ++i;
}

// Fails on a complete link and treats another "[" as text. The "(" has to follow the "]" at once,
// so "[a] (b)" passes through.
Status InlinePass::link_refusal(std::size_t& i) {
    std::size_t j = close_bracket_.find(c_, i + 1);
    if (j != npos && j + 1 < n_ && c_[j + 1] == U'(' && j + 2 < n_) {
        std::size_t k = link_paren_.find(c_, j + 2);
        if (k != npos) {
            std::size_t len = std::min<std::size_t>(k + 1 - i, 30);
            std::string excerpt;
            for (std::size_t p = i; p < i + len; ++p) append_utf8(excerpt, c_[p]);
            return raw_error("`" + excerpt +
                             "\u2026`: [text](url) links are reserved pending ovren F9 "
                             "(zaduvovodi has no hidden-href sim yet); write the URL as an "
                             "autolink <url> or escape the bracket");
        }
    }
    put(U'[');
    ++i;
    return {};
}

// "\@" keeps its backslash because a bare @ can begin a construct in the output. Raw specials lose
// theirs, so "\*" gives "*"; other pairs such as "\q" and a backslash at the very end are kept.
void InlinePass::escape(std::size_t& i) {
    if (i + 1 >= n_) {
        put(U'\\');
        ++i;
        return;
    }
    char32_t d = c_[i + 1];
    if (d == U'@') {
        out_ += "\\@";
    } else if (is_raw_special(d)) {
        put(d);
    } else {
        put(U'\\');
        put(d);
    }
    i += 2;
}

// Tries three forms in order: a label in parentheses, copied through; a note closed on the same
// line, compiled and stored; a bare label, which gets its parentheses here. If none fits, the @
// goes out as text and run carries on from the next character.
Status InlinePass::note(std::size_t& i, std::size_t kind) {
    std::size_t l = i + NOTE_OPENERS[kind].size();
    if (l >= n_) {
        put(U'@');
        ++i;
        return {};
    }
    std::string opener(NOTE_MARKERS[kind].opener);
    if (c_[l] == U'(') {
        std::size_t close = close_paren_.find(c_, l + 1);
        if (close == npos) {
            put(U'@');
            ++i;
            return {};
        }
        std::string label;
        for (std::size_t p = l + 1; p < close; ++p) append_utf8(label, c_[p]);
        record_note_callout(state_, static_cast<int>(kind), label);
        put_range(i, close + 1);
        i = close + 1;
        return {};
    }
    std::size_t closer = note_closers_[kind].find(c_, l);
    std::size_t line_end = line_feed_.find(c_, l);
    if (line_end == npos) line_end = n_;
    std::size_t other = note_opener_.find(c_, l);
    // If another note opens before the closer, the closer may belong to that one, so the text is
    // tried as a bare label instead.
    if (closer != npos && closer < line_end && (other == npos || other > closer)) {
        std::string body;
        for (std::size_t p = l; p < closer; ++p) append_utf8(body, c_[p]);
        std::uint32_t number = ++state_.note_counters[kind];
        std::string id = std::string(NOTE_MARKERS[kind].id_prefix) + "-" + std::to_string(number);
        // The body has its own emphasis stack, so emphasis opened inside a note has to close
        // inside it.
        OVREN_TRY(std::string compiled, parse_raw_inline(state_, body));
        record_note_callout(state_, static_cast<int>(kind), id);
        state_.notes.push_back({id, {std::move(compiled)}, static_cast<int>(kind)});
        out_ += opener + "(" + id + ")";
        i = closer + NOTE_CLOSERS[kind].size();
        return {};
    }
    std::size_t end = l;
    while (end < n_ && is_label_char(c_[end])) ++end;
    if (end == l) {
        put(U'@');
        ++i;
        return {};
    }
    std::string label;
    for (std::size_t p = l; p < end; ++p) append_utf8(label, c_[p]);
    record_note_callout(state_, static_cast<int>(kind), label);
    out_ += opener + "(" + label + ")";
    i = end;
    return {};
}

// Copies constructs that are already in the output notation. Verbatim pairs are tested first, so
// nothing inside them is interpreted. A pair opener without its closer gives out just the @, and
// run then handles the characters after it.
Status InlinePass::at_sign(std::size_t& i) {
    for (std::size_t k = 0; k < INLINE_VERBATIM_PAIRS.size(); ++k) {
        const VerbatimPair& pair = INLINE_VERBATIM_PAIRS[k];
        if (!at(i, pair.opener)) continue;
        std::size_t close = pair_closers_[k].find(c_, i + pair.opener.size());
        if (close == npos) {
            put(U'@');
            ++i;
            return {};
        }
        std::size_t end = close + pair.closer.size();
        put_range(i, end);
        i = end;
        return {};
    }
    if (i + 1 == n_) {
        put(U'@');
        ++i;
        return {};
    }
    if (at(i, U"@|")) {
        std::size_t p = i + 2;
        while (p < n_ && is_name_char(c_[p])) ++p;
        if (p > i + 2 && p < n_ && c_[p] == U'|')
            return raw_error("inline asides are not supported by the pilot compiler; use the block form");
        put(U'@');
        ++i;
        return {};
    }
    if (at(i, U"@:(")) {
        std::size_t close = stage_closer_.find(c_, i + 3);
        if (close != npos) {
            put_range(i, close + 3);
            i = close + 3;
        } else {
            // An opener with no closer in the rest of the text is closed at the end of its line:
            // "@:(exit" becomes "@:(exit ):@".
            std::size_t line_end = line_feed_.find(c_, i);
            if (line_end == npos) line_end = n_;
            put_range(i, line_end);
            out_ += " ):@";
            i = line_end;
        }
        return {};
    }
    if (at(i, U"@:_") && i + 3 < n_) {
        std::size_t close = tag_closer_.find(c_, i + 3);
        if (close != npos) {
            put_range(i, close + 3);
            i = close + 3;
        } else {
            put(U'@');
            ++i;
        }
        return {};
    }
    for (std::size_t k = 0; k < NOTE_OPENERS.size(); ++k)
        if (at(i, NOTE_OPENERS[k])) return note(i, k);
    put(U'@');
    ++i;
    return {};
}

Result<std::string> InlinePass::run() {
    out_.reserve(n_ + n_ / 4);
    std::size_t i = 0;
    while (i < n_) {
        char32_t ch = c_[i];
        switch (ch) {
        case U'*':
        case U'/':
            if (!try_emphasis(i)) {
                put(ch);
                ++i;
            }
            break;
        case U'`': code_span(i); break;
        case U'<': autolink(i); break;
        case U'[': OVREN_TRY_STATUS(link_refusal(i)); break;
        case U'\\': escape(i); break;
        case U'@': OVREN_TRY_STATUS(at_sign(i)); break;
        case 0x2013:
            out_ += '-';
            ++i;
            break;
        case 0x2014:
            out_ += "--";
            ++i;
            break;
        default:
            put(ch);
            ++i;
            break;
        }
    }
    // The closer found in advance can be used up by another construct, for example when the last
    // star lies inside a code span; the form is then still open here.
    if (!stack_.empty()) {
        std::string opener;
        for (char32_t ch : EMPHASIS_FORMS[stack_.back()].raw_opener) append_utf8(opener, ch);
        return raw_error("emphasis opened with `" + opener + "` is never closed in its paragraph");
    }
    return std::move(out_);
}

}  // namespace

// Positions in the pass count code points, not bytes, so neighbours are tested as whole
// characters. chars owns the text that pass views and has to live until run returns.
Result<std::string> parse_raw_inline(RawCompileState& state, std::string_view text) {
    std::u32string chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) chars.push_back(decode_utf8(text, i));
    InlinePass pass(state, chars);
    return pass.run();
}

Status emit_inline_line(RawCompileState& state, std::string_view text) {
    OVREN_TRY(std::string line, parse_raw_inline(state, text));
    state.output.push_back(std::move(line));
    return {};
}

}  // namespace ovren::dededodez
