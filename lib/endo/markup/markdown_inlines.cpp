// Markdown inline reader: asterisk emphasis, code spans, links, autolinks, footnote
// callouts and backslash escapes; every marker without a partner stays text. It never
// fails: its recursion is bounded, since a span's content holds no closer of its own kind.
// It reads the UTF-8 bytes as they are: every marker is ASCII, so positions are byte
// offsets, plain text is copied a run at a time, and only a character beside an asterisk
// run or inside an autolink is decoded, to ask whether it is white space.
#include <array>
#include <iterator>
#include <span>

#include "endo/markup/markup_common.hpp"
#include "unicode/byte_search.hpp"

namespace ovren::markup {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

char32_t unit(CharView text, std::size_t k) { return text[k]; }
char32_t unit(std::string_view text, std::size_t k) { return static_cast<unsigned char>(text[k]); }

// Whether what lies between "<" and ">" is an autolink: a letter, then letters, digits,
// "+", "-" or "." up to the first ":", then at least one character, none of them white
// space or "<". Every character compared is ASCII, so characters and UTF-8 bytes answer
// alike.
template <typename View>
bool is_autolink(View candidate) {
    if (candidate.empty() || !is_ascii_letter(unit(candidate, 0))) return false;
    std::size_t k = 1;
    while (k < candidate.size() && unit(candidate, k) != U':') {
        char32_t c = unit(candidate, k);
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != U'+' && c != U'-' && c != U'.') return false;
        ++k;
    }
    if (k + 1 >= candidate.size()) return false;  // no ":" or nothing after it
    View rest = candidate.substr(k + 1);
    if constexpr (std::is_same_v<View, CharView>) {
        for (char32_t c : rest)
            if (is_ws(c) || c == U'<') return false;
        return true;
    } else {
        return rest.find('<') == View::npos && !contains_white_space(rest);
    }
}

// The character that ends just before byte `j` (j >= 1) of valid UTF-8.
char32_t char_before(std::string_view text, std::size_t j) {
    unsigned char b = static_cast<unsigned char>(text[j - 1]);
    return b < 0x80 ? b : decode_utf8_backward(text, j);
}

char32_t char_at(std::string_view text, std::size_t i) { return decode_utf8(text, i); }

// Memo of the searches for one delimiter byte, under the rule of find_delimiter_cached: a
// search that found nothing from an earlier start finds nothing from a later one, and an
// occurrence at or after the new start is also the first from there.
class DelimiterMemo {
public:
    explicit DelimiterMemo(std::string_view text) : text_(text) {}

    Found find(std::size_t start, char delimiter) {
        Entry* entry = nullptr;
        for (std::size_t k = 0; k < used_; ++k)
            if (entries_[k].delimiter == delimiter) entry = &entries_[k];
        if (entry && entry->searched_from <= start && !(entry->found && entry->position < start))
            return {entry->found, entry->position};
        Found result;
        if (start <= text_.size()) {
            std::size_t pos = text_.find(delimiter, start);
            if (pos != std::string_view::npos) result = {true, pos};
        }
        if (!entry) entry = &entries_[used_++];  // one entry per delimiter the reader searches for
        *entry = {delimiter, start, result.found, result.position};
        return result;
    }

private:
    struct Entry {
        char delimiter = 0;
        std::size_t searched_from = 0;
        bool found = false;
        std::size_t position = 0;
    };
    std::string_view text_;
    std::array<Entry, 4> entries_{};
    std::size_t used_ = 0;
};

// Memo of the searches for closing asterisk runs, one entry per run length (1, 2 or 3),
// under the same rule: whether a run closes depends on the text alone.
class RunMemo {
public:
    explicit RunMemo(std::string_view text) : text_(text) {}

    // The closing run of `length` asterisks for the run opening at `opening`: the first at
    // or after the content's start that is not preceded by white space and, for a single
    // asterisk, is not part of a longer run. Content may not begin with white space.
    Found find(std::size_t opening, std::size_t length) {
        const std::size_t n = text_.size();
        const std::size_t b = opening + length;
        if (b >= n || is_ws(char_at(text_, b))) return {};
        Entry& entry = entries_[length - 1];
        if (entry.used && entry.searched_from <= b && !(entry.found && entry.position < b))
            return {entry.found, entry.position};
        Found result;
        for (std::size_t j = text_.find('*', b); j != std::string_view::npos && j + length <= n;
             j = text_.find('*', j + 1)) {
            if (closes(j, length)) {
                result = {true, j};
                break;
            }
        }
        entry = {true, b, result.found, result.position};
        return result;
    }

private:
    bool closes(std::size_t j, std::size_t m) const {
        for (std::size_t k = 0; k < m; ++k)
            if (text_[j + k] != '*') return false;
        if (m == 1) {
            if (text_[j - 1] == '*') return false;
            if (j + 1 < text_.size() && text_[j + 1] == '*') return false;
        }
        return !is_ws(char_before(text_, j));  // j >= 1: the content starts after the opening run
    }

    struct Entry {
        bool used = false;
        std::size_t searched_from = 0;
        bool found = false;
        std::size_t position = 0;
    };
    std::string_view text_;
    std::array<Entry, 3> entries_{};
};

class MarkdownInlines : InlineOutput {
public:
    explicit MarkdownInlines(std::string_view text) : text_(text), delimiters_(text), runs_(text) {}

    Inlines run() {
        read();
        return finish();
    }

