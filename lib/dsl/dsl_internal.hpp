// Private to the dictionary importer: the text utilities, entry keys and card conversion
// shared by its files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsl.hpp"

namespace ovren {

std::string_view strip_quotes(std::string_view s);

std::string dsl_plain_text(const Inlines& inlines);
std::string collapse_dsl_whitespace(std::string_view text);
// An onym made from the text (and homograph number); empty when none can be made.
std::string dsl_onym(std::string_view text, std::optional<std::uint64_t> homograph);
void trim_dsl_inlines(Inlines& inlines);
Block dsl_sim_paragraph(std::string symbol, Inlines content, std::vector<std::string> genoses);
Inline dsl_inline_sim(std::string symbol, Inlines content, std::vector<std::string> genoses);
Inline resolve_dsl_reference(const DslLinkMap* links, std::string_view text);

// The display form (braces removed) and the sort key (braced parts removed) of a headword.
std::pair<std::string, std::string> dsl_headword_forms(std::string_view headword);

// A card as views into the comment-free text it was scanned from.
struct DslCardView {
    std::span<const std::string_view> headwords;
    std::span<const std::string_view> body;  // trimmed, never empty
};

// The header and the cards of a comment-free text, its lines held as views into it.
struct DslScan {
    struct Span {
        std::size_t begin, body, end;  // headwords [begin, body), body lines [body, end) of `lines`
    };
    DslFile header;  // without cards
    std::vector<std::string_view> lines;
    std::vector<Span> cards;
    DslCardView card(std::size_t k) const;
};

// The cards of a comment-free text read one at a time, so that no list of every line is
// held: the header is read first, then each card as views into the text, valid until the
// next card is read.
class DslCardReader {
public:
    explicit DslCardReader(std::string_view clean);
    const DslFile& header() const { return header_; }
    std::optional<DslCardView> next();

private:
    DslCardView card(std::size_t body) const;
    // The line at the reading position, trimmed at its end, and whether it is indented.
    std::pair<std::string_view, bool> peek() const;
    void advance();
    std::string_view rest_;
    bool more_;
    DslFile header_;
    std::vector<std::string_view> lines_;
};

// The "{{ ... }}" comments removed, in place.
void remove_dsl_comments(std::string& text);
DslScan scan_dsl_lines(std::string_view clean);

Block parse_dsl_card(const DslCardView& card, std::optional<std::uint64_t> homograph,
                     const DslCardContext& context);
// Whether the card settled in parts (see ImportSettler) settles as it does whole: it has a
// headword, and neither it nor a sub-entry name has a blank display form, which would have
// its entry give way to what it holds.
bool dsl_card_settles_in_parts(const DslCardView& card);
// The card parse_dsl_card builds, handed over in parts: the entry opened, its blocks one at a
// time (each sense, and the sense around the text of a card without senses, in parts too),
// the entry closed. Only for a card that settles in parts.
Status send_dsl_card_parts(const DslCardView& card, std::optional<std::uint64_t> homograph,
                           const DslCardContext& context, BlockEvents& sink);
Blocks card_names(const DslCardView& card, const std::string& display, const std::string& sort);
Blocks convert_dsl_abbreviations(const DslScan& scan, const std::string& contents_code, const DslLinkMap& links);

Error dsl_import_error(std::string sentence);

}  // namespace ovren
