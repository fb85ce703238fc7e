// The scripture importers (ov-usfm): USFM, USX, OSIS and Tanzil, their shared builders,
// book codes and references, and the injection of scripture milestones.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "endo/endo.hpp"
#include "error.hpp"

namespace ovren {

// The fixed speaker of words of Jesus ("wj" text) in USFM, USX and OSIS.
inline constexpr std::string_view WJ_SPEAKER = "Jesus";

// The paragraph markers read as styled paragraphs, in search order.
extern const std::array<std::string_view, 39> USFM_PARAGRAPH_STYLES;

struct BookCode {
    std::string_view usfm;
    std::string_view osis;
};
// USFM book codes with their OSIS book names: Genesis to Revelation, then 21 further books.
extern const std::array<BookCode, 87> BOOK_CODES;

// The book ParaSimmere "#" with the code as lemma and the blocks as grammata.
Block book_block(std::string code, Blocks blocks);
// Moves a non-empty current strophe to the finished ones; then, when any are finished,
// appends one Stichoi "~" holding them all and empties both lists.
void flush_poetry_block(Strophe& strophe, std::vector<Strophe>& strophes, Blocks& blocks);
// The numbered form of a marker name ("s" gives "s1", "s4" gives "s3"); others unchanged.
std::string_view numbered_marker(std::string_view name);

// One USFM reference ("GEN 1:1-3") in OSIS form ("Gen.1.1-Gen.1.3"), or nothing.
std::optional<std::string> osis_reference(std::string_view reference);
// A USX loc value as the parameter of a skopos monosim; never fails.
std::string usx_reference_list(std::string_view loc);

Error usfm_import_error(std::string_view message);
Error usx_import_error(std::string_view message);

Result<Document> import_usfm(std::string_view text);
// One USFM line's inline content.
Result<Inlines> parse_usfm_inlines(std::string_view text);
Result<Document> import_usx(std::string_view text);
Result<Document> import_osis(std::string_view text);
// Each sura and aya gets a milestone of the scheme.
Result<Document> import_tanzil(std::string_view text, std::string_view scheme);

// Turns chapter and verse monosims into milestones of the scheme valued with scripture
// coordinates, and, when the document had no milestone of the scheme, moves its page and
// section milestones into it. Never fails.
void inject_core_milestones(Document& document, std::string_view scheme);

}  // namespace ovren
