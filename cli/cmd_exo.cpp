// The `exo` subcommand: a kanon (or a deltos, canonicalized in memory) exported to a target
// format through the built-in exporters or the exomorphosis engine.
#include <iostream>

#include "commands.hpp"
#include "docx/docx.hpp"
#include "epimerismos/epimerismos.hpp"
#include "exo/exo.hpp"
#include "fb2/fb2.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "parser/parser.hpp"

namespace ovren::cli {
namespace {

bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

// The extension of the path's file name: what follows its last ".", unless that "." leads
// the name.
std::string_view extension_of(std::string_view path) {
    std::string_view name = file_name_of(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// A kanon is parsed as it stands; any other input is canonicalized in memory first, and only
// its canonical tree is kept (nothing of the kanon is written).
Result<Document> load_document(const std::string& path) {
    if (extension_of(path) == "ovk") return parse_document_file(path);
    OVREN_TRY(Kanon kanon, kanonize_with_defaults(path));
    return std::move(kanon.document);
}

// A media file as the document names it, read from the document's directory. Targets that
// are absolute or lead out of the directory are not read: the exporter then shows the
// target instead of the picture, as for a missing file.
std::optional<std::string> read_media_beside(const std::string& directory, std::string_view target) {
    Result<std::string> path = confine_target(directory, directory, std::string(target));
    if (!path.ok()) return std::nullopt;
    Result<std::string> bytes = read_file_bytes(*path);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

// The input's file name without its extension: the title of a document that has none.
std::string title_from_file_name(std::string_view path) {
    std::string_view name = file_name_of(path);
    std::string_view extension = extension_of(path);
    if (!extension.empty()) name.remove_suffix(extension.size() + 1);
    return std::string(name);
}

struct PlannedOutput {
    std::string path;
    std::string content;
    bool side = false;  // a side output of an associated englossis
};

// Places every extra output relative to the main output. Side outputs that land on one
// path (several englossis blocks of one association) are joined into one file; any other
// clash, or an extra that would replace the main output or the input, is refused before
// anything is written.
Result<std::vector<PlannedOutput>> plan_extras(const std::string& input, const std::string& output,
                                               std::vector<ExoExtraOutput> extras) {
    std::vector<PlannedOutput> planned;
    std::string parent = parent_dir_of(output);
    for (ExoExtraOutput& extra : extras) {
        bool side = extra.origin != "*asset";
        if (has_separator(extra.name) || (!side && (extra.name.empty() || extra.name == "." ||
                                                    extra.name == "..")))
            return Error::message("extra output `" + extra.name +
                                  "` cannot be placed beside the output: its name is not a plain "
                                  "file name");
        std::string path = side ? replace_extension(output, extra.name)
                                : (parent.empty() ? extra.name : join_path(parent, extra.name));
        if (path == output || path == input)
            return Error::message(display_path(path) +
                                  ": an extra output of this export would replace the " +
                                  (path == output ? "main output" : "input"));
        bool merged = false;
        for (PlannedOutput& earlier : planned) {
            if (earlier.path != path) continue;
            if (!side || !earlier.side)
                return Error::message(display_path(path) +
                                      ": two outputs of this export would be written to this path");
            earlier.content += '\n';
            earlier.content += extra.content;
            merged = true;
            break;
        }
        if (!merged) planned.push_back({std::move(path), std::move(extra.content), side});
    }
    return planned;
}

}  // namespace

Status run_exo(Exo cmd) {
    if (has_separator(cmd.target))
        return Error::message("target `" + cmd.target +
                              "` cannot name an output extension: it holds a path separator");
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, cmd.target)));
    OVREN_TRY(Document document, load_document(cmd.file));
    std::string directory = parent_dir_of(cmd.file);
    if (directory.empty()) directory = ".";

    MediaReader media = [&directory](std::string_view target) {
        return read_media_beside(directory, target);
    };
    if (cmd.target == "docx") {
        OVREN_TRY(std::string package, export_docx(document, media));
        OVREN_TRY_STATUS(write_bytes_output(output, package));
        std::cout << display_path(output) << '\n';
        release_at_exit(std::move(document));
        return {};
    }
    std::optional<std::string> special;
    if (cmd.target == "fb2") special = export_fictionbook(document, media);
    else special = export_annotated(document, cmd.target);
    if (special) {
        OVREN_TRY_STATUS(write_text_output(output, std::move(*special)));
        std::cout << display_path(output) << '\n';
        release_at_exit(std::move(document));
        return {};
    }

    OVREN_TRY(Exomorphosis exomorphosis,
              resolve_exomorphosis(directory, document.dialektos, cmd.target, cmd.variant));
    OVREN_TRY(ExoOutput result, apply_exomorphosis(document, exomorphosis, directory,
                                                            title_from_file_name(cmd.file)));
    OVREN_TRY(std::vector<PlannedOutput> extras,
              plan_extras(cmd.file, output, std::move(result.extras)));

    OVREN_TRY_STATUS(write_text_output(output, std::move(result.text)));
    std::cout << display_path(output) << '\n';
    for (PlannedOutput& extra : extras) {
        OVREN_TRY_STATUS(write_text_output(extra.path, std::move(extra.content)));
        std::cout << display_path(extra.path) << '\n';
    }
    release_at_exit(std::move(document));
    return {};
}

}  // namespace ovren::cli
