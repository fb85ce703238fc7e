// `plero` and `brachy`: rewrite a document in the plerographic or brachygraphic spelling.
#include <iostream>

#include "commands.hpp"
#include "ident/ident.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren::cli {

enum class Spelling { Plerographic, Brachygraphic };

// The document at `path` in the chosen spelling. The text is parsed as read (no NFC), so
// what comes out keeps the characters of the file.
Result<std::string> respell_document(const std::string& path, Spelling spelling,
                                     const std::optional<std::string>& language) {
    OVREN_TRY(std::string text, read_input_text(path));
    OVREN_TRY(ParseResult parsed, parse_document_full(text, path));
    std::string written;
    if (spelling == Spelling::Brachygraphic) {
        written = write_brachygraphic(parsed.document, {&parsed.dialektos});
    } else {
        std::string directory = parent_dir_of(path);
        EnglossisResolver resolve = [&directory](const std::string& name) -> Result<Dialektos> {
            if (!is_valid_name(name)) return Error(ErrorKind::UnresolvedDialektos, name);
            return resolve_dialektos_near(directory, name);
        };
        OVREN_TRY(written, write_plerographic(parsed.document, parsed.dialektos, language, resolve));
    }
    OVREN_TRY_STATUS(prove_written(written, parsed.document, {path, path}));
    return written;
}

Status run_plero(Plero cmd) {
    OVREN_TRY(std::string text, respell_document(cmd.file, Spelling::Plerographic, cmd.lang));
    std::cout << text;
    return {};
}

Status run_brachy(Brachy cmd) {
    OVREN_TRY(std::string text, respell_document(cmd.file, Spelling::Brachygraphic, std::nullopt));
    std::cout << text;
    return {};
}

}  // namespace ovren::cli
