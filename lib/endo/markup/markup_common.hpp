// Private to lib/endo/markup: the pieces shared by the lightweight markup readers (Markdown, Djot,
// Org, reStructuredText, HTML). Character arrays, the delimiter searches
// with their per-call memos, and the readers' internal entries that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "endo/endo.hpp"
#include "endo/markup/markup.hpp"
#include "endo/xml/xml.hpp"
#include "error.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::markup {

// --- Text helpers ------------------------------------------------------------------------

// A text as an array of Unicode scalar values; inline readers count positions in these.
using Chars = std::u32string;
using CharView = std::u32string_view;

Chars to_chars(std::string_view text);
void append_chars(std::string& out, CharView chars);
std::string from_chars(CharView chars);
inline void append_char(std::string& out, char32_t c) {
    if (c < 0x80)
        out.push_back(static_cast<char>(c));
    else
        append_utf8(out, c);
}

bool is_ws(char32_t c);
// The 32 characters U+0021-U+002F, U+003A-U+0040, U+005B-U+0060, U+007B-U+007E.
inline bool is_ascii_punct(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}
CharView trim_chars(CharView text);
bool contains_ws(CharView text);

bool starts_with(std::string_view s, std::string_view prefix);

// ASCII digits read as an unsigned 64-bit number; nothing on overflow or a non-digit.
std::optional<std::uint64_t> parse_u64(std::string_view digits);
// An optional leading "+", then ASCII digits only, no overflow.
std::optional<std::uint64_t> parse_u64_plus(std::string_view text);

// Lines joined with one separator character.
template <typename Lines>
std::string join_lines(const Lines& lines, char separator) {
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size() + 1;
    std::string out;
    out.reserve(size);
    bool first = true;
    for (const auto& line : lines) {
        if (!first) out.push_back(separator);
        first = false;
        out.append(line);
    }
    return out;
}

// The heading Paragraph: one mirrored EndoSimmere of `level` number signs.
Block heading_block(std::size_t level, Inlines content);
// A ParaSimmere with the symbol, no lemma or hypograph, the given grammata.
blocks::ParaSimmere para_sim(std::string symbol, bool mirrored, Taxis taxis, Blocks grammata);

// The pending paragraph lines joined with one space and read by `parse`; a Paragraph is
// appended when that gives any inline. The pending lines are emptied.
template <typename Parse>
Status flush_paragraph(std::vector<std::string_view>& pending, Blocks& out, Parse parse) {
    if (pending.empty()) return {};
    std::string text = join_lines(pending, ' ');
    pending.clear();
    OVREN_TRY(Inlines content, parse(text));
    if (!content.empty()) out.push_back(blocks::Paragraph{std::move(content)});
    return {};
}

// A block reader's entry for one nesting level: the guard entered with `error`, then
// Reader(text).run().
template <typename Reader>
Result<Blocks> guarded_blocks(std::string_view text, ImportErrorFn error) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(error));
    (void)guard;
    return Reader(text).run();
}

// The end every lightweight markup import shares: one byte-order mark dropped, the text
// read into blocks by `read`, the tree settled as a document of the dialektos.
template <typename Read>
Result<Document> import_markup_text(std::string_view text, std::string_view dialektos, Read read) {
    OVREN_TRY(Blocks blocks, read(strip_bom(text)));
    return settle_import(Document{std::string(dialektos), std::move(blocks), std::nullopt});
}

// --- Delimiter scanning ------------------------------------------------------------------

struct Found {
    bool found = false;
    std::size_t position = 0;
};

// Memo of find_delimiter_cached: at most one entry per distinct delimiter.
struct DelimiterCache {
    explicit DelimiterCache(CharView searched) : text(searched) {}
    struct Entry {
        Chars delimiter;
        std::size_t searched_from = 0;
        bool found = false;
        std::size_t position = 0;
    };
    CharView text;
    std::vector<Entry> entries;
};

// Memo of find_closing_run, keyed by the run length (1, 2 or 3).
struct RunCache {
    struct Entry {
        std::size_t length = 0;
        std::size_t searched_from = 0;
        bool found = false;
        std::size_t position = 0;
    };
    std::vector<Entry> entries;
};

