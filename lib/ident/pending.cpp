// Placeholder until the identifier rules land: only the closing symbol, which the
// canonical definition writer needs.
#include <string>

#include "ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Reverses the opening symbol character by character, swapping ASCII brackets when mirrored is
// set, so that "<(" gives ")>", and returns a brace-wrapped symbol unchanged.
std::string closing_symbol(std::string_view symbol, bool mirrored) {
    if (symbol.size() >= 2 && symbol.front() == '{' && symbol.back() == '}')
        return std::string(symbol);
    std::string out;
    out.reserve(symbol.size());
    std::size_t end = symbol.size();
    while (end > 0) {
        // The call moves end back to the start of the decoded character, which is what advances
        // the loop.
        char32_t c = decode_utf8_backward(symbol, end);
        if (mirrored) {
            switch (c) {
                case '(': c = ')'; break;
                case ')': c = '('; break;
                case '<': c = '>'; break;
                case '>': c = '<'; break;
                case '[': c = ']'; break;
                case ']': c = '['; break;
                case '{': c = '}'; break;
                case '}': c = '{'; break;
                default: break;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace ovren
