// The DSL dictionary importer: a dictionary source (.dsl, or dictzip-compressed .dz) as a
// dovevovodu document. Failures are MissingResource errors whose sentence begins
// "dsl import: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dendron/dendron.hpp"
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

// Lookup key of a cross-reference to the onym of its entry.
using DslLinkMap = std::unordered_map<std::string, std::string>;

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
