// The `outline` subcommand: the structural outline of one document as tesk text.
#include <iostream>

#include "commands.hpp"
#include "io/io.hpp"
#include "outline/outline.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::cli {

Status run_outline(Outline cmd) {
    OVREN_TRY(std::string text, read_input_text(cmd.file));
    text = to_nfc(std::move(text));
    OVREN_TRY(ParseResult parsed, parse_document_full(text, cmd.file));
    EnglossisDialektoi englossis =
        resolve_englossis_dialektoi(parsed.spans, parent_dir_of(cmd.file));
    DocumentOutline outline = build_document_outline(parsed.document, std::move(parsed.spans),
                                                     text, parsed.dialektos, englossis);
    std::string tesk = write_tesk_outline(outline);
    std::cout.write(tesk.data(), static_cast<std::streamsize>(tesk.size()));
    return {};
}

}  // namespace ovren::cli
