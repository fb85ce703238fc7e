// The writers of document text: the brachygraphic spelling (sims by symbol, the canonical
// form), the canonical spelling check that refuses trees without a faithful text, and the
// plerographic spelling (sims by braced name, optionally in one glossa's language).
// Writers always write the "@" sigil with the backslash as escape character.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"

namespace ovren {

// --- Brachygraphic writer: pure, never fails, appends to `out` -------------------------

std::string write_brachygraphic(const Document& document);
void write_blocks(const Blocks& blocks, std::string& out);
// `closing` is the closing text of the construct that encloses the list, if any.
void write_inlines(const Inlines& inlines, std::string& out,
                   std::optional<std::string_view> closing = std::nullopt);
void write_episim_suffix(const EpisimSuffix& episim, std::string& out);
// Writes a text inline's text: "@" escaped, "|" escaped where it would read as a
// separator, and a leading "|" where the text would read as a suffix of the construct
// before it.
void escape_text(std::string_view text, std::string& out, bool after_construct,
                 bool before_construct);
std::string blocks_to_text(const Blocks& blocks);
std::string inlines_to_text(const Inlines& inlines);

// --- Canonical spelling check -----------------------------------------------------------

// Refuses a text that ends with a backslash directly before a construct: written out, the
// backslash would escape the construct's sigil.
Status check_canonical_spelling(const Document& document);
Status check_blocks_canonical_spelling(const Blocks& blocks);
Status check_inlines_canonical_spelling(const Inlines& inlines);

// --- Plerographic writer ----------------------------------------------------------------

// Resolves the dialektos named by an englossis block (as the parser resolved it, beside
// the document). Blocks inside an englossis are renamed through their own dialektos.
using EnglossisResolver = std::function<Result<Dialektos>(const std::string& name)>;

// The document with every sim written as "{name}"; names come from the glossa of
// `language` where it names the sim, else from the sim's own name. A language the
// dialektos has no glossa for is UnresolvedDialektos "<dialektos>.<language>.glossa".
Result<std::string> write_plerographic(const Document& document, const Dialektos& dialektos,
                                       const std::optional<std::string>& language,
                                       const EnglossisResolver& resolve_englossis);
Status rename_sims_to_names(Blocks& blocks, const Dialektos& dialektos,
                            const std::optional<std::string>& language,
                            const EnglossisResolver& resolve_englossis);
Status rename_inlines_to_names(Inlines& inlines, const Dialektos& dialektos,
                               const std::optional<std::string>& language);
// Replaces one symbol by "{name}", refusing a name that would not read back as this sim.
Status rename_sim_to_name(std::string& symbol, const Dialektos& dialektos,
                          const std::optional<std::string>& language);

}  // namespace ovren
