// Private to the parser: the state of one document parse and the cursor over one inline
// text, shared by the block, sim-block and inline parsers.
//
// Texts are held as UTF-8 bytes. Every character that the syntax looks at (the sigils, the
// escape character, brackets, quotes, "|", ".", ":") is ASCII, so byte positions always fall
// on character boundaries where a decision is taken; characters are counted only when an
// error location is computed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "parser.hpp"

namespace ovren::parser {

// Block and inline constructs together nest at most this deep.
inline constexpr std::size_t kMaxNesting = 256;

// Finds a dialektos by name beside a directory; the document entry uses
// `resolve_dialektos_near`, tests may substitute their own definitions.
using DialektosLookup =
    std::function<Result<Dialektos>(const std::string& directory, const std::string& name)>;

// True when `text` begins with `prefix`. The prefixes compared in the hot paths (closing
// patterns, terminators, sim symbols) are a few bytes long and mostly differ at once, so a
// plain loop beats a library call.
inline bool has_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

// The sims of one dialektos indexed by the first two bytes of their symbols, each with its
// closing text (closing symbol and sigil) computed once per parse.
struct SimEntry {
    std::string_view symbol;
    const SimDef* sim = nullptr;
    std::string closing;
};

class SimTable {
public:
    SimTable(const Dialektos& dialektos, char sigil);
    const Dialektos& dialektos() const { return *dialektos_; }
    // The sim of the longest symbol that begins `text`, as `find_sim_by_symbol` finds it.
    // Every longer symbol that begins `text` shares its first two bytes, so only those are
    // compared, longest first, before the one-byte symbol. In byte order, the symbols that
    // begin `text` (each a prefix of the next) come shortest first, so they are taken from
    // the last.
    const SimEntry* match(std::string_view text) const {
        if (text.empty()) return nullptr;
        const auto first = static_cast<unsigned char>(text[0]);
        if (const std::uint32_t at = seconds_[first]; text.size() >= 2 && at != kNone) {
            const std::uint32_t* start = &second_starts_[at];
            const auto second = static_cast<unsigned char>(text[1]);
            const SimEntry* begin = entries_.data() + start[second];
            for (const SimEntry* e = entries_.data() + start[second + 1]; e != begin;)
                if (--e; has_prefix(text, e->symbol)) return e;
        }
        const std::uint32_t single = singles_[first];
        return single == kNone ? nullptr : &entries_[single];
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    const Dialektos* dialektos_;
    std::vector<SimEntry> entries_;  // in the byte order of their symbols
    // For each first byte of a longer symbol, where its 257 offsets into `entries_` begin in
    // `second_starts_`: the entries with second byte s are [start[s], start[s + 1]).
    std::array<std::uint32_t, 256> seconds_;
    std::vector<std::uint32_t> second_starts_;
    std::array<std::uint32_t, 256> singles_;  // the one-byte symbol's entry, by its byte
};

// The lines of a text, cut at line feeds with the carriage returns before each removed, as
// `split_lines` cuts them; kept as the offset where each begins (four bytes a line for texts
// under 4 GiB) rather than as a view per line.
//
// The lines of a text still arriving are indexed as they come: `has` waits for one line,
// `size` for the whole text. Their starts are kept in chunks, and the chunks well behind the
// parse are let go as it reads on (`forget_before`), so that the index of a long text being
// read back holds only the lines near the parse.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);
    // The lines of `arriving` after its first `skip` bytes.
    LineIndex(ArrivingText& arriving, std::size_t skip);

    std::size_t size() const {
        if (arriving_) index_until(SIZE_MAX);
        return count_;
    }
    bool empty() const { return size() == 0; }
    // Whether line `i` exists.
    bool has(std::size_t i) const { return i < count_ || (arriving_ && index_until(i)); }
    std::string_view operator[](std::size_t i) const {
        if (i < blank_) return {};
        const std::size_t begin = start(i);
        std::size_t end = start(i + 1) - 1;
        while (end > begin && text_[end - 1] == '\r') --end;
        return text_.substr(begin, end - begin);
    }
    // Lines before `n` read as empty from now on.
    void blank_before(std::size_t n) { blank_ = n; }
    // The parse reads nothing before line `n` again: the starts of a text still arriving that
    // lie a chunk or more before it are let go.
    void forget_before(std::size_t n) const {
        if (chunks_.empty()) return;
        const std::size_t whole = n >> kChunkBits;
        for (; forgotten_ + 1 < whole; ++forgotten_) chunks_[forgotten_].reset();
    }

private:
    static constexpr std::size_t kChunkBits = 14;
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

