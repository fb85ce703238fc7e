// The document outline: spans become sorted outline blocks; milestones, onyms and deixes
// get their lines from a forward search of the source text with one shared cursor.
#include "outline.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <functional>
#include <variant>

#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Where `needle` occurs in `line`, or npos. The search starts at `from` (where the previous
// mark on this line was found, so marks written in order are found without rescanning a
// long line) and only then looks at the part before it.
std::size_t find_in_line(std::string_view line, std::string_view needle, std::size_t from) {
    if (from > line.size()) from = line.size();
    std::size_t p = line.find(needle, from);
    if (p != std::string_view::npos || from == 0) return p;
    std::size_t head = std::min(line.size(), from + needle.size() - 1);
    return line.substr(0, head).find(needle);
}

bool has_paren(std::string_view s) { return s.find_first_of("()") != std::string_view::npos; }

// Finds the lines of the marks: the cursor only moves forward, and each mark is searched
// from the line where the previous found mark stood.
//
// A mark is nearly always found a few lines on, so the next lines are searched directly.
// Past them, a mark that is never found (a deixis written with its sim's braced name) would
// cost a pass to the end of the text each time. Every search text ends in "(" inner ")"
// with no parenthesis inside, so only the lines holding that group can match: those are
// looked up in an index of the text's groups, built on first need, by the hash of the inner
// text (a colliding hash only adds a candidate, which the line search then rejects). The
// lines found are those of a plain line-by-line search.
class MarkCollector {
public:
    MarkCollector(std::string_view text, DocumentOutline& outline)
        : lines_(split_lines_one_cr(text)), outline_(outline) {}

    void milestone(const inlines::Milestone& m) {
        std::string key = m.scheme + ":" + m.value;
        std::string quoted = "\"" + key + "\"";
        std::string at = "@(" + quoted + ")";
        std::string backslash = "\\(" + quoted + ")";
        std::uint64_t line = find_mark_line(quoted, {at, backslash});
        outline_.milestones.push_back({std::move(key), line});
    }

    void onym(const std::string& onym) {
        std::string search = "(" + onym + ")";
        outline_.onyms.push_back({onym, find_mark_line(onym, {search})});
    }

    void deixis(const inlines::Deixis& d) {
        std::string key = d.symbol + "(" + d.onym + ")";
        std::string braced = "{" + d.symbol + "}(" + d.onym + ")";
        std::uint64_t line = find_mark_line(d.onym, {key, braced});
        outline_.deixes.push_back({std::move(key), line});
    }

private:
    static constexpr std::size_t kNearLines = 16;

    // The 1-based number of the first line from the cursor on that holds one of the texts,
    // each of which ends in "(" + inner + ")"; the cursor moves there. 0 with the cursor left
    // in place when no line does.
    std::uint64_t find_mark_line(std::string_view inner,
                                 std::initializer_list<std::string_view> texts) {
        std::size_t near = std::min(lines_.size(), cursor_ + kNearLines);
        if (std::uint64_t line = search_lines(cursor_, near, texts)) return line;
        if (near == lines_.size()) return 0;
        if (has_paren(inner)) return search_lines(near, lines_.size(), texts);
        // The cursor never moves back, so a text once missed stays missed.
        std::string_view first = *texts.begin();
        if (missed_.contains(first)) return 0;
        if (!indexed_) index_groups();
        std::uint64_t h = std::hash<std::string_view>{}(inner);
        auto it = std::lower_bound(groups_.begin(), groups_.end(), std::pair{h, near});
        for (; it != groups_.end() && it->first == h; ++it) {
            if (std::uint64_t line = search_lines(it->second, it->second + 1, texts)) return line;
        }
        missed_.emplace(first);
        return 0;
    }

    std::uint64_t search_lines(std::size_t from, std::size_t to,
                               std::initializer_list<std::string_view> texts) {
        for (std::size_t l = from; l < to; ++l) {
            std::size_t start = l == cursor_ ? hint_ : 0;
            for (std::string_view t : texts) {
                std::size_t p = find_in_line(lines_[l], t, start);
                if (p == std::string_view::npos) continue;
                if (l != cursor_ || p > hint_) hint_ = p;
                cursor_ = l;
                return l + 1;
            }
        }
        return 0;
    }

