// Fuzzes the corpus readers and the corpus export. The first byte picks the reader
// (CoNLL-U, PROIEL, OpenCorpora, RNC); every document exports to the four formats, and one
// whose texts hold no line break writes a deltos that reads back (endo refuses one that does
// not: a line break the source kept inside a sentence ends the line the sentence stands on,
// and a backslash before a token has no spelling).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "dialektos/dialektos.hpp"
#include "endo/endo.hpp"
#include "epimerismos/epimerismos.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

bool has_line_break(const ovren::Inlines& inlines) {
    for (const ovren::Inline& node : inlines) {
        if (const auto* text = node.as<ovren::inlines::Text>()) {
            if (text->text.find('\n') != std::string::npos) return true;
        } else if (const auto* sim = node.as<ovren::inlines::EndoSimmere>()) {
            if (has_line_break(sim->content)) return true;
        } else if (const auto* dia = node.as<ovren::inlines::Diaphane>()) {
            if (has_line_break(dia->content)) return true;
        }
    }
    return false;
}

bool has_line_break(const ovren::Blocks& blocks) {
    for (const ovren::Block& block : blocks) {
        if (const auto* paragraph = block.as<ovren::blocks::Paragraph>()) {
            if (has_line_break(paragraph->inlines)) return true;
        } else if (const auto* sim = block.as<ovren::blocks::ParaSimmere>()) {
            if (has_line_break(sim->lemma) || has_line_break(sim->grammata)) return true;
        }
    }
    return false;
}

}  // namespace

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
    // The CoNLL-U reader builds its tree settled and skips the importers' last step.
    if (data[0] % 4 == 0 && ovren::settle_import(*doc) != *doc) __builtin_trap();

    for (std::string_view target : {"conllu", "proiel", "opencorpora", "rnc"}) {
        auto out = ovren::export_annotated(*doc, target);
        if (!out.ok() && target == "proiel") continue;  // refused: no token to write
        if (!out.ok() || !*out || !ovren::is_valid_utf8(**out)) __builtin_trap();
    }
    auto other = ovren::export_annotated(*doc, "CoNLLU");
    if (!other.ok() || *other) __builtin_trap();

    if (has_line_break(doc->blocks)) return 0;
    // endo refuses a text whose last backslash would escape the construct after it.
    if (!ovren::check_canonical_spelling(*doc).ok()) return 0;
    // Written as endo writes it, knowing the dialektos' symbols.
    static std::map<std::string, ovren::Dialektos> resolved;
    auto known = resolved.find(doc->dialektos);
    if (known == resolved.end()) {
        ovren::Result<ovren::Dialektos> d = ovren::resolve_dialektos_near("/nonexistent-fuzz", doc->dialektos);
        if (!d.ok()) __builtin_trap();
        known = resolved.emplace(doc->dialektos, std::move(d).value()).first;
    }
    std::string written = ovren::write_brachygraphic(*doc, {&known->second});
    if (!ovren::is_nfc(written)) return 0;  // the reader of a written deltos normalises first
    // A written deltos reads back as the tree it was written from.
    ovren::Status proven = ovren::prove_written(written, *doc, {"fuzz.conllu", ""});
    if (!proven.ok()) {
        std::fprintf(stderr, "%s\n", proven.error().display().c_str());
        __builtin_trap();
    }
    return 0;
}
