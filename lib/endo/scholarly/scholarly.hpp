// The scholarly and publishing importers: DocBook, JATS and BibTeX.
#pragma once

#include <string>
#include <string_view>

#include "dendron/dendron.hpp"
#include "endo/endo.hpp"
#include "error.hpp"

namespace ovren {

// DocBook 4/5 subset into ov-docbook.
Result<Document> import_docbook(std::string_view text);
// A JATS article into zaduvovodi, its reference list as a references block.
Result<Document> import_jats(std::string_view text);
// A BibTeX database (a small subset) into dezovadorora.
Result<Document> import_bibtex(std::string_view text);
// The dialektos of an imported BibTeX database.
inline constexpr std::string_view kBibtexDialektos = "dezovadorora";
// The same document handed over a settled entry at a time (the document of the dialektos
// kBibtexDialektos, no version), so that its tree is never held whole.
Status import_bibtex_blocks(std::string_view text, const ImportBlockSink& sink);
// Trimmed, inner White_Space runs made one space.
std::string squeeze_whitespace(std::string_view text);

}  // namespace ovren
