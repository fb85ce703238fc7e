// The brachygraphic writer: every sim by its symbol, "@" sigil, backslash escapes.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "ident/ident.hpp"
#include "unicode/byte_search.hpp"
#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// Where an inline list stands on document lines, so that a line it writes cannot be
// mistaken for a block-level construct when the text is read back.
struct LineGuard {
    bool on_lines = false;   // paragraph text or a stichos line
    bool paragraph = false;  // its lines are dispatched as blocks (not verse lines)
    // Closing pattern of the body whose closing line a line of the text could mimic: a sim's
    // closing symbol and "@", or the closer of a diaphane, englossis or axioma body.
    std::optional<std::string_view> pattern;
};

// The symbols a list is read against: a dialektos, or (inside an englossis block of a
// writer given one) none known, which separates every symbolic start.
struct Symbols {
    const Dialektos* dialektos = nullptr;
    bool conservative = false;
    // How each symbol is spelled before "(" under the dialektos, found once per document.
    ParenthesisedSpellings* parenthesised = nullptr;
    ClosingSymbolCache* closings = nullptr;
};

// The empty block comment: ends a symbol run and reads as nothing.
constexpr std::string_view kEmptyComment = "@@@//@@@";

void write_inline_list(const Inlines& inlines, std::string& out,
                       std::optional<std::string_view> closing, const LineGuard& guard,
                       const Symbols& symbols);
void write_block_list(const Blocks& blocks, std::string& out,
                      std::optional<std::string_view> body_pattern, const Symbols& symbols,
                      const TextSink* sink = nullptr);

// Appends the pieces (characters and texts) one after another; the output grows once for
// all of them, where a piece at a time would check its room and call the library for each.
inline std::size_t piece_size(char) { return 1; }
inline std::size_t piece_size(std::string_view text) { return text.size(); }
inline char* put_piece(char* p, char c) {
    *p = c;
    return p + 1;
}
inline char* put_piece(char* p, std::string_view text) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p + text.size();
}
template <typename... Pieces>
void append_pieces(std::string& out, const Pieces&... pieces) {
    const std::size_t old = out.size();
    out.append((piece_size(pieces) + ...), '\0');
    char* p = out.data() + old;
    ((p = put_piece(p, pieces)), ...);
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// First scalar value of a non-empty text, with the byte index after it.
char32_t first_char(std::string_view text, std::size_t& after) {
    after = 0;
    return decode_utf8(text, after);
}

void append_escaped_spaces(std::string_view text, std::string& out) {
    for (std::size_t space; (space = text.find(' ')) != std::string_view::npos;) {
        out.append(text.substr(0, space));
        out += "\\ ";
        text.remove_prefix(space + 1);
    }
    out.append(text);
}

void append_number(std::uint64_t n, std::string& out) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

void write_taxis(const Taxis& taxis, std::string& out) {
    switch (taxis.kind) {
    case Taxis::Kind::Empty: out += "()"; break;
    case Taxis::Kind::Number:
        out += '(';
        append_number(taxis.number, out);
        out += ')';
        break;
    case Taxis::Kind::Absent: break;
    }
}

// Most constructs carry no suffix; that is seen here, without a call.
void write_suffix(const EpisimSuffix& episim, std::string& out) {
    if (episim.onym || !episim.genoses.empty()) write_episim_suffix(episim, out);
}

bool is_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The output's current line: where it starts, and its text with leading white space removed
// (as the block and verse readers see it). Nothing when that text is longer than `limit`
// bytes; only the tail of the output is looked at.
struct CurrentLine {
    std::size_t start;
    std::string_view text;
};

std::optional<CurrentLine> current_line(const std::string& out, std::size_t limit) {
    std::string_view all(out);
    std::size_t pos = all.size(), text_begin = all.size();
    while (pos > 0 && all[pos - 1] != '\n') {
        std::size_t before = pos;
        if (!is_white_space(decode_utf8_backward(all, before))) {
            if (all.size() - before > limit) return std::nullopt;
            text_begin = before;
        }
        pos = before;
    }
    return CurrentLine{pos, all.substr(text_begin)};
}

bool current_line_is(const std::string& out, std::string_view text) {
    std::optional<CurrentLine> line = current_line(out, text.size());
    return line && line->text == text;
}

// True when a construct written next on the current line (it begins with "@") could make
// the line read as the closing line of the enclosing body: the line so far begins that
// body's closing pattern and the pattern goes on with nothing but "@".
bool line_would_close(const std::string& out, std::string_view pattern) {
    std::optional<CurrentLine> line = current_line(out, pattern.size());
    if (!line || line->text.empty() || !pattern.starts_with(line->text)) return false;
    return pattern.substr(line->text.size()).find_first_not_of('@') == std::string_view::npos;
}

bool construct_would_close(const std::string& out, const LineGuard& guard) {
    return guard.on_lines && guard.pattern && line_would_close(out, *guard.pattern);
}

// True when the construct `next` must be preceded by a "|" so that its line does not
// read back as a body's closing line, or (a deixis whose onym is all digits at the start
// of a paragraph line) as the opener of a para-simmere with a taxis.
bool line_needs_separator(const std::string& out, const LineGuard& guard, const Inline& next) {
    if (!guard.on_lines) return false;
    if (construct_would_close(out, guard)) return true;
    if (guard.paragraph) {
        const auto* d = next.as<inlines::Deixis>();
        if (d && is_ascii_digits(d->onym)) return current_line_is(out, "");
    }
    return false;
}

void separate_line(std::string& out) {
    std::optional<CurrentLine> line = current_line(out, out.size());
    out.insert(line->start, kEmptyComment);
}

// A "|" before a construct; where the "|" itself would begin the body's closing line (a body
// closed by "|"), the empty block comment at the start of the line separates instead.
void write_separator(std::string& out, const LineGuard& guard) {
    out += '|';
    if (construct_would_close(out, guard)) separate_line(out);
}

// True when one of `pattern` and the concatenation of `parts` begins the other.
bool agrees_with(std::string_view pattern, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        const std::size_t n = std::min(part.size(), pattern.size());
        if (part.substr(0, n) != pattern.substr(0, n)) return false;
        pattern.remove_prefix(n);
    }
    return true;
}

