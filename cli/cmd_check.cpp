// The `check` subcommand: parse a document or a definition and report that it is valid.
#include <iostream>

#include "commands.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::cli {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A document is read a top-level block at a time and each block let go once read, so the
// tree is never held whole.
Status check_document(std::string_view text, const std::string& path, FileBytes& file) {
    const TopLevelSink drop = [](Block&&) { return Status{}; };
    // Most texts are already in NFC: they are parsed in place, and the pages behind the parse
    // are given back as it goes.
    if (is_nfc(text)) {
        OVREN_TRY_STATUS(parse_document_streamed(text, path, drop,
                                                 [&file](const char* front) { file.release_before(front); }));
        return {};
    }
    OVREN_TRY_STATUS(parse_document_streamed(to_nfc(std::string(text)), path, drop));
    return {};
}

}  // namespace

Status run_check(Check cmd) {
    OVREN_TRY(FileBytes file, map_file_bytes(cmd.file));
    std::string_view text = file.view();
    if (!is_valid_utf8(text)) return Error(ErrorKind::InvalidUtf8);
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (is_definition_text(text)) {
        OVREN_TRY(Dialektos definition, load_definition_text(std::string(text), cmd.file));
        std::cout << display_path(cmd.file) << ": OK\n";
        // The process ends right after this; the definition goes with it.
        release_at_exit(std::move(definition));
        return {};
    }
    OVREN_TRY_STATUS(check_document(text, cmd.file, file));
    std::cout << display_path(cmd.file) << ": OK\n";
    return {};
}

}  // namespace ovren::cli
