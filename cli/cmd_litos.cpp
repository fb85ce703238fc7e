// The `litos` subcommand: the litos identifier of a kanon, and with --save-litos-file the
// text it was computed from, written beside the input.
#include <iostream>

#include "commands.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "litosis/litosis.hpp"
#include "parser/parser.hpp"

namespace ovren::cli {
namespace {

// The media item at a path as the kanon writes it. The path comes from the document, so it
// must stay inside the kanon's directory like every other document target.
Result<std::string> read_litos_media(const std::string& directory, const std::string& path) {
    OVREN_TRY(std::string confined, confine_target(directory, directory, path));
    return read_file_bytes(confined);
}

std::optional<Dialektos> resolve_litos_dialektos(const std::string& directory,
                                                 const std::string& name) {
    Result<Dialektos> resolved = resolve_dialektos_near(directory, name);
    if (!resolved.ok()) return std::nullopt;
    return std::move(resolved).value();
}

}  // namespace

Status run_litos(Litos cmd) {
    OVREN_TRY(Document kanon, parse_document_file(cmd.file));
    const std::string directory = document_dir_of(cmd.file);
    MediaResolver media = [directory](const std::string& path) {
        return read_litos_media(directory, path);
    };
    DialektosResolver dialektos = [&directory](const std::string& name) {
        return resolve_litos_dialektos(directory, name);
    };
    if (!cmd.save_litos_file) {
        OVREN_TRY(std::string id, litos_id_streamed(kanon, media, dialektos));
        std::cout << id << '\n';
        release_at_exit(std::move(kanon));
        return {};
    }
    // The litos text goes to its file as it is hashed.
    const std::string path = cmd.file + ".litos";
    Result<AtomicFile> file = AtomicFile::create(path);
    if (!file.ok()) return with_path_context(path, std::move(file).error());
    Status written;
    std::function<void(std::string_view)> save = [&](std::string_view piece) {
        if (written.ok()) written = file->write(piece);
    };
    OVREN_TRY(std::string id, litos_id_streamed(kanon, media, dialektos, &save));
    if (written.ok()) written = file->commit();
    if (!written.ok()) return with_path_context(path, std::move(written).error());
    std::cout << id << '\n';
    release_at_exit(std::move(kanon));
    return {};
}

}  // namespace ovren::cli