// A construct's closing text (`closing` then `tail`) that starts a line of paragraph text (its
// content ended with a line break) could make that line read as the closing line of the
// enclosing body; the empty block comment at the start of the line prevents that.
void separate_closing_line(std::string& out, std::string_view pattern, std::string_view closing,
                           std::string_view tail) {
    std::optional<CurrentLine> line = current_line(out, pattern.size());
    if (line && agrees_with(pattern, {line->text, closing, tail})) out.insert(line->start, kEmptyComment);
}

void separate_closing_text(std::string& out, const LineGuard& guard, std::string_view closing,
                           std::string_view tail = {}) {
    if (guard.on_lines && guard.pattern) separate_closing_line(out, *guard.pattern, closing, tail);
}

// A genos directly before the text would swallow a leading "-", letter or digit.
bool continues_genos(std::string_view text) {
    if (text.empty()) return false;
    std::size_t after;
    char32_t c = first_char(text, after);
    return c == '-' || is_alphanumeric(c);
}

// True when what was written after an opening "@" + `symbol` (from `after` on, the symbol
// standing directly before it in `out`) would be read as part of a longer symbol.
bool extends_symbol(const std::string& out, std::size_t after, std::string_view symbol,
                    const Symbols& symbols) {
    if (symbol.starts_with('{')) return false;  // a braced name ends at its brace
    if (!symbols.conservative && !symbols.dialektos) return false;
    std::string_view rest(out.data() + after, out.size() - after);
    std::size_t run = symbol_run_length(rest);
    if (run == 0) return false;
    if (symbols.conservative) return true;
    std::string_view text(out.data() + after - symbol.size(), symbol.size() + run);
    const SimDef* sim = find_sim_by_symbol(*symbols.dialektos, text);
    return sim && sim->symbol != symbol;
}

