// Tanzil plain text ("sura|aya|text" lines) into one ov-usfm book of poetry blocks, with a
// milestone of the given scheme for every sura and aya.
#include "endo/endo.hpp"
#include "endo/scripture/scripture.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// Reads the text line by line, checks that the suras run from 1 to 114 without a gap, and builds
// one book from them. Each new sura first flushes the lines gathered for the one before, then adds
// a paragraph with its milestone. Its ayas collect as the lines of a single strophe until the next
// flush. The first malformed line ends the import with an error that quotes it.
Error tanzil_error(std::string_view message) { return import_error("tanzil", message); }

// An unsigned 32-bit decimal: an optional "+" and one or more ASCII digits.
std::optional<std::uint32_t> read_number(std::string_view field) {
    if (!field.empty() && field[0] == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps value at 32 bits before the next multiplication, so the
        // 64-bit sum cannot overflow however long the field is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Inline milestone(std::string_view scheme, std::string value) {
    return inlines::Milestone{std::string(scheme), std::move(value), {}};
}

// Wraps the whole sura as one strophe in one poetry block; a call with no lines adds nothing, as
// happens before sura 1.
void flush_sura_lines(Strophe& lines, Blocks& blocks) {
    if (lines.empty()) return;
    blocks::Stichoi poetry;
    poetry.symbol = "~";
    poetry.strophes.push_back(std::move(lines));
    lines.clear();
    blocks.push_back(std::move(poetry));
}

}  // namespace

Result<Document> import_tanzil(std::string_view text, std::string_view scheme) {
    text = strip_bom(text);
    Blocks blocks;
    Strophe lines;
    std::uint32_t current = 0;
    bool begun = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = trim_white_space(raw);
        if (line.empty() || line[0] == '#') continue;
        std::size_t bar1 = line.find('|');
        // When the first bar is missing, its npos is passed on, so the single test below covers
        // both bars. Further bars stay in the aya text.
        std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar2 == std::string_view::npos)
            return tanzil_error("malformed line: " + std::string(line));
        std::optional<std::uint32_t> sura = read_number(line.substr(0, bar1));
        if (!sura) return tanzil_error("bad sura number: " + std::string(line));
        std::optional<std::uint32_t> aya = read_number(line.substr(bar1 + 1, bar2 - bar1 - 1));
        if (!aya) return tanzil_error("bad aya number: " + std::string(line));
        std::string_view aya_text = trim_white_space(line.substr(bar2 + 1));

        if (!begun || *sura != current) {
            // The sum is done in 64 bits so that it cannot wrap to 0 after the largest 32-bit
            // number. Sura 3 straight after sura 1 fails here.
            if (begun && static_cast<std::uint64_t>(*sura) != static_cast<std::uint64_t>(current) + 1)
                return tanzil_error("sura " + std::to_string(*sura) + " after " +
                                    std::to_string(current));
            if (!begun && *sura != 1) return tanzil_error("text does not start at sura 1");
            // The flush must come before the new milestone paragraph, or the previous sura's lines
            // would land under the new sura.
            flush_sura_lines(lines, blocks);
            Inlines one;
            one.push_back(milestone(scheme, std::to_string(*sura)));
            blocks.push_back(blocks::Paragraph{std::move(one)});
            current = *sura;
            begun = true;
        }
        StichosLine aya_line;
        // Sura 2, aya 5 gets the value "2.5".
        aya_line.push_back(milestone(scheme, std::to_string(*sura) + "." + std::to_string(*aya)));
        std::string spaced = " ";
        spaced.append(aya_text);
        aya_line.push_back(inlines::Text{std::move(spaced)});
        lines.push_back(std::move(aya_line));
    }
    // The loop flushes only when the sura changes, so the last one is still pending.
    flush_sura_lines(lines, blocks);
    // Since suras start at 1 and rise by one, the last number is also their count. Input with no
    // data lines leaves it at 0 and fails here.
    if (current != 114) return tanzil_error("expected 114 suras, got " + std::to_string(current));
    Blocks book;
    book.push_back(book_block("quran", std::move(blocks)));
    return settle_import(Document{"ov-usfm", std::move(book), std::nullopt});
}

}  // namespace ovren
