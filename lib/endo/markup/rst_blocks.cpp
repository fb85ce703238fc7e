// reStructuredText import into ov-rst: underlined titles, the note and warning
// admonitions, images, auto-numbered footnotes, field lists, definition lists, items,
// literal blocks, indented block quotes and paragraphs. Every indented body is read again
// by the block reader, one nesting level each; any other explicit markup is refused.
#include <array>
#include <span>

#include "endo/markup/markup_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace markup {
namespace {

using Lines = std::vector<std::string_view>;

struct Adornment {
    char character;
    std::size_t level;
};
// The level depends on the character alone, not on the order in which adornments appear in the
// text.
constexpr std::array<Adornment, 6> RST_ADORNMENTS = {{
    {'=', 1}, {'-', 2}, {'~', 3}, {'^', 4}, {'"', 5}, {'\'', 6},
}};

struct Admonition {
    std::string_view name;
    const char* symbol;
};
constexpr std::array<Admonition, 2> RST_ADMONITIONS = {{{"note", "!"}, {"warning", "!!"}}};


// Gives the level of a line made of one adornment character repeated at least three times, else 0.
// "---" gives 2; "--=" and a line with trailing spaces give 0.
std::size_t rst_adornment_level(std::string_view line) {
    if (line.size() < 3) return 0;
    for (const Adornment& a : RST_ADORNMENTS) {
        if (line.front() != a.character) continue;
        return line.find_first_not_of(a.character) == std::string_view::npos ? a.level : 0;
    }
    return 0;
}

std::optional<OrderedMarker> rst_enumerated_marker(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // The length test covers both the dot and the space before they are indexed. "12. Text" has 2
    // digits, and its rest starts at 4.
    if (digits == 0 || line.size() < digits + 2 || line[digits] != '.' || line[digits + 1] != ' ')
        return std::nullopt;
    std::optional<std::uint64_t> number = parse_u64(line.substr(0, digits));
    // A number that parse_u64 refuses makes this an ordinary line, not an error.
    if (!number) return std::nullopt;
    return OrderedMarker{*number, line.substr(digits + 2)};
}

// `next` is the index, in the list that was searched, of the first line not taken; it equals the
// size of the list when the body runs to the end.
struct Indented {
    Lines lines;
    std::size_t next = 0;
};

// The lines from `start` on that carry `indent` (without it), with the blank lines
// between them as empty lines.
Indented collect_indented(const Lines& lines, std::size_t start, std::string_view indent) {
    Indented body;
    std::size_t j = start;
    for (; j < lines.size(); ++j) {
        std::string_view l = lines[j];
        if (starts_with(l, indent)) {
            // Just the common indent goes; deeper indentation stays and is judged when the body is
            // read again.
            body.lines.push_back(l.substr(indent.size()));
        } else if (!is_blank(l)) {
            break;
        } else if (j + 1 < lines.size() && starts_with(lines[j + 1], indent)) {
            // An empty line is kept if the very next line carries the indent. Two empty lines in a
            // row therefore end the body, and one behind its last line is left to the caller.
            body.lines.push_back(std::string_view());
        } else {
            break;
        }
    }
    body.next = j;
    return body;
}

Indented collect_rst_indented(const Lines& lines, std::size_t start) {
    return collect_indented(lines, start, "   ");
}

// Holds no state of its own: read() takes a list of lines, and nested bodies go through it again
// as new lists with the indent removed. The helpers append to the caller's `out` or return blocks,
// and report the next line of the list they were given.
class RstBlocks {
public:
    Result<Blocks> read(const Lines& lines) {
        // Taken on every call, so list items, definitions, fields, notes and quotes all count
        // towards the nesting limit.
        OVREN_TRY(NestingGuard guard, NestingGuard::enter(rst_import_error));
        (void)guard;
        Blocks out;
        std::size_t a = 0;
        while (a < lines.size()) {
            std::string_view line = lines[a];
            // Blank lines are dealt with first because the tests below look at the first character
            // of the line.
            if (is_blank(line)) {
                ++a;
            } else if (line.size() >= 3 && starts_with(line, ".. ")) {
                // From here on the order of the tests decides. A title is tried before an item, so
                // "- a" above "-----" is a heading, and paragraph text is what remains once the
                // other forms have failed.
                OVREN_TRY(a, explicit_markup(lines, a, out));
            } else if (std::optional<std::size_t> sep = field_separator(line)) {
                OVREN_TRY(a, field(lines, a, *sep, out));
            } else if (std::size_t title = title_level(lines, a)) {
                out.push_back(heading_block(title, parse_rst_inlines(trim_end(line))));
                // Steps over the title and its underline.
                a += 2;
            } else if (starts_with(line, "- ")) {
                OVREN_TRY(Container item, container(lines, a, line.substr(2), "  "));
                out.push_back(para_sim("-", true, Taxis::absent(), std::move(item.blocks)));
                a = item.next;
            } else if (std::optional<OrderedMarker> marker = rst_enumerated_marker(line)) {
                // Continuation lines need three spaces however many digits the number has.
                OVREN_TRY(Container item, container(lines, a, marker->rest, "   "));
                out.push_back(para_sim(".", true, Taxis::of(marker->number), std::move(item.blocks)));
                a = item.next;
            } else if (trim_end(line) == "::") {
                a = literal_block(lines, a, out);
            } else if (!starts_with(line, "   ") && a + 1 < lines.size() && starts_with(lines[a + 1], "   ")) {
                // An unindented line directly above an indented one is a term, and the indented
                // lines are its definition. A blank line between them prevents this: the line is
                // then a paragraph and the indented part a quote.
                Indented body = collect_rst_indented(lines, a + 1);
                OVREN_TRY(Blocks inner, read(body.lines));
                blocks::ParaSimmere block = para_sim("::", true, Taxis::absent(), std::move(inner));
                block.lemma = parse_rst_inlines(trim_end(line));
                out.push_back(std::move(block));
                a = body.next;
            } else if (!starts_with(line, "   ")) {
                a = paragraph(lines, a, out);
            } else {
                // Indented lines that no earlier form has claimed make a block quote.
                Indented body = collect_rst_indented(lines, a);
                OVREN_TRY(Blocks inner, read(body.lines));
                out.push_back(para_sim(">", false, Taxis::absent(), std::move(inner)));
                a = body.next;
            }
        }
        return out;
    }

private:
    struct Container {
        Blocks blocks;
        std::size_t next = 0;
    };