// A symbol directly followed by "(": where the two would read as a longer symbol, the sim is
// written by its braced name instead (when that name designates it alone).
std::string parenthesised_spelling(std::string_view symbol, const Dialektos* d) {
    if (d && !symbol.starts_with('{')) {
        const SimDef* read = find_sim_by_symbol(*d, std::string(symbol) + "(");
        auto own = d->sims.find(std::string(symbol));
        if (read && read->symbol != symbol && own != d->sims.end()) {
            SimNameLookup named = find_sim_by_name(*d, own->second.name);
            if (named.kind == SimNameLookup::Kind::Found && named.sim == &own->second)
                return '{' + own->second.name + '}';
        }
    }
    return std::string(symbol);
}

// How a symbol directly followed by "(" is written; `spare` holds it where it is made anew.
std::string_view parenthesised_symbol(std::string_view symbol, const Symbols& symbols, std::string& spare) {
    if (!symbols.dialektos) return symbol;
    if (!symbols.parenthesised) {
        spare = parenthesised_spelling(symbol, symbols.dialektos);
        return spare;
    }
    return symbols.parenthesised->get(symbol, *symbols.dialektos);
}

const EpisimSuffix* suffix_of(const Inline& node);

// True when `following`, written directly after `node`, would be read into its suffix.
bool continues_suffix(const Inline& node, std::string_view following) {
    const EpisimSuffix* suffix = suffix_of(node);
    if (!suffix || following.empty()) return false;
    std::size_t after;
    char32_t c = first_char(following, after);
    if (c == '(') return true;
    if (c == '.' && after < following.size()) {
        std::size_t i = after;
        if (is_alphabetic(decode_utf8(following, i))) return true;
    }
    return !suffix->genoses.empty() && continues_genos(following);
}

// The closing symbol of an endo-simmere, from the writer's cache where it has one.
std::string_view closer_of(const inlines::EndoSimmere& e, const Symbols& symbols, std::string& spare) {
    if (symbols.closings) return symbols.closings->get(e.symbol, e.mirrored, spare);
    spare = closing_symbol(e.symbol, e.mirrored);
    return spare;
}

void write_inline(const Inline& inline_node, std::string& out, const LineGuard& guard,
                  const Symbols& symbols) {
    switch (inline_node.kind()) {
    case InlineKind::Text: break;  // written by the list, which knows its neighbours
    case InlineKind::EndoSimmere: {
        const auto& e = *inline_node.as<inlines::EndoSimmere>();
        std::string spare;
        const std::string_view closer = closer_of(e, symbols, spare);
        out += '@';
        out += e.symbol;
        std::size_t content_start = out.size();
        write_inline_list(e.content, out, closer, guard, symbols);
        if (!e.content.empty() && continues_suffix(e.content.back(), closer)) out += '|';
        separate_closing_text(out, guard, closer, "@");
        out += closer;
        if (extends_symbol(out, content_start, e.symbol, symbols))
            out.insert(content_start, kEmptyComment);
        out += '@';
        write_suffix(e.episim, out);
        break;
    }
    case InlineKind::Enlexis: {
        const auto& e = *inline_node.as<inlines::Enlexis>();
        out += "@@\"";
        out += e.text;
        out += "\"@@";
        write_suffix(e.episim, out);
        break;
    }
    case InlineKind::Diaphane: {
        const auto& d = *inline_node.as<inlines::Diaphane>();
        out += "@@.";
        write_inline_list(d.content, out, std::string_view("."), guard, symbols);
        separate_closing_text(out, guard, ".@@");
        out += ".@@";
        write_suffix(d.episim, out);
        break;
    }
    case InlineKind::Monosim: {
        const auto& m = *inline_node.as<inlines::Monosim>();
        std::string spare;
        const std::string_view symbol = parenthesised_symbol(m.symbol, symbols, spare);
        const std::string_view param = m.param;
        if (param.find(' ') == std::string_view::npos) {
            append_pieces(out, '@', symbol, '(', param, ')');
        } else {
            append_pieces(out, '@', symbol, '(');
            append_escaped_spaces(param, out);
            out += ')';
        }
        write_suffix(m.episim, out);
        break;
    }
    case InlineKind::OnymAnchor:
        out += "@(";
        out += inline_node.as<inlines::OnymAnchor>()->onym;
        out += ')';
        break;
    case InlineKind::Milestone: {
        const auto& m = *inline_node.as<inlines::Milestone>();
        out += "@(\"";
        out += m.scheme;
        out += ':';
        out += m.value;
        out += "\")";
        write_suffix(m.episim, out);
        break;
    }
    case InlineKind::Deixis: {
        const auto& d = *inline_node.as<inlines::Deixis>();
        std::string spare;
        append_pieces(out, '@', parenthesised_symbol(d.symbol, symbols, spare), '(', d.onym, ')');
        write_suffix(d.episim, out);
        break;
    }
    case InlineKind::EndoAxioma: {
        const auto& a = *inline_node.as<inlines::EndoAxioma>();
        out += "@@:";
        write_inline_list(a.content, out, std::string_view(":"), guard, symbols);
        separate_closing_text(out, guard, ":@@");
        out += ":@@(";
        out += a.onym;
        out += ')';
        break;
    }
    case InlineKind::AxiomaRef: {
        const auto& r = *inline_node.as<inlines::AxiomaRef>();
        out += r.enlexis ? "@@+(:" : "@@(:";
        out += r.name;
        out += ":)";
        break;
    }
    }
}

