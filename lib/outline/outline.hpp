// The document outline: the structural blocks of a parsed document with their lines, and
// the lines of its milestones, onyms and deixes, found by searching the source text. Editor
// tooling and `ovren outline` read it; `write_tesk_outline` renders it as tesk text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"

namespace ovren {

struct OutlineBlock {
    std::string kind;                   // "para", "stichoi", "diaphane" or "englossis"
    std::optional<std::string> symbol;  // sim symbol, or an englossis block's dialektos
    std::optional<std::string> name;    // the sim's name in the dialektos the block is in
    std::string lemma;
    std::optional<std::string> onym;
    std::vector<std::string> genoses;
    std::uint64_t depth = 0;
    std::uint64_t start = 0;  // lines count from 1
    std::uint64_t end = 0;

    friend bool operator==(const OutlineBlock&, const OutlineBlock&) = default;
};

struct OutlineEntry {
    std::string key;
    std::uint64_t line = 0;  // from 1; 0 when the mark was not found in the text

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

struct DocumentOutline {
    std::string dialektos;
    std::vector<OutlineBlock> blocks;      // by start line, the enclosing block first
    std::vector<OutlineEntry> milestones;  // key "scheme:value"
    std::vector<OutlineEntry> onyms;       // block onyms first, then inline ones
    std::vector<OutlineEntry> deixes;      // key "symbol(onym)"

    friend bool operator==(const DocumentOutline&, const DocumentOutline&) = default;
};

// The dialektoi of a document's englossis blocks, by the name the block gives.
using EnglossisDialektoi = std::map<std::string, Dialektos, std::less<>>;

// Resolves the dialektos of every englossis block among the spans beside `directory`
// ("" means "."), as the parser did. A name that no longer resolves is left out: the blocks
// inside such an englossis then get no sim name.
EnglossisDialektoi resolve_englossis_dialektoi(const std::vector<BlockSpan>& spans,
                                               const std::string& directory);

// The outline of a parsed document. `text` is the text that was parsed (for the lines of the
// marks). A block inside an englossis block takes its sim name from that block's dialektos,
// looked up in `englossis`; elsewhere from `dialektos`. Never fails.
DocumentOutline build_document_outline(const Document& document, std::vector<BlockSpan> spans,
                                       std::string_view text, const Dialektos& dialektos,
                                       const EnglossisDialektoi& englossis = {});

// One span as an outline block, named after the sim of its symbol in `dialektos`.
OutlineBlock make_outline_block(BlockSpan span, const Dialektos& dialektos);

// The outline as tesk text: ".!tesk", the dialektos, a [/@blocks] section per block, then
// the [/@milestones], [/@onyms] and [/@deixes] entries; LF line ends throughout.
std::string write_tesk_outline(const DocumentOutline& outline);

// The tesk outline of the document file at `path`, read as UTF-8 and normalised to NFC,
// its englossis dialektoi resolved beside it.
Result<std::string> outline_document_file(const std::string& path);

}  // namespace ovren
