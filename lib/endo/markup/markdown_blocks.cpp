// Markdown import into ov-markdown: ATX headings, fenced code, block quotes, "- " and
// numbered items, footnote definitions, image lines and paragraphs. Quote, item and
// footnote bodies are read again by the block reader, one nesting level each.
#include <span>

#include "endo/markup/markup_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace markup {
namespace {

// A line of a block run: a slice of the input, or a body line copied out of one.
using Lines = std::vector<std::string_view>;

// A level from 1 to 6 and the text after the one space that follows the number signs. The text is
// not trimmed here; read() trims it before parsing.
struct Heading {
    std::size_t level = 0;
    std::string_view rest;
};

std::optional<Heading> atx_heading(std::string_view line) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    // The size test comes before line[hashes], so a line of nothing but number signs is never read
    // past its end; it stays paragraph text, as do seven signs or "#x". "## Title" gives level 2
    // and "Title".
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') return std::nullopt;
    return Heading{hashes, line.substr(hashes + 1)};
}

// Narrower than ordered_marker, since ")" after the digits is not accepted here.
std::optional<OrderedMarker> markdown_ordered_marker(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // The length test covers both the "." and the space. For "12. x", digits is 2, the size 5 is
    // at least 4, and the rest is "x".
    if (digits == 0 || line.size() < digits + 2 || line[digits] != '.' || line[digits + 1] != ' ')
        return std::nullopt;
    // A number too large for 64 bits is no marker, so such a line falls through to a paragraph.
    std::optional<std::uint64_t> number = parse_u64(line.substr(0, digits));
    if (!number) return std::nullopt;
    return OrderedMarker{*number, line.substr(digits + 2)};
}


bool is_fence_start(std::string_view line) { return starts_with(line, "```"); }

// The footnote label and the remainder after "]: ", when the line defines one.
struct FootnoteStart {
    std::string_view label;
    std::string_view rest;
};
std::optional<FootnoteStart> footnote_start(std::string_view line) {
    if (!starts_with(line, "[^")) return std::nullopt;
    std::string_view after = line.substr(2);
    // The first "]: " ends the label, and an empty label is refused. "[^a]: note" leaves "a]:
    // note" after the prefix, so sep is 1, the label "a" and the rest "note".
    std::size_t sep = after.find("]: ");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    return FootnoteStart{after.substr(0, sep), after.substr(sep + 3)};
}

// Keeps no state of its own: read() turns lines into blocks, and quote() and container() strip a
// marker or indent and call read() again on what is left. Lines stay views throughout, so the text
// behind them must outlive the call.
class MarkdownBlocks {
public:
    Result<Blocks> read(const Lines& lines) {
        // Held in a named local so that the level stays entered until this call returns. Recursion
        // passes through here too, so deep nesting ends in an error.
        OVREN_TRY(NestingGuard guard, NestingGuard::enter(markdown_import_error));
        (void)guard;
        Blocks out;
        std::size_t i = 0;
        // Each branch moves i forward by at least one line, which is what ends the loop.
        while (i < lines.size()) {
            std::string_view line = lines[i];
            // Tested first because later branches call line.front(), which needs a line that is
            // not empty.
            if (is_blank(line)) {
                ++i;
            } else if (is_fence_start(line)) {
                i = fenced_code(lines, i, out);
            } else if (std::optional<Heading> heading = atx_heading(line)) {
                out.push_back(heading_block(heading->level, parse_markdown_inlines(trim_white_space(heading->rest))));
                ++i;
            } else if (line.front() == '>') {
                OVREN_TRY(i, quote(lines, i, out));
            } else if (starts_with(line, "- ")) {
                OVREN_TRY(Body body, container(lines, i, line.substr(2), 2));
                // Each item becomes a block of its own; neighbouring items are not gathered into a
                // list.
                out.push_back(para_sim("-", true, Taxis::absent(), std::move(body.blocks)));
                i = body.next;
            } else if (std::optional<OrderedMarker> marker = markdown_ordered_marker(line)) {
                // The indent is 3 whatever the number's width: under "10. x" a line indented by
                // four spaces keeps one of them.
                OVREN_TRY(Body body, container(lines, i, marker->rest, 3));
                out.push_back(para_sim(".", true, Taxis::of(marker->number), std::move(body.blocks)));
                i = body.next;
            } else if (std::optional<FootnoteStart> note = footnote_start(line)) {
                OVREN_TRY(Body body, container(lines, i, note->rest, 4));
                blocks::ParaSimmere block = para_sim("^", true, Taxis::absent(), std::move(body.blocks));
                block.episim.onym = std::string(note->label);
                out.push_back(std::move(block));
                i = body.next;
            } else if (std::string_view image = trim_white_space_end(line);
                       image.size() >= 5 && starts_with(image, "![](") && image.back() == ')') {
                // Drops the four characters "![](" and the final ")": "![](a.png)" has 10
                // characters, so 5 are taken from offset 4, "a.png".
                out.push_back(blocks::Enmedia{std::string(image.substr(4, image.size() - 5))});
                ++i;
            } else {
                i = paragraph(lines, i, out);
            }
        }
        return out;
    }

private:
    struct Body {
        Blocks blocks;
        std::size_t next = 0;
    };

