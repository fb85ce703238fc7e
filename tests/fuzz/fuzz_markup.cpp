// Fuzzes the lightweight markup importers on valid UTF-8 (the front end checks the bytes
// first). The first byte picks the importer ("m" Markdown, "d" Djot, "o" Org, "r"
// reStructuredText, "h" HTML, any other byte by its value); the rest is the input. Every
// import must leave the nesting counter where it found it, fail only under its own
// prefix, and give a tree the writer can spell when the canonical check accepts it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endo/endo.hpp"
#include "endo/markup/markup.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

struct Reader {
    ovren::Result<ovren::Document> (*import)(std::string_view);
    const char* prefix;
    const char* dialektos;
};

const Reader kReaders[] = {
    {ovren::import_markdown, "markdown import: ", "ov-markdown"},
    {ovren::import_djot, "missing or unreadable resource: djot import: ", "ov-djot"},
    {ovren::import_org, "missing or unreadable resource: org import: ", "ov-org"},
    {ovren::import_rst, "rst import: ", "ov-rst"},
    {ovren::import_html, "html import: ", "ov-html"},
};

const Reader& pick(std::uint8_t first) {
    switch (first) {
    case 'm': return kReaders[0];
    case 'd': return kReaders[1];
    case 'o': return kReaders[2];
    case 'r': return kReaders[3];
    case 'h': return kReaders[4];
    default: return kReaders[first % 5];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!ovren::is_valid_utf8(text)) return 0;
    const Reader& reader = pick(data[0]);
    auto doc = reader.import(text);
    if (ovren::NestingGuard::depth() != 0) {
        std::fprintf(stderr, "nesting counter left at %zu\n", ovren::NestingGuard::depth());
        std::abort();
    }
    if (!doc.ok()) {
        std::string shown = doc.error().display();
        if (shown.rfind(reader.prefix, 0) != 0) {
            std::fprintf(stderr, "error without the importer's prefix: %s\n", shown.c_str());
            std::abort();
        }
        return 0;
    }
    if (doc->dialektos != reader.dialektos || doc->version) std::abort();
    if (ovren::check_canonical_spelling(*doc).ok()) (void)ovren::write_brachygraphic(*doc);
    return 0;
}