const EpisimSuffix* suffix_of(const Inline& node) {
    switch (node.kind()) {
    case InlineKind::EndoSimmere: return &node.as<inlines::EndoSimmere>()->episim;
    case InlineKind::Enlexis: return &node.as<inlines::Enlexis>()->episim;
    case InlineKind::Diaphane: return &node.as<inlines::Diaphane>()->episim;
    case InlineKind::Monosim: return &node.as<inlines::Monosim>()->episim;
    case InlineKind::Milestone: return &node.as<inlines::Milestone>()->episim;
    case InlineKind::Deixis: return &node.as<inlines::Deixis>()->episim;
    default: return nullptr;  // no suffix is read after these, so none needs separating
    }
}

void write_inline_list(const Inlines& inlines, std::string& out,
                       std::optional<std::string_view> closing, const LineGuard& guard,
                       const Symbols& symbols) {
    bool after_construct = false;
    bool after_genos = false;
    std::string joined;
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        const Inline& node = inlines[i];
        if (const auto* t = node.as<inlines::Text>()) {
            // Adjacent texts read back as one text, so they are escaped as one: a "." that
            // ends one and a letter that begins the next would otherwise read as a genos.
            std::string_view text = t->text;
            if (i + 1 < inlines.size() && inlines[i + 1].kind() == InlineKind::Text) {
                joined.assign(text);
                while (i + 1 < inlines.size() && inlines[i + 1].kind() == InlineKind::Text)
                    joined += inlines[++i].as<inlines::Text>()->text;
                text = joined;
            }
            const Inline* next = i + 1 < inlines.size() ? &inlines[i + 1] : nullptr;
            bool before_construct = next != nullptr;
            if (after_genos && continues_genos(text)) out += '|';
            escape_text(text, out, after_construct, before_construct);
            if (before_construct &&
                ((closing && ends_with(out, *closing)) || line_needs_separator(out, guard, *next)))
                write_separator(out, guard);
            after_construct = after_genos = false;
            continue;
        }
        if (i == 0 && line_needs_separator(out, guard, node)) write_separator(out, guard);
        write_inline(node, out, guard, symbols);
        const EpisimSuffix* suffix = suffix_of(node);
        after_construct = suffix != nullptr;
        after_genos = suffix && !suffix->genoses.empty();
    }
}

// Media, transclusion and axioma-reference lines stand without an empty line around them.
bool is_tight(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Enmedia:
    case BlockKind::EnmediaPinned:
    case BlockKind::Anaphor:
    case BlockKind::AnaphorEnlexis:
    case BlockKind::AxiomaRef: return true;
    default: return false;
    }
}

void write_opening_lemma(const Inlines& lemma, std::string& out, const Symbols& symbols) {
    if (lemma.empty()) return;
    out += ' ';
    write_inline_list(lemma, out, std::nullopt, {}, symbols);
}

void write_closing_rest(const EpisimSuffix& episim, const Inlines& hypograph, std::string& out,
                        const Symbols& symbols) {
    write_suffix(episim, out);
    if (!hypograph.empty()) {
        out += ' ';
        write_inline_list(hypograph, out, std::nullopt, {}, symbols);
    }
    out += '\n';
}