    // Every "(" inner ")" of a line, inner without parentheses, as (hash of inner, line).
    void index_groups() {
        indexed_ = true;
        for (std::size_t l = 0; l < lines_.size(); ++l) {
            std::string_view line = lines_[l];
            std::size_t open = std::string_view::npos;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '(') {
                    open = i;
                } else if (line[i] == ')') {
                    if (open != std::string_view::npos) {
                        std::string_view inner = line.substr(open + 1, i - open - 1);
                        groups_.emplace_back(std::hash<std::string_view>{}(inner), l);
                    }
                    open = std::string_view::npos;
                }
            }
        }
        std::sort(groups_.begin(), groups_.end());
        groups_.erase(std::unique(groups_.begin(), groups_.end()), groups_.end());
    }

    std::vector<std::string_view> lines_;
    DocumentOutline& outline_;
    std::size_t cursor_ = 0;
    std::size_t hint_ = 0;  // byte offset in the cursor's line of the last mark found there
    bool indexed_ = false;
    std::vector<std::pair<std::uint64_t, std::size_t>> groups_;
    std::set<std::string, std::less<>> missed_;  // first search texts of marks not found
};

// Walks blocks and inlines in document order without recursion (trees handed in need not
// come from the parser, so their depth is not bounded). An endo-simmere's onym is a task
// of its own, queued after its content.
class MarkWalker {
public:
    explicit MarkWalker(MarkCollector& marks) : marks_(marks) {}

    void walk(const Blocks& top) {
        push(top);
        while (!stack_.empty()) {
            Task task = stack_.back();
            stack_.pop_back();
            if (auto* b = std::get_if<const Block*>(&task)) {
                visit(**b);
            } else if (auto* i = std::get_if<const Inline*>(&task)) {
                visit(**i);
            } else {
                marks_.onym(*std::get<const std::string*>(task));
            }
        }
    }

private:
    using Task = std::variant<const Block*, const Inline*, const std::string*>;

    // Children are pushed last first, so they come off the stack in order.
    template <typename T>
    void push(const TreeList<T>& items) {
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack_.push_back(&*it);
    }
    template <typename T, typename V>
    void push(const VectorBox<T, V>& items) {
        push(items.get());
    }

    void visit(const Block& block) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            push(p->inlines);
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            push(s->hypograph);
            push(s->grammata);
            push(s->lemma);
        } else if (auto* v = block.as<blocks::Stichoi>()) {
            push(v->hypograph);
            for (auto st = v->strophes.rbegin(); st != v->strophes.rend(); ++st)
                for (auto line = st->rbegin(); line != st->rend(); ++line) push(*line);
            push(v->lemma);
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            push(d->blocks);
        } else if (auto* e = block.as<blocks::Englossis>()) {
            push(e->blocks);
        }
    }

    void visit(const Inline& in) {
        if (auto* s = in.as<inlines::EndoSimmere>()) {
            if (s->episim.onym) stack_.push_back(&*s->episim.onym);
            push(s->content);
        } else if (auto* d = in.as<inlines::Diaphane>()) {
            push(d->content);
        } else if (auto* a = in.as<inlines::OnymAnchor>()) {
            marks_.onym(a->onym);
        } else if (auto* m = in.as<inlines::Milestone>()) {
            marks_.milestone(*m);
        } else if (auto* x = in.as<inlines::Deixis>()) {
            marks_.deixis(*x);
        }
    }

    MarkCollector& marks_;
    std::vector<Task> stack_;
};

OutlineBlock outline_block(BlockSpan span, const Dialektos* dialektos) {
    OutlineBlock block;
    block.kind = std::string_view(span.kind);
    if (span.symbol && dialektos) {
        auto it = dialektos->sims.find(*span.symbol);
        if (it != dialektos->sims.end()) block.name = it->second.name;
    }
    block.symbol = std::move(span.symbol);
    block.lemma = std::move(span.lemma);
    block.onym = std::move(span.onym);
    block.genoses = std::move(span.genoses);
    block.depth = span.depth;
    block.start = span.start_line;
    block.end = span.end_line;
    return block;
}

bool is_englossis(const BlockSpan& span) {
    return std::string_view(span.kind) == "englossis";
}

}  // namespace

OutlineBlock make_outline_block(BlockSpan span, const Dialektos& dialektos) {
    return outline_block(std::move(span), &dialektos);
}

