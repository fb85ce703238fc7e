// Shared by the DOCX tests: small packages built in memory, and the text of imported blocks.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "docx/docx.hpp"
#include "writer/writer.hpp"

namespace ovren::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the entries, in order (names ending in "/" become directories).
inline std::string make_zip(const ZipEntries& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, std::size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& [name, bytes] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        bool directory = !name.empty() && name.back() == '/';
        archive_entry_set_filetype(e, directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, directory ? 0 : static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        if (!directory) archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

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
