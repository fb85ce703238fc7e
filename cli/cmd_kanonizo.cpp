// The `kanonizo` subcommand: a definition source becomes its canonical .lektos text; a deltos
// would become a kanon, which this build cannot make yet.
#include <iostream>

#include "commands.hpp"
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

Status kanonizo_document(const Kanonizo& cmd) {
    // The output path is settled first, so a kanon given without -o is refused before
    // anything else happens.
    OVREN_TRY_STATUS(
        resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, "ovk")));
    return Error::message("document canonicalization is not available in this build");
}

}  // namespace

Status run_kanonizo(Kanonizo cmd) {
    // The text only decides the road; canonicalization reads the file again itself.
    OVREN_TRY(std::string text, read_input_text(cmd.file));
    if (is_definition_text(text)) return kanonizo_definition(cmd);
    return kanonizo_document(cmd);
}

}  // namespace ovren::cli
