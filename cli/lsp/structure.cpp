#include "structure.hpp"

#include <algorithm>
#include <limits>
#include <memory_resource>
#include <set>
#include <unordered_map>
#include <utility>

#include "ident/ident.hpp"
#include "scan/scan.hpp"
#include "unicode/unicode.hpp"

namespace ovren::lsp {
namespace {

std::uint32_t client_line_of(std::uint64_t outline_line) {
    std::uint64_t index = outline_line == 0 ? 0 : outline_line - 1;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(index, std::numeric_limits<std::uint32_t>::max()));
}

// The whole of a client line: from column 0 to its end (0 when the line is missing).
Position line_end(const DocumentModel& model, std::uint32_t line) {
    return {line, utf16_units(line_or_empty(model.lines, line))};
}

bool range_before(const Range& a, const Range& b) {
    return a.start.line != b.start.line ? a.start.line < b.start.line
                                        : a.start.character < b.start.character;
}

SymbolKind block_symbol_kind(const std::string& kind) {
    if (kind == "para") return SymbolKind::Namespace;
    if (kind == "stichoi") return SymbolKind::Array;
    if (kind == "diaphane") return SymbolKind::Package;
    return SymbolKind::Module;
}

// For each line, the last block in outline order that holds it. Blocks come sorted by start
// line, so the blocks that start at or before a line form a prefix; a tree of the largest
// end line per range of blocks finds the rightmost block of that prefix that reaches the line.
class BlockOwner {
public:
    explicit BlockOwner(const std::vector<OutlineBlock>& blocks) : blocks_(blocks) {
        size_ = 1;
        while (size_ < blocks.size()) size_ *= 2;
        max_end_.assign(2 * size_, 0);
        for (std::size_t i = 0; i < blocks.size(); ++i) max_end_[size_ + i] = blocks[i].end;
        for (std::size_t i = size_ - 1; i > 0; --i)
            max_end_[i] = std::max(max_end_[2 * i], max_end_[2 * i + 1]);
    }

    // The index of the block that owns the line, or nothing when no block holds it.
    std::optional<std::size_t> owner(std::uint64_t line) const {
        if (blocks_.empty()) return std::nullopt;
        auto past = std::upper_bound(
            blocks_.begin(), blocks_.end(), line,
            [](std::uint64_t l, const OutlineBlock& b) { return l < b.start; });
        std::size_t prefix = static_cast<std::size_t>(past - blocks_.begin());
        return rightmost(1, 0, size_, prefix, line);
    }

private:
    std::optional<std::size_t> rightmost(std::size_t node, std::size_t lo, std::size_t hi,
                                         std::size_t prefix, std::uint64_t line) const {
        if (lo >= prefix || max_end_[node] < line) return std::nullopt;
        if (hi - lo == 1) return lo;
        std::size_t mid = lo + (hi - lo) / 2;
        if (auto r = rightmost(2 * node + 1, mid, hi, prefix, line)) return r;
        return rightmost(2 * node, lo, mid, prefix, line);
    }

    const std::vector<OutlineBlock>& blocks_;
    std::size_t size_ = 1;
    std::vector<std::uint64_t> max_end_;
};

DocumentSymbol block_symbol(const DocumentModel& model, const OutlineBlock& block) {
    DocumentSymbol symbol;
    symbol.name = block.name ? *block.name : block.symbol ? *block.symbol : block.kind;
    if (!block.lemma.empty()) symbol.name += " " + block.lemma;
    std::string detail;
    if (block.symbol) detail = "@" + *block.symbol;
    for (const std::string& genos : block.genoses) detail += "." + genos;
    if (block.onym) detail += " (" + *block.onym + ")";
    if (!detail.empty()) symbol.detail = std::move(detail);
    symbol.kind = block_symbol_kind(block.kind);
    symbol.range = block_range(model, block.start, block.end);
    std::uint32_t first = client_line_of(block.start);
    symbol.selection_range = {{first, 0}, line_end(model, first)};
    return symbol;
}

// The byte offset of character `index` of the line (its length when the line is shorter).
std::size_t byte_of_char(std::string_view line, std::size_t index) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < index && i < line.size(); ++k)
        i += std::min(utf8_length_of_lead(static_cast<unsigned char>(line[i])), line.size() - i);
    return i;
}

