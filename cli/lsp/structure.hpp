// The navigation features of the language server, computed from a DocumentModel: document
// symbols, hover, definition and references of onyms, folding and selection ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.hpp"
#include "store.hpp"

namespace ovren::lsp {

// Symbol kinds of the protocol that the outline uses.
enum class SymbolKind : int {
    Module = 2,
    Namespace = 3,
    Package = 4,
    Constant = 14,
    Array = 18,
    Key = 20,
};

struct DocumentSymbol {
    std::string name;
    std::optional<std::string> detail;
    SymbolKind kind = SymbolKind::Module;
    Range range;
    Range selection_range;
    std::vector<DocumentSymbol> children;  // written only when not empty
};

struct Hover {
    std::string markdown;
    Range range;
};

struct Location {
    std::string uri;
    Range range;
};

struct FoldingRange {
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    friend bool operator==(const FoldingRange&, const FoldingRange&) = default;
};

// A selection range with its parents: `ranges[0]` is the innermost, each later range the
// parent of the one before it.
struct SelectionRange {
    std::vector<Range> ranges;
};

// Document symbols.
std::vector<OutlineEntry> collect_free_onyms(const std::vector<OutlineEntry>& onyms,
                                             const std::vector<OutlineBlock>& blocks);
DocumentSymbol entry_symbol(const DocumentModel& model, const std::string& key,
                            std::uint64_t line, SymbolKind kind);
std::vector<DocumentSymbol> document_symbols(const DocumentModel& model);

// The document symbols in the order they are written, without a tree of them in memory: a
// block opens (its symbol without children, and whether children follow), its marks and the
// blocks within it follow, then it closes. document_symbols collects them.
class SymbolSink {
public:
    virtual ~SymbolSink() = default;
    virtual void open(DocumentSymbol block, bool has_children) = 0;
    virtual void mark(const std::string& key, SymbolKind kind, const Range& range) = 0;
    virtual void close() = 0;
};
void walk_document_symbols(const DocumentModel& model, SymbolSink& sink);

// Hover over a sim token.
std::optional<Hover> hover_at(const DocumentModel& model, std::string_view text,
                              Position position);

// Onyms: the parenthesised identifier under the cursor, its declaration and its deixes.
std::optional<std::string> identifier_at(const std::vector<std::string>& lines,
                                         Position position);
std::optional<Range> definition_at(const DocumentModel& model, Position position);
std::vector<Range> deixis_reference_ranges(const std::vector<OutlineEntry>& deixes,
                                           std::string_view needle, const DocumentModel& model);
std::vector<Range> reference_ranges(const DocumentModel& model, Position position,
                                    bool include_declaration);
std::vector<Location> ranges_to_locations(const std::vector<Range>& ranges,
                                          const std::string& uri);
// Nothing when the document is not open or has no model.
std::optional<std::vector<Location>> references_at(const DocumentStore& store,
                                                   const std::string& uri, Position position,
                                                   bool include_declaration);

// Folding and selection.
std::vector<FoldingRange> folding_ranges(const std::vector<OutlineBlock>& blocks);
std::vector<const OutlineBlock*> blocks_containing(const std::vector<OutlineBlock>& blocks,
                                                   std::uint64_t line);
Range block_range(const DocumentModel& model, std::uint64_t start, std::uint64_t end);
SelectionRange selection_range_at(const DocumentModel& model, Position position);
std::vector<SelectionRange> selection_ranges(const std::vector<Position>& positions,
                                             const DocumentModel& model);

}  // namespace ovren::lsp
