// The DSL dictionary importer: a dictionary source (.dsl, or dictzip-compressed .dz) as a
// dovevovodu document. Failures are MissingResource errors whose sentence begins
// "dsl import: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dendron/dendron.hpp"
#include "endo/endo.hpp"
#include "error.hpp"

namespace ovren {

// --- Entries -----------------------------------------------------------------------------

// The companion file named by the dictionary's "#INCLUDE" header, as written (trimmed,
// without its quotes, possibly empty); none without such a header.
Result<std::optional<std::string>> find_dsl_include(std::string_view bytes);
Result<Document> import_dsl(std::string_view bytes);
// The companion file (usually the abbreviations) becomes the document's abbreviation list.
Result<Document> import_dsl_with_include(std::string_view bytes, std::string_view include_bytes);
// Given the "#INCLUDE" header's value (none without the header), the companion file's bytes,
// or none when there is no such file.
using DslCompanion = std::function<Result<std::optional<std::string>>(const std::optional<std::string>& include)>;
// The dictionary from its decoded text (decode_dsl_text), which it takes over, so that the
// text is held once while the tree is built; the companion is asked for once the header is
// read.
Result<Document> import_dsl_text(std::string text, const DslCompanion& companion);
// The dialektos of the imported document.
inline constexpr std::string_view kDslDialektos = "dovevovodu";
// The same document handed over a settled top-level block at a time (the document of the
// dialektos kDslDialektos, no version), so that its tree is never held whole: the blocks go
// to `sink` in order. Once the sink refuses a block no further block is sent, but the cards
// are still read to the end, so that a fault of the input is named first, as in the whole
// import.
Status import_dsl_text_blocks(std::string text, const DslCompanion& companion, const ImportBlockSink& sink);
// Body text from which a card is handed over in parts.
inline constexpr std::size_t kDslCardPartBytes = std::size_t{1} << 20;
// The same, a card whose body holds at least `part_bytes` of text handed over in parts (see
// BlockEvents), so that neither its tree nor its text is held whole; the other cards come
// whole. What the sink is handed makes the same document.
Status import_dsl_text_parts(std::string text, const DslCompanion& companion, BlockEvents& sink,
                             std::size_t part_bytes = kDslCardPartBytes);

// --- Steps of the import, public for tests and tools ----------------------------------------

// Largest inflated size a compressed dictionary may have: its cards become a tree many times
// the size of their text, so the bound is kept to what one process can hold.
inline constexpr std::size_t kMaxDslInflatedBytes = std::size_t{128} << 20;

// Bytes to UTF-8 text with LF line ends: gzip members inflated (at most `max_inflated`
// bytes), UTF-16 by byte-order mark, UTF-8, or an 8-bit code page (Windows-1251 when the
// "#SOURCE_CODE_PAGE" header names Cyrillic, Latin-1 otherwise).
Result<std::string> decode_dsl_text(std::string_view bytes,
                                    std::size_t max_inflated = kMaxDslInflatedBytes);
std::string decode_cp1251(std::string_view bytes);

struct DslCard {
    std::vector<std::string> headwords;
    std::vector<std::string> body;  // trimmed, never empty
};

struct DslFile {
    std::optional<std::string> name;
    std::optional<std::string> index_language;
    std::optional<std::string> contents_language;
    std::optional<std::string> include;
    std::vector<DslCard> cards;
};

// Comments removed, header values read, lines grouped into cards. Never fails.
DslFile scan_dsl_header(std::string_view text);

// Lookup keys of cross-references, each to the onym of its entry. The keys and the onyms are
// each held in one buffer, with a few bytes of index per key, so that a dictionary of many
// small cards pays little more than their headwords.
class DslLinkMap {
public:
    DslLinkMap() = default;
    // Each key to its onym, as the keys are added and sealed.
    DslLinkMap(std::initializer_list<std::pair<std::string_view, std::string_view>> links);
    // An onym keys can refer to, by the number returned.
    std::size_t add_onym(std::string_view onym);
    // Of keys added more than once, the first counts.
    void add_key(std::string_view key, std::size_t onym);
    // Makes the keys added so far searchable; none is added afterwards.
    void seal();
    bool empty() const { return keys_.empty(); }
    std::optional<std::string_view> find(std::string_view key) const;

private:
    struct Key {
        std::size_t offset;
        std::uint32_t size;
        std::uint32_t onym;
    };
    std::string_view key_text(const Key& k) const { return std::string_view(key_bytes_).substr(k.offset, k.size); }
    std::string key_bytes_, onym_bytes_;
    std::vector<Key> keys_;
    std::vector<std::size_t> onym_ends_;
    bool empty_key_ = false;
};

struct DslCardContext {
    std::string key;            // replaces "~"
    std::string contents_code;  // genos of translation equivalents, may be empty
    const DslLinkMap* links = nullptr;
};

struct DslLine {
    Inlines inlines;
    std::vector<std::string> media;
    std::uint8_t margin = 0;
};

// One line of DSL markup as koine and dovevovodu inlines. Never fails.
DslLine convert_dsl_markup(const DslCardContext& context, std::string_view line);

std::string dsl_language_code(std::string_view name);
// The keys a reference text is looked up under: the text, then the text without marks.
std::vector<std::string> dsl_lookup_keys(std::string_view text);

}  // namespace ovren
