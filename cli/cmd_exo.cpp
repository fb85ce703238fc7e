// The `exo` subcommand: a kanon (or a deltos, canonicalized in memory) exported to a target
// format, the main output written first, then the extra outputs and the pictures the
// document shows.
#include <iostream>

#include "commands.hpp"
#include "exo/exo.hpp"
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
    OVREN_TRY(ExportPlan plan, plan_export(cmd.file, cmd.target, cmd.variant, output));
    OVREN_TRY_STATUS(write_text_output(output, std::move(plan.text)));
    std::cout << display_path(output) << '\n';
    for (PlannedOutput& extra : plan.extras) {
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
        plan.pictures, [](const std::string& path) { std::cout << display_path(path) << '\n'; }));
    release_at_exit(std::move(plan.input.document));
    return {};
}

}  // namespace ovren::cli