EnglossisDialektoi resolve_englossis_dialektoi(const std::vector<BlockSpan>& spans,
                                               const std::string& directory) {
    EnglossisDialektoi found;
    std::vector<std::string_view> failed;
    for (const BlockSpan& span : spans) {
        if (!is_englossis(span) || !span.symbol) continue;
        const std::string& name = *span.symbol;
        if (found.contains(name) ||
            std::find(failed.begin(), failed.end(), name) != failed.end())
            continue;
        Result<Dialektos> d = resolve_dialektos_near(directory, name);
        if (d.ok())
            found.emplace(name, std::move(d).value());
        else
            failed.push_back(name);
    }
    return found;
}

DocumentOutline build_document_outline(const Document& document, std::vector<BlockSpan> spans,
                                       std::string_view text, const Dialektos& dialektos,
                                       const EnglossisDialektoi& englossis) {
    DocumentOutline outline;
    outline.dialektos = document.dialektos;

    std::stable_sort(spans.begin(), spans.end(), [](const BlockSpan& a, const BlockSpan& b) {
        if (a.start_line != b.start_line) return a.start_line < b.start_line;
        return a.end_line > b.end_line;
    });

    // Each block is named in the dialektos it is written in: that of the innermost
    // englossis block around it, else the document's. Blocks are line ranges, so the blocks
    // around one are those still open on a stack when it is reached in sorted order.
    struct Open {
        std::uint64_t start, end, depth;
        const Dialektos* inner;  // the dialektos of the blocks inside; null: unresolved
    };
    std::vector<Open> open;
    outline.blocks.reserve(spans.size());
    for (BlockSpan& span : spans) {
        while (!open.empty()) {
            const Open& o = open.back();
            if (o.start <= span.start_line && span.end_line <= o.end && o.depth < span.depth)
                break;
            open.pop_back();
        }
        const Dialektos* here = open.empty() ? &dialektos : open.back().inner;
        const Dialektos* inner = here;
        if (is_englossis(span)) {
            inner = nullptr;
            if (span.symbol) {
                auto it = englossis.find(*span.symbol);
                if (it != englossis.end()) inner = &it->second;
            }
        }
        open.push_back({span.start_line, span.end_line, span.depth, inner});
        outline.blocks.push_back(outline_block(std::move(span), here));
    }

    for (const OutlineBlock& block : outline.blocks)
        if (block.onym) outline.onyms.push_back({*block.onym, block.end});

    MarkCollector marks(text, outline);
    MarkWalker(marks).walk(document.blocks);
    return outline;
}

namespace {

void append_value(std::string& out, std::string_view value) {
    if (!value.empty() && value.front() == '$') out += '$';
    out += value;
}

void append_field(std::string& out, std::string_view field, std::string_view value) {
    out += field;
    out += '=';
    append_value(out, value);
    out += '\n';
}

void append_entries(std::string& out, std::string_view section,
                    const std::vector<OutlineEntry>& entries) {
    for (const OutlineEntry& e : entries) {
        out += "\n[/@";
        out += section;
        out += "]\nkey=";
        append_value(out, e.key);
        out += "\nline=";
        out += std::to_string(e.line);
        out += '\n';
    }
}

}  // namespace

std::string write_tesk_outline(const DocumentOutline& outline) {
    std::string out = ".!tesk\n\n";
    append_field(out, "dialektos", outline.dialektos);
    for (const OutlineBlock& b : outline.blocks) {
        out += "\n[/@blocks]\nkind=";
        out += b.kind;
        out += '\n';
        if (b.symbol) append_field(out, "symbol", *b.symbol);
        if (b.name) append_field(out, "name", *b.name);
        out += "depth=" + std::to_string(b.depth) + "\nstart=" + std::to_string(b.start) +
               "\nend=" + std::to_string(b.end) + "\n";
        if (!b.lemma.empty()) append_field(out, "lemma", b.lemma);
        if (b.onym) append_field(out, "onym", *b.onym);
        for (const std::string& g : b.genoses) append_field(out, "@genoses+", g);
    }
    append_entries(out, "milestones", outline.milestones);
    append_entries(out, "onyms", outline.onyms);
    append_entries(out, "deixes", outline.deixes);
    return out;
}

}  // namespace ovren
