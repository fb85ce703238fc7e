// Delimiter searches of the lightweight inline readers. Each reader call keeps small memos
// so that many openers of one kind in a text do not each rescan the rest of it: a search
// that found nothing from an earlier start finds nothing from a later one, and an
// occurrence found at or after the new start is also the first from there.
#include "endo/markup/markup_common.hpp"

namespace ovren::markup {

// Finds where inline delimiters close, and recognises openers and ordered-list markers. Each
// cached search keeps one entry per delimiter, run length or character, with the start of its
// latest scan and the outcome. An entry is reused while the new start lies neither before that
// scan nor past the hit; otherwise the text is scanned again and the entry overwritten. Positions
// belong to one text, so a cache must not be carried over to another.
Found find_delimiter_cached(DelimiterCache& cache, std::size_t start, CharView delimiter) {
    DelimiterCache::Entry* entry = nullptr;
    for (auto& e : cache.entries)
        if (e.delimiter == delimiter) {
            entry = &e;
            break;
        }
    if (entry && entry->searched_from <= start && !(entry->found && entry->position < start))
        return {entry->found, entry->position};

    Found result;
    const CharView text = cache.text;
    const std::size_t m = delimiter.size();
    // An empty delimiter never matches. The start is compared with the size first, because the
    // unsigned subtraction would wrap if it lay beyond the end.
    if (m > 0 && start <= text.size() && m <= text.size() - start) {
        std::size_t pos = text.find(delimiter, start);
        if (pos != CharView::npos) result = {true, pos};
    }
    if (!entry) {
        cache.entries.push_back({Chars(delimiter), start, result.found, result.position});
    } else {
        entry->searched_from = start;
        entry->found = result.found;
        entry->position = result.position;
    }
    return result;
}

namespace {

bool closes_run(CharView text, std::size_t j, std::size_t m) {
    for (std::size_t k = 0; k < m; ++k)
        if (text[j + k] != U'*') return false;
    char32_t before = text[j - 1];  // j >= 1: the content starts after the opening run
    if (is_ws(before)) return false;
    // A single "*" must stand alone. In "*a**b*" the stars at 2 and 3 are refused for touching
    // each other, and the one at 5 closes. Longer runs take the first fit.
    if (m == 1) {
        if (before == U'*') return false;
        if (j + 1 < text.size() && text[j + 1] == U'*') return false;
    }
    return true;
}

}  // namespace

Found find_closing_run(CharView text, RunCache& cache, std::size_t opening, std::size_t length) {
    const std::size_t n = text.size();
    const std::size_t b = opening + length;
    // The content must exist and must not begin with white space.
    if (b >= n || is_ws(text[b])) return {};

    RunCache::Entry* entry = nullptr;
    for (auto& e : cache.entries)
        if (e.length == length) {
            entry = &e;
            break;
        }
    // An entry scanned from 3 with its hit at 9 answers a start of 5. A start of 10 is past the
    // hit and one of 2 is before the scan, so both scan again.
    if (entry && entry->searched_from <= b && !(entry->found && entry->position < b))
        return {entry->found, entry->position};

    Found result;
    // The bound keeps the reads in closes_run inside the text.
    for (std::size_t j = b; j + length <= n; ++j) {
        if (text[j] != U'*') continue;
        if (closes_run(text, j, length)) {
            result = {true, j};
            break;
        }
    }
    if (!entry) {
        cache.entries.push_back({length, b, result.found, result.position});
    } else {
        entry->searched_from = b;
        entry->found = result.found;
        entry->position = result.position;
    }
    return result;
}

bool is_opening_delimiter(CharView text, std::size_t i) {
    const char32_t c = text[i];
    if (i > 0) {
        char32_t before = text[i - 1];
        // Within a word nothing opens, so the "_" in "a_b" is plain text.
        bool opens_after = is_ws(before) || before == U'"' || before == U'\'' || before == U'(' ||
                           before == U'[' || before == U'{';
        if (!opens_after) return false;
    }
    if (i + 1 >= text.size()) return false;
    char32_t next = text[i + 1];
    // Refusing a doubled character matters to find_closing_delimiter, which by itself would accept
    // "__" as a span with no content.
    return !is_ws(next) && next != c;
}

Found find_closing_delimiter(CharView text, std::size_t i) {
    const char32_t c = text[i];
    const std::size_t n = text.size();
    for (std::size_t j = i + 1; j < n; ++j) {
        if (text[j] != c) continue;
        if (is_ws(text[j - 1])) continue;
        // In "_a_b_" the "_" at 2 is followed by a letter and passed over; the one at 4 ends the
        // text and closes.
        if (j + 1 == n || is_ws(text[j + 1]) || is_ascii_punct(text[j + 1])) return {true, j};
    }
    return {false, n};
}

Found find_closing_delimiter_cached(CharView text, CloserCache& cache, std::size_t i) {
    const char32_t c = text[i];
    CloserCache::Entry* entry = nullptr;
    for (auto& e : cache.entries)
        if (e.character == c) {
            entry = &e;
            break;
        }
    // The scan starts at i + 1, so a hit at or before i is already behind it.
    if (entry && entry->searched_from <= i + 1 && !(entry->found && entry->position <= i))
        return {entry->found, entry->position};
    Found result = find_closing_delimiter(text, i);
    if (!entry) {
        cache.entries.push_back({c, i + 1, result.found, result.position});
    } else {
        entry->searched_from = i + 1;
        entry->found = result.found;
        entry->position = result.position;
    }
    return result;
}

std::optional<OrderedMarker> ordered_marker(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // Guarantees that the two characters after the digits exist. "12. item" gives 12 and "item",
    // while "12." is too short.
    if (digits == 0 || line.size() < digits + 2) return std::nullopt;
    if ((line[digits] != '.' && line[digits] != ')') || line[digits + 1] != ' ') return std::nullopt;
    std::optional<std::uint64_t> number = parse_u64(line.substr(0, digits));
    // Digits that parse_u64 refuses make the line no marker, rather than one with a wrong number.
    if (!number) return std::nullopt;
    return OrderedMarker{*number, line.substr(digits + 2)};
}

}  // namespace ovren::markup