    // The 4-byte starts of a whole text are by far the common case: asked first.
    std::size_t start(std::size_t i) const {
        if (!narrow_.empty()) return narrow_[i];
        if (!chunks_.empty()) return chunks_[i >> kChunkBits][i & (kChunk - 1)];
        return wide_[i];
    }
    // Records where the next line of an arriving text begins.
    void add_start(std::size_t offset) const {
        const std::size_t n = count_ + 1;  // the start of line 0 is the first entry
        if ((n & (kChunk - 1)) == 0) chunks_.push_back(std::make_unique<std::uint64_t[]>(kChunk));
        chunks_[n >> kChunkBits][n & (kChunk - 1)] = offset;
    }
    // Indexes what arrives until line `i` is whole or the text complete; whether line `i` is.
    bool index_until(std::size_t i) const;
    // Indexing a text still arriving changes what a reader of the lines sees as const.
    mutable std::string_view text_;
    mutable std::size_t count_ = 0;
    std::size_t blank_ = 0;
    // Where each line begins, then one past the end of the last line's line feed (real or not).
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_;  // in place of `narrow_` for texts of 4 GiB or more
    // In place of both for a text that arrives; a chunk let go is null.
    mutable std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
    mutable std::size_t forgotten_ = 0;  // the chunks before this one are let go
    mutable ArrivingText* arriving_ = nullptr;  // until the text is complete
    std::size_t skip_ = 0;
};

struct ParseState {
    LineIndex lines;  // "#!" and declaration lines already made empty
    bool keep_spans = true;  // false when the caller has no use for `spans`
    // False when the caller wants only the verdict: every block and inline is dropped as soon
    // as it is read, at every level, so that no part of the tree is held.
    bool keep_tree = true;
    // When set, each top-level block is handed over as soon as it is read, never kept.
    const std::function<Status(Block&&)>* top_level_sink = nullptr;
    // When set, the blocks are handed over as events: those of the levels up to
    // `streamed_depth` as they are read, para-simmere at those levels opened and closed.
    BlockEvents* events = nullptr;
    std::size_t streamed_depth = 0;
    // When set, told where each block begins: nothing before it is read again.
    const ReadFront* read_front = nullptr;
    std::string path;
    std::string directory;
    std::vector<BlockSpan> spans;
    std::size_t position = 0;  // index of the next line to read
    std::size_t depth = 0;     // open parse_blocks calls
    bool anaphora = false;     // an anaphor block has been read
    char sigil = '@';
    DialektosLookup lookup;

    // Reusable buffers, one per nesting level, in which the lists of a level are gathered
    // before they are moved into lists of their exact size.
    std::vector<Inlines> inline_scratch = std::vector<Inlines>(kMaxNesting + 2);
    std::vector<Blocks> block_scratch = std::vector<Blocks>(kMaxNesting + 2);
    // The lines of the strophe and the strophes of the verse block being read (verse blocks
    // hold no blocks, so one of each serves the whole parse).
    std::vector<StichosLine> verse_lines;
    std::vector<Strophe> verse_strophes;
    // The joined text of the paragraph being read and its column offsets.
    std::string paragraph_text;
    std::vector<std::uint32_t> paragraph_offsets;

    // Sim tables of the dialektoi in use: the document's, then those of enclosing englossis
    // blocks, innermost last.
    std::vector<std::unique_ptr<SimTable>> tables;
    const SimTable& table_for(const Dialektos& dialektos);

    // For each line index from `comment_close_base`, the first line at or after it that
    // contains "/" SSS (lines.size() when none); built on first use, from the line asked
    // about onwards, so that comment look-ahead stays linear and lines already read are not
    // read again.
    std::vector<std::uint32_t> next_comment_close;
    std::size_t comment_close_base = 0;

    char escape() const { return sigil == '@' ? '\\' : '@'; }
    SourceLocation at_line(std::size_t index) const { return {path, index + 1, 1}; }
};

// Error helpers: a location at a line index, column 1.
Error message_at(const ParseState& state, std::size_t index, std::string text);
Error error_at(const ParseState& state, std::size_t index, ErrorKind kind, std::string text = {});

struct InlineCursor {
    std::string_view text;  // line breaks are single line feeds
    const std::string* path = nullptr;
    std::span<const std::uint32_t> column_offsets;  // characters before the text, per line
    std::size_t position = 0;                       // byte index of the next character
    std::size_t first_line = 0;                     // 0-based source line of the first character
    std::size_t depth = 0;
    char sigil = '@';
    // Per-level gathering buffers (kMaxNesting + 2 of them), or null to gather locally.
    std::vector<Inlines>* scratch = nullptr;
    // The sims of the dialektos being read against, or null to look them up directly.
    const SimTable* table = nullptr;
    // False to drop each node of a list once the next one begins: the lists come out holding
    // at most their last node.
    bool keep = true;
    // False when the lists are read only to be handed over and let go: a list built in place
    // keeps the room it grew to rather than being copied into one of its exact size.
    bool exact = true;

