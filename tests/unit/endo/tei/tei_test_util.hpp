// Helpers of the TEI importer tests: import a fragment and show the result as document text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "endo/endo.hpp"
#include "endo/tei/tei.hpp"
#include "writer/writer.hpp"

namespace ovren::tei_test {

inline std::string in_body(std::string_view body) {
    return "<TEI><text><body>" + std::string(body) + "</body></text></TEI>";
}

// The blocks of an import written in the brachygraphic spelling, or "ERROR: " and the
// error's display.
inline std::string import_text(std::string_view xml,
                               std::optional<std::string_view> line_milestones = std::nullopt) {
    Result<Document> doc = import_tei(xml, line_milestones);
    if (!doc.ok()) return "ERROR: " + doc.error().display();
    return blocks_to_text(doc->blocks);
}

inline std::string body_text(std::string_view body) { return import_text(in_body(body)); }

// The blocks of a body fragment (empty on failure, with the failure recorded).
inline Blocks body_blocks(std::string_view body) {
    Result<Document> doc = import_tei(in_body(body));
    EXPECT_TRUE(doc.ok()) << doc.error().display();
    return doc.ok() ? std::move(doc->blocks) : Blocks{};
}

inline Block paragraph(Inlines inlines = {}) { return blocks::Paragraph{std::move(inlines)}; }

// The display of a failed import ("" when it succeeds).
inline std::string import_error(std::string_view xml) {
    Result<Document> doc = import_tei(xml);
    return doc.ok() ? std::string() : doc.error().display();
}

inline std::string body_error(std::string_view body) { return import_error(in_body(body)); }

inline std::string p_error(std::string_view content) {
    return body_error("<p>" + std::string(content) + "</p>");
}

inline std::string tei_message(std::string_view sentence) {
    return "missing or unreadable resource: tei import: " + std::string(sentence);
}

}  // namespace ovren::tei_test
