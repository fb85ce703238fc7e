// Fuzzes the DOCX importer and exporter. The first byte picks the road:
//   0: the rest is imported as package bytes;
//   1: the rest, split at "\n====\n", fills the parts of a package built here (document,
//      footnotes, comments, styles, numbering, relationships, a bibliography item), so that
//      the readers see XML without the fuzzer having to forge a ZIP archive;
//   2: the rest is a zaduvovodi document body: parsed, exported, and the package imported
//      back, which must succeed unless its tables nest too deeply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../unit/docx_zip.hpp"
#include "docx/docx.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

const ovren::DocxLimits kLimits{64, 8 * 1024 * 1024};

void check_import(const ovren::Result<ovren::DocxImport>& imported) {
    if (!imported.ok()) {
        const ovren::Error& e = imported.error();
        // The importer's own failures are missing-resource errors; the shared XML reader
        // refuses an unquoted attribute value with a general-purpose one.
        bool expected_kind = e.kind() == ovren::ErrorKind::MissingResource ||
                             e.kind() == ovren::ErrorKind::Message;
        if (!expected_kind || e.location()) __builtin_trap();
        return;
    }
    // Media names are plain file names, and the document writes out.
    for (const ovren::DocxMedia& m : imported->media) {
        if (m.name.empty() || m.name == "." || m.name == ".." ||
            m.name.find_first_of("/\\:") != std::string::npos)
            __builtin_trap();
    }
    std::string text = ovren::write_brachygraphic(imported->document);
    if (!ovren::is_valid_utf8(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: check_import(ovren::import_docx(rest, kLimits)); break;
    case 1: {
        static const char* const kParts[] = {
            "word/document.xml",      "word/footnotes.xml",      "word/comments.xml",
            "word/styles.xml",        "word/numbering.xml",      "word/_rels/document.xml.rels",
            "customXml/item1.xml",    "word/media/image1.png",
        };
        ovren::test::ZipEntries entries;
        std::size_t from = 0;
        for (const char* name : kParts) {
            std::size_t end = rest.find("\n====\n", from);
            entries.emplace_back(name, rest.substr(from, end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : end - from));
            if (end == std::string_view::npos) break;
            from = end + 6;
        }
        check_import(ovren::import_docx(ovren::test::make_zip(entries), kLimits));
        break;
    }
    case 2: {
        if (!ovren::is_valid_utf8(rest)) return 0;
        auto parsed = ovren::parse_document("@@@!zaduvovodi\n\n" + std::string(rest),
                                            "/nonexistent-ovren-fuzz/doc.ovk");
        if (!parsed.ok()) return 0;
        ovren::MediaReader reader = [](std::string_view target) -> std::optional<std::string> {
            if (target.ends_with(".png")) return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\0\0\0\0\x80", 24);
            return std::nullopt;
        };
        auto package = ovren::export_docx(*parsed, reader);
        if (!package.ok()) __builtin_trap();
        auto back = ovren::import_docx(*package);
        // Only tables nested deeper than the readers go may keep a written package out.
        if (!back.ok() && back.error().display().find("nesting deeper than") == std::string::npos)
            __builtin_trap();
        check_import(back);
        break;
    }
    }
    return 0;
}