// A para-simmere's opening line; returns the closing pattern that ends its grammata.
std::string write_para_opening(const blocks::ParaSimmere& p, std::string& out, const Symbols& symbols) {
    out += '@';
    out += p.symbol;
    write_taxis(p.taxis, out);
    write_opening_lemma(p.lemma, out, symbols);
    out += '\n';
    return closing_symbol(p.symbol, p.mirrored) + "@";
}

// With a sink, the complete lines written are handed to it between the blocks of the lists
// the block holds, so that a long block is not held whole as text.
void write_block(const Block& block, std::string& out,
                 std::optional<std::string_view> body_pattern, const Symbols& symbols,
                 const TextSink* sink = nullptr) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        write_inline_list(block.as<blocks::Paragraph>()->inlines, out, std::nullopt,
                          LineGuard{true, true, body_pattern}, symbols);
        out += '\n';
        break;
    case BlockKind::ParaSimmere: {
        const auto& p = *block.as<blocks::ParaSimmere>();
        const std::string pattern = write_para_opening(p, out, symbols);
        write_block_list(p.grammata, out, std::string_view(pattern), symbols, sink);
        out += pattern;
        write_closing_rest(p.episim, p.hypograph, out, symbols);
        break;
    }
    case BlockKind::Stichoi: {
        const auto& s = *block.as<blocks::Stichoi>();
        std::optional<std::string> closer;
        if (s.symbol) {
            closer = closing_symbol(*s.symbol, s.mirrored);
            out += '@';
            out += *s.symbol;
            write_taxis(s.taxis, out);
        } else {
            out += "@@@=";
        }
        write_opening_lemma(s.lemma, out, symbols);
        out += '\n';
        LineGuard guard{true, false, std::nullopt};
        std::string pattern = closer ? *closer + "@" : std::string("=@@@");
        guard.pattern = std::string_view(pattern);
        for (std::size_t k = 0; k < s.strophes.size(); ++k) {
            if (k > 0) out += '\n';
            for (const StichosLine& line : s.strophes[k]) {
                write_inline_list(line, out, std::nullopt, guard, symbols);
                out += '\n';
            }
        }
        if (closer) {
            out += *closer;
            out += '@';
        } else {
            out += "=@@@";
        }
        write_closing_rest(s.episim, s.hypograph, out, symbols);
        break;
    }
    case BlockKind::Paradiaphane: {
        const auto& d = *block.as<blocks::Paradiaphane>();
        out += "@@@.\n";
        write_block_list(d.blocks, out, std::string_view(".@@@"), symbols, sink);
        out += ".@@@";
        write_suffix(d.episim, out);
        out += '\n';
        break;
    }
    case BlockKind::Enlexis: {
        const auto& e = *block.as<blocks::Enlexis>();
        out += "@@@\"\n";
        out += e.text;
        if (e.text.empty() || e.text.back() != '\n') out += '\n';
        out += "\"@@@";
        write_suffix(e.episim, out);
        out += '\n';
        break;
    }
    case BlockKind::Englossis: {
        const auto& g = *block.as<blocks::Englossis>();
        out += "@@@!(";
        out += g.dialektos;
        out += ")\n";
        Symbols inner{nullptr, symbols.dialektos != nullptr || symbols.conservative, nullptr,
                      symbols.closings};
        write_block_list(g.blocks, out, std::string_view("!@@@"), inner, sink);
        out += "!@@@";
        write_suffix(g.episim, out);
        out += '\n';
        break;
    }
    case BlockKind::Enmedia:
        out += "@@@@(";
        append_escaped_spaces(block.as<blocks::Enmedia>()->target, out);
        out += ")\n";
        break;
    case BlockKind::EnmediaPinned:
        out += "@@@@[SHA256:";
        out += block.as<blocks::EnmediaPinned>()->digest;
        out += "]\n";
        break;
    case BlockKind::Anaphor:
        out += "@@@(";
        append_escaped_spaces(block.as<blocks::Anaphor>()->target, out);
        out += ")\n";
        break;
    case BlockKind::AnaphorEnlexis:
        out += "@@@+(";
        append_escaped_spaces(block.as<blocks::AnaphorEnlexis>()->target, out);
        out += ")\n";
        break;
    case BlockKind::ParaAxioma: {
        const auto& a = *block.as<blocks::ParaAxioma>();
        out += "@@@:\n";
        write_block_list(a.blocks, out, std::string_view(":@@@"), symbols, sink);
        out += ":@@@(";
        out += a.onym;
        out += ")\n";
        break;
    }
    case BlockKind::AxiomaRef: {
        const auto& r = *block.as<blocks::AxiomaRef>();
        out += r.enlexis ? "@@@+(:" : "@@@(:";
        out += r.name;
        out += ":)\n";
        break;
    }
    }
}