    static std::size_t fenced_code(const Lines& lines, std::size_t i, Blocks& out) {
        std::string_view open = lines[i];
        std::size_t fence = 0;
        while (fence < open.size() && open[fence] == '`') ++fence;
        std::string_view info = trim_white_space(open.substr(fence));
        std::size_t j = i + 1;
        // Without a closing fence the code runs to the end of these lines, which inside a quote or
        // item is the end of that body only.
        std::size_t close = lines.size();
        for (; j < lines.size(); ++j) {
            std::string_view t = trim_white_space_end(lines[j]);
            // A closer has at least as many backticks as the opener and nothing else but trailing
            // white space. After an opener of four, a line of three is therefore code.
            if (t.size() >= fence && t.find_first_not_of('`') == std::string_view::npos) {
                close = j;
                break;
            }
        }
        std::string text;
        for (std::size_t k = i + 1; k < close; ++k) {
            text.append(lines[k]);
            text.push_back('\n');
        }
        // An empty block still holds one newline, so the text is never empty.
        if (text.empty()) text = "\n";
        blocks::Enlexis block{std::move(text), {}};
        // The whole trimmed remainder of the opening line becomes a single entry, even when it has
        // several words.
        if (!info.empty()) block.episim.genoses.emplace_back(info);
        out.push_back(std::move(block));
        return close < lines.size() ? close + 1 : close;
    }

    Result<std::size_t> quote(const Lines& lines, std::size_t i, Blocks& out) {
        std::size_t end = i;
        while (end < lines.size() && !lines[end].empty() && lines[end].front() == '>') ++end;
        Lines stripped;
        stripped.reserve(end - i);
        for (std::size_t k = i; k < end; ++k) {
            std::string_view l = lines[k];
            // Takes off one ">" and at most one space, so ">> a" becomes "> a" and the nested
            // read() finds the inner quote.
            l.remove_prefix(starts_with(l, "> ") ? 2 : 1);
            stripped.push_back(l);
        }
        OVREN_TRY(Blocks inner, read(stripped));
        out.push_back(para_sim(">", false, Taxis::absent(), std::move(inner)));
        return end;
    }

    // The body of an item or footnote definition: the first remainder, then the lines that
    // carry the indent (without it) and blank lines followed by such a line.
    Result<Body> container(const Lines& lines, std::size_t i, std::string_view first, std::size_t indent) {
        // The literal has four spaces, so the indent may not exceed 4.
        const std::string_view spaces = std::string_view("    ").substr(0, indent);
        Lines body;
        // May be empty, as for a bare "- "; read() then skips it as blank and the item can end up
        // without blocks.
        body.push_back(first);
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            std::string_view l = lines[j];
            if (starts_with(l, spaces)) {
                body.push_back(l.substr(indent));
            } else if (!is_blank(l)) {
                // An unindented line with text ends the body, even right after item text: in "- a"
                // then "b", "b" starts a new paragraph.
                break;
            } else if (j + 1 < lines.size() && starts_with(lines[j + 1], spaces)) {
                body.push_back(std::string_view());
            } else {
                // Two empty lines in a row end the body here, since the second lacks the indent.
                // The index stays on the blank line, which the calling read() skips.
                break;
            }
        }
        OVREN_TRY(Blocks blocks, read(body));
        return Body{std::move(blocks), j};
    }

    // Footnote definitions and image lines are not listed, so directly below paragraph text they
    // are joined to it. The blank test must stay ahead of line.front().
    static bool ends_paragraph(std::string_view line) {
        return is_blank(line) || is_fence_start(line) || atx_heading(line).has_value() ||
               line.front() == '>' || starts_with(line, "- ") ||
               markdown_ordered_marker(line).has_value();
    }

    // The first line is taken without a test, since read() has already ruled out the other blocks.
    static std::size_t paragraph(const Lines& lines, std::size_t i, Blocks& out) {
        std::size_t end = i + 1;
        while (end < lines.size() && !ends_paragraph(lines[end])) ++end;
        if (end == i + 1) {  // one line: read in place
            out.push_back(blocks::Paragraph{parse_markdown_inlines(lines[i])});
            return end;
        }
        // Joining before the inline parse lets emphasis or a link span a line end.
        std::string text = join_lines(std::span<const std::string_view>(lines.data() + i, end - i), ' ');
        out.push_back(blocks::Paragraph{parse_markdown_inlines(text)});
        return end;
    }
};

}  // namespace
}  // namespace markup

// One reader serves the whole document, and its nested bodies go through the same object.
Result<Document> import_markdown(std::string_view text) {
    return markup::import_markup_text(text, "ov-markdown", [](std::string_view body) {
        return markup::MarkdownBlocks().read(split_lines_one_cr(body));
    });
}

}  // namespace ovren
