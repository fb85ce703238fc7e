// The canonical text of a definition source.
#include "dialektos/dialektos.hpp"
#include "io/io.hpp"
#include "kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

Result<std::string> kanonize_definition(const std::string& path) {
    OVREN_TRY(std::string bytes, read_file_bytes(path));
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    // A byte-order mark does not keep a text from being a definition, here as for `check`.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    OVREN_TRY(Dialektos dialektos, load_definition_text(std::move(bytes), path));
    std::string text = write_lektos(dialektos);

    // A few loaded definitions have no canonical text that loads again: aliases that two
    // imports merged under different terms of one vocabulary, or a long description holding
    // a line that closes one under the "@" sigil or a line ending in a carriage return.
    // Refuse them rather than write a .lektos that cannot be read as the same definition.
    MemorySource nothing;
    LoadingStack stack{dialektos.name};
    auto back = parse_definition(text, replace_extension(path, "lektos"), dialektos.name,
                                 nothing, stack);
    if (!back.ok()) {
        Error inner = std::move(back).error();
        inner.clear_location();
        return Error::message(display_path(path) +
                              ": the canonical text would not read back: " + inner.display());
    }
    if (back->sims != dialektos.sims || back->vocabularies != dialektos.vocabularies)
        return Error::message(display_path(path) +
                              ": the canonical text would read back as another definition");
    return text;
}

}  // namespace ovren
