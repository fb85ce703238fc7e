// Markdown inline reader: asterisk emphasis, code spans, links, autolinks, footnote
// callouts and backslash escapes; every marker without a partner stays text. It never
// fails: its recursion is bounded, since a span's content holds no closer of its own kind.
#include <span>

#include "endo/markup/markup_common.hpp"

namespace ovren::markup {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

class MarkdownInlines : InlineReader {
public:
    explicit MarkdownInlines(CharView text) : InlineReader(text) {}

    Inlines run() {
        const std::size_t n = text_.size();
        std::size_t i = 0;
        while (i < n) {
            char32_t c = text_[i];
            std::optional<std::size_t> next;
            switch (c) {
            case U'<': next = autolink(i); break;
            case U'[': next = bracket(i); break;
            case U'\\': next = escape(i); break;
            case U'`': next = code_span(i); break;
            case U'*': next = asterisks(i); break;
            default: break;
            }
            if (next) {
                i = *next;
            } else {
                append_char(pending_, c);
                ++i;
            }
        }
        return finish();
    }

private:
    std::optional<std::size_t> bracket(std::size_t i) {
        if (i + 1 < text_.size() && text_[i + 1] == U'^') {
            Found close = find_delimiter_cached(cache_, i + 2, U"]");
            if (close.found) {
                emit(inlines::Deixis{"^", from_chars(text_.substr(i + 2, close.position - i - 2)), {}});
                return close.position + 1;
            }
        }
        if (i > 0 && text_[i - 1] == U'!') return std::nullopt;  // inline image text
        std::optional<LinkParts> link = link_parts(i);
        if (!link) return std::nullopt;
        switch (link_shape(link->text, link->url)) {
        case LinkShape::TextOnly: emit_all(parse_markdown_inlines_chars(link->text)); break;
        case LinkShape::LinkOnly: emit(link_inline(from_chars(link->url))); break;
        case LinkShape::TextAndLink:
            emit_text_and_link(parse_markdown_inlines_chars(link->text), from_chars(link->url));
            break;
        }
        return link->next;
    }

    std::optional<std::size_t> asterisks(std::size_t i) {
        std::size_t run = 0;
        while (run < 3 && i + run < text_.size() && text_[i + run] == U'*') ++run;
        static constexpr std::size_t kOne[] = {1};
        static constexpr std::size_t kTwo[] = {2};
        static constexpr std::size_t kThree[] = {3, 2};
        std::span<const std::size_t> candidates = run == 1   ? std::span<const std::size_t>(kOne)
                                                  : run == 2 ? std::span<const std::size_t>(kTwo)
                                                             : std::span<const std::size_t>(kThree);
        for (std::size_t length : candidates) {
            Found close = find_closing_run(text_, runs_, i, length);
            if (!close.found) continue;
            Inlines content = parse_markdown_inlines_chars(text_.substr(i + length, close.position - i - length));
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

    static Inlines parse_markdown_inlines_chars(CharView text) { return MarkdownInlines(text).run(); }

    RunCache runs_;
};

}  // namespace

std::optional<Autolink> parse_autolink(CharView text, DelimiterCache& cache, std::size_t open) {
    Found close = find_delimiter_cached(cache, open + 1, U">");
    if (!close.found) return std::nullopt;
    CharView candidate = text.substr(open + 1, close.position - open - 1);
    if (candidate.empty() || !is_ascii_letter(candidate[0])) return std::nullopt;
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
    std::size_t k = 1;
    while (k < candidate.size() && candidate[k] != U':') {
        char32_t c = candidate[k];
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != U'+' && c != U'-' && c != U'.')
            return std::nullopt;
        ++k;
    }
    if (k + 1 >= candidate.size()) return std::nullopt;  // no ":" or nothing after it
    for (std::size_t j = k + 1; j < candidate.size(); ++j)
        if (is_ws(candidate[j]) || candidate[j] == U'<') return std::nullopt;
    return Autolink{from_chars(candidate), close.position + 1};
}

Inlines parse_markdown_inlines(std::string_view text) {
    Chars chars = to_chars(text);
    return MarkdownInlines(chars).run();
}

}  // namespace ovren::markup