// Memo beside find_closing_delimiter, keyed by the delimiter character.
struct CloserCache {
    struct Entry {
        char32_t character = 0;
        std::size_t searched_from = 0;
        bool found = false;
        std::size_t position = 0;
    };
    std::vector<Entry> entries;
};

// The first occurrence of the delimiter at or after `start`.
Found find_delimiter_cached(DelimiterCache& cache, std::size_t start, CharView delimiter);
// The closing run of `length` asterisks for the run opening at `opening`.
Found find_closing_run(CharView text, RunCache& cache, std::size_t opening, std::size_t length);
// Whether the one-character delimiter at `i` may open a span.
bool is_opening_delimiter(CharView text, std::size_t i);
// The closing occurrence of the delimiter character opening at `i`.
Found find_closing_delimiter(CharView text, std::size_t i);
// find_closing_delimiter through the CloserCache.
Found find_closing_delimiter_cached(CharView text, CloserCache& cache, std::size_t i);

struct OrderedMarker {
    std::uint64_t number = 0;
    std::string_view rest;
};
// Digits followed by ". " or ") ".
std::optional<OrderedMarker> ordered_marker(std::string_view line);

// --- Inline reader state ------------------------------------------------------------------

// What an inline reader builds for one call: the literal text gathered since the last
// construct, and the result.
class InlineOutput {
protected:
    // The pending text as one Text inline, when there is any.
    void flush();
    // Flushes, then appends the inline.
    void emit(Inline node);
    // Flushes, then appends the inlines.
    void emit_all(Inlines nodes);
    // The link with a text of its own: the text's inlines, " (", the link, ")".
    void emit_text_and_link(Inlines text, std::string url);
    // Flushes and returns the result.
    Inlines finish();

    std::string pending_;
    Inlines out_;
};

// What every lightweight inline reader on characters keeps for one call on one text: the
// characters and the memo of its searches for fixed delimiters, beside its output. The
// readers derive from it and add their own constructs.
class InlineReader : protected InlineOutput {
protected:
    explicit InlineReader(CharView text) : text_(text), cache_(text) {}

    // A backslash before ASCII punctuation at `i`: the punctuation as text.
    std::optional<std::size_t> escape(std::size_t i);
    // A code span between single backticks opening at `i`: an Enlexis inline.
    std::optional<std::size_t> code_span(std::size_t i);
    // An autolink "<scheme:rest>" opening at `i`.
    std::optional<std::size_t> autolink(std::size_t i);

    // "[text](url)" opening at `i`: the first "]" directly followed by "(", then the first
    // ")" after it. The URL is trimmed; the text is not.
    struct LinkParts {
        CharView text;
        CharView url;
        std::size_t next = 0;
    };
    std::optional<LinkParts> link_parts(std::size_t i);

    CharView text_;
    DelimiterCache cache_;
};

// Which inlines a link of this text and URL gives: the text alone (no URL), the link alone
// (no text, or the text is the URL), or both.
enum class LinkShape { TextOnly, LinkOnly, TextAndLink };
LinkShape link_shape(CharView text, CharView url);

// --- Reader entries (tested directly) ----------------------------------------------------

// The autolink at `open` (a "<"), as Markdown and Djot write it: the URL and the position
// after the ">".
struct Autolink {
    std::string url;
    std::size_t next = 0;
};
std::optional<Autolink> parse_autolink(CharView text, DelimiterCache& cache, std::size_t open);

// Reads valid UTF-8 (as the import front end guarantees).
Inlines parse_markdown_inlines(std::string_view text);
Result<Inlines> parse_djot_inlines(std::string_view text);
Result<Inlines> parse_org_inlines(std::string_view text);
Inlines parse_rst_inlines(std::string_view text);

Error markdown_import_error(std::string_view message);
Error djot_import_error(std::string_view message);
Error org_import_error(std::string_view message);
Error rst_import_error(std::string_view message);
Error html_import_error(std::string_view message);

// The HTML token reader: the XML reader's rules with lower-cased element names, "<?" read
// as a tag, declarations skipped to the first ">", and "html import: " failures.
Result<XmlTokens> tokenize_html(std::string_view text);

}  // namespace ovren::markup