    // Steps over at most one blank line between a directive and its body.
    static std::size_t body_start(const Lines& lines, std::size_t a) {
        return a + 1 < lines.size() && is_blank(lines[a + 1]) ? a + 2 : a + 1;
    }

    // `line` starts with ".. ", so `r` is what follows those three characters. Forms that match
    // nothing below, comments included, end the import with an error.
    Result<std::size_t> explicit_markup(const Lines& lines, std::size_t a, Blocks& out) {
        const std::string_view line = lines[a];
        const std::string_view r = line.substr(3);
        for (const Admonition& admonition : RST_ADMONITIONS) {
            // The line must be exactly the name and "::". Text behind it, as in ".. note:: Text",
            // does not match and ends in the error below.
            if (r.size() == admonition.name.size() + 2 && starts_with(r, admonition.name) &&
                r.substr(admonition.name.size()) == "::") {
                Indented body = collect_rst_indented(lines, body_start(lines, a));
                OVREN_TRY(Blocks inner, read(body.lines));
                out.push_back(para_sim(admonition.symbol, true, Taxis::absent(), std::move(inner)));
                return body.next;
            }
        }
        if (std::optional<std::string_view> language = code_directive(r)) {
            EpisimSuffix episim;
            if (!language->empty()) episim.genoses.emplace_back(*language);
            // Options stand right under the directive line; `:class:` names genoses too.
            std::size_t last = a;
            while (last + 1 < lines.size()) {
                std::optional<DirectiveOption> option = directive_option(lines[last + 1]);
                if (!option) break;
                ++last;
                // Other options are consumed and dropped, so that they do not turn up in the code
                // text.
                if (option->name != "class") continue;
                for (std::string_view word : split_words(option->value))
                    if (is_plain_name(word)) episim.genoses.emplace_back(word);
            }
            // Counted from the last option line, or from the directive itself when there are none.
            Indented body = collect_rst_indented(lines, body_start(lines, last));
            std::string text = join_lines(body.lines, '\n');
            // Joining puts newlines between the lines only; a body that is not empty also gets one
            // at its end.
            if (!text.empty()) text.push_back('\n');
            out.push_back(blocks::Enlexis{std::move(text), std::move(episim)});
            return body.next;
        }
        if (starts_with(r, "image:: ")) {
            // Skips ".. " and "image:: ", 3 + 8 characters.
            out.push_back(blocks::Enmedia{std::string(trim(line.substr(11)))});
            return a + 1;
        }
        if (starts_with(r, "[#")) {
            std::string_view after = line.substr(5);
            std::size_t close = after.find("] ");
            if (close == std::string_view::npos)
                return rst_import_error("malformed footnote `" + std::string(line) + "`");
            Indented body = collect_rst_indented(lines, a + 1);
            // The text beside the label becomes the first line of the body, so it is read together
            // with the indented lines. For ".. [#n1] Text" the label is "n1" and that line is
            // "Text".
            body.lines.insert(body.lines.begin(), after.substr(close + 2));
            OVREN_TRY(Blocks inner, read(body.lines));
            blocks::ParaSimmere block = para_sim("^", true, Taxis::absent(), std::move(inner));
            block.episim.onym = std::string(after.substr(0, close));
            out.push_back(std::move(block));
            return body.next;
        }
        return rst_import_error("unsupported directive `" + std::string(line) + "`");
    }

