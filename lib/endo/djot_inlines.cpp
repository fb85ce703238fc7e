// Djot inline reader: "_" emphasis, "*" strong, code spans, links, autolinks, footnote
// callouts and backslash escapes. Every call holds one nesting level.
#include "endo/markup.hpp"

namespace ovren::markup {
namespace {

// Turns a slice of Djot text into inline nodes in one pass from left to right. DjotInlines::run
// offers each special character to a handler, which returns the index to go on from, or nothing,
// and then the character joins pending_ as plain text. A handler that makes nodes calls flush
// first, so text and nodes keep their order. Span contents and link labels go back through
// djot_inlines, which takes a nesting level and builds a new reader with caches of its own, since
// cached positions count from the start of one slice. An error at an inner level ends the whole
// read.
Result<Inlines> djot_inlines(CharView text);

class DjotInlines {
public:
    explicit DjotInlines(CharView text) : text_(text), cache_(text) {}

    Result<Inlines> run() {
        const std::size_t n = text_.size();
        std::size_t i = 0;
        while (i < n) {
            char32_t c = text_[i];
            std::optional<std::size_t> next;
            switch (c) {
            case U'*':
            case U'_': {
                OVREN_TRY(next, span(i));
                break;
            }
            case U'[': {
                OVREN_TRY(next, bracket(i));
                break;
            }
            case U'<': next = autolink(i); break;
            case U'\\': next = escape(i); break;
            case U'`': next = code_span(i); break;
            default: break;
            }
            if (next) {
                i = *next;
            } else {
                append_char(pending_, c);
                ++i;
            }
        }
        flush();
        return std::move(out_);
    }

private:
    using Step = Result<std::optional<std::size_t>>;

    void flush() {
        if (!pending_.empty()) out_.push_back(text_node(std::move(pending_)));
        // A moved-from string has an unspecified value, so it is cleared before more text is
        // gathered in it.
        pending_.clear();
    }

    void append_all(Inlines nodes) {
        for (auto& node : nodes) out_.push_back(std::move(node));
    }

    Step span(std::size_t i) {
        if (!is_opening_delimiter(text_, i)) return std::optional<std::size_t>();
        Found close = find_closing_delimiter_cached(text_, closers_, i);
        if (!close.found) return std::optional<std::size_t>();
        // Reached only once the span is certain; a failed opener returns earlier and leaves
        // pending_ whole, so the character merges with the text around it.
        flush();
        // In "a *b c* d" the opener is at 2 and the closer at 6, so the content is the 3
        // characters from 3, "b c", and reading goes on at 7.
        OVREN_TRY(Inlines content, djot_inlines(text_.substr(i + 1, close.position - i - 1)));
        out_.push_back(span_node(text_[i] == U'*' ? "*" : "_", std::move(content)));
        return std::optional<std::size_t>(close.position + 1);
    }

    std::optional<std::size_t> autolink(std::size_t i) {
        std::optional<Autolink> link = parse_autolink(text_, cache_, i);
        if (!link) return std::nullopt;
        flush();
        out_.push_back(link_inline(std::move(link->url)));
        return link->next;
    }

    Step bracket(std::size_t i) {
        const std::size_t n = text_.size();
        if (i + 1 < n && text_[i + 1] == U'^') {
            Found close = find_delimiter_cached(cache_, i + 2, U"]");
            if (close.found) {
                CharView label = text_.substr(i + 2, close.position - i - 2);
                // For "[^n1]" the label is "n1". An empty label, or one with white space or "[" in
                // it, makes no callout.
                if (!label.empty() && !contains_ws(label) && label.find(U'[') == CharView::npos) {
                    flush();
                    out_.push_back(inlines::Deixis{"^", from_chars(label), {}});
                    return std::optional<std::size_t>(close.position + 1);
                }
            }
            return std::optional<std::size_t>();  // a failed callout is never a link
        }
        // A "[" straight after "!" never starts a link and stays in the text.
        if (i > 0 && text_[i - 1] == U'!') return std::optional<std::size_t>();
        Found close = find_delimiter_cached(cache_, i + 1, U"]");
        // The label ends at the first "]", without pairing brackets, and "(" must follow at once.
        // The bounds test comes first so that a "]" at the end of the text reads nothing past it.
        if (!close.found || close.position + 1 >= n || text_[close.position + 1] != U'(')
            return std::optional<std::size_t>();
        const std::size_t paren = close.position + 1;
        Found end = find_delimiter_cached(cache_, paren + 1, U")");
        if (!end.found) return std::optional<std::size_t>();
        CharView label = text_.substr(i + 1, close.position - i - 1);
        CharView url = trim_chars(text_.substr(paren + 1, end.position - paren - 1));
        flush();
        // Three outcomes: "[a]()" leaves only the label's inlines, "[u](u)" and "[](u)" give the
        // bare link, and "[a](u)" reads as "a (u)" with the link between the parentheses.
        if (url.empty()) {
            OVREN_TRY(Inlines inner, djot_inlines(label));
            append_all(std::move(inner));
        } else if (CharView trimmed = trim_chars(label); trimmed.empty() || trimmed == url) {
            out_.push_back(link_inline(from_chars(url)));
        } else {
            OVREN_TRY(Inlines inner, djot_inlines(label));
            append_all(std::move(inner));
            out_.push_back(text_node(" ("));
            out_.push_back(link_inline(from_chars(url)));
            out_.push_back(text_node(")"));
        }
        return std::optional<std::size_t>(end.position + 1);
    }

    std::optional<std::size_t> escape(std::size_t i) {
        if (i + 1 < text_.size() && is_ascii_punct(text_[i + 1])) {
            // The escaped character goes straight to pending_ and both are skipped, so run never
            // offers it to a handler as an opener.
            append_char(pending_, text_[i + 1]);
            return i + 2;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> code_span(std::size_t i) {
        Found close = find_delimiter_cached(cache_, i + 1, U"`");
        if (!close.found) return std::nullopt;
        flush();
        // The content is copied as it stands, so "*" or "[" inside a code span is not read as
        // markup.
        out_.push_back(inlines::Enlexis{from_chars(text_.substr(i + 1, close.position - i - 1)), {}});
        return close.position + 1;
    }

    CharView text_;
    DelimiterCache cache_;
    CloserCache closers_;
    std::string pending_;
    Inlines out_;
};

Result<Inlines> djot_inlines(CharView text) {
    // The guard is a named local so that the level stays held until run has returned. With nothing
    // else open, the outer call takes one of the 64 levels and leaves 63 for spans and labels
    // within each other.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(djot_import_error));
    (void)guard;
    return DjotInlines(text).run();
}

}  // namespace

Result<Inlines> parse_djot_inlines(std::string_view text) {
    // The readers hold views into this buffer, so it has to outlive the call below.
    Chars chars = to_chars(text);
    return djot_inlines(chars);
}

}  // namespace ovren::markup
