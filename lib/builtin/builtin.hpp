// The built-in texts (dialektoi, glossae, morphisms, exomorphoses), embedded at build time
// from the files under lib/builtin/ with CRLF line ends.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ovren {

struct EmbeddedFile {
    std::string_view path;     // relative to lib/builtin, e.g. "dialektoi/koine.dia"
    std::string_view content;  // the text, CRLF line ends
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();
// The content of the embedded file at `path`, if there is one.
std::optional<std::string_view> embedded_file(std::string_view path);

}  // namespace ovren
