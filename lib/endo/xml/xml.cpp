// The shared XML reader: tokenizer, attribute reader, entity decoder, end-tag search,
// text-only elements and the debug rendering of tokens used in messages.
#include <unicode/uchar.h>

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <new>

#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "unicode/unicode.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define OVREN_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines the macro tested first, while Clang answers through __has_feature. That call sits in
// a nested #if because a preprocessor that lacks it could not parse the expression.
#define OVREN_XML_ASAN 1
#endif
#endif

namespace ovren {

namespace {

// The first White_Space character at or after `from`, as a byte offset (npos when none).
std::size_t find_white_space(std::string_view s, std::size_t from = 0) {
    std::size_t i = from;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // The ASCII white space is the space and the range from tab (0x09) to carriage return
            // (0x0D); testing it here spares decoding for plain text.
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return i;
            ++i;
            continue;
        }
        // decode_utf8 moves `j` past the character, so the scan goes on by whole characters and
        // not into the middle of one.
        std::size_t j = i;
        if (is_white_space(decode_utf8(s, j))) return i;
        i = j;
    }
    return std::string_view::npos;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character a reference name (between "&" and ";") stands for, if it is replaced.
std::optional<char32_t> reference_value(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return U'\u00A0';
    // Refuses "" and a lone "#", which also guarantees that `digits[0]` exists below.
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    unsigned base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits = digits.substr(1);
    }
    // Catches "#x" with nothing after the x.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned d;
        // For hexadecimal letters, `c | 0x20` lower-cases first: 'F' (0x46) becomes 'f' (0x66),
        // and 102 - 97 + 10 gives 15. With "#x41" the loop computes 4, then 4 * 16 + 1 = 65, the
        // letter A.
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && is_hex_digit(c))
            d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else return std::nullopt;
        value = value * base + d;
        // Checked after each digit, so the value stays within 32 bits before the next
        // multiplication and the 64-bit arithmetic cannot overflow, however long the reference is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // NUL, the surrogates and anything beyond U+10FFFF are not replaced, so decode_entities leaves
    // such a reference as written.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return std::nullopt;
    return static_cast<char32_t>(value);
}

void lowercase_ascii(char* p, std::size_t n) {
    for (char* e = p + n; p != e; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
}

bool has_ascii_upper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Reads attribute text into (name, value) views whose bytes `store` keeps: `store(n)` gives
// room for n bytes that stays valid. A name is lower-cased and a value decoded only when
// it needs it; otherwise the bytes are copied as they are.
template <typename Store>
Status read_attributes(std::string_view text, Store store,
                       std::vector<std::pair<std::string_view, std::string_view>>& out) {
    // Copies bytes into the store and returns a view of the copy. An empty text takes no room.
    auto keep = [&store](std::string_view bytes) -> std::string_view {
        if (bytes.empty()) return {};
        char* p = store(bytes.size());
        std::copy(bytes.begin(), bytes.end(), p);
        return {p, bytes.size()};
    };
    // The caller reuses one vector for many tags, so the attributes of the previous tag must go
    // first.
    out.clear();
    std::string_view rest = trim_white_space(text);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size()) {
            // A name runs up to "=" or white space. As `rest` has no leading white space, an empty
            // name means that it starts with "=", which is consumed below, so each turn makes
            // progress.
            if (rest[end] == '=') break;
            std::size_t j = end;
            if (is_white_space(decode_utf8(rest, j))) break;
            end = j;
        }
        // Keeps the cut inside the text should decoding the last character step past its end.
        end = std::min(end, rest.size());
        std::string_view raw_name = rest.substr(0, end);
        std::string_view name;
        if (has_ascii_upper(raw_name)) {
            name = keep(raw_name);
            // The cast is sound because the view points into writable bytes that `keep` has just
            // copied, not into the input.
            lowercase_ascii(const_cast<char*>(name.data()), name.size());
        } else if (!raw_name.empty()) {
            name = keep(raw_name);
        }
        rest = trim_white_space_start(rest.substr(end));
        std::string_view value;
        // An attribute without "=" is accepted and keeps an empty value. White space is allowed on
        // both sides of the sign.
        if (!rest.empty() && rest[0] == '=') {
            rest = trim_white_space_start(rest.substr(1));
            if (rest.empty() || (rest[0] != '"' && rest[0] != '\''))
                return import_message_error("html", "unquoted attribute value after `" + std::string(name) + "`");
            // Looks for the same quote character that opened the value, so the other kind may
            // stand inside: `n="it's"` reads as it's.
            std::size_t close = rest.find(rest[0], 1);
            if (close == std::string_view::npos)
                return import_message_error("html", "unterminated attribute `" + std::string(name) + "`");
            std::string_view raw = rest.substr(1, close - 1);
            // The decoded string is a temporary that lives until the end of this statement, so
            // `keep` must copy it before the view is stored.
            value = raw.find('&') == std::string_view::npos ? keep(raw) : keep(decode_entities(raw));
            rest = trim_white_space_start(rest.substr(close + 1));
        }
        // A value without a name, as in `="x"`, is read past but not stored.
        if (!name.empty()) out.emplace_back(name, value);
    }
    return {};
}

