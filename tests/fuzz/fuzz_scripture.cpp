// Fuzzes the scripture and publishing importers: the first byte picks the importer, the
// rest is its input. Every import leaves the nesting counter balanced, and a document it
// returns survives milestone injection and the writer. BibTeX read an entry at a time gives
// what the whole import gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "endo/scripture/scripture.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!ovren::is_valid_utf8(text)) return 0;
    ovren::Result<ovren::Document> doc = ovren::Error::message("");
    switch (data[0] % 7) {
    case 0: doc = ovren::import_usfm(text); break;
    case 1: doc = ovren::import_usx(text); break;
    case 2: doc = ovren::import_osis(text); break;
    case 3: doc = ovren::import_tanzil(text, "kufan"); break;
    case 4: doc = ovren::import_docbook(text); break;
    case 5: doc = ovren::import_jats(text); break;
    default: {
        doc = ovren::import_bibtex(text);
        // Entries handed over one at a time are those of the whole import, or its error.
        ovren::Blocks streamed;
        ovren::Status status = ovren::import_bibtex_blocks(text, [&streamed](ovren::Block block) -> ovren::Status {
            streamed.push_back(std::move(block));
            return {};
        });
        if (status.ok() != doc.ok()) __builtin_trap();
        if (doc.ok() && streamed != doc->blocks) __builtin_trap();
        if (!doc.ok() && status.error().display() != doc.error().display()) __builtin_trap();
        break;
    }
    }
    if (ovren::NestingGuard::depth() != 0) __builtin_trap();
    if (!doc) {
        if (doc.error().location().has_value() || !doc.error().chain().empty()) __builtin_trap();
        return 0;
    }
    ovren::inject_core_milestones(*doc, "s");
    if (ovren::check_canonical_spelling(*doc).ok()) {
        std::string written = ovren::write_brachygraphic(*doc);
        if (!ovren::is_valid_utf8(written)) __builtin_trap();
    }
    return 0;
}
