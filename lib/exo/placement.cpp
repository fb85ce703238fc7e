// What one export makes and where its files go: the input loaded with the pictures it
// shows, the exporter chosen by the target, the extra outputs and pictures placed beside the main output, and nothing placed where writing it
// would destroy the input, another output or a picture's source.
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "docx/docx.hpp"
#include "epimerismos/epimerismos.hpp"
#include "exo/exo.hpp"
#include "fb2/fb2.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "source/source.hpp"

namespace ovren {
namespace {

// Works out what an export produces and where each file goes. plan_export loads the document with
// its pictures, lets the docx, fb2 and annotated exporters deliver the text directly, and
// otherwise applies an exomorphosis. In that last case the extra outputs are planned before the
// pictures, because a picture may not take the path of an extra output. Planning hands back paths
// and contents; write_export_media later puts the pictures on disk, and is_edited_asset compares a
// planned asset with the file already there.
bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

// A target made of plain names ("media/m1.png"), which can be placed under the output's
// directory as it stands.
bool is_plain_relative(std::string_view target) {
    if (target.empty() || target.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = target.find('/', start);
        // Without a further slash, `slash - start` is a huge count, which substr cuts to the end
        // of the text.
        std::string_view part = target.substr(start, slash - start);
        // An empty part comes from a leading, doubled or final slash, as in `/a`, `a//b` or `a/`.
        // A `..` could climb out of the output's directory.
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The path with symbolic links and dot segments resolved, for telling whether two paths
// name one file; the path itself when that fails.
std::string resolved(const std::string& path) {
    std::error_code code;
    // The weak form accepts a path whose last parts do not exist yet, as is usual for an output.
    // The error code overload reports failure without throwing.
    std::filesystem::path p = std::filesystem::weakly_canonical(path, code);
    return code ? path : p.string();
}

}  // namespace

Result<ExportInput> load_export_input(const std::string& path, const std::string& directory) {
    if (extension_of(path) == "ovk") {
        OVREN_TRY(Document document, parse_document_file(path));
        // Must run before the document is moved into the result, since it reads the document's
        // blocks.
        std::vector<ExportMedia> media = read_export_media(document.blocks, directory);
        return ExportInput{std::move(document), std::move(media)};
    }
    OVREN_TRY(Kanon kanon, kanonize_with_defaults(path));
    std::vector<ExportMedia> media = take_export_media(kanon.media, directory);
    return ExportInput{std::move(kanon.document), std::move(media)};
}

std::string title_from_file_name(std::string_view path) {
    std::string_view name = file_name_of(path);
    std::string_view extension = extension_of(path);
    // The extension comes without its dot, hence the extra 1: `notes/ch1.ovk` gives `ch1`.
    if (!extension.empty()) name.remove_suffix(extension.size() + 1);
    return std::string(name);
}

// Gives each extra output a path or fails on the first conflict. An asset keeps its own file name
// in the output's directory, while a side output takes the main output's path with its extension
// replaced by the extra's name.
Result<std::vector<PlannedOutput>> plan_extra_outputs(const std::string& input,
                                                      const std::string& output,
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
            // Only two side outputs may share a path, and then their contents are joined in order
            // with a line break between. An asset is a whole file, so a clash that involves one is
            // an error.
            if (!side || !earlier.side)
                return Error::message(display_path(path) +
                                      ": two outputs of this export would be written to this path");
            earlier.content += '\n';
            earlier.content += extra.content;
            merged = true;
            break;
        }
        // `path` and the content are moved only here, after the search above has finished
        // comparing them.
        if (!merged) planned.push_back({std::move(path), std::move(extra.content), side});
    }
    return planned;
}

// True when writing the asset would change a file that is already there. Side outputs are not
// checked, since they are rebuilt from the document on each export.
bool is_edited_asset(const PlannedOutput& extra) {
    if (extra.side) return false;
    std::error_code code;
    // Only a definite "does not exist" ends the check here. If the lookup itself fails, the read
    // below decides.
    if (!std::filesystem::exists(extra.path, code) && !code) return false;
    Result<std::string> current = read_file_bytes(extra.path);
    // A file that cannot be read counts as edited, so doubt falls on the side of keeping it.
    return !current.ok() || *current != extra.content;
}

Result<std::vector<PlannedMedia>> plan_export_media(const std::string& input,
                                                    const std::string& output,
                                                    const std::vector<PlannedOutput>& extras,
                                                    const std::vector<ExportMedia>& media) {
    std::unordered_map<std::string, const ExportMedia*> sources;
    for (const ExportMedia& item : media)
        if (!item.source_path.empty()) sources.emplace(resolved(item.source_path), &item);
    // Resolved paths are compared, so a link or a dot segment cannot hide that a picture would
    // land on the input or an output.
    std::unordered_set<std::string> taken{resolved(input), resolved(output)};
    for (const PlannedOutput& extra : extras) taken.insert(resolved(extra.path));

    std::vector<PlannedMedia> planned;
    std::string parent = parent_dir_of(output);
    for (const ExportMedia& item : media) {
        // Targets that are not plain relative names get no file, and this is not an error.
        if (!is_plain_relative(item.target)) continue;
        std::string path = parent.empty() ? item.target : join_path(parent, item.target);
        std::string where = resolved(path);
        if (taken.contains(where))
            return Error::message(display_path(path) + ": the picture `" + item.target +
                                  "` would replace the input or another output of this export");
        auto source = sources.find(where);
        if (source != sources.end()) {
            // The target is itself the source of a shown picture. If it is the same picture or has
            // equal bytes, the right file is already in place and nothing needs writing; otherwise
            // the write would destroy that source.
            if (source->second == &item || source->second->bytes == item.bytes) continue;
            return Error::message(display_path(path) + ": the picture `" + item.target +
                                  "` would replace another picture the document shows; "
                                  "write the export to another directory with --output");
        }
        // Holds a pointer into `media`, so that vector must outlive the plan and must not grow
        // meanwhile.
        planned.push_back({std::move(path), &item});
    }
    return planned;
}

Status write_export_media(const std::vector<PlannedMedia>& planned,
                          const std::function<void(const std::string&)>& written) {
    for (const PlannedMedia& item : planned) {
        std::string directory = parent_dir_of(item.path);
        if (!directory.empty()) {
            std::error_code code;
            // Directories that already exist are not an error here, so pictures sharing a folder
            // need no special case.
            std::filesystem::create_directories(directory, code);
            if (code) return io_error_at_path(display_path(directory), code, system_reason(code));
        }
        OVREN_TRY_STATUS(write_bytes_output(item.path, item.media->bytes));
        // Called after each successful write, so on a later failure the caller has heard of the
        // pictures already on disk.
        written(item.path);
    }
    return {};
}

Result<ExportPlan> plan_export(const std::string& path, const std::string& target,
                               const std::optional<std::string>& variant,
                               const std::string& output) {
    std::string directory = parent_dir_of(path);
    // A bare file name has no parent, and the later lookups need a directory to start from.
    if (directory.empty()) directory = ".";
    ExportPlan plan;
    OVREN_TRY(plan.input, load_export_input(path, directory));
    const Document& document = plan.input.document;

    // DOCX and FictionBook carry the pictures inside the package.
    const std::vector<ExportMedia>& shown = plan.input.media;
    // Finds a picture's bytes by its target and returns nothing for an unknown one. It refers to
    // plan.input.media, so it is used only while `plan` stays in place.
    MediaReader media = [&shown](std::string_view wanted) -> std::optional<std::string> {
        for (const ExportMedia& item : shown)
            if (item.target == wanted) return item.bytes;
        return std::nullopt;
    };
    if (target == "docx") {
        OVREN_TRY(plan.text, export_docx(document, media));
        return plan;
    }
    // An engaged value means that an exporter handled the target; an empty optional from
    // export_annotated passes it on to the exomorphosis.
    std::optional<std::string> special;
    if (target == "fb2") special = export_fictionbook(document, media);
    else {
        OVREN_TRY(special, export_annotated(document, target));
    }
    if (special) {
        plan.text = std::move(*special);
        return plan;
    }

    OVREN_TRY(Exomorphosis exomorphosis,
              resolve_exomorphosis(directory, document.dialektos, target, variant));
    OVREN_TRY(ExoOutput result,
              apply_exomorphosis(document, exomorphosis, directory, title_from_file_name(path)));
    OVREN_TRY(plan.extras, plan_extra_outputs(path, output, std::move(result.extras)));
    // The planned pictures point into plan.input.media. Moving the vector hands over its buffer
    // and keeps them valid, but the pointers in a copy would still refer to the original's
    // pictures.
    OVREN_TRY(plan.pictures, plan_export_media(path, output, plan.extras, plan.input.media));
    plan.text = std::move(result.text);
    return plan;
}

}  // namespace ovren
