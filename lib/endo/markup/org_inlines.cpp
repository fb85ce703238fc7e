// Org inline reader: emphasis runs (* / _ +), verbatim and code runs (= ~), bracket links,
// footnote callouts and anchors. Every call holds one nesting level.
#include "endo/markup/markup_common.hpp"

namespace ovren::markup {
namespace {

// Accepts the same characters as the label test for footnote definitions in the block reader, so
// callouts and definitions agree on what a label is.
bool is_ascii_alnum(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

Result<Inlines> org_inlines(CharView text);

// Reads one run of characters from left to right. Each helper gets the position of a possible
// opening and returns the position behind what it read, or nothing; in that case the character
// becomes plain text and the scan moves on by one. Content of emphasis is read by a new object
// through org_inlines.
class OrgInlines : InlineReader {
public:
    explicit OrgInlines(CharView text) : InlineReader(text) {}

    Result<Inlines> run() {
        const std::size_t n = text_.size();
        std::size_t p = 0;
        while (p < n) {
            char32_t c = text_[p];
            std::optional<std::size_t> next;
            switch (c) {
            case U'*':
            case U'+':
            case U'/':
            case U'=':
            case U'_':
            case U'~': {
                OVREN_TRY(next, emphasis(p));
                break;
            }
            case U'[':
                next = bracket_link(p);
                // A "[" can open either form, and the second is tried when the first does not
                // match.
                if (!next) next = footnote(p);
                break;
            case U'<': next = anchor(p); break;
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
    Result<std::optional<std::size_t>> emphasis(std::size_t p) {
        if (!is_opening_delimiter(text_, p)) return std::optional<std::size_t>();
        Found close = find_closing_delimiter_cached(text_, closers_, p);
        if (!close.found) return std::optional<std::size_t>();
        const char32_t c = text_[p];
        // The content lies between the delimiters: "*ab*" at 0 closes at 3, gives 2 characters
        // from 1, and reading goes on at 4.
        CharView content = text_.substr(p + 1, close.position - p - 1);
        // Verbatim and code keep their content as written; markup inside them is not read.
        if (c == U'=' || c == U'~') {
            emit(inlines::Enlexis{from_chars(content), {}});
        } else {
            OVREN_TRY(Inlines inner, org_inlines(content));
            std::string symbol;
            append_char(symbol, c);
            emit(endo_simmere(symbol, std::move(inner)));
        }
        return std::optional<std::size_t>(close.position + 1);
    }

    // "[[u][d]]" becomes the text "d (", a link to "u" and the text ")". Here "][" is found at 3
    // and "]]" at 6, so the description is the one character at 5 and reading goes on at 8.
    std::optional<std::size_t> bracket_link(std::size_t p) {
        if (p + 1 >= text_.size() || text_[p + 1] != U'[') return std::nullopt;
        Found end = find_delimiter_cached(cache_, p + 2, U"]]");
        if (!end.found) return std::nullopt;
        const std::size_t e = end.position;
        Found mid = find_delimiter_cached(cache_, p + 2, U"][");
        // A "][" behind the end belongs to a later link, so this one counts as having no
        // description.
        if (mid.found && mid.position < e) {
            std::string description = from_chars(text_.substr(mid.position + 2, e - mid.position - 2));
            description += " (";
            emit(text_inline(std::move(description)));
            out_.push_back(link_inline(from_chars(text_.substr(p + 2, mid.position - p - 2))));
            out_.push_back(text_inline(")"));
            return e + 2;
        }
        Found single = find_delimiter_cached(cache_, p + 2, U"]");
        // A lone "]" before the end, as in "[[a]b]]", means this is no link.
        if (single.found && single.position < e) return std::nullopt;
        emit(link_inline(from_chars(text_.substr(p + 2, e - p - 2))));
        return e + 2;
    }

    std::optional<std::size_t> footnote(std::size_t p) {
        static constexpr CharView kOpen = U"[fn:";
        if (text_.substr(p, kOpen.size()) != kOpen) return std::nullopt;
        std::size_t k = p + kOpen.size();
        while (k < text_.size() && is_ascii_alnum(text_[k])) ++k;
        // Wants at least one label character and a "]" right behind it; "[fn:]" and "[fn:a-b]"
        // stay plain text.
        if (k == p + kOpen.size() || k >= text_.size() || text_[k] != U']') return std::nullopt;
        emit(inlines::Deixis{"^", from_chars(text_.substr(p + kOpen.size(), k - p - kOpen.size())), {}});
        return k + 1;
    }

    std::optional<std::size_t> anchor(std::size_t p) {
        if (p + 1 >= text_.size() || text_[p + 1] != U'<') return std::nullopt;
        // With the test for a third ">" below, this keeps triple brackets such as "<<<x>>>" from
        // being read as an anchor from their second "<".
        if (p > 0 && text_[p - 1] == U'<') return std::nullopt;
        Found end = find_delimiter_cached(cache_, p + 2, U">>");
        if (!end.found) return std::nullopt;
        const std::size_t e = end.position;
        CharView name = text_.substr(p + 2, e - p - 2);
        if (name.empty()) return std::nullopt;
        // A name is a single word without angle brackets.
        for (char32_t c : name)
            if (is_ws(c) || c == U'<' || c == U'>') return std::nullopt;
        if (e + 2 < text_.size() && text_[e + 2] == U'>') return std::nullopt;
        emit(inlines::OnymAnchor{from_chars(name)});
        return e + 2;
    }

    // Shared by the emphasis calls of this object. Its positions refer to `text_`, so nested
    // content needs a cache of its own.
    CloserCache closers_;
};

Result<Inlines> org_inlines(CharView text) {
    // Held during the whole read, so each emphasis inside another takes one more level and
    // excessive depth becomes an error.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(org_import_error));
    (void)guard;
    return OrgInlines(text).run();
}

}  // namespace

Result<Inlines> parse_org_inlines(std::string_view text) {
    // The decoded characters need a named owner, since the reader works on a view of them.
    // Positions therefore count characters, not bytes.
    Chars chars = to_chars(text);
    return org_inlines(chars);
}

}  // namespace ovren::markup