std::string_view kind_word(const SimDef& sim) {
    if (sim.is_endo()) return "endo-simmere";
    if (sim.para()) return "para-simmere";
    return "monosim";
}

std::string strip_sigils(std::string_view text) {
    while (!text.empty() && (text.front() == '@' || text.front() == '\\')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '@' || text.back() == '\\')) text.remove_suffix(1);
    return std::string(text);
}

const SimDef* sim_of_token(const Dialektos& dialektos, const std::string& text) {
    if (auto it = dialektos.sims.find(text); it != dialektos.sims.end()) return &it->second;
    for (const auto& [symbol, sim] : dialektos.sims)
        if (closing_symbol(symbol, sim.mirrored) == text) return &sim;
    return nullptr;
}

std::string hover_text(const SimDef& sim, const Dialektos& dialektos) {
    std::string out = "**" + sim.name + "** \u2014 " + std::string(kind_word(sim));
    if (sim.monosim())
        out += "  \n`@" + sim.symbol + "(\u2026)`";
    else
        out += "  \n`@" + sim.symbol + " \u2026 " + closing_symbol(sim.symbol, sim.mirrored) + "@`";
    if (sim.short_description) out += "\n\n" + *sim.short_description;
    if (sim.long_description)
        out += "\n\n" + std::string(trim_white_space(*sim.long_description));
    out += "\n\n*" + dialektos.name + "*";
    return out;
}

// Where the marks of the outline stand on their lines, as text_range_on_line finds them. A
// line searched many times is indexed once: each text between a quote and the next quote,
// and each text between an opening parenthesis and the next parenthesis when that one
// closes, keyed to where it first appears. A needle `"key"` or `(key)` whose key holds no
// quote (no parenthesis) can only appear as such a text, so many marks on one line cost
// time linear in the line rather than a search of the line for each.
class MarkFinder {
public:
    explicit MarkFinder(const std::vector<std::string>& lines) : lines_(lines) {}

    // The range of `quote key quote` (a milestone, quote '"') or `(key)` (an onym, quote '(').
    Range find(std::uint64_t line_number, char quote, std::string_view key) {
        std::string_view text = line_number >= 1 ? line_or_empty(lines_, line_number - 1) : "";
        const bool quoted = quote == '"';
        const bool plain = key.find_first_of(quoted ? "\"" : "()") == std::string_view::npos;
        if (text.size() < 64 || !plain) return search(line_number, quote, key);
        LineIndex& index = indexes_.try_emplace(line_number, &arena_).first->second;
        if (++index.searches <= kSearchesBeforeIndexing) return search(line_number, quote, key);
        if (!index.built) build(index, text);
        const TextTable& table = quoted ? index.quoted : index.parenthesised;
        std::uint32_t client = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(line_number - 1, std::numeric_limits<std::uint32_t>::max()));
        auto it = table.find(key);
        if (it == table.end()) return {{client, 0}, {client, index.units_before.back()}};
        std::uint32_t start = index.units_before[it->second];
        std::uint32_t end = index.units_before[it->second + key.size() + 2];
        return {{client, start}, {client, end}};
    }

