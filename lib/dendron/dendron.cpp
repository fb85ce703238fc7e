// Tree utilities.
#include "dendron.hpp"

#include "unicode/unicode.hpp"

namespace ovren {
namespace {

void gather_text(const Inlines& inlines, std::string& out) {
    for (const Inline& in : inlines) {
        if (const auto* t = in.as<inlines::Text>()) {
            out += t->text;
        } else if (const auto* e = in.as<inlines::Enlexis>()) {
            out += e->text;
        } else if (const auto* s = in.as<inlines::EndoSimmere>()) {
            gather_text(s->content, out);
        } else if (const auto* d = in.as<inlines::Diaphane>()) {
            gather_text(d->content, out);
        }
    }
}

}  // namespace

std::string lemma_text(const Inlines& inlines) {
    if (inlines.empty()) return {};
    std::string joined;
    gather_text(inlines, joined);
    std::string out;
    out.reserve(joined.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < joined.size()) {
        std::size_t start = i;
        unsigned char b = static_cast<unsigned char>(joined[i]);
        bool white;
        if (b < 0x80) {
            white = b == ' ' || (b >= 0x09 && b <= 0x0D);
            ++i;
        } else {
            white = is_white_space(decode_utf8(joined, i));
        }
        if (white) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(joined, start, i - start);
    }
    return out;
}

}  // namespace ovren
