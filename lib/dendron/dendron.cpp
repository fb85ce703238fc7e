// Tree utilities.
#include "dendron.hpp"

#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Calls `f` with the texts of Text and Enlexis inlines in order, descending into the content
// of EndoSimmere and Diaphane inlines.
template <typename F>
void for_each_text(const Inlines& inlines, F& f) {
    for (const Inline& in : inlines) {
        switch (in.kind()) {
        case InlineKind::Text: f(in.as<inlines::Text>()->text); break;
        case InlineKind::Enlexis: f(in.as<inlines::Enlexis>()->text); break;
        case InlineKind::EndoSimmere:
            for_each_text(in.as<inlines::EndoSimmere>()->content, f);
            break;
        case InlineKind::Diaphane: for_each_text(in.as<inlines::Diaphane>()->content, f); break;
        default: break;
        }
    }
}

// True for the ASCII White_Space characters: tab to carriage return, and space.
inline bool ascii_space(unsigned char b) {
    return b == ' ' || (b >= 0x09 && b <= 0x0D);
}

// Appends pieces of text with every run of white space, across pieces too, written as one
// space, and none at either end.
struct Collapser {
    std::string& out;
    bool pending_space = false;

    void operator()(std::string_view s) {
        if (s.empty()) return;
        if (plain(s)) {
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            out.append(s);
            return;
        }
        std::size_t i = 0;
        const std::size_t n = s.size();
        while (i < n) {
            // The run of characters up to the next white space.
            std::size_t j = i;
            while (j < n) {
                std::size_t w = white_space_length(s, j);
                if (w) break;
                j += utf8_length_of_lead(static_cast<unsigned char>(s[j]));
            }
            if (j > i) {
                if (pending_space && !out.empty()) out += ' ';
                pending_space = false;
                out.append(s.data() + i, j - i);
                i = j;
            }
            // The white space after it.
            while (i < n) {
                std::size_t w = white_space_length(s, i);
                if (!w) break;
                i += w;
                pending_space = true;
            }
        }
    }

private:
    // The byte length of the White_Space character at `i`, or 0 when there is none.
    static std::size_t white_space_length(std::string_view s, std::size_t i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) return ascii_space(b) ? 1 : 0;
        std::size_t k = i;
        return is_white_space(decode_utf8(s, k)) ? k - i : 0;
    }

    // True when the piece is ASCII whose only white space is single spaces between words,
    // so that it is kept as it is.
    static bool plain(std::string_view s) {
        const std::size_t n = s.size();
        if (s[0] == ' ' || s[n - 1] == ' ') return false;
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            if (b > ' ' && b < 0x80) continue;
            if (b != ' ' || s[i + 1] == ' ') return false;
        }
        return true;
    }
};

}  // namespace

std::string lemma_text(const Inlines& inlines) {
    std::string out;
    if (inlines.empty()) return out;
    std::size_t total = 0;
    auto measure = [&total](std::string_view s) { total += s.size(); };
    for_each_text(inlines, measure);
    out.reserve(total);
    Collapser collapse{out};
    for_each_text(inlines, collapse);
    return out;
}

}  // namespace ovren
