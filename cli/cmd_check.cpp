// The `check` subcommand: parse a document or a definition and report that it is valid.
#include <iostream>

#include "commands.hpp"
#include "parser/parser.hpp"

namespace ovren::cli {

Status run_check(Check cmd) {
    // A check keeps nothing of the tree: each top-level block is dropped once it is read.
    OVREN_TRY_STATUS(check_source_file(cmd.file));
    std::cout << display_path(cmd.file) << ": OK\n";
    return {};
}

}  // namespace ovren::cli
