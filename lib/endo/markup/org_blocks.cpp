// Org import into ov-org: headings, the title keyword, source, example, quote and verse
// blocks, pipe tables, items, description items, footnote definitions, file-link lines and
// paragraphs. A quote block's content is imported again as an Org text, one nesting level.
#include <span>

#include "endo/markup/markup_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace markup {
namespace {

using Lines = std::vector<std::string_view>;

// Changes the bytes a to z and no others, so the copy keeps the length of the input and offsets
// found in one hold in the other. Multi-byte characters pass through untouched.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes one whole character instead of testing a byte, so a multi-byte space can count as
// indentation. An empty line gives false.
bool begins_with_white_space(std::string_view line) {
    if (line.empty()) return false;
    std::size_t i = 0;
    return is_white_space(decode_utf8(line, i));
}

// The white-space separated word number `n` (from 0) of the text.
std::string_view nth_word(std::string_view text, std::size_t n) {
    // Word 1 of "BEGIN_SRC cpp" is "cpp". The result is a view into `text`, and it is empty when
    // the text has too few words.
    std::size_t i = 0;
    std::size_t index = 0;
    while (i < text.size()) {
        while (i < text.size()) {
            // Decoding moves its index past the character, so it works on a copy; `i` advances
            // once the character is known to belong to the run being read.
            std::size_t j = i;
            if (!is_white_space(decode_utf8(text, j))) break;
            i = j;
        }
        if (i >= text.size()) break;
        std::size_t start = i;
        while (i < text.size()) {
            std::size_t j = i;
            if (is_white_space(decode_utf8(text, j))) break;
            i = j;
        }
        if (index == n) return text.substr(start, i - start);
        ++index;
    }
    return {};
}

// Declared ahead because the two call each other: a quote block inside the class is imported
// through this function, which builds a new reader.
Result<Blocks> org_blocks(std::string_view text);

// Reads one text line by line and is used for a single run(). The lines are views, so the text
// must outlive the object. run() picks a handler from the start of the line; a handler that can
// span several lines gets the current index and returns the index of the first line it did not
// consume, which is where run() goes on.
class OrgBlocks {
public:
    explicit OrgBlocks(std::string_view text) : lines_(split_markup_lines(text)) {}

    Result<Blocks> run() {
        std::size_t i = 0;
        while (i < lines_.size()) {
            // `t` keeps its indentation and `t_start` does not. Headings, `#+` lines and footnote
            // definitions are tested on `t`, so they count at column 0 alone; file links, tables
            // and items may be indented.
            std::string_view t = trim_end(lines_[i]);
            std::string_view t_start = trim_start(t);
            if (t_start.empty()) {
                OVREN_TRY_STATUS(flush());
                ++i;
            } else if (std::size_t level = heading_level(t)) {
                OVREN_TRY_STATUS(flush());
                // The offset skips the stars and the one space after them: "*** Plan" has level 3,
                // and its content starts at 4.
                OVREN_TRY(Inlines content, parse_org_inlines(trim(t.substr(level + 1))));
                out_.push_back(heading_block(level, std::move(content)));
                ++i;
            } else if (starts_with(t, "#+")) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, keyword(i, t.substr(2)));
            } else if (std::optional<std::string_view> target = file_link(t_start)) {
                OVREN_TRY_STATUS(flush());
                out_.push_back(blocks::Enmedia{std::string(*target)});
                ++i;
            } else if (t_start.front() == '|') {
                OVREN_TRY_STATUS(flush());
                // A plain assignment, since reading a table cannot fail; the other handlers return
                // a Result and go through OVREN_TRY.
                i = table(i);
            } else if (std::optional<std::string_view> label = footnote_label(t)) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, footnote(i, t, *label));
            } else if (starts_with(t_start, "- ")) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, item(i, t_start.substr(2), std::nullopt));
            } else if (std::optional<OrderedMarker> marker = ordered_marker(t_start)) {
                OVREN_TRY_STATUS(flush());
                OVREN_TRY(i, item(i, marker->rest, marker->number));
            } else {
                // No block form matched, so the line joins the open paragraph. It stays there
                // until a blank line, another kind of block or the end of the text flushes it.
                pending_.push_back(trim(t));
                ++i;
            }
        }
        // A text that does not end in a blank line still has its last paragraph open here.
        OVREN_TRY_STATUS(flush());
        // A member is not moved implicitly on return, hence the explicit move. It leaves the
        // reader spent.
        return std::move(out_);
    }