private:
    static constexpr int kSearchesBeforeIndexing = 8;

    Range search(std::uint64_t line_number, char quote, std::string_view key) const {
        std::string needle;
        needle.reserve(key.size() + 2);
        needle += quote;
        needle += key;
        needle += quote == '"' ? '"' : ')';
        return text_range_on_line(lines_, line_number, needle);
    }

    // The tables' nodes come from the finder's arena: one line of many marks makes tens of
    // thousands of them, which would otherwise be as many allocations and frees per request.
    using TextTable = std::pmr::unordered_map<std::string_view, std::size_t>;
    struct LineIndex {
        explicit LineIndex(std::pmr::memory_resource* arena) : quoted(arena), parenthesised(arena) {}
        int searches = 0;
        bool built = false;
        TextTable quoted;
        TextTable parenthesised;
        std::vector<std::uint32_t> units_before;  // UTF-16 units before each byte, and in all
    };

    static void build(LineIndex& index, std::string_view text) {
        index.built = true;
        // Room for every text between quotes and between parentheses at once.
        index.quoted.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')));
        index.parenthesised.reserve(
            static_cast<std::size_t>(std::count(text.begin(), text.end(), ')')));
        std::size_t prev_quote = std::string_view::npos;
        std::size_t open = std::string_view::npos;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') {
                if (prev_quote != std::string_view::npos)
                    index.quoted.emplace(text.substr(prev_quote + 1, i - prev_quote - 1), prev_quote);
                prev_quote = i;
            } else if (c == '(') {
                open = i;
            } else if (c == ')' && open != std::string_view::npos) {
                index.parenthesised.emplace(text.substr(open + 1, i - open - 1), open);
                open = std::string_view::npos;
            }
        }
        index.units_before.resize(text.size() + 1);
        std::uint64_t units = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            index.units_before[i] = clamp_units(units);
            unsigned char b = static_cast<unsigned char>(text[i]);
            if ((b & 0xC0) != 0x80) ++units;
            if (b >= 0xF0) ++units;
        }
        index.units_before[text.size()] = clamp_units(units);
    }

    static std::uint32_t clamp_units(std::uint64_t n) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
    }

    const std::vector<std::string>& lines_;
    std::pmr::monotonic_buffer_resource arena_;
    std::unordered_map<std::uint64_t, LineIndex> indexes_;  // after the arena: goes first
};

}  // namespace

std::vector<OutlineEntry> collect_free_onyms(const std::vector<OutlineEntry>& onyms,
                                             const std::vector<OutlineBlock>& blocks) {
    // An onym written after a block's closing symbol shows in the block's detail instead.
    std::set<std::pair<std::uint64_t, std::string_view>> closing_onyms;
    for (const OutlineBlock& b : blocks)
        if (b.onym) closing_onyms.emplace(b.end, *b.onym);
    std::vector<OutlineEntry> free;
    for (const OutlineEntry& e : onyms) {
        if (e.line == 0) continue;
        if (closing_onyms.contains({e.line, std::string_view(e.key)})) continue;
        free.push_back(e);
    }
    return free;
}

namespace {

// A milestone's or onym's symbol: named by its key, at the mark as written on its line.
DocumentSymbol mark_symbol(const std::string& key, SymbolKind kind, Range range) {
    DocumentSymbol symbol;
    symbol.name = key;
    symbol.kind = kind;
    symbol.range = range;
    symbol.selection_range = range;
    return symbol;
}

Range mark_range(MarkFinder& finder, const std::string& key, std::uint64_t line, SymbolKind kind) {
    return finder.find(line, kind == SymbolKind::Key ? '"' : '(', key);
}

}  // namespace

DocumentSymbol entry_symbol(const DocumentModel& model, const std::string& key,
                            std::uint64_t line, SymbolKind kind) {
    MarkFinder finder(model.lines);
    return mark_symbol(key, kind, mark_range(finder, key, line, kind));
}

void walk_document_symbols(const DocumentModel& model, SymbolSink& sink) {
    const std::vector<OutlineBlock>& blocks = model.outline.blocks;
    std::vector<OutlineEntry> free_onyms = collect_free_onyms(model.outline.onyms, blocks);

    // Each entry goes to the last block that holds its line, or to the top level. The
    // entries are found first and put in order as small records (by owner, then by where they
    // stand, ties in outline order).
    struct Placed {
        std::size_t owner;  // the block's index; blocks.size() for the top level
        Range range;
        const std::string* key;
        SymbolKind kind;
    };
    BlockOwner owners(blocks);
    MarkFinder finder(model.lines);
    std::vector<Placed> placed;
    placed.reserve(model.outline.milestones.size() + free_onyms.size());
    auto place = [&](const OutlineEntry& e, SymbolKind kind) {
        if (e.line == 0) return;
        placed.push_back({owners.owner(e.line).value_or(blocks.size()),
                          mark_range(finder, e.key, e.line, kind), &e.key, kind});
    };
    for (const OutlineEntry& e : model.outline.milestones) place(e, SymbolKind::Key);
    for (const OutlineEntry& e : free_onyms) place(e, SymbolKind::Constant);
    auto before = [](const Placed& a, const Placed& b) {
        return a.owner != b.owner ? a.owner < b.owner : range_before(a.range, b.range);
    };
    // Marks mostly come in the order they are written: then there is nothing to sort.
    if (!std::is_sorted(placed.begin(), placed.end(), before))
        std::stable_sort(placed.begin(), placed.end(), before);
    auto mark = [&](const Placed& p) { sink.mark(*p.key, p.kind, p.range); };

    // A block holds its marks, then the blocks after it that are deeper, up to the next one
    // that is not. The top-level entries go among the outermost blocks: an entry before a
    // block that starts after it, after one that starts where it does.
    auto top = std::partition_point(placed.begin(), placed.end(),
                                    [&](const Placed& p) { return p.owner < blocks.size(); });
    auto next = placed.begin();
    std::vector<std::uint64_t> open_depths;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const OutlineBlock& block = blocks[i];
        while (!open_depths.empty() && open_depths.back() >= block.depth) {
            sink.close();
            open_depths.pop_back();
        }
        DocumentSymbol symbol = block_symbol(model, block);
        if (open_depths.empty())
            for (; top != placed.end() && range_before(top->range, symbol.range); ++top) mark(*top);
        auto end = std::find_if(next, top, [&](const Placed& p) { return p.owner != i; });
        bool nested = i + 1 < blocks.size() && blocks[i + 1].depth > block.depth;
        sink.open(std::move(symbol), end != next || nested);
        for (; next != end; ++next) mark(*next);
        open_depths.push_back(block.depth);
    }
    for (; !open_depths.empty(); open_depths.pop_back()) sink.close();
    for (; top != placed.end(); ++top) mark(*top);
}