    // The same, gathered in `scratch` (left empty, with its room) and handed over at its
    // exact size, so that a paragraph's list is allocated once rather than grown.
    Inlines run_exact(Inlines& scratch) {
        out_.swap(scratch);
        read();
        flush();
        Inlines exact(std::make_move_iterator(out_.begin()), std::make_move_iterator(out_.end()));
        out_.clear();
        out_.swap(scratch);
        return exact;
    }

private:
    void read() {
        const std::size_t n = text_.size();
        std::size_t i = 0;
        while (i < n) {
            // Every byte but these five is plain text.
            const std::size_t plain = find_any_byte(text_, i, '<', '[', '\\', '`', '*');
            pending_.append(text_.substr(i, plain - i));
            i = plain;
            if (i == n) break;
            std::optional<std::size_t> next;
            switch (text_[i]) {
            case '<': next = autolink(i); break;
            case '[': next = bracket(i); break;
            case '\\': next = escape(i); break;
            case '`': next = code_span(i); break;
            default: next = asterisks(i); break;
            }
            if (next) {
                i = *next;
            } else {
                pending_.push_back(text_[i]);
                ++i;
            }
        }
    }

    static Inlines parse(std::string_view text) { return MarkdownInlines(text).run(); }

    // A backslash before ASCII punctuation: the punctuation as text.
    std::optional<std::size_t> escape(std::size_t i) {
        if (i + 1 >= text_.size() || !is_ascii_punct(static_cast<unsigned char>(text_[i + 1]))) return std::nullopt;
        pending_.push_back(text_[i + 1]);
        return i + 2;
    }

    std::optional<std::size_t> code_span(std::size_t i) {
        Found close = delimiters_.find(i + 1, '`');
        if (!close.found) return std::nullopt;
        emit(inlines::Enlexis{std::string(text_.substr(i + 1, close.position - i - 1)), {}});
        return close.position + 1;
    }

    std::optional<std::size_t> autolink(std::size_t i) {
        Found close = delimiters_.find(i + 1, '>');
        if (!close.found) return std::nullopt;
        std::string_view candidate = text_.substr(i + 1, close.position - i - 1);
        if (!is_autolink(candidate)) return std::nullopt;
        emit(link_inline(std::string(candidate)));
        return close.position + 1;
    }

    std::optional<std::size_t> bracket(std::size_t i) {
        if (i + 1 < text_.size() && text_[i + 1] == '^') {
            Found close = delimiters_.find(i + 2, ']');
            if (close.found) {
                emit(inlines::Deixis{"^", std::string(text_.substr(i + 2, close.position - i - 2)), {}});
                return close.position + 1;
            }
        }
        if (i > 0 && text_[i - 1] == '!') return std::nullopt;  // inline image text
        // "[text](url)": the first "]" directly followed by "(", then the first ")" after it.
        Found close = delimiters_.find(i + 1, ']');
        if (!close.found || close.position + 1 >= text_.size() || text_[close.position + 1] != '(')
            return std::nullopt;
        const std::size_t paren = close.position + 1;
        Found end = delimiters_.find(paren + 1, ')');
        if (!end.found) return std::nullopt;
        std::string_view text = text_.substr(i + 1, close.position - i - 1);
        std::string_view url = trim_white_space(text_.substr(paren + 1, end.position - paren - 1));
        if (url.empty()) {
            emit_all(parse(text));
        } else if (std::string_view trimmed = trim_white_space(text); trimmed.empty() || trimmed == url) {
            emit(link_inline(std::string(url)));
        } else {
            emit_text_and_link(parse(text), std::string(url));
        }
        return end.position + 1;
    }

    std::optional<std::size_t> asterisks(std::size_t i) {
        std::size_t run = 0;
        while (run < 3 && i + run < text_.size() && text_[i + run] == '*') ++run;
        static constexpr std::size_t kOne[] = {1};
        static constexpr std::size_t kTwo[] = {2};
        static constexpr std::size_t kThree[] = {3, 2};
        std::span<const std::size_t> candidates = run == 1   ? std::span<const std::size_t>(kOne)
                                                  : run == 2 ? std::span<const std::size_t>(kTwo)
                                                             : std::span<const std::size_t>(kThree);
        for (std::size_t length : candidates) {
            Found close = runs_.find(i, length);
            if (!close.found) continue;
            Inlines content = parse(text_.substr(i + length, close.position - i - length));
            if (length == 1) {
                emit(endo_simmere("*", std::move(content)));
            } else if (length == 2) {
                emit(endo_simmere("**", std::move(content)));
            } else {
                Inlines strong;
                strong.push_back(endo_simmere("**", std::move(content)));
                emit(endo_simmere("*", std::move(strong)));
            }
            return close.position + length;
        }
        return std::nullopt;
    }

    std::string_view text_;
    DelimiterMemo delimiters_;
    RunMemo runs_;
};

}  // namespace

std::optional<Autolink> parse_autolink(CharView text, DelimiterCache& cache, std::size_t open) {
    Found close = find_delimiter_cached(cache, open + 1, U">");
    if (!close.found) return std::nullopt;
    CharView candidate = text.substr(open + 1, close.position - open - 1);
    if (!is_autolink(candidate)) return std::nullopt;
    return Autolink{from_chars(candidate), close.position + 1};
}

Inlines parse_markdown_inlines(std::string_view text) {
    thread_local Inlines scratch;
    return MarkdownInlines(text).run_exact(scratch);
}

}  // namespace ovren::markup
