// reStructuredText inline reader: emphasis, strong emphasis, inline literals, hyperlink
// references with an embedded target, auto-numbered footnote references and backslash
// escapes. It never fails; its recursion is bounded because a run's content holds no
// closer of its own length and a hyperlink's text holds no backtick.
#include "endo/markup/markup_common.hpp"

namespace ovren::markup {
namespace {

class RstInlines : InlineReader {
public:
    explicit RstInlines(CharView text) : InlineReader(text) {}

    Inlines run() {
        const std::size_t n = text_.size();
        std::size_t p = 0;
        while (p < n) {
            char32_t c = text_[p];
            std::optional<std::size_t> next;
            switch (c) {
            case U'*': next = emphasis(p); break;
            case U'[': next = footnote(p); break;
            case U'\\': next = escape_or_escaped_space(p); break;
            case U'`': next = backtick(p); break;
            default: break;
            }
            if (next) {
                p = *next;
            } else {
                append_char(pending_, c);
                ++p;
            }
        }
        return finish();
    }

private:
    // An escaped space stands for nothing: it only separates markup from what precedes it.
    std::optional<std::size_t> escape_or_escaped_space(std::size_t p) {
        if (p + 1 < text_.size() && text_[p + 1] == U' ') return p + 2;
        return escape(p);
    }

    std::optional<std::size_t> emphasis(std::size_t p) {
        const std::size_t length = p + 1 < text_.size() && text_[p + 1] == U'*' ? 2 : 1;
        Found close = find_closing_run(text_, runs_, p, length);
        if (!close.found) return std::nullopt;
        Inlines content = RstInlines(text_.substr(p + length, close.position - p - length)).run();
        emit(endo_simmere(length == 2 ? "**" : "*", std::move(content)));
        return close.position + length;
    }

    std::optional<std::size_t> footnote(std::size_t p) {
        if (p + 1 >= text_.size() || text_[p + 1] != U'#') return std::nullopt;
        Found end = find_delimiter_cached(cache_, p + 2, U"]_");
        if (!end.found) return std::nullopt;
        emit(inlines::Deixis{"^", from_chars(text_.substr(p + 2, end.position - p - 2)), {}});
        return end.position + 2;
    }

    std::optional<std::size_t> backtick(std::size_t p) {
        const std::size_t n = text_.size();
        if (p + 1 < n && text_[p + 1] == U'`') {
            Found end = find_delimiter_cached(cache_, p + 2, U"``");
            if (!end.found) return std::nullopt;
            emit(inlines::Enlexis{from_chars(text_.substr(p + 2, end.position - p - 2)), {}});
            return end.position + 2;
        }
        return hyperlink(p);
    }

    std::optional<std::size_t> hyperlink(std::size_t p) {
        Found end = find_delimiter_cached(cache_, p + 1, U"`_");
        if (!end.found) return std::nullopt;
        const std::size_t e = end.position;
        if (e <= p + 1) return std::nullopt;
        CharView inside = text_.substr(p + 1, e - p - 1);
        if (inside.find(U'`') != CharView::npos) return std::nullopt;
        if (inside.back() != U'>') return std::nullopt;
        const std::size_t gt = inside.size() - 1;
        std::size_t lt = inside.rfind(U'<', gt);
        if (lt == CharView::npos) return std::nullopt;
        if (lt != 0 && !is_ws(inside[lt - 1])) return std::nullopt;
        CharView url = inside.substr(lt + 1, gt - lt - 1);
        if (url.empty() || contains_ws(url) || url.back() == U'_') return std::nullopt;
        CharView label = trim_chars(inside.substr(0, lt));
        if (label.empty() || label == url) {
            emit(link_inline(from_chars(url)));
        } else {
            emit_text_and_link(RstInlines(label).run(), from_chars(url));
        }
        std::size_t next = e + 2;
        if (next < text_.size() && text_[next] == U'_') ++next;
        return next;
    }

    RunCache runs_;
};

}  // namespace

Inlines parse_rst_inlines(std::string_view text) {
    Chars chars = to_chars(text);
    return RstInlines(chars).run();
}

}  // namespace ovren::markup