// Reads a tag's text (between "<" and ">") into a token at the end of the list.
Status read_tag(std::string_view inner, const TagRules& rules, XmlTokens& out,
                std::vector<std::pair<std::string_view, std::string_view>>& attrs) {
    if (inner.empty()) return rules.error("empty tag");
    if (inner[0] == '/') {
        // Everything after the slash, trimmed, is the name. It is not split at white space, so
        // nothing is read as attributes in an end tag.
        std::string_view name = out.keep(trim_white_space(inner.substr(1)));
        if (rules.lowercase_names) lowercase_ascii(const_cast<char*>(name.data()), name.size());
        out.append(xml::Close{name});
        return {};
    }
    // Only a slash directly before the ">" counts. It is removed before the name is cut, or
    // `<lb/>` would give the name "lb/".
    bool self_closing = inner.back() == '/';
    if (self_closing) inner.remove_suffix(1);
    inner = trim_white_space(inner);
    std::size_t ws = find_white_space(inner);
    std::string_view raw_name = inner.substr(0, ws);
    std::string_view attr_text;
    if (ws != std::string_view::npos) {
        // The separating white space may take several bytes, so it is decoded to find where the
        // attributes start.
        std::size_t after = ws;
        decode_utf8(inner, after);
        attr_text = inner.substr(std::min(after, inner.size()));
    }
    // White space alone between the brackets gets past the first test and is caught here after
    // trimming.
    if (raw_name.empty()) return rules.error("empty tag");
    std::string_view name = out.keep(raw_name);
    if (rules.lowercase_names) lowercase_ascii(const_cast<char*>(name.data()), name.size());
    // Names and values go straight into the token list's own bytes. push_open then copies the
    // array of views, so `attrs` is free for the next tag.
    OVREN_TRY_STATUS(read_attributes(
        attr_text, [&out](std::size_t n) { return out.reserve_bytes(n); }, attrs));
    out.push_open(name, attrs, self_closing);
    return {};
}

}  // namespace

