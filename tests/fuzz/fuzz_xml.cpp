// Fuzzes the XML reader: tokenizing, attributes, entity decoding, end-tag search and the
// debug rendering, with the invariants the importers rely on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;

    // Decoding never grows the text and keeps it valid UTF-8; escaping then decoding is
    // the identity.
    std::string decoded = ovren::decode_entities(text);
    if (decoded.size() > text.size() || !ovren::is_valid_utf8(decoded)) __builtin_trap();
    // Decoding must be a single pass: the text "&lt;" has to come back as "&lt;", and a second
    // pass over the result would turn it into "<".
    if (ovren::decode_entities(ovren::escape_ampersands(text)) != text) __builtin_trap();
    if (!ovren::is_valid_utf8(ovren::debug_quoted(text))) __builtin_trap();
    (void)ovren::parse_tag_attributes(text);

    ovren::Result<ovren::XmlTokens> tokens = ovren::tokenize_xml(text);
    // Malformed XML may be refused; the checks below apply to token lists that were returned.
    if (!tokens) return 0;
    const ovren::XmlTokens& list = *tokens;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ovren::XmlToken& t = list[i];
        if (!ovren::is_valid_utf8(ovren::xml_token_debug(t))) __builtin_trap();
        if (const ovren::xml::Open* o = t.as<ovren::xml::Open>()) {
            if (o->name.empty()) __builtin_trap();
            for (const ovren::XmlAttr& a : o->attrs) {
                if (a.name.empty()) __builtin_trap();
                // Attribute names must hold no ASCII capitals; other characters are left open.
                for (char c : a.name)
                    if (c >= 'A' && c <= 'Z') __builtin_trap();
            }
            if (!o->self_closing) {
                // The search starts just after the open tag and returns the index one past the
                // matching close tag. For "<a></a>" the tokens are 0 and 1, the search starts at 1
                // and the result is 2, the least allowed. An error is accepted, since the element
                // may never be closed.
                ovren::Result<std::size_t> end = ovren::find_end_tag(list, i + 1, o->name);
                if (end && (*end <= i + 1 || *end > list.size() || !list[*end - 1].is_close(o->name)))
                    __builtin_trap();
                ovren::Result<ovren::TextOnlyElement> only =
                    ovren::text_only_element(list, i + 1, o->name);
                // The same convention holds here: next lies beyond at least one token after the
                // open tag and may equal the list size.
                if (only && (only->next <= i + 1 || only->next > list.size())) __builtin_trap();
            }
        }
    }
    return 0;
}
