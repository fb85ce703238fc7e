// The lightweight markup importers: Markdown, Djot, Org, reStructuredText and HTML into the
// syntax-mapper dialektoi ov-markdown, ov-djot, ov-org, ov-rst and ov-html.
#pragma once

#include <string_view>

#include "dendron/dendron.hpp"
#include "error.hpp"

namespace ovren {

// Failures: "markdown import: {}" (general-purpose); only the nesting limit.
Result<Document> import_markdown(std::string_view text);
// Failures: "djot import: {}" (missing-resource): an unclosed code fence, the nesting limit.
Result<Document> import_djot(std::string_view text);
// Failures: "org import: {}" (missing-resource): unsupported or unterminated blocks, the
// nesting limit.
Result<Document> import_org(std::string_view text);
// Failures: "rst import: {}" (general-purpose): unsupported directives, malformed
// footnotes, the nesting limit.
Result<Document> import_rst(std::string_view text);
// A strict HTML subset. Failures: "html import: {}" (general-purpose).
Result<Document> import_html(std::string_view text);

}  // namespace ovren