    // The position of the ": " that ends a field name (in the text after the first ":").
    static std::optional<std::size_t> field_separator(std::string_view line) {
        if (line.front() != ':') return std::nullopt;
        std::string_view after = line.substr(1);
        std::size_t sep = after.find(": ");
        if (sep == std::string_view::npos || sep == 0) return std::nullopt;
        // A name with white space in it is refused, so ordinary text that begins with a colon is
        // not mistaken for a field.
        if (contains_white_space(after.substr(0, sep))) return std::nullopt;
        return sep;
    }

    Result<std::size_t> field(const Lines& lines, std::size_t a, std::size_t sep, Blocks& out) {
        std::string_view after = lines[a].substr(1);
        Indented body = collect_rst_indented(lines, a + 1);
        // `sep` counts from behind the first colon, as `after` does. In ":author: Ann" it is 6,
        // and the value starts at 8. An empty value gives a blank first line, which read() passes
        // over.
        body.lines.insert(body.lines.begin(), trim(after.substr(sep + 2)));
        OVREN_TRY(Blocks inner, read(body.lines));
        blocks::ParaSimmere block = para_sim(":", true, Taxis::absent(), std::move(inner));
        block.lemma = parse_rst_inlines(after.substr(0, sep));
        out.push_back(std::move(block));
        return body.next;
    }

    static std::size_t title_level(const Lines& lines, std::size_t a) {
        std::string_view line = lines[a];
        // An indented line or the last line of the list cannot be a title.
        if (line.front() == ' ' || a + 1 >= lines.size()) return 0;
        std::string_view underline = lines[a + 1];
        std::size_t level = rst_adornment_level(underline);
        if (level == 0) return 0;
        std::size_t underline_chars = count_chars(underline);
        // Four or more characters are enough under a title of any length; exactly three must cover
        // it. "===" fits "Abc" but not "Abcd". Characters are counted instead of bytes, so
        // accented letters do not make a title look longer.
        if (underline_chars > 3 || underline_chars >= count_chars(trim_end(line))) return level;
        return 0;
    }

    // Puts the text behind the marker back as the first line and reads it with the continuation
    // lines, so an item can hold any block. "- - a" gives an item within an item.
    Result<Container> container(const Lines& lines, std::size_t a, std::string_view first, std::string_view indent) {
        Indented body = collect_indented(lines, a + 1, indent);
        body.lines.insert(body.lines.begin(), first);
        OVREN_TRY(Blocks inner, read(body.lines));
        return Container{std::move(inner), body.next};
    }

