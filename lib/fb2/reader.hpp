// The FictionBook reader's converters: the import state, the block level and the inline
// level. Every converter starts at the token after an element's start tag and returns the
// index after its end tag (the end of the list when that tag is missing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "endo/xml/xml.hpp"
#include "fb2/fb2.hpp"

namespace ovren::fb2 {

struct Fb2ImportContext {
    Blocks notes;                                 // footnote definitions from notes bodies
    std::unordered_set<std::string> note_ids;     // onyms of note sections
    std::unordered_set<std::string> section_ids;  // valid-onym ids of text sections
    std::size_t depth = 0;                        // conversions under way
};

Error fb2_error(std::string_view message);

// Opens one conversion level, or fails past MAX_FB2_DEPTH.
Status check_fb2_depth(Fb2ImportContext& context);

struct InlineResult {
    Inlines inlines;
    std::size_t next = 0;
};

struct SectionResult {
    Blocks blocks;
    Inlines title;
    Inlines text_author;
    std::size_t next = 0;
};

struct ElementText {
    std::string text;
    std::size_t next = 0;
};

Result<InlineResult> convert_fb2_inlines(Fb2ImportContext& context, const XmlTokens& tokens,
                                         std::size_t start, std::string_view name);
Result<SectionResult> convert_fb2_section(Fb2ImportContext& context, const XmlTokens& tokens,
                                          std::size_t start, std::string_view name,
                                          std::size_t level);

// The first attribute that names a reference: "href" or any "<prefix>:href".
std::optional<std::string_view> find_href(XmlAttrs attrs);
// The decoded character data of an element, nested markup dropped. Never fails.
ElementText fb2_element_text(const XmlTokens& tokens, std::size_t start, std::string_view name);

}  // namespace ovren::fb2
