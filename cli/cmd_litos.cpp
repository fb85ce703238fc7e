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
    OVREN_TRY(LitosOutput litos, litos_id_proven(std::move(kanon), media, dialektos, cmd.file));
    if (cmd.save_litos_file) OVREN_TRY_STATUS(write_bytes_output(cmd.file + ".litos", litos.text));
    std::cout << litos.id << '\n';
    return {};
}

}  // namespace ovren::cli