private:
    // Gives 1 to 5, or 0 for a line that is no heading. "*bold* text" gives 0 because no space
    // follows the star, and six stars give 0 as well; such lines go on to the later tests and can
    // end up as paragraph text. A lone "* " also gives 0, as run() has already trimmed its space.
    static std::size_t heading_level(std::string_view t) {
        std::size_t stars = 0;
        while (stars < t.size() && t[stars] == '*') ++stars;
        if (stars == 0 || stars > 5 || stars >= t.size() || t[stars] != ' ') return 0;
        return stars;
    }

    static std::optional<std::string_view> file_link(std::string_view trimmed) {
        trimmed = trim_end(trimmed);
        if (!starts_with(trimmed, "[[file:")) return std::nullopt;
        std::string_view rest = trimmed.substr(7);
        // The size check comes first because the subtraction would wrap around on a shorter rest.
        if (rest.size() < 2 || rest.substr(rest.size() - 2) != "]]") return std::nullopt;
        std::string_view target = rest.substr(0, rest.size() - 2);
        // A `]` inside means a link with a description, such as "[[file:a.png][label]]". It is
        // refused here, stays in the paragraph and is left to the inline reader.
        if (target.empty() || target.find(']') != std::string_view::npos) return std::nullopt;
        return target;
    }

    static std::optional<std::string_view> footnote_label(std::string_view t) {
        if (!starts_with(t, "[fn:")) return std::nullopt;
        // The search starts behind "[fn:", so a result of 4 means an empty label. "[fn:n1] Text"
        // closes at 6 and gives "n1".
        std::size_t close = t.find(']', 4);
        if (close == std::string_view::npos || close == 4) return std::nullopt;
        std::string_view label = t.substr(4, close - 4);
        for (char c : label)
            if (!is_ascii_alnum(c)) return std::nullopt;
        return label;
    }

    // Must run before another block is appended to `out_`; otherwise the paragraph standing above
    // that block would come after it.
    Status flush() { return flush_paragraph(pending_, out_, parse_org_inlines); }

    // `r` is the line without its "#+". Blocks are consumed through their closing line; other
    // keywords take one line.
    Result<std::size_t> keyword(std::size_t i, std::string_view r) {
        if (r.empty()) return i + 1;
        // Just these two spellings make a title. It becomes a level 1 heading, the same level as a
        // one-star line.
        if (starts_with(r, "TITLE:") || starts_with(r, "title:")) {
            OVREN_TRY(Inlines content, parse_org_inlines(trim(r.substr(6))));
            out_.push_back(heading_block(1, std::move(content)));
            return i + 1;
        }
        // The upper-case copy serves for matching, so "#+begin_src" works too. The language and
        // the error text are taken from `r`, which keeps the spelling of the source.
        const std::string u = ascii_upper(r);
        std::string_view uv = u;
        if (starts_with(uv, "BEGIN_SRC") || starts_with(uv, "BEGIN_EXAMPLE")) {
            const bool source = starts_with(uv, "BEGIN_SRC");
            // Dropping the 6 characters of "BEGIN_" leaves "SRC PYTHON" or "EXAMPLE"; the
            // collector takes the first word as the name to close.
            OVREN_TRY(Collected block, collect_org_block(i + 1, uv.substr(6)));
            blocks::Enlexis enlexis{std::move(block.content), {}};
            if (source) {
                // Word 0 is "BEGIN_SRC" itself, so "BEGIN_SRC Python" yields the genos "python".
                // Without a second word the list stays empty.
                std::string_view language = nth_word(r, 1);
                if (!language.empty()) enlexis.episim.genoses.push_back(to_lowercase(language));
            }
            out_.push_back(std::move(enlexis));
            return block.next;
        }
        if (starts_with(uv, "BEGIN_QUOTE")) {
            OVREN_TRY(Collected block, collect_org_block(i + 1, "QUOTE"));
            // The nested reader holds views into `block.content`, which lives until this branch
            // returns. The call enters a further nesting level, so deeply nested quotes meet the
            // guard.
            OVREN_TRY(Blocks inner, org_blocks(block.content));
            out_.push_back(para_sim(">", false, Taxis::absent(), std::move(inner)));
            return block.next;
        }
        if (starts_with(uv, "BEGIN_VERSE")) {
            OVREN_TRY(Collected block, collect_org_block(i + 1, "VERSE"));
            OVREN_TRY(Block verse, verse_block(block.content));
            out_.push_back(std::move(verse));
            return block.next;
        }
        // An unknown block fails the whole import instead of losing its frame. An END_ line gets
        // here when no open block has consumed it. Remaining keywords, such as "#+AUTHOR:", are
        // skipped below.
        if (starts_with(uv, "BEGIN_") || starts_with(uv, "END_"))
            return org_import_error("unsupported block `#+" + std::string(r) + "`");
        return i + 1;
    }

    struct Collected {
        std::string content;
        std::size_t next = 0;
    };

    // The lines up to the block's closing line; quote blocks nest, so their begin and end
    // lines are counted.
    Result<Collected> collect_org_block(std::size_t start, std::string_view kind) {
        // The kind may carry arguments, as in "SRC PYTHON", while the closing line is matched by
        // the name alone.
        std::string_view name = nth_word(kind, 0);
        if (name.empty()) name = kind;
        const std::string end_marker = "END_" + std::string(name);
        // In the other kinds a begin line is ordinary content, and the first matching end line
        // closes the block.
        const bool nests = name == "QUOTE";
        const std::string begin_marker = "BEGIN_" + std::string(name);
        std::size_t depth = 0;
        for (std::size_t j = start; j < lines_.size(); ++j) {
            // Trimmed and upper-cased for the comparison, so an indented "#+end_src" also closes
            // the block. The content below is joined from the untouched lines and keeps its
            // indentation.
            const std::string u = ascii_upper(trim(lines_[j]));
            std::string_view uv = u;
            if (starts_with(uv, "#+")) {
                std::string_view rest = uv.substr(2);
                if (starts_with(rest, end_marker)) {
                    // At depth 0 the end line belongs to the block being collected. For begin,
                    // begin, end, end, the caller has consumed the first begin, the second raises
                    // the depth to 1, the first end lowers it to 0 and the second end returns.
                    if (depth == 0) {
                        // Covers the lines from `start` up to, but without, the closing line. If
                        // that line follows at once, the span is empty and so is the content.
                        std::string content = join_lines(std::span<const std::string_view>(lines_.data() + start, j - start), '\n');
                        return Collected{std::move(content), j + 1};
                    }
                    --depth;
                } else if (nests && starts_with(rest, begin_marker)) {
                    ++depth;
                }
            }
        }
        // Reaching the end of the text is an error, so an unclosed block cannot swallow the rest
        // of the document unnoticed.
        return org_import_error("unterminated #+BEGIN_" + std::string(kind));
    }

    // Blank lines separate strophes. Several in a row add nothing, because an empty strophe is not
    // stored.
    static Result<Block> verse_block(std::string_view content) {
        blocks::Stichoi verse;
        verse.symbol = "~";
        verse.mirrored = true;
        verse.taxis = Taxis::absent();
        Strophe strophe;
        for (std::string_view line : split_markup_lines(content)) {
            if (trim(line).empty()) {
                if (!strophe.empty()) verse.strophes.push_back(std::move(strophe));
                // After the move the content of `strophe` is unspecified, so it is cleared before
                // it collects the next lines.
                strophe.clear();
                continue;
            }
            // The line is passed on untrimmed, so its indentation reaches the inline reader.
            OVREN_TRY(Inlines stichos, parse_org_inlines(line));
            strophe.push_back(std::move(stichos));
        }
        // The last strophe usually has no blank line behind it to store it.
        if (!strophe.empty()) verse.strophes.push_back(std::move(strophe));
        return Block(std::move(verse));
    }

    // Keeps each row as one plain text, bars included; cells are not split and inline markup is
    // not read. run() has already seen a `|` on line `i`, so there is at least one row and the
    // result is greater than `i`.
    std::size_t table(std::size_t i) {
        blocks::Stichoi table;
        table.symbol = "|";
        table.mirrored = true;
        table.taxis = Taxis::absent();
        Strophe rows;
        std::size_t j = i;
        for (; j < lines_.size(); ++j) {
            std::string_view row = trim_start(lines_[j]);
            if (row.empty() || row.front() != '|') break;
            Inlines line;
            line.push_back(text_inline(std::string(trim(row))));
            rows.push_back(std::move(line));
        }
        table.strophes.push_back(std::move(rows));
        out_.push_back(std::move(table));
        return j;
    }

    Result<std::size_t> footnote(std::size_t i, std::string_view t, std::string_view label) {
        std::vector<std::string_view> pieces;
        // Skips "[fn:", the label and "]": for "[fn:12] See" that is 4 + 2 + 1 = 7.
        pieces.push_back(trim(t.substr(4 + label.size() + 1)));
        std::size_t j = i + 1;
        for (; j < lines_.size(); ++j) {
            std::string_view l = lines_[j];
            // White space of any width continues the note, unlike items, which want two spaces. A
            // blank or unindented line ends it.
            if (trim(l).empty() || !begins_with_white_space(l)) break;
            pieces.push_back(trim(l));
        }
        OVREN_TRY(Inlines content, parse_org_inlines(join_lines(pieces, ' ')));
        Blocks grammata;
        grammata.push_back(blocks::Paragraph{std::move(content)});
        blocks::ParaSimmere block = para_sim("^", true, Taxis::absent(), std::move(grammata));
        // The inline reader puts the label of a "[fn:label]" callout into a "^" Deixis, so the
        // definition has to carry the same label unchanged.
        block.episim.onym = std::string(label);
        out_.push_back(std::move(block));
        return j;
    }

    // An item and its continuation lines: not blank, indented by two spaces, and not an
    // item of their own.
    Result<std::size_t> item(std::size_t i, std::string_view first, std::optional<std::uint64_t> number) {
        std::vector<std::string_view> pieces;
        pieces.push_back(trim(first));
        std::size_t j = i + 1;
        for (; j < lines_.size(); ++j) {
            std::string_view l = lines_[j];
            if (trim(l).empty() || !starts_with(l, "  ")) break;
            std::string_view s = trim_start(l);
            // An indented item ends the current one, and run() then reads it as a block of its
            // own, so nested lists come out flat.
            if (starts_with(s, "- ") || ordered_marker(s)) break;
            pieces.push_back(trim(l));
        }
        const std::string text = join_lines(pieces, ' ');
        Blocks grammata;
        // Handled before the search for " :: ", so a numbered item that contains it stays an
        // ordinary item.
        if (number) {
            OVREN_TRY(Inlines content, parse_org_inlines(text));
            grammata.push_back(blocks::Paragraph{std::move(content)});
            out_.push_back(para_sim(".", true, Taxis::of(*number), std::move(grammata)));
            return j;
        }
        // Searched in the joined text, so the separator may end a line: "- term ::" with "
        // meaning" below it becomes "term :: meaning". The first occurrence splits; later ones
        // stay in the description.
        std::size_t sep = text.find(" :: ");
        if (sep != std::string::npos) {
            OVREN_TRY(Inlines term, parse_org_inlines(std::string_view(text).substr(0, sep)));
            OVREN_TRY(Inlines description, parse_org_inlines(std::string_view(text).substr(sep + 4)));
            grammata.push_back(blocks::Paragraph{std::move(description)});
            blocks::ParaSimmere block = para_sim("::", true, Taxis::absent(), std::move(grammata));
            block.lemma = std::move(term);
            out_.push_back(std::move(block));
            return j;
        }
        OVREN_TRY(Inlines content, parse_org_inlines(text));
        grammata.push_back(blocks::Paragraph{std::move(content)});
        out_.push_back(para_sim("-", true, Taxis::absent(), std::move(grammata)));
        return j;
    }

    Lines lines_;
    // Trimmed lines of the paragraph being read, as views into the text.
    std::vector<std::string_view> pending_;
    Blocks out_;
};

Result<Blocks> org_blocks(std::string_view text) {
    // The guard is a local that lasts until run() returns, so each quote inside a quote holds its
    // own level and too deep a nesting comes back as an import error.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(org_import_error));
    (void)guard;
    return OrgBlocks(text).run();
}

}  // namespace
}  // namespace markup

Result<Document> import_org(std::string_view text) {
    // A byte order mark left in place would stand before the first line and hide a heading or
    // keyword there.
    text = strip_bom(text);
    OVREN_TRY(Blocks blocks, markup::org_blocks(text));
    return settle_import(Document{"ov-org", std::move(blocks), std::nullopt});
}

}  // namespace ovren
