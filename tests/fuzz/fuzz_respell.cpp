// Round trip of the brachygraphic writer: any document that parses and has a canonical
// spelling is written to a text that parses again and is written back identically.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(body)) return 0;
    // A comment can stand where a required lemma or hypograph is, leaving the tree without
    // one; such a tree has no text that reads back, whatever the writer does.
    if (body.find("@@/") != std::string::npos) return 0;
    // A sim written by name can hold content whose first characters extend its symbol
    // ("@{strong}/x{strong}@" is "@*/x*@", strong emphasis); the symbol spelling has no
    // text for that tree.
    if (body.find("@{") != std::string::npos) return 0;
    const std::string path = "/nonexistent-ovren-fuzz/doc.ovd";
    std::string text = "@@@!zaduvovodi\n\n" + body;
    auto parsed = ovren::parse_document_full(text, path);
    if (!parsed.ok() || !ovren::check_canonical_spelling(parsed->document).ok()) return 0;
    const ovren::Document* doc = &parsed->document;
    std::string first = ovren::write_brachygraphic(*doc);
    auto again = ovren::parse_document(first, path);
    if (!again.ok()) {
        std::fprintf(stderr, "written text does not parse: %s\n--\n%s--\n",
                     again.error().display().c_str(), first.c_str());
        std::abort();
    }
    std::string second = ovren::write_brachygraphic(*again);
    if (second != first) {
        std::fprintf(stderr, "not stable:\n--\n%s--\n%s--\n", first.c_str(), second.c_str());
        std::abort();
    }
    // The plerographic text reads back into the same canonical text.
    auto plero = ovren::write_plerographic(*doc, parsed->dialektos, std::nullopt,
                                           [](const std::string& name) {
                                               return ovren::resolve_dialektos_near(
                                                   "/nonexistent-ovren-fuzz", name);
                                           });
    if (plero.ok()) {
        auto back = ovren::parse_document(*plero, path);
        if (!back.ok() || ovren::write_brachygraphic(*back) != first) {
            std::fprintf(stderr, "plerographic text does not read back:\n--\n%s--\n%s\n",
                         plero->c_str(), back.ok() ? "" : back.error().display().c_str());
            std::abort();
        }
    }
    return 0;
}
