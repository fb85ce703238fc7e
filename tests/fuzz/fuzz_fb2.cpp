// Fuzzes the FictionBook reader on any UTF-8 text: it returns a document or an error, every
// binary it hands back is named by a plain file name, and a document with a canonical
// spelling is written and read back without harm. The document read back is exported, and
// the export reads in again unless it nests deeper than the reader allows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fb2/fb2.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    ovren::Result<ovren::Fb2Import> imported = ovren::import_fictionbook(text);
    if (!imported) return 0;
    for (const ovren::Fb2Binary& b : imported->binaries)
        if (b.id.empty() || b.id == "." || b.id == ".." || b.id.find_first_of("/\\") != std::string::npos)
            __builtin_trap();
    const ovren::Document& document = imported->document;
    if (document.dialektos != "zaduvovodi") __builtin_trap();
    if (!ovren::check_canonical_spelling(document).ok()) return 0;
    std::string written = ovren::write_brachygraphic(document);
    ovren::Result<ovren::Document> reread = ovren::parse_document(ovren::to_nfc(written), "fuzz.ovd");
    if (!reread) return 0;
    ovren::MediaReader media = [](std::string_view target) -> std::optional<std::string> {
        if (target.size() % 2) return std::nullopt;
        return std::string(target);
    };
    std::string exported = ovren::export_fictionbook(*reread, media);
    if (!ovren::is_valid_utf8(exported)) __builtin_trap();
    ovren::Result<ovren::Fb2Import> again = ovren::import_fictionbook(exported);
    if (!again && again.error().display() != "fb2 import: elements nested deeper than 64 levels") __builtin_trap();
    return 0;
}