// Walks the text from one "<" to the next, storing the text between as a token and choosing a
// branch by what follows the "<". Token bytes are copied into the list, so the tokens do not
// depend on the input text. Comments and declarations produce no token, and the text on either
// side of them stays in separate tokens.
Result<XmlTokens> tokenize_tags(std::string_view text, const TagRules& rules) {
    XmlTokens out;
    std::vector<std::pair<std::string_view, std::string_view>> attrs;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            out.append(xml::Text{out.keep(text.substr(pos))});
            break;
        }
        if (lt > pos) out.append(xml::Text{out.keep(text.substr(pos, lt - pos))});
        std::string_view rest = text.substr(lt);
        // Comments and CDATA sections also begin with "<!", so both must be tested before the
        // declaration branch.
        if (rest.starts_with("<!--")) {
            std::size_t end = text.find("-->", lt);
            if (end == std::string_view::npos) return rules.error("unterminated comment");
            pos = end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            std::size_t end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos)
                return rules.error("unterminated CDATA section");
            // Readers decode entities in every text token, but CDATA is literal. Escaping "&"
            // cancels that step: "&lt;" is stored as "&amp;lt;" and decodes back to "&lt;".
            out.append(xml::Text{out.keep(escape_ampersands(text.substr(lt + 9, end - lt - 9)))});
            pos = end + 3;
        } else if ((!rules.instruction_as_tag && rest.starts_with("<?")) || rest.starts_with("<!")) {
            std::size_t gt = text.find('>', lt);
            if (gt == std::string_view::npos) return rules.error("unterminated declaration");
            // Only a "[" before the first ">" opens an internal subset.
            std::size_t bracket = rules.bracketed_declarations ? rest.substr(0, gt - lt).find('[')
                                                               : std::string_view::npos;
            if (bracket != std::string_view::npos) {
                // Declarations inside the subset have ">" signs of their own, so the first ">" is
                // not the end and the search goes for "]>" instead.
                std::size_t end = text.find("]>", lt + bracket);
                if (end == std::string_view::npos)
                    return rules.error("unterminated declaration");
                pos = end + 2;
            } else {
                pos = gt + 1;
            }
        } else {
            // Tracks the open quote so that a ">" inside an attribute value does not end the tag:
            // `<a n="x>y">` is one tag. The other quote character is plain text while a quote is
            // open.
            char quote = 0;
            std::size_t i = lt + 1;
            for (; i < n; ++i) {
                char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // The end of the input was reached without a ">", which also happens when a quote is
            // never closed.
            if (i >= n) return rules.error("unterminated tag");
            OVREN_TRY_STATUS(read_tag(text.substr(lt + 1, i - lt - 1), rules, out, attrs));
            pos = i + 1;
        }
    }
    return out;
}

Result<XmlTokens> tokenize_xml(std::string_view text) {
    return tokenize_tags(text, TagRules{false, false, true, tei_import_error});
}

Result<ParsedAttributes> parse_tag_attributes(std::string_view text) {
    // A name or value read is never longer than its text, so the text's size is room enough.
    ParsedAttributes out;
    // One buffer holds all the bytes. It lives on the heap, so the views into it stay valid when
    // ownership of it passes to the caller. The minimum of one byte covers empty text.
    out.bytes_ = std::make_unique<char[]>(std::max<std::size_t>(text.size(), 1));
    std::size_t used = 0;
    std::vector<std::pair<std::string_view, std::string_view>> attrs;
    OVREN_TRY_STATUS(read_attributes(
        text,
        [&out, &used](std::size_t n) {
            // Hands out the buffer front to back with no check of its own; it depends on the size
            // bound stated above.
            char* p = out.bytes_.get() + used;
            used += n;
            return p;
        },
        attrs));
    for (const auto& [name, value] : attrs) out.attrs_.push_back(XmlAttr{name, value});
    return out;
}

