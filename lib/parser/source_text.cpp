// Telling a definition from a document, and parsing a text of either sort.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parse_state.hpp"
#include "parser.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

std::string_view strip_bom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The text up to the first line feed from `pos`, without it and one carriage return before it.
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t* next) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    if (next) *next = nl;
    return line;
}

}  // namespace

namespace {

// The line feeds among the 64 bytes at `p`, one bit each.
inline std::uint64_t line_feed_mask(const char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    auto part = [&](int k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(p[k] == '\n') << k;
    return mask;
#endif
}

// Calls `f` with the index of every line feed in the text, in order.
template <typename F>
void for_each_line_feed(std::string_view text, F&& f) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t mask = line_feed_mask(p + i);
        while (mask) {
            f(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
            mask &= mask - 1;
        }
    }
    for (; i < n; ++i)
        if (p[i] == '\n') f(i);
}

// The number of line feeds in the text.
std::size_t count_line_feeds(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0, count = 0;
    for (; i + 64 <= n; i += 64)
        for (std::uint64_t mask = line_feed_mask(p + i); mask; mask &= mask - 1) ++count;
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    lines.reserve(count_line_feeds(text) + 1);
    std::size_t start = 0;
    auto push = [&](std::size_t end) {
        std::size_t e = end;
        while (e > start && text[e - 1] == '\r') --e;
        lines.push_back(text.substr(start, e - start));
        start = end + 1;
    };
    for_each_line_feed(text, push);
    // A line feed at the very end starts no further line.
    if (start < text.size()) push(text.size());
    return lines;
}

namespace parser {

LineIndex::LineIndex(std::string_view text) : text_(text) {
    if (text.empty()) return;
    const std::size_t feeds = count_line_feeds(text);
    // A line feed at the very end starts no further line.
    const bool final_feed = text.back() == '\n';
    count_ = feeds + (final_feed ? 0 : 1);
    // The end of the last line is found as the start of a line after it, one past its feed.
    const std::size_t sentinel = text.size() + (final_feed ? 0 : 1);
    auto fill = [&](auto& starts) {
        using Offset = typename std::remove_reference_t<decltype(starts)>::value_type;
        starts.reserve(count_ + 1);
        starts.push_back(0);
        for_each_line_feed(text, [&](std::size_t i) {
            if (i + 1 < text.size()) starts.push_back(static_cast<Offset>(i + 1));
        });
        starts.push_back(static_cast<Offset>(sentinel));
    };
    if (sentinel <= UINT32_MAX) fill(narrow_);
    else fill(wide_);
}

LineIndex::LineIndex(ArrivingText& arriving, std::size_t skip) : arriving_(&arriving), skip_(skip) {
    chunks_.push_back(std::make_unique<std::uint64_t[]>(kChunk));
    chunks_[0][0] = 0;
}

bool LineIndex::index_until(std::size_t i) const {
    while (arriving_ && count_ <= i) {
        const std::size_t seen = text_.size();
        const ArrivingText::Arrived arrived = arriving_->wait_past(skip_ + seen);
        text_ = arrived.text.substr(std::min(skip_, arrived.text.size()));
        for (const char* p = text_.data() + seen; p < text_.data() + text_.size(); ++p) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(text_.data() + text_.size() - p)));
            if (!p) break;
            add_start(static_cast<std::size_t>(p - text_.data()) + 1);
            ++count_;
        }
        if (!arrived.complete) continue;
        // A last line without a line feed ends one past the end, as if it had one.
        if (!text_.empty() && text_.back() != '\n') {
            add_start(text_.size() + 1);
            ++count_;
        }
        arriving_ = nullptr;
    }
    return i < count_;
}

}  // namespace parser

bool is_definition_text(std::string_view text) {
    text = strip_bom(text);
    std::size_t next = 0;
    std::string_view line = line_at(text, 0, &next);
    if (line.substr(0, 2) == "#!") {
        if (next == std::string_view::npos) return false;
        line = line_at(text, next + 1, nullptr);
    }
    line = trim_white_space(line);
    if (line.size() <= 3) return false;
    if (line.substr(0, 4) != "@@@!" && line.substr(0, 4) != "\\\\\\!") return false;
    std::string_view rest = line.substr(4);
    return rest.substr(0, rest.find('@')) == "ovren";
}

namespace parser {

Result<ParsedSource> parse_source_with(std::string_view text, const std::string& path,
                                       const ReadFront* read_front, bool keep_tree) {
    // One leading byte order mark is skipped, by the definition loader here and by the
    // document parse itself; a second one is text.
    if (is_definition_text(text)) {
        OVREN_TRY(Dialektos d, load_definition_text(std::string(strip_bom(text)), path));
        return ParsedSource(std::move(d));
    }
    // Most texts are already in NFC: parse them in place rather than copying them.
    std::string normalised;
    if (!is_nfc(text)) {
        normalised = to_nfc(std::string(text));
        read_front = nullptr;  // the parse reads the copy, not the text
    }
    LoadScope scope;  // the dialektoi of one document are each resolved once
    OVREN_TRY(ParseResult parsed,
              parser::parse_document_text_with(normalised.empty() ? text : normalised, path,
                                               &resolve_dialektos_near, false, nullptr, read_front, nullptr, nullptr,
                                               keep_tree));
    return ParsedSource(std::move(parsed.document));
}

}  // namespace parser

Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path) {
    return parser::parse_source_with(text, path, nullptr);
}

Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path,
                                       const ReadFront& read_front) {
    return parser::parse_source_with(text, path, &read_front);
}

}  // namespace ovren