    char escape() const { return sigil == '@' ? '\\' : '@'; }
    bool at_end() const { return position >= text.size(); }
    std::string_view rest() const { return text.substr(position); }
};

// The gathered elements moved into a list of their exact size; `gathered` is left empty.
// A long list is handed over as it is: copying it would hold it twice at once, and what it
// may have to spare is less than that.
template <typename List>
List take_exact(List& gathered) {
    constexpr std::size_t kHandOver = 4096;
    if (gathered.size() >= kHandOver) return std::exchange(gathered, {});
    List result;
    result.reserve(gathered.size());
    for (auto& x : gathered) result.push_back(std::move(x));
    gathered.clear();
    return result;
}

// Block parser.
std::string trigraph_sigil(char sigil);
Result<Blocks> parse_blocks(ParseState& state, const Dialektos& dialektos,
                            std::optional<std::string_view> closing);
Result<EpisimSuffix> finish_closing_line(ParseState& state, const Dialektos& dialektos,
                                         std::string_view pattern);
// The suffix at the start of `text` and what follows it.
Result<std::pair<EpisimSuffix, std::string_view>> split_episim_text(ParseState& state,
                                                                    const Dialektos& dialektos,
                                                                    std::string_view text,
                                                                    std::size_t line_index);
// Stores the inlines of the text in `out` (empty on entry).
Status parse_inline_text(ParseState& state, const Dialektos& dialektos, std::string_view text,
                         std::size_t line_index, std::span<const std::uint32_t> column_offsets,
                         Inlines& out);
Result<std::string> check_monosim_parameter(const ParseState& state, std::string_view param);

// Sim blocks and verse blocks, appended to `out`. `closing` is the sim's closing symbol
// followed by the sigil when the caller knows it (empty otherwise).
Status parse_sim_header(ParseState& state, const Dialektos& dialektos, const SimDef& sim,
                        std::string_view after_symbol, std::optional<std::string_view> braced_name,
                        std::string_view closing, Blocks& out);
Status parse_stichoi_block(ParseState& state, const Dialektos& dialektos, std::string_view after_eq,
                           Blocks& out);

// Inline parser.
Result<Inlines> parse_inlines(InlineCursor& cursor, const Dialektos& dialektos,
                              std::optional<std::string_view> terminator);
Result<Inlines> parse_nested_inlines(InlineCursor& cursor, const Dialektos& dialektos,
                                     std::optional<std::string_view> terminator);
// The same two storing the list in `out` (empty on entry); an empty terminator is none.
Status parse_inlines_into(InlineCursor& cursor, const Dialektos& dialektos,
                          std::string_view terminator, Inlines& out);
Status parse_nested_inlines_into(InlineCursor& cursor, const Dialektos& dialektos,
                                 std::string_view terminator, Inlines& out);
// Reads the suffix at the position into `suffix` (empty on entry).
Status parse_episim_suffix(InlineCursor& cursor, EpisimSuffix& suffix);
std::optional<std::string_view> read_until_delimiter(InlineCursor& cursor,
                                                     std::string_view delimiter);
SourceLocation cursor_location(const InlineCursor& cursor);

// The leading run of symbolic characters.
std::string_view collect_symbol_run(std::string_view text);
// The name of an axioma reference ":name:", or nothing.
std::optional<std::string_view> axioma_ref_name(std::string_view text);
// Escaped spaces resolved; nothing when the text holds unescaped white space.
std::optional<std::string> unescape_parameter(std::string_view text, char escape);
// True when `text` opens with a parenthesised group that cannot be a taxis.
bool starts_with_deixis_group(std::string_view text, Presence taxis);

// Unicode White_Space helpers with ASCII fast paths.
std::string_view trim_start_slow(std::string_view s, std::size_t* removed_chars);
// The text without its leading white space; `removed_chars` receives the number of characters
// removed.
inline std::string_view trim_start(std::string_view s, std::size_t* removed_chars = nullptr) {
    // Most lines are empty or begin with a printable ASCII character.
    if (s.empty() || (static_cast<unsigned char>(s[0]) > ' ' && static_cast<unsigned char>(s[0]) < 0x80)) {
        if (removed_chars) *removed_chars = 0;
        return s;
    }
    return trim_start_slow(s, removed_chars);
}
std::string_view trim_end(std::string_view s);
std::string_view trim_both(std::string_view s);

// The parse of a whole document text with a chosen dialektos look-up.
// `keep_spans` false leaves the result's spans empty, for callers that only want the tree.
Result<ParseResult> parse_document_text_with(std::string_view text, const std::string& path,
                                             DialektosLookup lookup, bool keep_spans = true,
                                             const std::function<Status(Block&&)>* top_level_sink = nullptr,
                                             const ReadFront* read_front = nullptr,
                                             BlockEvents* events = nullptr, ArrivingText* arriving = nullptr,
                                             bool keep_tree = true);
// A text told apart as a definition or a document and parsed, as parse_source_text does;
// `keep_tree` false keeps nothing of a document's tree, for callers that want the verdict.
Result<ParsedSource> parse_source_with(std::string_view text, const std::string& path,
                                       const ReadFront* read_front, bool keep_tree = true);

}  // namespace ovren::parser