// A paragraph without inlines (one that held only a comment) reads back as nothing, so it
// is not written: an empty line in its place would not survive the next reading.
bool is_empty_paragraph(const Block& block) {
    const auto* p = block.as<blocks::Paragraph>();
    return p && p->inlines.empty();
}

// Hands the complete lines of `out` to the sink once it holds a chunk's worth; the line in
// progress stays, so that what is written next still sees its own line. A text read back as
// it is written is read a chunk behind, so chunks are kept small.
void hand_over(std::string& out, const TextSink& sink) {
    constexpr std::size_t kChunk = std::size_t{256} << 10;
    if (out.size() < kChunk) return;
    std::size_t end = out.rfind('\n');
    if (end == std::string::npos) return;
    sink(std::string_view(out).substr(0, end + 1));
    out.erase(0, end + 1);
}

void write_block_list(const Blocks& blocks, std::string& out,
                      std::optional<std::string_view> body_pattern, const Symbols& symbols,
                      const TextSink* sink) {
    const Block* previous = nullptr;
    for (const Block& block : blocks) {
        if (is_empty_paragraph(block)) continue;
        if (previous && !is_tight(block) && !is_tight(*previous)) out += '\n';
        write_block(block, out, body_pattern, symbols, sink);
        if (sink) hand_over(out, *sink);
        previous = &block;
    }
}

void write_declaration(const Document& document, std::string& out) {
    out += "@@@!";
    out += document.dialektos;
    if (document.version) {
        out += '@';
        out += *document.version;
    }
    out += '\n';
}

void write_document(const Document& document, const WriteOptions& options, std::string& out,
                    const TextSink* sink) {
    write_declaration(document, out);
    if (std::any_of(document.blocks.begin(), document.blocks.end(),
                    [](const Block& b) { return !is_empty_paragraph(b); })) {
        out += '\n';
        ParenthesisedSpellings parenthesised;
        ClosingSymbolCache closings;
        write_block_list(document.blocks, out, std::nullopt,
                         Symbols{options.dialektos, false, &parenthesised, &closings}, sink);
    }
}

