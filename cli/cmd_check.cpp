// The `check` subcommand: parse a document or a definition and report that it is valid.
#include <iostream>

#include "commands.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::cli {

Result<ParsedSource> check_file(const std::string& path) {
    // The tree copies what it keeps, so the file's bytes are only needed during the parse.
    OVREN_TRY(FileBytes file, map_file_bytes(path));
    std::string_view bytes = file.view();
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    return parse_source_text(bytes, path);
}

Status run_check(Check cmd) {
    Result<ParsedSource> parsed = check_file(cmd.file);
    if (!parsed.ok()) return std::move(parsed).error();
    std::cout << display_path(cmd.file) << ": OK\n";
    // The process ends right after this; tearing down a large tree node by node would only
    // cost time, so the memory goes back to the system with the process.
    release_at_exit(std::move(parsed).value());
    return {};
}

}  // namespace ovren::cli
