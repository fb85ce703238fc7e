// Import of outside formats into documents: the shared XML reader, the importer contract
// with its nesting guard and inline builders, and the importers, each in its own section.
//
// Every importer takes the whole input text (one leading byte-order mark is dropped) and
// returns a Document in its fixed dialektos with no version, or one Error with no location
// and an empty chain whose sentence stands inside "<format> import: {}".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// =========================================================================================
// XML reader: a flat token list, no tree, no well-formedness check, no namespaces.
// =========================================================================================

// One attribute; the name is ASCII-lower-cased, the value entity-decoded.
struct XmlAttr {
    std::string name;
    std::string value;
    friend bool operator==(const XmlAttr&, const XmlAttr&) = default;
};

namespace xml {
// A start tag or an empty-element tag.
struct Open {
    std::string name;  // as written, case kept
    std::vector<XmlAttr> attrs;  // source order, duplicates kept
    bool self_closing = false;
    friend bool operator==(const Open&, const Open&) = default;
};
// An end tag.
struct Close {
    std::string name;
    friend bool operator==(const Close&, const Close&) = default;
};
// Character data as written: references not decoded, white space kept. A CDATA section's
// content arrives with every "&" written "&amp;".
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace xml

struct XmlToken {
    enum class Kind : std::uint8_t { Open, Close, Text };
    using Node = std::variant<xml::Open, xml::Close, xml::Text>;
    Node node;

