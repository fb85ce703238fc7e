// Small operations shared by the DOCX reader and writer.
#include "reader.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

Error docx_import_error(std::string_view sentence) { return import_error("docx", sentence); }

std::string escape_docx_text(std::string_view text) { return escape_xml_text(text); }

// Both path separators, the drive colon and the two dot names are refused, so an accepted name
// stays inside the folder it is put in: "a..b.png" passes, "x/b.png" does not. write_picture
// depends on this before it builds a package entry from a name.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

// Accepts 0 to 255 in decimal with one optional leading plus. Empty text, a lone "+", a minus sign
// or a space gives nullopt: "+12" yields 12, "256" yields nothing.
std::optional<std::uint8_t> parse_level_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps value at 2559 or less (255 * 10 + 9), so a long string of
        // digits is refused before it can overflow.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Takes the first quoted string, trimmed, or without a quote the second word, as the first is the
// field's name. XE "apple pie" gives apple pie, CITATION key1 gives key1, and a single word alone
// gives an empty string.
std::string field_argument(std::string_view instruction) {
    std::size_t quote = instruction.find('"');
    if (quote != std::string_view::npos) {
        std::string_view rest = instruction.substr(quote + 1);
        std::size_t close = rest.find('"');
        // Without a closing quote the argument runs to the end of the instruction.
        if (close != std::string_view::npos) rest = rest.substr(0, close);
        return std::string(trim_white_space(rest));
    }
    std::vector<std::string_view> words = split_white_space(instruction);
    return words.size() >= 2 ? std::string(words[1]) : std::string();
}

// Builds an onym by keeping letters and digits, in their own case, and turning each run of other
// characters between them into one dash: "(a) Note 1!" becomes "a-Note-1". Text with nothing to
// keep, or a result that is_valid_onym refuses, gives nullopt.
std::optional<std::string> docx_onym_from_text(std::string_view text) {
    std::string out;
    bool pending_dash = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        // decode_utf8 moves i past the character, and the loop has no step of its own. The bytes
        // from start to i are therefore the whole character and can be copied as they stand.
        char32_t c = decode_utf8(text, i);
        bool keep = c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9'))
                             : is_alphanumeric(c);
        if (!keep) {
            // A dash is owed only once something has been kept, and it is written when the next
            // kept character arrives, so neither end of the onym gets one.
            pending_dash = !out.empty();
            continue;
        }
        if (pending_dash) out += '-';
        pending_dash = false;
        out.append(text.substr(start, i - start));
    }
    if (out.empty() || !is_valid_onym(out)) return std::nullopt;
    return out;
}

// Flattens inlines to bare text by descending into EndoSimmere and Diaphane nodes. Formatting is
// dropped, and kinds not tested here, such as Monosim and Deixis, add nothing.
std::string docx_inline_text(const Inlines& inlines) {
    std::string out;
    // A lambda cannot name itself, so it receives itself as self in order to recurse.
    auto walk = [&out](const Inlines& list, auto& self) -> void {
        for (const Inline& node : list) {
            if (const auto* t = node.as<inlines::Text>()) out += t->text;
            else if (const auto* e = node.as<inlines::Enlexis>()) out += e->text;
            else if (const auto* s = node.as<inlines::EndoSimmere>()) self(s->content, self);
            else if (const auto* d = node.as<inlines::Diaphane>()) self(d->content, self);
        }
    };
    walk(inlines, walk);
    return out;
}

// Lists the style and then its ancestors, nearest first, so a caller can take the first one that
// answers its question. The chain holds at most 17 ids, the style and 16 steps, and stops at an id
// already in it: A based on B based on A gives A, B.
std::vector<std::string> style_chain(const std::unordered_map<std::string, std::string>& based_on,
                                     std::string_view style_id) {
    std::vector<std::string> chain{std::string(style_id)};
    if (based_on.empty()) return chain;
    for (int step = 0; step < 16; ++step) {
        auto it = based_on.find(chain.back());
        if (it == based_on.end()) break;
        bool seen = false;
        for (const std::string& id : chain) seen = seen || id == it->second;
        if (seen) break;
        chain.push_back(it->second);
    }
    return chain;
}

