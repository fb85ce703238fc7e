// Private to lib/endo/markup: the converters of the HTML importer, which meet over one token list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "endo/markup/markup_common.hpp"

namespace ovren::markup {

struct HtmlBlockRun {
    Blocks blocks;
    std::size_t next = 0;  // after the closing end tag, or the end of the tokens
};
struct HtmlInlineRun {
    Inlines inlines;
    std::size_t next = 0;  // after the closing end tag
};

// Blocks from `start` up to the end tag named `closing` (to the end without one).
Result<HtmlBlockRun> html_blocks(const XmlTokens& tokens, std::size_t start,
                                 std::optional<std::string_view> closing);
// Inlines from `start` up to the end tag named `closing`; "br" only when `breaks` is set,
// as a line-break marker.
Result<HtmlInlineRun> html_inlines(const XmlTokens& tokens, std::size_t start,
                                   std::string_view closing, bool breaks);
// The Stichoi "~" of a verse or table division, from just after its start tag.
Result<HtmlBlockRun> html_verse_division(const XmlTokens& tokens, std::size_t start, bool table,
                                         Taxis taxis, std::vector<std::string> words);

// The line-break marker that html_inlines hands to the verse reader. It is an inline kind
// the HTML converter builds from nothing else (an empty axioma reference), so no text of
// the input can be taken for a line break.
Inline line_break_marker();
bool is_line_break_marker(const Inline& node);

// The class words of a start tag: its "class" value split at white-space runs.
std::vector<std::string> class_words(const xml::Open& tag);

}  // namespace ovren::markup
