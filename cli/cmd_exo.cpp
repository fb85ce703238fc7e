// The `exo` subcommand: a kanon (or a deltos, canonicalized in memory) exported to a target
// format through the built-in exporters or the exomorphosis engine, with the pictures the
// document shows written beside the output or packed into it.
#include <filesystem>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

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

struct LoadedDocument {
    Document document;
    std::vector<ExportMedia> media;  // what the document shows, under its targets
};

// A kanon is parsed as it stands and its media are read beside it; any other input is
// canonicalized in memory first, and its canonical tree is kept with the media collected
// for it (nothing of the kanon is written).
Result<LoadedDocument> load_document(const std::string& path, const std::string& directory) {
    if (extension_of(path) == "ovk") {
        OVREN_TRY(Document document, parse_document_file(path));
        std::vector<ExportMedia> media = read_export_media(document.blocks, directory);
        return LoadedDocument{std::move(document), std::move(media)};
    }
    OVREN_TRY(Kanon kanon, kanonize_with_defaults(path));
    std::vector<ExportMedia> media = take_export_media(kanon.media, directory);
    return LoadedDocument{std::move(kanon.document), std::move(media)};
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

// An asset (a class, a stylesheet) that exists with other text than the export carries
// has been edited, or is someone else's file: it is kept. Side outputs are always written.
bool edited_asset(const PlannedOutput& extra) {
    if (extra.side) return false;
    std::error_code code;
    if (!std::filesystem::exists(extra.path, code) && !code) return false;
    Result<std::string> current = read_file_bytes(extra.path);
    return !current.ok() || *current != extra.content;
}

// A target made of plain names ("media/m1.png"), which can be placed under the output's
// directory as it stands.
bool is_plain_relative(std::string_view target) {
    if (target.empty() || target.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = target.find('/', start);
        std::string_view part = target.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The path with symbolic links and dot segments resolved, for telling whether two paths
// name one file; the path itself when that fails.
std::string resolved(const std::string& path) {
    std::error_code code;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, code);
    return code ? path : p.string();
}

struct PlannedMedia {
    std::string path;
    const ExportMedia* media;
};

// Places the media the output refers to under its directory. A file that is already the
// picture's own source is left as it is; a path that is the input, an output of this
// export or the source of another picture of the document is refused before anything is
// written, since writing there would destroy it.
Result<std::vector<PlannedMedia>> plan_media(const std::string& input, const std::string& output,
                                             const std::vector<PlannedOutput>& extras,
                                             const std::vector<ExportMedia>& media) {
    std::unordered_map<std::string, const ExportMedia*> sources;
    for (const ExportMedia& item : media)
        if (!item.source_path.empty()) sources.emplace(resolved(item.source_path), &item);
    std::unordered_set<std::string> taken{resolved(input), resolved(output)};
    for (const PlannedOutput& extra : extras) taken.insert(resolved(extra.path));

    std::vector<PlannedMedia> planned;
    std::string parent = parent_dir_of(output);
    for (const ExportMedia& item : media) {
        if (!is_plain_relative(item.target)) continue;
        std::string path = parent.empty() ? item.target : join_path(parent, item.target);
        std::string where = resolved(path);
        if (taken.contains(where))
            return Error::message(display_path(path) + ": the picture `" + item.target +
                                  "` would replace the input or another output of this export");
        auto source = sources.find(where);
        if (source != sources.end()) {
            if (source->second == &item || source->second->bytes == item.bytes) continue;
            return Error::message(display_path(path) + ": the picture `" + item.target +
                                  "` would replace another picture the document shows; "
                                  "write the export to another directory with --output");
        }
        planned.push_back({std::move(path), &item});
    }
    return planned;
}

Status write_media(const std::vector<PlannedMedia>& planned) {
    for (const PlannedMedia& item : planned) {
        std::string directory = parent_dir_of(item.path);
        if (!directory.empty()) {
            std::error_code code;
            std::filesystem::create_directories(directory, code);
            if (code) return io_error_at_path(display_path(directory), code, system_reason(code));
        }
        OVREN_TRY_STATUS(write_bytes_output(item.path, item.media->bytes));
        std::cout << display_path(item.path) << '\n';
    }
    return {};
}

}  // namespace

Status run_exo(Exo cmd) {
    if (has_separator(cmd.target))
        return Error::message("target `" + cmd.target +
                              "` cannot name an output extension: it holds a path separator");
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, cmd.target)));
    std::string directory = parent_dir_of(cmd.file);
    if (directory.empty()) directory = ".";
    OVREN_TRY(LoadedDocument loaded, load_document(cmd.file, directory));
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
              plan_extras(cmd.file, output, std::move(result.extras)));
    OVREN_TRY(std::vector<PlannedMedia> pictures,
              plan_media(cmd.file, output, extras, loaded.media));

    OVREN_TRY_STATUS(write_text_output(output, std::move(result.text)));
    std::cout << display_path(output) << '\n';
    for (PlannedOutput& extra : extras) {
        if (edited_asset(extra)) {
            std::cerr << "ovren: " << display_path(extra.path)
                      << " differs from the text this export carries; left untouched (remove "
                         "it to have it written again)\n";
            continue;
        }
        OVREN_TRY_STATUS(write_text_output(extra.path, std::move(extra.content)));
        std::cout << display_path(extra.path) << '\n';
    }
    OVREN_TRY_STATUS(write_media(pictures));
    release_at_exit(std::move(document));
    return {};
}

}  // namespace ovren::cli
