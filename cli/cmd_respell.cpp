// `plero` and `brachy`: rewrite a document in the plerographic or brachygraphic spelling.
#include <iostream>

#include "commands.hpp"
#include "writer/writer.hpp"

namespace ovren::cli {

Status run_plero(Plero cmd) {
    OVREN_TRY(std::string text, respell_file(cmd.file, Spelling::Plerographic, cmd.lang));
    std::cout << text;
    return {};
}

Status run_brachy(Brachy cmd) {
    OVREN_TRY(std::string text, respell_file(cmd.file, Spelling::Brachygraphic, std::nullopt));
    std::cout << text;
    return {};
}

}  // namespace ovren::cli