    template <typename T>
    XmlToken(T value) : node(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <typename T>
    T* as() { return std::get_if<T>(&node); }
    template <typename T>
    const T* as() const { return std::get_if<T>(&node); }

    // A start tag of exactly this name (self-closing or not).
    bool is_open(std::string_view name) const {
        const xml::Open* o = as<xml::Open>();
        return o && o->name == name;
    }
    // An end tag of exactly this name.
    bool is_close(std::string_view name) const {
        const xml::Close* c = as<xml::Close>();
        return c && c->name == name;
    }
    friend bool operator==(const XmlToken&, const XmlToken&) = default;
};

// Held in blocks rather than one array: a token list grows without copying itself and
// without the spare capacity of a doubled array, the largest part of an XML import.
using XmlTokens = std::deque<XmlToken>;

// The text as tokens. Failures: "tei import: {}" (missing-resource) for the tokenizer's
// own sentences, and the attribute reader's "html import: {}" errors unchanged.
Result<XmlTokens> tokenize_xml(std::string_view text);

// The points in which token readers of tag languages differ from the XML reader.
struct TagRules {
    bool lowercase_names = false;  // ASCII-lower-case the names of start and end tags
    bool instruction_as_tag = false;  // read "<?" as a tag instead of skipping it
    bool bracketed_declarations = true;  // "<!" with a "[" before its ">" runs to "]>"
    Error (*error)(std::string_view message) = nullptr;  // the reader's own failures
};
// The token reader under the given rules; tokenize_xml is it under the XML rules.
Result<XmlTokens> tokenize_tags(std::string_view text, const TagRules& rules);
// The attributes of a start tag's attribute text (everything after the element name).
// Failures are general-purpose errors "html import: {}".
Result<std::vector<XmlAttr>> parse_tag_attributes(std::string_view text);
// The text with the references &lt; &gt; &amp; &quot; &apos; &nbsp; &#N; &#xH; replaced;
// anything else is left as written. One level only.
std::string decode_entities(std::string_view text);
std::string escape_ampersands(std::string_view text);
// The text for XML character data or an attribute value: & < > " escaped, and the
// characters XML cannot hold (C0 controls other than tab, line feed and carriage return,
// U+FFFE, U+FFFF) dropped.
std::string escape_xml_text(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);
// `start` is the token after the element's Open; returns the index just past the matching
// Close. Failure: "tei import: unterminated <{}>".
Result<std::size_t> find_end_tag(const XmlTokens& tokens, std::size_t start,
                                 std::string_view name);

struct TextOnlyElement {
    std::string text;  // decoded, line feeds removed at both ends
    std::size_t next = 0;  // just past the element's Close
};
// The text of an element that may hold only text. Failures under "docbook import: {}".
Result<TextOnlyElement> text_only_element(const XmlTokens& tokens, std::size_t start,
                                          std::string_view name);
// The value of the first attribute with exactly this (lower-case) name.
std::optional<std::string_view> find_attribute(const std::vector<XmlAttr>& attrs,
                                               std::string_view name);
// The first attribute of this name on an Open token (nothing for other tokens).
std::optional<std::string_view> find_attribute(const XmlToken& token, std::string_view name);

// The byte offset of the first byte that does not start valid UTF-8 (the size when all do).
std::size_t first_invalid_utf8(std::string_view bytes);
// The text without one leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view text);
// The value of the encoding pseudo-attribute of an XML declaration opening the text.
std::optional<std::string_view> declared_xml_encoding(std::string_view text);
// An XML document's bytes as UTF-8: one leading UTF-8 byte-order mark removed; a UTF-16
// byte-order mark, or an encoding other than UTF-8 named in the XML declaration, converted
// (the declaration then names UTF-8). Other bytes are returned as they are, valid or not.
// Failures (general-purpose): "unknown encoding `{name}` in the XML declaration", "input is
// not valid {name} at byte {offset}".
Result<std::string> xml_text_as_utf8(std::string bytes);
// An HTML document's bytes as UTF-8: a UTF-8 byte-order mark is kept (and settles the
// encoding), a UTF-16 one converts, else an encoding other than UTF-8 that a meta element
// names in the first 1024 bytes (`charset`, or `http-equiv="Content-Type"` with a `content`
// charset) is converted; Latin-1 and ASCII labels read as windows-1252, as browsers read
// them. Other bytes are returned as they are, valid or not. Failures as above, the unknown
// encoding said to be "in a meta element".
Result<std::string> html_text_as_utf8(std::string bytes);

// How messages show a token: Open { name: "a", attrs: [("k", "v")], self_closing: false },
// Close("a"), Text("...").
std::string xml_token_debug(const XmlToken& token);
// A text between double quotes with the escapes of the debug rendering.
std::string debug_quoted(std::string_view text);

// =========================================================================================
// Importer contract: errors, the nesting guard, shared inline builders.
// =========================================================================================

// "<format> import: {}" of the missing-resource kind, no location, empty chain.
Error import_error(std::string_view format, std::string_view message);
// "<format> import: {}" of the general-purpose kind (Markdown, HTML, RST, FictionBook).
Error import_message_error(std::string_view format, std::string_view message);
Error tei_import_error(std::string_view message);
Error docbook_import_error(std::string_view message);

// Makes an importer's error from a sentence.
using ImportErrorFn = Error (*)(std::string_view message);

inline constexpr std::size_t MAX_NESTING_DEPTH = 64;

// One level of a guarded recursive reader. The counter is per thread and shared by every
// guarded reader of every importer; entering fails once MAX_NESTING_DEPTH levels are open.
class [[nodiscard]] NestingGuard {
public:
    // Enters a level, or fails with "nesting deeper than 64 levels" made by `make_error`
    // (the counter is then left as it was).
    static Result<NestingGuard> enter(ImportErrorFn make_error);
    NestingGuard(NestingGuard&& other) noexcept : active_(std::exchange(other.active_, false)) {}
    NestingGuard& operator=(NestingGuard&&) = delete;
    NestingGuard(const NestingGuard&) = delete;
    ~NestingGuard();
    // The thread's open levels.
    static std::size_t depth();

private:
    NestingGuard() = default;
    bool active_ = true;
};

// Trimmed, leading "#" characters removed, inner white-space runs written as one "-".
std::string monosim_parameter(std::string_view text);
// Every white-space run made one space; nothing trimmed.
std::string collapse_whitespace(std::string_view text);
// A Monosim with the symbol and monosim_parameter of the text.
Inline monosim_inline(std::string_view symbol, std::string_view text);
// The visible-URL link: EndoSimmere "><" holding one Text with the URL.
Inline link_inline(std::string url);
// A Paragraph holding one mirrored EndoSimmere with the symbol, content and onym.
Block sim_paragraph(std::string_view symbol, Inlines content,
                    std::optional<std::string> onym = std::nullopt);
// Removes blank Text inlines at both ends, then trims the outer Text inlines.
void trim_inline_run(Inlines& inlines);
// Trims each end of the list by one step: the outer Text inline, removed when it empties.
void trim_inline_ends(Inlines& inlines);
// Trims leading white space only: the first Text inline loses it; one that empties is removed
// and the next Text is trimmed in turn. Trailing white space stays.
void trim_inline_start(Inlines& inlines);
// Appends the verse monosim "|" with the text, after a space unless the list is empty or
// ends in a Text whose last character is white space.
void append_verse_monosim(Inlines& inlines, std::string verse);

// True when the text is empty after trimming White_Space.
bool is_blank(std::string_view text);
// True when every inline is a blank Text (so also for none): a verse line with nothing in it.
bool is_blank_line(const Inlines& line);
// A Text inline.
Inline text_inline(std::string text);
// A mirrored EndoSimmere with the symbol, content and genoses (no onym).
Inline endo_simmere(std::string_view symbol, Inlines content,
                    std::vector<std::string> genoses = {});

// Makes an importer's finished tree one the writer can spell and kanonization accepts: a
// value that is no valid onym, genos or milestone is dropped and its text kept; a sim with no
// content, or without the lemma its sim requires, gives way to what it holds; a run of
// numbered siblings that would not count 1, 2, 3... gets empty taxeis. Every importer ends
// with it.
Document settle_import(Document document);
// The values of every "id" and "xml:id" attribute of the tokens.
std::unordered_set<std::string> input_ids(const XmlTokens& tokens);
// The prefix followed by the next count that names nothing taken (labels an importer makes
// up must not take an id the input gives).
std::string fresh_label(std::string_view prefix, std::uint64_t& counter,
                        const std::unordered_set<std::string>& taken);

// =========================================================================================
// References block: the bibliography of zaduvovodi documents (JATS, TEI, DOCX) and the
// entries of dezovadorora documents (BibTeX).
// =========================================================================================

// A field block ":" with the name as lemma and one Paragraph holding the value.
Block field_block(std::string name, std::string value);
// Appends the field block unless the value is empty.
void push_field_block(Blocks& fields, std::string name, std::string value);
// An entry block "&" with the key as lemma, the type as its one genos, the fields.
Block entry_block(std::string key, std::string type, Blocks fields);
// The Englossis in dezovadorora holding the entry blocks.
Block references_block(Blocks entries);

// =========================================================================================
// Scripture: shared builders, book codes, references.
// =========================================================================================

// The fixed speaker of words of Jesus ("wj" text) in USFM, USX and OSIS.
inline constexpr std::string_view WJ_SPEAKER = "Jesus";

// The paragraph markers read as styled paragraphs, in search order.
extern const std::array<std::string_view, 39> USFM_PARAGRAPH_STYLES;

struct BookCode {
    std::string_view usfm;
    std::string_view osis;
};
// USFM book codes with their OSIS book names: Genesis to Revelation, then 21 further books.
extern const std::array<BookCode, 87> BOOK_CODES;

// The book ParaSimmere "#" with the code as lemma and the blocks as grammata.
Block book_block(std::string code, Blocks blocks);
// Moves a non-empty current strophe to the finished ones; then, when any are finished,
// appends one Stichoi "~" holding them all and empties both lists.
void flush_poetry_block(Strophe& strophe, std::vector<Strophe>& strophes, Blocks& blocks);
// The numbered form of a marker name ("s" gives "s1", "s4" gives "s3"); others unchanged.
std::string_view numbered_marker(std::string_view name);

// One USFM reference ("GEN 1:1-3") in OSIS form ("Gen.1.1-Gen.1.3"), or nothing.
std::optional<std::string> osis_reference(std::string_view reference);
// A USX loc value as the parameter of a skopos monosim; never fails.
std::string usx_reference_list(std::string_view loc);

// =========================================================================================
// Scripture importers (ov-usfm) and milestone injection.
// =========================================================================================

Error usfm_import_error(std::string_view message);
Error usx_import_error(std::string_view message);

Result<Document> import_usfm(std::string_view text);
// One USFM line's inline content.
Result<Inlines> parse_usfm_inlines(std::string_view text);
Result<Document> import_usx(std::string_view text);
Result<Document> import_osis(std::string_view text);
// Each sura and aya gets a milestone of the scheme.
Result<Document> import_tanzil(std::string_view text, std::string_view scheme);

// Turns chapter and verse monosims into milestones of the scheme valued with scripture
// coordinates, and, when the document had no milestone of the scheme, moves its page and
// section milestones into it. Never fails.
void inject_core_milestones(Document& document, std::string_view scheme);

// =========================================================================================
// Publishing importers.
// =========================================================================================

// DocBook 4/5 subset into ov-docbook.
Result<Document> import_docbook(std::string_view text);
// A JATS article into zaduvovodi, its reference list as a references block.
Result<Document> import_jats(std::string_view text);
// A BibTeX database (a small subset) into dezovadorora.
Result<Document> import_bibtex(std::string_view text);
// Trimmed, inner White_Space runs made one space.
std::string squeeze_whitespace(std::string_view text);

// =========================================================================================
// TEI importer.
// =========================================================================================

// A TEI P5 document (and the numbered divisions of TEI P4) as a zaduvovodi document, or as a
// dovevovodu document when it holds dictionary entries; its bibliographies end it as one
// embedded dezovadorora block. With `line_milestones`, every verse line numbered 1 or a
// multiple of 5 starts with a milestone of that scheme. Failures: "tei import: {}".
Result<Document> import_tei(std::string_view text,
                            std::optional<std::string_view> line_milestones = std::nullopt);

// =========================================================================================
// Lightweight markup importers: Markdown, Djot, Org, reStructuredText and HTML into the
// syntax-mapper dialektoi ov-markdown, ov-djot, ov-org, ov-rst and ov-html.
// =========================================================================================

// Failures: "markdown import: {}" (general-purpose); only the nesting limit.
Result<Document> import_markdown(std::string_view text);
// Failures: "djot import: {}" (missing-resource): an unclosed code fence, the nesting limit.
Result<Document> import_djot(std::string_view text);
// Failures: "org import: {}" (missing-resource): unsupported or unterminated blocks, the
// nesting limit.
Result<Document> import_org(std::string_view text);
// Failures: "rst import: {}" (general-purpose): unsupported directives, malformed
// footnotes, the nesting limit.
Result<Document> import_rst(std::string_view text);
// A strict HTML subset. Failures: "html import: {}" (general-purpose).
Result<Document> import_html(std::string_view text);

}  // namespace ovren