std::vector<DocumentSymbol> document_symbols(const DocumentModel& model) {
    class Collect : public SymbolSink {
    public:
        void open(DocumentSymbol block, bool) override { open_.push_back(std::move(block)); }
        void mark(const std::string& key, SymbolKind kind, const Range& range) override {
            level().push_back(mark_symbol(key, kind, range));
        }
        void close() override {
            DocumentSymbol done = std::move(open_.back());
            open_.pop_back();
            level().push_back(std::move(done));
        }
        std::vector<DocumentSymbol> root;

    private:
        std::vector<DocumentSymbol>& level() { return open_.empty() ? root : open_.back().children; }
        std::vector<DocumentSymbol> open_;
    };
    Collect collect;
    walk_document_symbols(model, collect);
    return std::move(collect.root);
}

std::optional<Hover> hover_at(const DocumentModel& model, std::string_view text,
                              Position position) {
    std::vector<ScanToken> tokens = scan_lines(text, &model.dialektos);
    const ScanToken* hit = nullptr;
    for (const ScanToken& t : tokens) {
        if (t.kind != TokenKind::Sim || t.line != position.line) continue;
        if (t.start <= position.character &&
            std::uint64_t{position.character} < std::uint64_t{t.start} + t.length) {
            hit = &t;
            break;
        }
    }
    if (!hit) return std::nullopt;

    std::string_view line = line_or_empty(model.lines, position.line);
    std::uint32_t end_column = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{hit->start} + hit->length, std::numeric_limits<std::uint32_t>::max()));
    std::size_t from = byte_of_char(line, column_to_char_index(line, hit->start));
    std::size_t to = byte_of_char(line, column_to_char_index(line, end_column));
    std::string token_text = strip_sigils(line.substr(from, to - from));

    const SimDef* sim = sim_of_token(model.dialektos, token_text);
    if (!sim) return std::nullopt;
    Hover hover;
    hover.markdown = hover_text(*sim, model.dialektos);
    hover.range = {{hit->line, hit->start}, {hit->line, end_column}};
    return hover;
}

std::optional<std::string> identifier_at(const std::vector<std::string>& lines,
                                         Position position) {
    std::string_view line = line_or_empty(lines, position.line);
    std::size_t cursor = column_to_char_index(line, position.character);
    // Byte offset of every character, and one past the end.
    std::vector<std::size_t> offsets;
    offsets.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size();) {
        offsets.push_back(i);
        i += std::min(utf8_length_of_lead(static_cast<unsigned char>(line[i])), line.size() - i);
    }
    const std::size_t count = offsets.size();
    offsets.push_back(line.size());

    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (line[offsets[i]] != '(') continue;
        std::size_t j = i + 1;
        while (j < count && line[offsets[j]] != '(' && line[offsets[j]] != ')') ++j;
        if (j >= count || line[offsets[j]] != ')' || j <= i + 1) continue;
        if (cursor < i || cursor > j) continue;
        std::string_view candidate = line.substr(offsets[i + 1], offsets[j] - offsets[i + 1]);
        if (contains_white_space(candidate)) return std::nullopt;
        return std::string(candidate);
    }
    return std::nullopt;
}

