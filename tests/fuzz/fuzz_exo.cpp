// Fuzzes the .exo reader, the template parser and the finishing passes of the XML and
// USFM targets, and renders a small koine document through every rule set that reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialektos/dialektos.hpp"
#include "exo/exo.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace {

// Resolved once, on first use, and then shared by the later runs. The memory source holds no
// texts, so the name must resolve without it; the result is unwrapped unchecked, and the harness
// relies on that.
const ovren::Dialektos& koine() {
    static const ovren::Dialektos d = [] {
        ovren::MemorySource empty;
        ovren::LoadingStack stack;
        return std::move(resolve_dialektos(empty, "koine", stack)).value();
    }();
    return d;
}

// Parsed once and reused, so its cost is not paid per input. The text mixes many constructs, among
// them a title, a heading, nested lists, a note, a table and an image, to give a rule set's
// patterns something to match.
const ovren::Document& document() {
    static const ovren::Document doc =
        std::move(ovren::parse_document(
                      "@@@!koine\n\n@=Title & more=@\n\n@#(1) Head\nText @/em/@ @*b*@ @>(x) "
                      "@@\"v\"@@ @(a) @(\"s:1\").g@^(n)\n\n@--\n@-\nItem\n-@\n--@\n\n@^\nNote\n^@(n)\n"
                      "\n@@@=\nline | one\n---\nb\n=@@@\n\n@@@\"\ncode\n\"@@@\n\n@@@@(m.png)\n#@(x)\n",
                      "/nonexistent-ovren-fuzz/doc.ovk"))
            .value();
    return doc;
}

void check_rules(const ovren::Exomorphosis& exo) {
    for (const auto& [pattern, rules] : exo.rules) {
        if (rules.empty()) __builtin_trap();
        for (const ovren::ExoRule& rule : rules) {
            // Holds both ways: a Row rule must have a separator, and a rule of another kind must
            // not.
            if ((pattern.kind == ovren::ExoPattern::Kind::Row) != rule.separator.has_value())
                __builtin_trap();
            // The stored slots must equal those collected afresh from the template, so the two
            // cannot drift apart.
            if (rule.named_slots != ovren::collect_named_slots(rule.template_pieces)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;

    for (char sigil : {'@', '\\'}) {
        ovren::TemplateParse t = ovren::parse_template(text, sigil, koine());
        // A failed parse must bring a non-empty message and no leftover pieces.
        if (t.failure && (t.failure->empty() || !t.pieces.empty())) __builtin_trap();
    }

    // The finishing passes read any text an export may produce, however malformed.
    for (const char* target : {"tei", "docbook", "usx", "osis", "usfm"}) {
        std::string finished = ovren::finish_exo_output(target, text);
        // The input was valid UTF-8, so invalid bytes here come from the finishing pass.
        if (!ovren::is_valid_utf8(finished)) __builtin_trap();
    }

    auto exo = ovren::parse_exomorphosis(text, "fuzz.exo", "koine", "html", koine());
    if (!exo.ok()) {
        const ovren::Error& e = exo.error();
        // A refusal must point into the named text, with lines counted from 1.
        if (e.kind() != ovren::ErrorKind::InvalidExomorphosis || !e.location() ||
            e.location()->line == 0 || e.location()->path != "fuzz.exo")
            __builtin_trap();
        return 0;
    }
    check_rules(*exo);
    auto out = ovren::apply_exomorphosis(document(), *exo, "/nonexistent-ovren-fuzz");
    // A failed export is accepted; a successful one needs at least as many extras as the rule set
    // has assets.
    if (out.ok() && out->extras.size() < exo->assets.size()) __builtin_trap();
    return 0;
}
