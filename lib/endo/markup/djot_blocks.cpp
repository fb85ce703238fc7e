// Djot import into ov-djot: headings, fenced code, block quotes, footnote definitions,
// one-line items and paragraphs. Quote and footnote bodies are imported again as Djot
// texts, one nesting level each.
#include <span>

#include "endo/markup/markup_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace markup {
namespace {

using Lines = std::vector<std::string_view>;


// A non-empty line that begins with a space or a tab and is not blank.
bool is_indented_content(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t') && !is_blank(line);
}

// Declared ahead of the class because quote() and footnote() call back into it for their bodies,
// while its definition needs the complete class.
Result<Blocks> djot_blocks(std::string_view text);

// Walks the lines once. Paragraph lines gather in pending_, and other constructs first flush them
// into out_, so blocks keep source order. The line views are not copies: the text must outlive
// run().
class DjotBlocks {
public:
    explicit DjotBlocks(std::string_view text) : lines_(split_markup_lines(text)) {}

    Result<Blocks> run() {
        std::size_t i = 0;
        while (i < lines_.size()) {
            // Only the end is trimmed. The heading, fence, quote, footnote and "- " tests look at
            // the first character, so an indented "# x" is paragraph text.
            std::string_view t = trim_end(lines_[i]);
            if (trim(t).empty()) {
                OVREN_TRY_STATUS(flush());
                ++i;
                continue;
            }
            if (std::size_t level = heading_level(t)) {
                OVREN_TRY_STATUS(flush());
                // level + 1 skips the hashes and the one space heading_level() insisted on: "##
                // Ab" has level 2 and substr(3) is "Ab".
                OVREN_TRY(Inlines content, parse_djot_inlines(trim(t.substr(level + 1))));
                out_.push_back(heading_block(level, std::move(content)));
                ++i;
            } else if (t.size() >= 3 && starts_with(t, "```")) {
                OVREN_TRY_STATUS(flush());
                // The multi-line readers return the index of the first line they did not consume,
                // which becomes the new i.
                OVREN_TRY(i, fenced_code(i, t));
            } else if (t.front() == '>') {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, quote(i));
            } else if (std::optional<std::string_view> label = footnote_label(t)) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, footnote(i, t, *label));
            } else if (t.size() >= 2 && starts_with(t, "- ")) {
                OVREN_TRY_STATUS(flush());
                // Each item takes one line and becomes its own block; an indented line after it is
                // not joined to it.
                OVREN_TRY(Inlines content, parse_djot_inlines(trim(t.substr(2))));
                out_.push_back(item("-", Taxis::absent(), std::move(content)));
                ++i;
            } else if (std::optional<OrderedMarker> marker = ordered_marker(t)) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(Inlines content, parse_djot_inlines(trim(marker->rest)));
                out_.push_back(item(".", Taxis::of(marker->number), std::move(content)));
                ++i;
            } else {
                pending_.push_back(trim(t));
                ++i;
            }
        }
        // The last paragraph may have no blank line after it to end it.
        OVREN_TRY_STATUS(flush());
        return std::move(out_);
    }

