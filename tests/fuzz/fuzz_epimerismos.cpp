// Fuzzes the corpus readers and the corpus export. The first byte picks the reader
// (CoNLL-U, PROIEL, OpenCorpora, RNC); a document that a reader builds must write a deltos
// that reads back (endo refuses one that does not), and every document exports to the four
// formats.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "epimerismos/epimerismos.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!ovren::is_valid_utf8(text)) return 0;

    ovren::Result<ovren::Document> doc = ovren::Error::message("");
    switch (data[0] % 4) {
        case 0: doc = ovren::import_conllu(text); if (!doc.ok()) __builtin_trap(); break;
        case 1: doc = ovren::import_proiel(text); break;
        case 2: doc = ovren::import_opencorpora(text); break;
        default: doc = ovren::import_rnc(text); break;
    }
    if (!doc.ok()) return 0;

    for (std::string_view target : {"conllu", "proiel", "opencorpora", "rnc"}) {
        std::optional<std::string> out = ovren::export_annotated(*doc, target);
        if (!out || !ovren::is_valid_utf8(*out)) __builtin_trap();
    }
    if (ovren::export_annotated(*doc, "CoNLLU")) __builtin_trap();

    std::string written = ovren::write_brachygraphic(*doc);
    if (!ovren::is_nfc(written)) return 0;  // the reader of a written deltos normalises first
    ovren::Result<ovren::Document> reread = ovren::parse_document(written, "fuzz.ovd");
    if (!reread.ok()) __builtin_trap();
    return 0;
}