namespace docx {

// nullopt means that the part is absent; a part that is present but empty gives an empty string.
std::optional<std::string> part_text(const DocxParts& parts, std::string_view name) {
    auto it = parts.find(std::string(name));
    if (it == parts.end()) return std::nullopt;
    // A part in another encoding is converted as its declaration says; bytes that still are
    // not UTF-8 are read with replacement characters.
    Result<std::string> text = xml_text_as_utf8(it->second);
    if (!text.ok()) return utf8_lossy(it->second);
    if (is_valid_utf8(*text)) return std::move(text).value();
    return utf8_lossy(*text);
}

// An absent part reads as an empty token list and not as an error, so optional parts need no check
// beforehand.
Result<XmlTokens> part_tokens(const DocxParts& parts, std::string_view name) {
    std::optional<std::string> text = part_text(parts, name);
    if (!text) return XmlTokens{};
    return tokenize_xml(*text);
}

// Takes the part out of the map so that its bytes and its text are not both held. A second call
// for the same name finds nothing and returns nullopt.
Result<std::optional<std::string>> take_part_text(DocxParts& parts, std::string_view name) {
    auto it = parts.find(std::string(name));
    if (it == parts.end()) return std::optional<std::string>();
    // Only a part in another encoding needs its bytes kept for the fallback of part_text.
    std::optional<std::string_view> declared = declared_xml_encoding(it->second);
    std::string charset = declared ? std::string(*declared) : std::string("utf-8");
    // Encoding names are compared without regard to case, so "UTF-8" has to match "utf-8".
    for (char& c : charset) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // A UTF-16 byte order mark, in either order, sends the part down the slower path even when the
    // declaration says UTF-8 or is absent.
    if ((charset != "utf-8" && charset != "utf8") || it->second.starts_with("\xFF\xFE") ||
        it->second.starts_with("\xFE\xFF")) {
        std::optional<std::string> text = part_text(parts, name);
        parts.erase(it);
        return text;
    }
    // The bytes are moved out before the erase, which destroys the entry that the iterator points
    // at.
    std::string bytes = std::move(it->second);
    parts.erase(it);
    OVREN_TRY(std::string text, xml_text_as_utf8(std::move(bytes)));
    if (!is_valid_utf8(text)) text = utf8_lossy(text);
    // The text is held while it is read: no spare capacity beside it.
    if (text.capacity() - text.size() > text.size() / 8) text.shrink_to_fit();
    return std::optional<std::string>(std::move(text));
}

// Only the first element of that name counts: if it is self-closing or holds just white space the
// result is nullopt, even when a later one has text.
std::optional<std::string> element_text(const XmlTokens& tokens, std::string_view name) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (!open || open->name != name) continue;
        if (open->self_closing) return std::nullopt;
        std::string text(trim_white_space(docx_text_until(tokens, i + 1, name).text));
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// start must lie just past the opening tag, which is why depth begins at 1. For the tokens
// <a><a></a></a> and start 1, depth goes 2, 1, 0 and the result is 4, the index after the matching
// close.
Result<std::size_t> skip_docx_element(const XmlTokens& tokens, std::size_t start,
                                      std::string_view name) {
    std::size_t depth = 1;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        if (const xml::Open* open = tokens[i].as<xml::Open>()) {
            // A self-closing element has no close to wait for, so counting it would leave depth
            // one too high.
            if (!open->self_closing && open->name == name) ++depth;
        } else if (const xml::Close* close = tokens[i].as<xml::Close>()) {
            if (close->name == name && --depth == 0) return i + 1;
        }
    }
    return docx_import_error("unterminated <" + std::string(name) + ">");
}

// Joins the text of everything up to the first close of that name, nested elements included, with
// entities decoded. Nesting is not counted, unlike in skip_docx_element. Without a close it takes
// all remaining text and sets next to the end of the tokens.
TextUntil docx_text_until(const XmlTokens& tokens, std::size_t start, std::string_view name) {
    TextUntil out;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        if (const xml::Text* text = tokens[i].as<xml::Text>()) {
            out.text += decode_entities(text->text);
        } else if (tokens[i].is_close(name)) {
            out.next = i + 1;
            return out;
        }
    }
    out.next = tokens.size();
    return out;
}

std::optional<std::string_view> attribute(const xml::Open& open, std::string_view name) {
    return find_attribute(open.attrs, name);
}

std::optional<std::string_view> docx_w_val(const xml::Open& open) {
    return find_attribute(open.attrs, "w:val");
}

// Joins a run to the node before it when the formatting agrees, so text split over several runs
// becomes one node: bold "Hel" and bold "lo" give a single "*" sim with "Hello". Verbatim takes
// precedence over bold and italic and is not joined.
void push_docx_run(Inlines& inlines, RunFormat format, std::string_view text) {
    if (format.verbatim) {
        inlines.push_back(inlines::Enlexis{std::string(text), {}});
        return;
    }
    if (format.bold || format.italic) {
        // These are the symbols that write_endo_simmere turns back into bold, italic or both.
        std::string_view symbol = format.bold && format.italic ? "*/" : format.bold ? "*" : "/";
        if (!inlines.empty()) {
            if (auto* last = inlines.back().as<inlines::EndoSimmere>();
                last && last->symbol == symbol) {
                if (!last->content.empty()) {
                    if (auto* t = last->content.back().as<inlines::Text>()) {
                        t->text.append(text);
                        return;
                    }
                }
                last->content.push_back(inlines::Text{std::string(text)});
                return;
            }
        }
        Inlines content;
        content.push_back(inlines::Text{std::string(text)});
        inlines.push_back(endo_simmere(symbol, std::move(content)));
        return;
    }
    if (!inlines.empty()) {
        if (auto* t = inlines.back().as<inlines::Text>()) {
            t->text.append(text);
            return;
        }
    }
    inlines.push_back(inlines::Text{std::string(text)});
}

Inline docx_monosim(std::string_view symbol, std::string_view param) {
    return inlines::Monosim{std::string(symbol), std::string(param), {}};
}

// The paragraph's own text comes first and the blocks found in it follow. Without inlines no empty
// paragraph is made.
Blocks docx_paragraph_blocks(Inlines inlines, Blocks blocks) {
    Blocks out;
    out.reserve(blocks.size() + 1);
    if (!inlines.empty()) out.push_back(blocks::Paragraph{std::move(inlines)});
    for (Block& block : blocks) out.push_back(std::move(block));
    return out;
}

}  // namespace docx
}  // namespace ovren
