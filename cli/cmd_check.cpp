// The `check` subcommand: parse a document or a definition and report that it is valid.
#include <iostream>

#include "commands.hpp"
#include "parser/parser.hpp"

namespace ovren::cli {

Status run_check(Check cmd) {
    Result<ParsedSource> parsed = parse_source_file(cmd.file);
    if (!parsed.ok()) return std::move(parsed).error();
    std::cout << display_path(cmd.file) << ": OK\n";
    // The process ends right after this; tearing down a large tree node by node would only
    // cost time, so the memory goes back to the system with the process.
    release_at_exit(std::move(parsed).value());
    return {};
}

}  // namespace ovren::cli
