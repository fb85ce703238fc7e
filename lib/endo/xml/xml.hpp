// The shared XML reader of the importers: a flat token list, no tree, no well-formedness
// check, no namespaces; with the tag-language variant the HTML importer reads, entity and
// escape helpers, and the reading of an XML or HTML document's bytes as UTF-8.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "endo/endo.hpp"
#include "error.hpp"

namespace ovren {

// One attribute; the name is ASCII-lower-cased, the value entity-decoded. Both are views
// into the memory of the token list (or of the attribute list) that holds the attribute.
struct XmlAttr {
    std::string_view name;
    std::string_view value;
    friend bool operator==(const XmlAttr&, const XmlAttr&) = default;
};
using XmlAttrs = std::span<const XmlAttr>;

namespace xml {
// A start tag or an empty-element tag.
struct Open {
    std::string_view name;  // as written, case kept
    XmlAttrs attrs;  // source order, duplicates kept
    bool self_closing = false;
    friend bool operator==(const Open& a, const Open& b) {
        return a.name == b.name && a.self_closing == b.self_closing &&
               std::ranges::equal(a.attrs, b.attrs);
    }
};
// An end tag.
struct Close {
    std::string_view name;
    friend bool operator==(const Close&, const Close&) = default;
};
// Character data as written: references not decoded, white space kept. A CDATA section's
// content arrives with every "&" written "&amp;".
struct Text {
    std::string_view text;
    friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace xml

// A token: its texts are views into the memory of the token list that holds it, valid while
// that list holds the token.
struct XmlToken {
    enum class Kind : std::uint8_t { Open, Close, Text };
    using Node = std::variant<xml::Open, xml::Close, xml::Text>;
    Node node;

    template <typename T>
        requires std::is_same_v<T, xml::Open> || std::is_same_v<T, xml::Close> || std::is_same_v<T, xml::Text>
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

// A token list. The tokens, their texts and their attributes live in a few large blocks of
// the list's own, filled in order: about 48 bytes a token and the bytes of its texts, with
// no allocation of its own per token. A reader that has converted a stretch may let its
// tokens go (release_before); indices keep counting from the first token read, the tokens
// let go may no longer be asked for, and every block that held only such tokens and their
// texts goes back to the system.
class XmlTokens {
public:
    using value_type = XmlToken;

    XmlTokens() = default;
    XmlTokens(XmlTokens&& other) noexcept;
    XmlTokens& operator=(XmlTokens&& other) noexcept;
    XmlTokens(const XmlTokens&) = delete;
    XmlTokens& operator=(const XmlTokens&) = delete;
    ~XmlTokens();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == released_; }
    const XmlToken& operator[](std::size_t i) const { return *slot(i); }
    XmlToken& operator[](std::size_t i) { return *slot(i); }

    // The tokens not let go, in order.
    template <typename List, typename Token>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = XmlToken;
        using difference_type = std::ptrdiff_t;
        using pointer = Token*;
        using reference = Token&;
        Iterator() = default;
        Iterator(List* list, std::size_t i) : list_(list), i_(i) {}
        Token& operator*() const { return (*list_)[i_]; }
        Token* operator->() const { return &(*list_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++i_;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

    private:
        List* list_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = Iterator<XmlTokens, XmlToken>;
    using const_iterator = Iterator<const XmlTokens, const XmlToken>;
    iterator begin() { return {this, released_}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, released_}; }
    const_iterator end() const { return {this, size_}; }
    XmlToken& front() { return (*this)[released_]; }

    // Appends a copy of the token, its texts and attributes copied into the list's memory.
    void push_back(const XmlToken& token);
    // Appends a start tag whose name and attributes are copied into the list's memory.
    void push_open(std::string_view name, std::span<const std::pair<std::string_view, std::string_view>> attrs,
                   bool self_closing);
    // Takes the first token off; the indices of the others go down by one.
    void pop_front();
    // Keeps the first `n` tokens (n <= size()).
    void truncate(std::size_t n);

    // Lets go of every token before index `i`; the blocks that held only them return to the
    // system. The last text with something besides white space among them is kept apart, for
    // messages that quote the text nearest before a token.
    void release_before(std::size_t i);
    // The index of the first token not let go.
    std::size_t first_kept() const { return released_; }
    // The last text with something besides white space among the tokens let go, or "".
    std::string_view released_text() const { return released_text_; }

    // For the token readers: a copy of the text in the list's memory; `n` bytes of room
    // there; the token appended as it is, its views already into the list's memory.
    std::string_view keep(std::string_view text);
    char* reserve_bytes(std::size_t n, std::size_t align = 1);
    XmlToken& append(const XmlToken& token);

private:
    struct Block {
        char* data = nullptr;
        std::size_t bytes = 0;
        std::size_t used = 0;
        std::size_t until = 0;  // the count of tokens when the block was last written to
    };
    const XmlToken* slot(std::size_t i) const;
    XmlToken* slot(std::size_t i) { return const_cast<XmlToken*>(std::as_const(*this).slot(i)); }
    void free_blocks();

    std::deque<Block> token_blocks_;  // each holds kTokensPerBlock tokens
    std::deque<Block> byte_blocks_;   // texts and attributes, in the order written
    std::size_t size_ = 0;
    std::size_t released_ = 0;
    std::size_t first_block_ = 0;  // the index of token_blocks_.front()
    std::string released_text_;
};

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
// Attributes read on their own, with the memory their names and values are kept in.
class ParsedAttributes {
public:
    std::size_t size() const { return attrs_.size(); }
    const XmlAttr& operator[](std::size_t i) const { return attrs_[i]; }
    operator XmlAttrs() const { return attrs_; }

private:
    friend Result<ParsedAttributes> parse_tag_attributes(std::string_view text);
    std::unique_ptr<char[]> bytes_;
    std::vector<XmlAttr> attrs_;
};
// The attributes of a start tag's attribute text (everything after the element name).
// Failures are general-purpose errors "html import: {}".
Result<ParsedAttributes> parse_tag_attributes(std::string_view text);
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
std::optional<std::string_view> find_attribute(XmlAttrs attrs, std::string_view name);
// The first attribute of this name on an Open token (nothing for other tokens).
std::optional<std::string_view> find_attribute(const XmlToken& token, std::string_view name);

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

// The values of every "id" and "xml:id" attribute of the tokens.
std::unordered_set<std::string> input_ids(const XmlTokens& tokens);

// The byte offset of the first byte that does not start valid UTF-8 (the size when all do).
std::size_t first_invalid_utf8(std::string_view bytes);

// How messages show a token: Open { name: "a", attrs: [("k", "v")], self_closing: false },
// Close("a"), Text("...").
std::string xml_token_debug(const XmlToken& token);
// A text between double quotes with the escapes of the debug rendering.
std::string debug_quoted(std::string_view text);

}  // namespace ovren
