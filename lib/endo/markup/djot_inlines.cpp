// Djot inline reader: "_" emphasis, "*" strong, code spans, links, autolinks, footnote
// callouts and backslash escapes. Every call holds one nesting level.
#include "endo/markup/markup_common.hpp"

namespace ovren::markup {
namespace {

Result<Inlines> djot_inlines(CharView text);

// Scans the text once, left to right. A handler returns the position after what it consumed, or an
// empty optional to decline.
class DjotInlines : InlineReader {
public:
    explicit DjotInlines(CharView text) : InlineReader(text) {}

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
                // A declined character becomes plain text and the scan resumes right after it, so
                // what follows an unmatched "*" is still read for markup.
                append_char(pending_, c);
                ++i;
            }
        }
        return finish();
    }

private:
    using Step = Result<std::optional<std::size_t>>;

    Step span(std::size_t i) {
        if (!is_opening_delimiter(text_, i)) return std::optional<std::size_t>();
        Found close = find_closing_delimiter_cached(text_, closers_, i);
        if (!close.found) return std::optional<std::size_t>();
        // For "*ab*" at 0 the closer is at 3: the content is the 2 characters from 1, and reading
        // resumes at 4. The content gets a reader of its own, with positions counted from 0.
        OVREN_TRY(Inlines content, djot_inlines(text_.substr(i + 1, close.position - i - 1)));
        emit(endo_simmere(text_[i] == U'*' ? "*" : "_", std::move(content)));
        return std::optional<std::size_t>(close.position + 1);
    }

    Step bracket(std::size_t i) {
        if (i + 1 < text_.size() && text_[i + 1] == U'^') {
            Found close = find_delimiter_cached(cache_, i + 2, U"]");
            if (close.found) {
                CharView label = text_.substr(i + 2, close.position - i - 2);
                // An empty label, or one with white space or "[", is no callout, and its "[" stays
                // text.
                if (!label.empty() && !contains_ws(label) && label.find(U'[') == CharView::npos) {
                    emit(inlines::Deixis{"^", from_chars(label), {}});
                    return std::optional<std::size_t>(close.position + 1);
                }
            }
            return std::optional<std::size_t>();  // a failed callout is never a link
        }
        // After "!" the bracket is not read as a link; it stays text, like the "!" already passed.
        if (i > 0 && text_[i - 1] == U'!') return std::optional<std::size_t>();
        std::optional<LinkParts> link = link_parts(i);
        if (!link) return std::optional<std::size_t>();
        switch (link_shape(link->text, link->url)) {
        case LinkShape::TextOnly: {
            // Here the link text is read for markup and its inlines are emitted alone, without the
            // URL.
            OVREN_TRY(Inlines text, djot_inlines(link->text));
            emit_all(std::move(text));
            break;
        }
        case LinkShape::LinkOnly: emit(link_inline(from_chars(link->url))); break;
        case LinkShape::TextAndLink: {
            OVREN_TRY(Inlines text, djot_inlines(link->text));
            emit_text_and_link(std::move(text), from_chars(link->url));
            break;
        }
        }
        return std::optional<std::size_t>(link->next);
    }

    // Handed to each closer search of this reader. Its results concern this text_ alone, so it
    // must not be shared with a nested reader.
    CloserCache closers_;
};

Result<Inlines> djot_inlines(CharView text) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(djot_import_error));
    (void)guard;
    return DjotInlines(text).run();
}

}  // namespace

Result<Inlines> parse_djot_inlines(std::string_view text) {
    // The reader works on a view, so the converted characters need a local that lives through the
    // whole call.
    Chars chars = to_chars(text);
    return djot_inlines(chars);
}

}  // namespace ovren::markup
