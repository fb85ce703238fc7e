// Marker tables shared by the USFM and USX importers (private to lib/endo/scripture).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovren {

// A marker of USFM_PARAGRAPH_STYLES (already numbered).
bool is_paragraph_style(std::string_view marker);
// A numbered marker of a typed one-line block ("s1", "mt2", "toc1", ...).
bool is_typed_line_marker(std::string_view marker);
// The q level of a poetry marker ("q" gives "q1", "qm" gives "qm1"), or nothing.
std::optional<std::string> poetry_level(std::string_view marker);

}  // namespace ovren