// Replaces the references that reference_value knows, in a single pass. The result is not scanned
// again, so "&amp;lt;" becomes "&lt;" and not "<". Unknown or malformed references stay as they
// are.
std::string decode_entities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (amp != std::string_view::npos) {
        out.append(text.substr(pos, amp - pos));
        // Look at most 32 characters past the "&" for the ";".
        std::size_t i = amp + 1;
        std::size_t semi = std::string_view::npos;
        // The limit keeps a text with many bare "&" signs from being searched to its end for each
        // of them.
        for (int count = 0; count < 32 && i < text.size(); ++count) {
            if (text[i] == ';') {
                semi = i;
                break;
            }
            i += utf8_length_of_lead(static_cast<unsigned char>(text[i]));
        }
        std::optional<char32_t> value;
        if (semi != std::string_view::npos) value = reference_value(text.substr(amp + 1, semi - amp - 1));
        if (value) {
            append_utf8(out, *value);
            pos = semi + 1;
        } else {
            // Only the "&" itself is written, and the scan resumes right after it, so a valid
            // reference close behind is still found: "&x &lt;" gives "&x <".
            out.push_back('&');
            pos = amp + 1;
        }
        amp = text.find('&', pos);
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

// Escapes text for element content and for double-quoted attribute values; the single quote is
// left alone, so values must not be written between single quotes. Characters that XML does not
// allow are dropped without an error.
void append_xml_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        // Inside this switch, `continue` moves on to the next character of the loop, so the checks
        // below see only characters that need no escape.
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        default: break;
        }
        auto u = static_cast<unsigned char>(c);
        // Control characters other than tab, line feed and carriage return cannot stand in an XML
        // 1.0 document, not even as references.
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
        if (u == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            // Together with the loop's own step this passes all three bytes of the character.
            i += 2;
            continue;
        }
        out += c;
    }
}

std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

// Replaces nothing but "&", which is enough to make decode_entities give the text back unchanged.
std::string escape_ampersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out.append("&amp;");
        else out.push_back(c);
    }
    return out;
}

// Returns the index just past the end tag that matches a start tag standing before `start`. Only
// tags of the same name are counted, so wrong nesting of other elements goes unnoticed.
Result<std::size_t> find_end_tag(const XmlTokens& tokens, std::size_t start,
                                 std::string_view name) {
    // Starts at one for the element already open. After an outer `<note>`, the tokens `<note>`,
    // `</note>`, `</note>` take the depth to 2, back to 1, and then the last one matches.
    std::size_t depth = 1;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const XmlToken& t = tokens[i];
        if (const xml::Open* o = t.as<xml::Open>()) {
            // An empty-element tag has no end tag to wait for, so it must not raise the depth.
            if (!o->self_closing && o->name == name) ++depth;
        } else if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == name) {
                if (depth == 1) return i + 1;
                --depth;
            }
        }
    }
    return tei_import_error("unterminated <" + std::string(name) + ">");
}

// Joins the text tokens up to the end tag. Several can follow one another, since a comment or
// CDATA section splits the text, but a tag of any other element is an error.
Result<TextOnlyElement> text_only_element(const XmlTokens& tokens, std::size_t start,
                                          std::string_view name) {
    std::string text;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const XmlToken& t = tokens[i];
        if (const xml::Text* x = t.as<xml::Text>()) {
            text += decode_entities(x->text);
            continue;
        }
        if (t.is_close(name)) {
            // Only line feeds at the two ends are cut; spaces and inner line breaks stay, so "\n
            // a\n" gives "  a".
            std::size_t b = text.find_first_not_of('\n');
            if (b == std::string::npos) return TextOnlyElement{{}, i + 1};
            std::size_t e = text.find_last_not_of('\n');
            return TextOnlyElement{text.substr(b, e - b + 1), i + 1};
        }
        return docbook_import_error("unsupported " + xml_token_debug(t) + " in <" +
                                    std::string(name) + ">");
    }
    return docbook_import_error("unterminated <" + std::string(name) + ">");
}

// The first attribute of that name wins when it is repeated. The comparison is exact, and the
// returned view is valid only as long as the bytes behind the attributes.
std::optional<std::string_view> find_attribute(XmlAttrs attrs, std::string_view name) {
    for (const XmlAttr& a : attrs)
        if (a.name == name) return a.value;
    return std::nullopt;
}

std::optional<std::string_view> find_attribute(const XmlToken& token, std::string_view name) {
    const xml::Open* o = token.as<xml::Open>();
    if (!o) return std::nullopt;
    return find_attribute(o->attrs, name);
}

