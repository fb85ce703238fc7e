// The `outline` subcommand: the structural outline of one document as tesk text.
#include <iostream>

#include "commands.hpp"
#include "outline/outline.hpp"

namespace ovren::cli {

Status run_outline(Outline cmd) {
    OVREN_TRY(std::string tesk, outline_document_file(cmd.file));
    std::cout.write(tesk.data(), static_cast<std::streamsize>(tesk.size()));
    return {};
}

}  // namespace ovren::cli
