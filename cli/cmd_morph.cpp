// The `morph` and `compose` subcommands: map a document onto another dialektos along a route
// of morphisms (or one named variant), and write the composition of a chain as one `.hom`.
#include <iostream>

#include "commands.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "morph/morph.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren::cli {
namespace {

bool has_path_separator(std::string_view text) {
    return text.find_first_of("/\\") != std::string_view::npos;
}

Result<Document> load_document(const std::string& path) {
    if (extension_of(path) == "ovk") return parse_document_file(path);
    OVREN_TRY(Kanon kanon, kanonize_with_defaults(path));
    return std::move(kanon.document);
}

}  // namespace

Status run_morph(Morph cmd) {
    // A target that holds a path separator cannot be a dialektos name, and would carry the
    // default output out of the input's directory.
    if (has_path_separator(cmd.target)) return Error(ErrorKind::UnresolvedDialektos, cmd.target);
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output,
                                  replace_extension(cmd.file, cmd.target + ".ovk")));
    OVREN_TRY(Document document, load_document(cmd.file));

    std::string directory = parent_dir_of(cmd.file);
    if (directory.empty()) directory = ".";
    MorphismRoute route;
    if (cmd.variant) {
        OVREN_TRY(Morphism morphism,
                  load_direct_morphism(directory, document.dialektos, cmd.target, cmd.variant));
        route.push_back(std::move(morphism));
    } else {
        OVREN_TRY(route, find_morphism_route(directory, document.dialektos, cmd.target));
        if (route.size() >= 2) std::cerr << "ovren: fusing " << route_chain_text(route) << '\n';
    }
    OVREN_TRY(Document mapped, apply_morphism_route(document, route));
    OVREN_TRY(std::string text, write_brachygraphic_proven(mapped, {cmd.file, output}));
    OVREN_TRY_STATUS(write_text_output(output, std::move(text)));
    std::cout << display_path(output) << '\n';
    return {};
}

Status run_compose(Compose cmd) {
    OVREN_TRY(ComposedChain chain, compose_chain(cmd.chain, "."));
    const Morphism& composed = chain.composed;
    std::string output = cmd.output.value_or(composed.source + "." + composed.target + ".hom");
    // A morphism or definition read for this composition (a hand-written .hom of the same
    // pair, say) is never replaced by it.
    for (const std::string& read : chain.read_paths)
        if (names_same_file(read, output))
            return Error::message(display_path(output) +
                                  ": this file was read to build the composition and is not "
                                  "replaced; write the composition elsewhere with --output");
    OVREN_TRY(std::string text, write_composed_hom(chain, output));
    std::cerr << "ovren: composed " << route_chain_text(chain.route) << '\n';
    OVREN_TRY_STATUS(write_text_output(output, std::move(text)));
    std::cout << display_path(output) << '\n';
    return {};
}

}  // namespace ovren::cli