    // Lower-case letters, digits and hyphens: a name that can be a genos.
    static bool is_plain_name(std::string_view name) {
        for (char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        // An empty name passes as well, so callers that need a name test for that themselves.
        return true;
    }

    // The language of a `code` or `code-block` directive line (after ".. "): empty when the
    // line names none, or names one that cannot be a genos.
    static std::optional<std::string_view> code_directive(std::string_view r) {
        std::string_view rest;
        if (starts_with(r, "code-block::")) rest = r.substr(12);
        else if (starts_with(r, "code::")) rest = r.substr(6);
        else return std::nullopt;
        // Rejects a directive whose argument is not set off by a space, such as "code::x".
        if (!rest.empty() && rest.front() != ' ') return std::nullopt;
        std::string_view language = trim(rest);
        // An empty view still means a code block, unlike nullopt. "C++" is no plain name, so that
        // block is kept without a genos.
        return is_plain_name(language) ? language : std::string_view();
    }

    struct DirectiveOption {
        std::string_view name;
        std::string_view value;
    };

    // An indented `:name: value` line, as directive options are written.
    static std::optional<DirectiveOption> directive_option(std::string_view line) {
        if (line.empty() || line.front() != ' ') return std::nullopt;
        std::string_view field = trim(line);
        // The shortest option is a one-letter name between two colons, which makes three
        // characters.
        if (field.size() < 3 || field.front() != ':') return std::nullopt;
        std::size_t close = field.find(':', 1);
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        std::string_view name = field.substr(1, close - 1);
        if (!is_plain_name(name)) return std::nullopt;
        std::string_view value = field.substr(close + 1);
        // In ":a:b" no space follows the second colon, so the line counts as code and ends the
        // options.
        if (!value.empty() && value.front() != ' ') return std::nullopt;
        return DirectiveOption{name, trim(value)};
    }

    // Runs of spaces and tabs separate words, so no empty word is returned.
    static std::vector<std::string_view> split_words(std::string_view text) {
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t start = text.find_first_not_of(" \t", at);
            if (start == std::string_view::npos) break;
            std::size_t end = text.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = text.size();
            words.push_back(text.substr(start, end - start));
            at = end;
        }
        return words;
    }

    // Works like a code directive without options or language: one blank line may follow the "::",
    // and the body is kept as text, not read as blocks.
    static std::size_t literal_block(const Lines& lines, std::size_t a, Blocks& out) {
        Indented body = collect_rst_indented(lines, body_start(lines, a));
        std::string text = join_lines(body.lines, '\n');
        if (!text.empty()) text.push_back('\n');
        out.push_back(blocks::Enlexis{std::move(text), {}});
        return body.next;
    }

    static bool continues_paragraph(const Lines& lines, std::size_t k) {
        std::string_view l = lines[k];
        if (is_blank(l) || l.front() == ' ' || starts_with(l, ".. ") || starts_with(l, "- ") ||
            rst_enumerated_marker(l))
            return false;
        if (k + 1 < lines.size()) {
            std::string_view next = lines[k + 1];
            // The line after `k` is checked too, because an underline there makes `k` a title and
            // an indented line makes it a term. The paragraph then stops before `k`, leaving both
            // lines to read().
            if (rst_adornment_level(next)) return false;
            if (next.size() >= 3 && starts_with(next, "   ")) return false;
        }
        return true;
    }

    static std::size_t paragraph(const Lines& lines, std::size_t a, Blocks& out) {
        // The first line always belongs; when it fails the conditions, it stands alone.
        std::size_t end = a + 1;
        if (continues_paragraph(lines, a))
            while (end < lines.size() && continues_paragraph(lines, end)) ++end;
        // `end` is at least `a` + 1, so the span holds one line or more and read() moves forward
        // on every paragraph.
        std::string text = join_lines(std::span<const std::string_view>(lines.data() + a, end - a), ' ');
        out.push_back(blocks::Paragraph{parse_rst_inlines(trim_end(text))});
        return end;
    }
};

}  // namespace
}  // namespace markup

Result<Document> import_rst(std::string_view text) {
    text = strip_bom(text);
    markup::Lines lines = markup::split_markup_lines(text);
    // The lines are views into `text`, and nested bodies are views into the same characters, so
    // nothing is copied until blocks are built. An error at any depth ends the import without a
    // document.
    OVREN_TRY(Blocks blocks, markup::RstBlocks().read(lines));
    return settle_import(Document{"ov-rst", std::move(blocks), std::nullopt});
}

}  // namespace ovren