namespace {

// Characters that the debug rendering writes as \u{h}: Grapheme_Extend, and every
// character that is not printable (controls, format characters, separators other than
// the space, private use, surrogates, unassigned).
bool escaped_in_debug(char32_t c) {
    // Printable ASCII is settled here without asking ICU.
    if (c >= 0x20 && c < 0x7F) return false;
    UChar32 u = static_cast<UChar32>(c);
    // Such marks attach to the character before them, so written raw they would merge with it or
    // with the opening quote.
    if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED: return true;
    default: return false;
    }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        // Keeps the position inside the text if the last character is cut short, as the copy below
        // relies on it.
        i = std::min(i, text.size());
        switch (c) {
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '\t': out.append("\\t"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case 0: out.append("\\0"); continue;
        default: break;
        }
        if (escaped_in_debug(c)) {
            // Room enough: even eight hexadecimal digits need 12 characters and the final NUL.
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out.append(buf);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    out.push_back('"');
    return out;
}

// Writes a token in the form used by the "unsupported" messages; `<p n="1">` gives Open { name:
// "p", attrs: [("n", "1")], self_closing: false }.
std::string xml_token_debug(const XmlToken& token) {
    if (const xml::Open* o = token.as<xml::Open>()) {
        std::string out = "Open { name: " + debug_quoted(o->name) + ", attrs: [";
        for (std::size_t k = 0; k < o->attrs.size(); ++k) {
            if (k) out.append(", ");
            out.append("(" + debug_quoted(o->attrs[k].name) + ", " +
                       debug_quoted(o->attrs[k].value) + ")");
        }
        out.append("], self_closing: ");
        out.append(o->self_closing ? "true" : "false");
        out.append(" }");
        return out;
    }
    if (const xml::Close* c = token.as<xml::Close>()) return "Close(" + debug_quoted(c->name) + ")";
    // A token that is neither a start tag nor an end tag is text, so the pointer is not null here.
    return "Text(" + debug_quoted(token.as<xml::Text>()->text) + ")";
}

// Collects each id and xml:id value in the input, so that generated labels can avoid them. The
// values are copied, so the set outlives the tokens.
std::unordered_set<std::string> input_ids(const XmlTokens& tokens) {
    std::unordered_set<std::string> ids;
    for (const XmlToken& t : tokens)
        if (const auto* open = t.as<xml::Open>())
            for (const XmlAttr& a : open->attrs)
                if (a.name == "id" || a.name == "xml:id") ids.emplace(a.value);
    return ids;
}

// --- The token list's memory ----------------------------------------------------------------

namespace {

constexpr std::size_t kTokensPerBlock = 4096;
// 2^18 bytes, that is 256 KiB. It is the smallest size of a byte block; a larger request gets a
// larger block.
constexpr std::size_t kByteBlock = std::size_t{1} << 18;

// A block of the token list: mapped from the system and given back whole, so that the memory
// of converted tokens returns at once rather than as holes in the heap. Under the address
// sanitizer the blocks come from the heap, so that a token read after its block went back
// is reported.
char* allocate_block(std::size_t bytes) {
#ifdef OVREN_XML_ASAN
    return static_cast<char*>(::operator new(bytes));
#else
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not null. Throwing bad_alloc makes both builds fail
    // alike.
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
#endif
}

// munmap needs the size that was mapped, so `bytes` must be the value given to allocate_block.
void free_block(char* p, std::size_t bytes) noexcept {
#ifdef OVREN_XML_ASAN
    (void)bytes;
    ::operator delete(p);
#else
    ::munmap(p, bytes);
#endif
}

}  // namespace

// Takes over the blocks without copying their bytes, so tokens and the views in them keep their
// addresses. The counters of `other` go to zero with its blocks, which leaves it an empty list
// that can be used again.
XmlTokens::XmlTokens(XmlTokens&& other) noexcept
    : token_blocks_(std::move(other.token_blocks_)),
      byte_blocks_(std::move(other.byte_blocks_)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)),
      first_block_(std::exchange(other.first_block_, 0)),
      released_text_(std::move(other.released_text_)) {
    // Makes sure that the destructor of `other` finds no block that now belongs to this list.
    other.token_blocks_.clear();
    other.byte_blocks_.clear();
}

XmlTokens& XmlTokens::operator=(XmlTokens&& other) noexcept {
    // Without this test a self-assignment would free the very blocks it is about to take.
    if (this == &other) return *this;
    free_blocks();
    token_blocks_ = std::move(other.token_blocks_);
    byte_blocks_ = std::move(other.byte_blocks_);
    size_ = std::exchange(other.size_, 0);
    released_ = std::exchange(other.released_, 0);
    first_block_ = std::exchange(other.first_block_, 0);
    released_text_ = std::move(other.released_text_);
    other.token_blocks_.clear();
    other.byte_blocks_.clear();
    return *this;
}

XmlTokens::~XmlTokens() { free_blocks(); }

// Gives the memory back block by block without running a destructor for any token or attribute in
// it.
void XmlTokens::free_blocks() {
    for (Block& b : token_blocks_) free_block(b.data, b.bytes);
    for (Block& b : byte_blocks_) free_block(b.data, b.bytes);
    token_blocks_.clear();
    byte_blocks_.clear();
}

// Blocks before `first_block_` are gone, so the block number is shifted by it. With one block
// released, token 10000 lies in block 10000 / 4096 = 2, held at position 1, at offset 10000 - 8192
// = 1808.
const XmlToken* XmlTokens::slot(std::size_t i) const {
    assert(i >= released_ && i < size_);
    const Block& b = token_blocks_[i / kTokensPerBlock - first_block_];
    return reinterpret_cast<const XmlToken*>(b.data) + i % kTokensPerBlock;
}

// Stores the token in the next free slot. Only its views are copied, so the bytes they point at
// must already be kept. Existing tokens never move when the list grows, so references to them stay
// valid.
XmlToken& XmlTokens::append(const XmlToken& token) {
    const std::size_t block = size_ / kTokensPerBlock - first_block_;
    // True when the last block is full or none is held. After truncate the block may still be
    // there, and it is then used again.
    if (block == token_blocks_.size()) {
        const std::size_t bytes = kTokensPerBlock * sizeof(XmlToken);
        token_blocks_.push_back(Block{allocate_block(bytes), bytes, 0, 0});
    }
    XmlToken* at = reinterpret_cast<XmlToken*>(token_blocks_[block].data) + size_ % kTokensPerBlock;
    ++size_;
    return *::new (static_cast<void*>(at)) XmlToken(token);
}

// Returns room for `n` bytes in the last byte block, or in a new one when they do not fit; the
// rest of the old block stays unused. Blocks never grow or move, so the pointer stays valid until
// its block is released.
char* XmlTokens::reserve_bytes(std::size_t n, std::size_t align) {
    // The used size is rounded up to a multiple of `align` before the test: 13 used bytes with an
    // alignment of 8 start at 20 / 8 * 8 = 16.
    if (byte_blocks_.empty() || (byte_blocks_.back().used + align - 1) / align * align + n > byte_blocks_.back().bytes) {
        // A large request is rounded up to whole units of 4096 bytes, with `align` included as a
        // reserve: 300000 bytes with an alignment of 1 take 74 units, 303104 bytes.
        const std::size_t bytes = std::max(kByteBlock, (n + align + 4095) / 4096 * 4096);
        byte_blocks_.push_back(Block{allocate_block(bytes), bytes, 0, 0});
    }
    Block& b = byte_blocks_.back();
    b.used = (b.used + align - 1) / align * align;
    char* p = b.data + b.used;
    b.used += n;
    // Whatever is written here belongs to the token about to be appended, or to an earlier one.
    b.until = size_ + 1;
    return p;
}

std::string_view XmlTokens::keep(std::string_view text) {
    if (text.empty()) return {};
    char* p = reserve_bytes(text.size());
    std::copy(text.begin(), text.end(), p);
    return {p, text.size()};
}

// Stores the attribute array in the byte blocks and then appends the tag. Only the views are
// copied, so names and values must already lie in memory that lasts as long as the token;
// push_back sees to that for foreign tokens.
void XmlTokens::push_open(std::string_view name,
                          std::span<const std::pair<std::string_view, std::string_view>> attrs,
                          bool self_closing) {
    XmlAttr* kept = nullptr;
    if (!attrs.empty()) {
        // The attributes are objects built in raw bytes, so the place must have their alignment;
        // texts are kept without that demand.
        kept = reinterpret_cast<XmlAttr*>(reserve_bytes(attrs.size() * sizeof(XmlAttr), alignof(XmlAttr)));
        for (std::size_t k = 0; k < attrs.size(); ++k)
            ::new (static_cast<void*>(kept + k)) XmlAttr{attrs[k].first, attrs[k].second};
    }
    append(xml::Open{name, XmlAttrs(kept, attrs.size()), self_closing});
}

// Copies a token together with all its bytes, so the source may be another list that is freed
// later.
void XmlTokens::push_back(const XmlToken& token) {
    if (const xml::Open* o = token.as<xml::Open>()) {
        std::vector<std::pair<std::string_view, std::string_view>> attrs;
        attrs.reserve(o->attrs.size());
        for (const XmlAttr& a : o->attrs) attrs.emplace_back(keep(a.name), keep(a.value));
        push_open(keep(o->name), attrs, o->self_closing);
    } else if (const xml::Close* c = token.as<xml::Close>()) {
        append(xml::Close{keep(c->name)});
    } else {
        append(xml::Text{keep(token.as<xml::Text>()->text)});
    }
}

void XmlTokens::pop_front() { release_before(released_ + 1); }

// Drops the tokens from `n` on without freeing any block; the next append writes over the first
// dropped slot.
void XmlTokens::truncate(std::size_t n) {
    assert(n >= released_ && n <= size_);
    size_ = n;
}

// Lets go of all tokens before `i` and frees the blocks that no remaining token needs. Indexes do
// not shift: token 5000 is still token 5000 afterwards, but views into released tokens must no
// longer be used.
void XmlTokens::release_before(std::size_t i) {
    i = std::min(i, size_);
    // Releasing only moves forward, so a smaller index than before changes nothing.
    if (i <= released_) return;
    std::string_view last_text;
    for (std::size_t k = released_; k < i; ++k)
        if (const xml::Text* t = (*this)[k].as<xml::Text>(); t && !trim_white_space(t->text).empty())
            last_text = t->text;
    // Must be a copy made before the blocks are freed, since the view points into them. When the
    // released stretch holds only blank text, the earlier value stays.
    if (!last_text.empty()) released_text_ = std::string(trim_white_space(last_text));
    released_ = i;
    // A block goes only when all of its 4096 tokens are released. With `released_` at 5000, block
    // 0 ends at 4096 and is freed, while block 1 ends at 8192 and stays.
    while (!token_blocks_.empty() && (first_block_ + 1) * kTokensPerBlock <= released_) {
        free_block(token_blocks_.front().data, token_blocks_.front().bytes);
        token_blocks_.pop_front();
        ++first_block_;
    }
    // `until` is one past the last token whose bytes may lie in the block, so a block written for
    // token 7 has 8 and stays until token 7 is released.
    while (!byte_blocks_.empty() && byte_blocks_.front().until <= released_) {
        free_block(byte_blocks_.front().data, byte_blocks_.front().bytes);
        byte_blocks_.pop_front();
    }
}
}  // namespace ovren
