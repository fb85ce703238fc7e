// The canonical spelling check: a text that ends with a backslash directly before a
// construct has no brachygraphic spelling, since its backslash would escape the sigil.
#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// Counted in decoded characters, not bytes, so a text in a multi-byte script is quoted at the same
// length as an ASCII one.
constexpr std::size_t kQuotedChars = 12;

// Walks back from the end, where the offending backslash stands, one whole character at a time, so
// the quotation does not begin inside a UTF-8 sequence. A shorter text is quoted whole: for `a\`
// start goes 2, 1, 0 and the loop stops.
Error unspellable_text(std::string_view text) {
    std::size_t start = text.size();
    for (std::size_t n = 0; n < kQuotedChars && start > 0; ++n) decode_utf8_backward(text, start);
    return Error::message(
        "a literal backslash directly before a sim has no canonical spelling (text ends `" +
        std::string(text.substr(start)) + "`); wrap it in a verbatim inline");
}

}  // namespace

Status check_canonical_spelling(const Document& document) {
    return check_blocks_canonical_spelling(document.blocks);
}

// Blocks are checked in document order and the first failure is returned; an empty list passes.
Status check_blocks_canonical_spelling(const Blocks& blocks) {
    for (const Block& block : blocks) OVREN_TRY_STATUS(check_block_canonical_spelling(block));
    return {};
}

Status check_block_canonical_spelling(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        OVREN_TRY_STATUS(check_inlines_canonical_spelling(block.as<blocks::Paragraph>()->inlines));
        break;
    case BlockKind::ParaSimmere: {
        const auto& p = *block.as<blocks::ParaSimmere>();
        // Lemma, grammata, hypograph is also the order in which the streamed write in proof.cpp
        // checks a para-simmere handed over in parts. Keep the two alike, or the same tree could
        // be reported for a different text depending on the path taken.
        OVREN_TRY_STATUS(check_inlines_canonical_spelling(p.lemma));
        OVREN_TRY_STATUS(check_blocks_canonical_spelling(p.grammata));
        OVREN_TRY_STATUS(check_inlines_canonical_spelling(p.hypograph));
        break;
    }
    case BlockKind::Stichoi: {
        const auto& s = *block.as<blocks::Stichoi>();
        OVREN_TRY_STATUS(check_inlines_canonical_spelling(s.lemma));
        // Each line is its own inline list, so a backslash that ends one line is not held to stand
        // before the construct that opens the next.
        for (const Strophe& strophe : s.strophes)
            for (const StichosLine& line : strophe)
                OVREN_TRY_STATUS(check_inlines_canonical_spelling(line));
        OVREN_TRY_STATUS(check_inlines_canonical_spelling(s.hypograph));
        break;
    }
    case BlockKind::Paradiaphane:
        OVREN_TRY_STATUS(check_blocks_canonical_spelling(block.as<blocks::Paradiaphane>()->blocks));
        break;
    case BlockKind::Englossis:
        OVREN_TRY_STATUS(check_blocks_canonical_spelling(block.as<blocks::Englossis>()->blocks));
        break;
    case BlockKind::ParaAxioma:
        OVREN_TRY_STATUS(check_blocks_canonical_spelling(block.as<blocks::ParaAxioma>()->blocks));
        break;
    // A block kind added later that holds inlines or blocks needs its own case, since this branch
    // passes it unchecked.
    default: break;  // no text inlines
    }
    return {};
}

Status check_inlines_canonical_spelling(const Inlines& inlines) {
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        const Inline& node = inlines[i];
        switch (node.kind()) {
        case InlineKind::Text: {
            const std::string_view text = node.as<inlines::Text>()->text;
            // Only a following sibling that is not Text counts. With `a\` then a Monosim this is
            // true and the text is refused; with `a\` then another Text, or with nothing after it,
            // the text passes.
            bool before_construct = i + 1 < inlines.size() && inlines[i + 1].kind() != InlineKind::Text;
            // The empty test must come first, because back() on an empty view is undefined.
            // Comparing one byte is enough: in UTF-8 a backslash byte is never part of a longer
            // character.
            if (before_construct && !text.empty() && text.back() == '\\') return unspellable_text(text);
            break;
        }
        case InlineKind::EndoSimmere:
            OVREN_TRY_STATUS(check_inlines_canonical_spelling(node.as<inlines::EndoSimmere>()->content));
            break;
        case InlineKind::Diaphane:
            OVREN_TRY_STATUS(check_inlines_canonical_spelling(node.as<inlines::Diaphane>()->content));
            break;
        case InlineKind::EndoAxioma:
            OVREN_TRY_STATUS(check_inlines_canonical_spelling(node.as<inlines::EndoAxioma>()->content));
            break;
        default: break;  // verbatim or raw content, written unescaped
        }
    }
    return {};
}

}  // namespace ovren
