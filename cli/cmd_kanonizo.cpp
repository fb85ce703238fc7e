// The `kanonizo` subcommand: a definition source becomes its canonical .lektos text, a deltos
// becomes a kanon (with its media bundle when it includes media).
#include <iostream>

#include "commands.hpp"
#include "fetch/fetch.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "parser/parser.hpp"

namespace ovren::cli {
namespace {

Status kanonizo_definition(const Kanonizo& cmd) {
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, "lektos")));
    OVREN_TRY(std::string text, kanonize_definition(cmd.file));
    OVREN_TRY_STATUS(write_bytes_output(output, text));
    std::cout << display_path(output) << '\n';
    return {};
}

// `input` holds the document's bytes, already found to be UTF-8.
Status kanonizo_document(const Kanonizo& cmd, FileBytes& input) {
    FetchSettings settings;
    settings.timeout = FetchDuration{cmd.timeout, 0};
    settings.retry_pause = RETRY_PAUSE;
    settings.retries = cmd.retries;
    // The output path is settled first, so a kanon given without -o is refused before
    // anything is fetched or written.
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, "ovk")));
    std::unique_ptr<HttpAgent> agent = build_http_agent(settings);
    // A tree the kanon keeps goes with the process.
    OVREN_TRY(Kanon kanon, kanonize_file_to(cmd.file, output, *agent, settings, &input));
    std::cout << display_path(output) << '\n';
    if (!kanon.media.empty()) std::cout << display_path(bundle_path_for(output)) << '\n';
    release_at_exit(std::move(kanon));
    return {};
}

}  // namespace

Status run_kanonizo(Kanonizo cmd) {
    // A document's checked bytes are read in place by its canonicalization, which gives back
    // their pages as it goes; a definition reads its file again itself, so the mapping, whose
    // pages the UTF-8 check has made resident, goes first.
    OVREN_TRY(FileBytes text, map_input_text(cmd.file));
    if (is_definition_text(text.view())) {
        text = FileBytes();
        return kanonizo_definition(cmd);
    }
    return kanonizo_document(cmd, text);
}

}  // namespace ovren::cli