// Symbols are a few bytes long: compared in place, without a call.
bool same_symbol(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::string_view ClosingSymbolCache::get(std::string_view symbol, bool mirrored, std::string& spare) {
    for (std::size_t k = 0; k < used_; ++k) {
        const Entry& entry = entries_[k];
        if (entry.mirrored == mirrored && same_symbol(entry.symbol, symbol)) return entry.closer;
    }
    if (used_ == entries_.size()) return spare = closing_symbol(symbol, mirrored);
    Entry& entry = entries_[used_++];
    entry.symbol = symbol;
    entry.mirrored = mirrored;
    entry.closer = closing_symbol(symbol, mirrored);
    return entry.closer;
}

void ParenthesisedSpellings::learn(const Dialektos& dialektos) {
    known_ = true;
    for (const auto& entry : dialektos.sims) {
        std::string spelling = parenthesised_spelling(entry.first, &dialektos);
        if (spelling == entry.first || entry.first.empty()) continue;
        last_bytes_.set(static_cast<unsigned char>(entry.first.back()));
        braced_.emplace(entry.first, std::move(spelling));
    }
}

std::string_view ParenthesisedSpellings::braced(std::string_view symbol) const {
    auto it = braced_.find(symbol);
    return it == braced_.end() ? symbol : std::string_view(it->second);
}

std::string write_brachygraphic(const Document& document, const WriteOptions& options) {
    std::string out;
    out.reserve(options.expected_size);
    write_document(document, options, out, nullptr);
    return out;
}

void write_brachygraphic_to(const Document& document, const WriteOptions& options,
                            const TextSink& sink) {
    std::string out;
    write_document(document, options, out, &sink);
    if (!out.empty()) sink(out);
}

BrachygraphicStream::BrachygraphicStream(const Document& header, const WriteOptions& options,
                                         std::string& out, const TextSink* sink)
    : dialektos_(options.dialektos), out_(out), sink_(sink) {
    write_declaration(header, out_);
}

void BrachygraphicStream::separate(const Block& block) {
    Level& level = levels_.back();
    // A list inside a para-simmere begins on the line after the opening; the document's
    // blocks begin after a blank line.
    if ((levels_.size() == 1 && !level.any) || (level.any && !is_tight(block) && !level.previous_tight))
        out_ += '\n';
    level.any = true;
    level.previous_tight = is_tight(block);
}

void BrachygraphicStream::block(const Block& block) {
    if (is_empty_paragraph(block)) return;
    separate(block);
    write_block(block, out_, levels_.back().pattern,
                Symbols{dialektos_, false, &parenthesised_, &closings_}, sink_);
    if (sink_) hand_over(out_, *sink_);
}

void BrachygraphicStream::open(const Block& shell) {
    separate(shell);
    std::string pattern = write_para_opening(*shell.as<blocks::ParaSimmere>(), out_,
                                             Symbols{dialektos_, false, &parenthesised_, &closings_});
    levels_.push_back(Level{std::move(pattern)});
    if (sink_) hand_over(out_, *sink_);
}

void BrachygraphicStream::close(const Block& shell) {
    const auto& p = *shell.as<blocks::ParaSimmere>();
    out_ += *levels_.back().pattern;
    levels_.pop_back();
    write_closing_rest(p.episim, p.hypograph, out_, Symbols{dialektos_, false, &parenthesised_, &closings_});
    if (sink_) hand_over(out_, *sink_);
}

void write_blocks(const Blocks& blocks, std::string& out) {
    write_block_list(blocks, out, std::nullopt, {});
}

void write_inlines(const Inlines& inlines, std::string& out,
                   std::optional<std::string_view> closing) {
    write_inline_list(inlines, out, closing, {}, {});
}

void write_episim_suffix(const EpisimSuffix& episim, std::string& out) {
    if (episim.onym) append_pieces(out, '(', *episim.onym, ')');
    for (const std::string& genos : episim.genoses) append_pieces(out, '.', genos);
}

void escape_text(std::string_view text, std::string& out, bool after_construct,
                 bool before_construct) {
    if (text.empty()) return;
    if (after_construct) {
        // Right after a construct, "(" would open an onym and "." with a letter a genos.
        std::size_t after;
        char32_t c = first_char(text, after);
        if (c == '(') {
            out += '|';
        } else if (c == '.' && after < text.size()) {
            std::size_t i = after;
            if (is_alphabetic(decode_utf8(text, i))) out += '|';
        }
    }
    // "@" and "|" are ASCII, so the text is copied in runs between them, each found sixteen
    // bytes at a time and appended whole.
    const std::size_t n = text.size();
    std::size_t run = 0;
    for (std::size_t i = find_any_byte(text, 0, '@', '|'); i < n; i = find_any_byte(text, i + 1, '@', '|')) {
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (text[i] == '@') {
            out.append("\\@", 2);
            continue;
        }
        // A "|" after a backslash, or one that would join the construct beside the text,
        // is escaped.
        const bool escape = (!out.empty() && out.back() == '\\') || (i == 0 && after_construct) ||
                            (i + 1 == n && before_construct);
        if (escape) out += '\\';
        out += '|';
    }
    out.append(text.data() + run, n - run);
}

bool has_parameter_spelling(std::string_view param) {
    std::uint64_t depth = 0;
    std::size_t i = 0;
    while (i < param.size()) {
        char32_t c = decode_utf8(param, i);
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return false;
            --depth;
        } else if (c != ' ' && is_white_space(c)) {
            return false;
        }
    }
    return depth == 0;
}

std::string blocks_to_text(const Blocks& blocks) {
    std::string out;
    write_blocks(blocks, out);
    return out;
}

std::string inlines_to_text(const Inlines& inlines) {
    std::string out;
    write_inlines(inlines, out);
    return out;
}

}  // namespace ovren
