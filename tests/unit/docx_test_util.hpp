// Shared by the DOCX tests: small packages built in memory, and the text of imported blocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "docx/docx.hpp"
#include "docx_zip.hpp"
#include "writer/writer.hpp"

namespace ovren::test {

inline constexpr const char* kWordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// "word/document.xml" around the body content.
inline std::string document_xml(const std::string& body) {
    return std::string("<?xml version=\"1.0\"?><w:document ") + kWordNamespaces + "><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// A relationships part holding (id, target, external) entries.
inline std::string relationships_xml(
    const std::vector<std::tuple<std::string, std::string, bool>>& relationships) {
    std::string out =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target, external] : relationships) {
        out += "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"" + target + "\"";
        if (external) out += " TargetMode=\"External\"";
        out += "/>";
    }
    return out + "</Relationships>";
}

// A package of the body and further parts.
inline std::string body_package(const std::string& body, ZipEntries parts = {}) {
    parts.insert(parts.begin(), {"word/document.xml", document_xml(body)});
    return make_zip(parts);
}

// Imports the package; fails the test on an error.
inline DocxImport import_ok(const std::string& package) {
    Result<DocxImport> r = import_docx(package);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return {};
    }
    return std::move(r).value();
}

// The imported blocks written in the canonical spelling.
inline std::string imported_text(const std::string& body, ZipEntries parts = {}) {
    return blocks_to_text(import_ok(body_package(body, std::move(parts))).document.blocks);
}

// The import's failure, displayed ("" when it succeeds).
inline std::string import_failure(const std::string& package) {
    Result<DocxImport> r = import_docx(package);
    return r.ok() ? std::string() : r.error().display();
}

// One paragraph of plain runs.
inline std::string p(const std::string& text, const std::string& properties = "") {
    std::string out = "<w:p>";
    if (!properties.empty()) out += "<w:pPr>" + properties + "</w:pPr>";
    return out + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

inline std::string styled(const std::string& text, const std::string& style) {
    return p(text, "<w:pStyle w:val=\"" + style + "\"/>");
}

}  // namespace ovren::test
