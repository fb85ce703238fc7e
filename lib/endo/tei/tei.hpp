// The TEI importer.
#pragma once

#include <optional>
#include <string_view>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// A TEI P5 document (and the numbered divisions of TEI P4) as a zaduvovodi document, or as a
// dovevovodu document when it holds dictionary entries; its bibliographies end it as one
// embedded dezovadorora block. With `line_milestones`, every verse line numbered 1 or a
// multiple of 5 starts with a milestone of that scheme. Failures: "tei import: {}".
Result<Document> import_tei(std::string_view text,
                            std::optional<std::string_view> line_milestones = std::nullopt);

}  // namespace ovren