std::optional<Range> definition_at(const DocumentModel& model, Position position) {
    std::optional<std::string> id = identifier_at(model.lines, position);
    if (!id) return std::nullopt;
    for (const OutlineEntry& e : model.outline.onyms)
        if (e.line != 0 && e.key == *id) return text_range_on_line(model.lines, e.line, "(" + *id + ")");
    return std::nullopt;
}

std::vector<Range> deixis_reference_ranges(const std::vector<OutlineEntry>& deixes,
                                           std::string_view needle, const DocumentModel& model) {
    std::vector<Range> ranges;
    for (const OutlineEntry& e : deixes)
        if (e.line != 0 && e.key.ends_with(needle))
            ranges.push_back(text_range_on_line(model.lines, e.line, e.key));
    return ranges;
}

std::vector<Range> reference_ranges(const DocumentModel& model, Position position,
                                    bool include_declaration) {
    std::optional<std::string> id = identifier_at(model.lines, position);
    if (!id) return {};
    std::string needle = "(" + *id + ")";
    std::vector<Range> ranges = deixis_reference_ranges(model.outline.deixes, needle, model);
    if (include_declaration) {
        for (const OutlineEntry& e : model.outline.onyms) {
            if (e.line != 0 && e.key == *id) {
                ranges.push_back(text_range_on_line(model.lines, e.line, needle));
                break;
            }
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), range_before);
    return ranges;
}

std::vector<Location> ranges_to_locations(const std::vector<Range>& ranges,
                                          const std::string& uri) {
    std::vector<Location> locations;
    locations.reserve(ranges.size());
    for (const Range& r : ranges) locations.push_back({uri, r});
    return locations;
}

std::optional<std::vector<Location>> references_at(const DocumentStore& store,
                                                   const std::string& uri, Position position,
                                                   bool include_declaration) {
    const DocumentModel* model = store.model(uri);
    if (!model) return std::nullopt;
    return ranges_to_locations(reference_ranges(*model, position, include_declaration), uri);
}

std::vector<FoldingRange> folding_ranges(const std::vector<OutlineBlock>& blocks) {
    std::vector<FoldingRange> ranges;
    for (const OutlineBlock& b : blocks)
        if (b.start < b.end) ranges.push_back({client_line_of(b.start), client_line_of(b.end)});
    return ranges;
}

std::vector<const OutlineBlock*> blocks_containing(const std::vector<OutlineBlock>& blocks,
                                                   std::uint64_t line) {
    std::vector<const OutlineBlock*> found;
    for (const OutlineBlock& b : blocks)
        if (b.start <= line && line <= b.end) found.push_back(&b);
    return found;
}

Range block_range(const DocumentModel& model, std::uint64_t start, std::uint64_t end) {
    std::uint32_t last = client_line_of(end);
    return {{client_line_of(start), 0}, line_end(model, last)};
}

SelectionRange selection_range_at(const DocumentModel& model, Position position) {
    std::vector<const OutlineBlock*> enclosing =
        blocks_containing(model.outline.blocks, std::uint64_t{position.line} + 1);
    std::stable_sort(enclosing.begin(), enclosing.end(),
                     [](const OutlineBlock* a, const OutlineBlock* b) { return a->depth < b->depth; });
    SelectionRange result;
    result.ranges.reserve(enclosing.size() + 1);
    result.ranges.push_back({{position.line, 0}, line_end(model, position.line)});
    for (auto it = enclosing.rbegin(); it != enclosing.rend(); ++it)
        result.ranges.push_back(block_range(model, (*it)->start, (*it)->end));
    return result;
}

std::vector<SelectionRange> selection_ranges(const std::vector<Position>& positions,
                                             const DocumentModel& model) {
    std::vector<SelectionRange> out;
    out.reserve(positions.size());
    for (const Position& p : positions) out.push_back(selection_range_at(model, p));
    return out;
}

}  // namespace ovren::lsp
