// The `exo` subcommand: a kanon (or a deltos, canonicalized in memory) exported to a target
// format through the built-in exporters or the exomorphosis engine, with the pictures the
// document shows written beside the output or packed into it.
#include <iostream>

#include "commands.hpp"
#include "docx/docx.hpp"
#include "epimerismos/epimerismos.hpp"
#include "exo/exo.hpp"
#include "fb2/fb2.hpp"
#include "io/io.hpp"

namespace ovren::cli {
namespace {

bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

}  // namespace

Status run_exo(Exo cmd) {
    if (has_separator(cmd.target))
        return Error::message("target `" + cmd.target +
                              "` cannot name an output extension: it holds a path separator");
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, cmd.target)));
    std::string directory = parent_dir_of(cmd.file);
    if (directory.empty()) directory = ".";
    OVREN_TRY(ExportInput loaded, load_export_input(cmd.file, directory));
    Document& document = loaded.document;

    // DOCX and FictionBook carry the pictures inside the package.
    MediaReader media = [&loaded](std::string_view target) -> std::optional<std::string> {
        for (const ExportMedia& item : loaded.media)
            if (item.target == target) return item.bytes;
        return std::nullopt;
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
    else {
        OVREN_TRY(special, export_annotated(document, cmd.target));
    }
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
              plan_extra_outputs(cmd.file, output, std::move(result.extras)));
    OVREN_TRY(std::vector<PlannedMedia> pictures,
              plan_export_media(cmd.file, output, extras, loaded.media));

    OVREN_TRY_STATUS(write_text_output(output, std::move(result.text)));
    std::cout << display_path(output) << '\n';
    for (PlannedOutput& extra : extras) {
        if (is_edited_asset(extra)) {
            std::cerr << "ovren: " << display_path(extra.path)
                      << " differs from the text this export carries; left untouched (remove "
                         "it to have it written again)\n";
            continue;
        }
        OVREN_TRY_STATUS(write_text_output(extra.path, std::move(extra.content)));
        std::cout << display_path(extra.path) << '\n';
    }
    OVREN_TRY_STATUS(write_export_media(
        pictures, [](const std::string& path) { std::cout << display_path(path) << '\n'; }));
    release_at_exit(std::move(document));
    return {};
}

}  // namespace ovren::cli
