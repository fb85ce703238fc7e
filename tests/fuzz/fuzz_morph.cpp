// Fuzzes the morphism reader and application: the input is a morphism text between two
// small dialektoi (its first byte picks hom, iso or reversed iso), optionally followed by a
// line "%%%" and a document of the source dialektos. A morphism that reads must write a
// .hom text that reads back to the same rules; a document that parses is mapped, and a
// mapped document is written. A second .hom text (from the target onto a copy of the
// source dialektos) may stand between the first and the document, after its own "%%%"
// line: when the two compose, the fused morphism must map the document exactly as the two
// applied in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_scratch.hpp"
#include "morph/morph.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

// The fixture dialektoi of the morphism tests, and alpha again under the name gamma.
struct Fixture {
    std::string dir;
    ovren::Dialektos alpha;
    ovren::Dialektos beta;
    ovren::Dialektos gamma;  // alpha's sims under another name
};

const Fixture& fixture() {
    static const Fixture* f = [] {
        namespace fs = std::filesystem;
        const fs::path data = fs::path(OVREN_TEST_DATA) / "morph";
        auto* made = new Fixture{ovren::fuzz::scratch_directory("morph"), {}, {}, {}};
        fs::copy_file(data / "alpha.dia", made->dir + "/alpha.dia");
        fs::copy_file(data / "beta.dia", made->dir + "/beta.dia");
        fs::copy_file(data / "alpha.dia", made->dir + "/gamma.dia");
        made->alpha = ovren::resolve_dialektos_near(made->dir, "alpha").value();
        made->beta = ovren::resolve_dialektos_near(made->dir, "beta").value();
        made->gamma = ovren::resolve_dialektos_near(made->dir, "gamma").value();
        return made;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Fixture& f = fixture();
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view text = input;
    std::string_view second_text;
    std::string_view document;
    if (std::size_t cut = input.find("\n%%%\n"); cut != std::string_view::npos) {
        text = input.substr(0, cut + 1);
        document = input.substr(cut + 5);
        std::size_t next = document.find("\n%%%\n");
        if (document.starts_with("@@@!ovren-hom") && next != std::string_view::npos) {
            second_text = document.substr(0, next + 1);
            document = document.substr(next + 5);
        }
    }

    const int mode = data[0] % 3;
    const ovren::MorphismKind kind = mode == 0 ? ovren::MorphismKind::Hom : ovren::MorphismKind::Iso;
    ovren::Result<ovren::Morphism> morphism =
        ovren::parse_morphism(text, "fuzz.hom", kind, mode == 2, f.alpha, f.beta);
    if (!morphism.ok()) return 0;

    std::string written = ovren::write_hom(*morphism, true);
    ovren::Result<ovren::Morphism> back = ovren::parse_morphism(
        written, "back.hom", ovren::MorphismKind::Hom, false, f.alpha, f.beta);
    if (!back.ok() || back->rules != morphism->rules ||
        back->group_rules != morphism->group_rules || back->provenance != morphism->provenance)
        std::abort();

    if (document.empty() || !ovren::is_valid_utf8(document)) return 0;
    ovren::Result<ovren::Document> doc =
        ovren::parse_document(std::string("@@@!alpha\n\n") + std::string(document),
                              f.dir + "/fuzz.ovd");
    if (!doc.ok()) return 0;
    ovren::Result<ovren::Document> mapped = ovren::apply_morphism(*doc, *morphism);
    if (mapped.ok()) (void)ovren::write_brachygraphic(*mapped);

    if (second_text.empty()) return 0;
    ovren::Result<ovren::Morphism> second = ovren::parse_morphism(
        second_text, "second.hom", ovren::MorphismKind::Hom, false, f.beta, f.gamma);
    if (!second.ok()) return 0;
    ovren::Result<ovren::Morphism> fused = ovren::compose_morphisms(*morphism, *second);
    if (!fused.ok()) return 0;
    const ovren::MorphismRoute route{*morphism, *second};
    ovren::Result<ovren::Document> at_once = ovren::apply_morphism(*doc, *fused);
    ovren::Result<ovren::Document> staged = ovren::apply_route_staged(*doc, route);
    if (at_once.ok() && staged.ok() && *at_once != *staged) std::abort();
    ovren::Result<ovren::Document> routed = ovren::apply_morphism_route(*doc, route);
    if (routed.ok() != at_once.ok() || (routed.ok() && *routed != *at_once)) std::abort();
    return 0;
}