private:
    static std::size_t heading_level(std::string_view t) {
        std::size_t hashes = 0;
        while (hashes < t.size() && t[hashes] == '#') ++hashes;
        // Since the caller trimmed the end, a lone "##" fails here and stays text, as do "#x" and
        // seven hashes.
        if (hashes == 0 || hashes > 6 || hashes >= t.size() || t[hashes] != ' ') return 0;
        return hashes;
    }

    static std::optional<std::string_view> footnote_label(std::string_view t) {
        if (t.size() < 2 || !starts_with(t, "[^")) return std::nullopt;
        // sep counts from after "[^": for "[^n]: x" it is 1, and the label is "n".
        std::size_t sep = t.substr(2).find("]:");
        if (sep == std::string_view::npos || sep == 0) return std::nullopt;
        std::string_view label = t.substr(2, sep);
        // The first "]:" may lie beyond an earlier bracket: "[^a] b]: c" would give the label "a]
        // b", which is refused here.
        if (label.find_first_of("[]") != std::string_view::npos || contains_white_space(label))
            return std::nullopt;
        return label;
    }

    static Block item(const char* symbol, Taxis taxis, Inlines content) {
        Blocks grammata;
        grammata.push_back(blocks::Paragraph{std::move(content)});
        return para_sim(symbol, true, taxis, std::move(grammata));
    }

    // The pending paragraph lines, joined with one space, as one paragraph when they hold
    // at least one inline.
    Status flush() { return flush_paragraph(pending_, out_, parse_djot_inlines); }

    Result<std::size_t> fenced_code(std::size_t i, std::string_view t) {
        std::size_t fence = 0;
        while (fence < t.size() && t[fence] == '`') ++fence;
        std::string_view info = trim(t.substr(fence));
        std::size_t close = i + 1;
        for (; close < lines_.size(); ++close) {
            std::string_view l = trim_end(lines_[close]);
            // A closing fence is backticks alone, at least as many as opened the block, so a block
            // opened with four can hold a line of three.
            if (l.size() >= fence && l.find_first_not_of('`') == std::string_view::npos) break;
        }
        if (close >= lines_.size()) return djot_import_error("unterminated code fence");
        std::string text = join_lines(std::span<const std::string_view>(lines_.data() + i + 1, close - i - 1), '\n');
        blocks::Enlexis block{std::move(text), {}};
        if (!info.empty()) block.episim.genoses.emplace_back(info);
        out_.push_back(std::move(block));
        return close + 1;
    }

    Result<std::size_t> quote(std::size_t i) {
        std::vector<std::string_view> stripped;
        std::size_t j = i;
        for (; j < lines_.size(); ++j) {
            std::string_view t = trim_end(lines_[j]);
            if (t.empty() || t.front() != '>') break;
            // One marker goes per level, so "> > a" becomes "> a" and is a quote again in the
            // nested import. A bare ">" becomes an empty line, which separates paragraphs inside
            // the quote.
            t.remove_prefix(starts_with(t, "> ") ? 2 : 1);
            stripped.push_back(t);
        }
        OVREN_TRY(Blocks inner, djot_blocks(join_lines(stripped, '\n')));
        out_.push_back(para_sim(">", false, Taxis::absent(), std::move(inner)));
        return j;
    }

    Result<std::size_t> footnote(std::size_t i, std::string_view t, std::string_view label) {
        std::vector<std::string_view> body;
        // Skips "[^", the label and "]:", so 5 characters for "[^n]: x".
        body.push_back(trim(t.substr(2 + label.size() + 2)));
        std::size_t j = i + 1;
        for (; j < lines_.size(); ++j) {
            std::string_view l = lines_[j];
            if (is_indented_content(l)) {
                // All indentation is removed, so block markers in the body stand at the line
                // start, where the nested import looks for them.
                body.push_back(trim(l));
            } else if (!is_blank(l)) {
                break;
            } else if (j + 1 < lines_.size() && is_indented_content(lines_[j + 1])) {
                // A blank line belongs to the note only when the very next line is indented, so
                // two blank lines in a row end it.
                body.push_back(std::string_view());
            } else {
                break;
            }
        }
        OVREN_TRY(Blocks inner, djot_blocks(join_lines(body, '\n')));
        blocks::ParaSimmere block = para_sim("^", true, Taxis::absent(), std::move(inner));
        block.episim.onym = std::string(label);
        out_.push_back(std::move(block));
        return j;
    }

    Lines lines_;
    std::vector<std::string_view> pending_;
    Blocks out_;
};

Result<Blocks> djot_blocks(std::string_view text) {
    // The guard must stay a named local: it holds its nesting level until the nested import below
    // has returned.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(djot_import_error));
    (void)guard;
    return DjotBlocks(text).run();
}

}  // namespace
}  // namespace markup

Result<Document> import_djot(std::string_view text) {
    // A byte order mark left in place would stand before a "#" or ">" on the first line and hide
    // it from the block tests.
    text = strip_bom(text);
    OVREN_TRY(Blocks blocks, markup::djot_blocks(text));
    return settle_import(Document{"ov-djot", std::move(blocks), std::nullopt});
}

}  // namespace ovren
