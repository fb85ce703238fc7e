// The raw-source compiler: turns a raw lightweight source (.ovr) into the text of a
// zaduvovodi deltos. Zaduvovodi text in the source passes through unchanged; headings,
// fences, blockquotes, figures, asides, note definitions, lists, drama lines, front-matter
// lines and the inline sugar are rewritten into zaduvovodi spelling.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace ovren {

// Compiles a whole raw source. The result always ends with a line feed and begins with a
// declaration line ("@@@!zaduvovodi" unless the source declares its own). Failures are
// Message errors whose text begins "dededodez: "; no partial text is returned.
Result<std::string> compile_raw_source(std::string_view text);

}  // namespace ovren
