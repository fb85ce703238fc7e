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
        case InlineKind::Text: f(std::get<inlines::Text>(in.node).text); break;
        case InlineKind::Enlexis: f(std::get<inlines::Enlexis>(in.node).text); break;
        case InlineKind::EndoSimmere:
            for_each_text(std::get<inlines::EndoSimmere>(in.node).content, f);
            break;
        case InlineKind::Diaphane: for_each_text(std::get<inlines::Diaphane>(in.node).content, f); break;
        default: break;
        }
    }
}

// The length in bytes of the White_Space character at `i`, or 0 when it is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D) ? 1 : 0;
    std::size_t j = i;
    return is_white_space(decode_utf8(s, j)) ? j - i : 0;
}

// Appends pieces of text with every run of white space, across pieces too, written as one
// space, and none at either end.
struct Collapser {
    std::string& out;
    bool pending_space = false;

    void operator()(std::string_view s) {
        std::size_t i = 0;
        const std::size_t n = s.size();
        while (i < n) {
            std::size_t w = white_space_at(s, i);
            if (w) {
                pending_space = true;
                i += w;
                continue;
            }
            std::size_t j = i;
            while (j < n) {
                unsigned char b = static_cast<unsigned char>(s[j]);
                if (b < 0x80) {
                    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) break;
                    ++j;
                } else {
                    std::size_t k = j;
                    if (is_white_space(decode_utf8(s, k))) break;
                    j = k;
                }
            }
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            out.append(s.data() + i, j - i);
            i = j;
        }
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
