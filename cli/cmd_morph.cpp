// The `morph` and `compose` subcommands: map a document onto another dialektos along a route
// of morphisms (or one named variant), and write the composition of a chain as one `.hom`.
#include <filesystem>
#include <iostream>
#include <set>

#include "commands.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "morph/morph.hpp"
#include "parser/parser.hpp"
#include "source/source.hpp"
#include "writer/writer.hpp"

namespace ovren::cli {
namespace {

bool has_path_separator(std::string_view text) {
    return text.find_first_of("/\\") != std::string_view::npos;
}

std::string extension_of(std::string_view path) {
    std::string_view name = file_name_of(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

Result<Document> load_document(const std::string& path) {
    if (extension_of(path) == "ovk") return parse_document_file(path);
    OVREN_TRY(Kanon kanon, kanonize_with_defaults(path));
    return std::move(kanon.document);
}

// The files of a directory, remembering every one that was read.
class RecordingSource final : public SourceProvider {
public:
    explicit RecordingSource(std::string directory) : files_(std::move(directory)) {}
    SourceRead read(const std::string& name) const override {
        SourceRead text = files_.read(name);
        if (text.ok() && *text) read_.insert(join_path(files_.directory(), name));
        return text;
    }
    std::vector<std::string> list() const override { return files_.list(); }
    const std::set<std::string>& read_paths() const { return read_; }

private:
    FileSystemSource files_;
    mutable std::set<std::string> read_;
};

// Whether two paths name one file: the same text once normalised, or one existing file.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code code;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal() ||
           fs::equivalent(a, b, code);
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
    RecordingSource files(".");
    MorphismRoute joined;
    for (std::size_t i = 0; i + 1 < cmd.chain.size(); ++i) {
        OVREN_TRY(MorphismRoute route,
                  discover_morphism_route(files, cmd.chain[i], cmd.chain[i + 1]));
        for (Morphism& morphism : route) joined.push_back(std::move(morphism));
    }
    if (joined.empty()) return Error(ErrorKind::InvalidMorphism, "empty morphism route");

    Morphism composed = joined.front();
    for (std::size_t i = 1; i < joined.size(); ++i) {
        OVREN_TRY(Morphism next, compose_morphisms(composed, joined[i]));
        composed = std::move(next);
    }
    std::vector<std::string> unaccounted = unaccounted_sims(composed);
    if (!unaccounted.empty()) {
        std::string payload;
        for (std::size_t i = 0; i < unaccounted.size(); ++i) {
            if (i) payload += ", ";
            payload += unaccounted[i];
        }
        return Error(ErrorKind::MorphismNotTotal, payload);
    }
    std::string output = cmd.output.value_or(composed.source + "." + composed.target + ".hom");
    // A morphism or definition read for this composition (a hand-written .hom of the same
    // pair, say) is never replaced by it.
    for (const std::string& read : files.read_paths())
        if (same_file(read, output))
            return Error::message(display_path(output) +
                                  ": this file was read to build the composition and is not "
                                  "replaced; write the composition elsewhere with --output");
    std::string text = render_composed_hom(composed);
    // The written rules must read back as the composed ones.
    Result<Morphism> back = parse_morphism(text, output, MorphismKind::Hom, false,
                                           composed.source_dialektos, composed.target_dialektos);
    if (!back.ok() || back->rules != composed.rules || back->group_rules != composed.group_rules)
        return Error::message("the composition of " + route_chain_text(joined) +
                              " cannot be written so that it reads back" +
                              (back.ok() ? std::string() : " (" + back.error().kind_message() + ")"));
    std::cerr << "ovren: composed " << route_chain_text(joined) << '\n';
    OVREN_TRY_STATUS(write_text_output(output, std::move(text)));
    std::cout << display_path(output) << '\n';
    return {};
}

}  // namespace ovren::cli
