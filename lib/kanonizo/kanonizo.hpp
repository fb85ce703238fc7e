// Canonicalization: a dialektos definition source to its canonical .lektos text.
#pragma once

#include <string>

#include "error.hpp"

namespace ovren {

// Reads the definition file at `path` (an unreadable file is MissingResource "{path}:
// {reason}", bytes that are not UTF-8 InvalidUtf8; a leading byte-order mark is dropped),
// loads it with its imports resolved beside the file, and renders its canonical .lektos text.
// A text that would not load again is refused with a Message. Writes nothing.
Result<std::string> kanonize_definition(const std::string& path);

}  // namespace ovren
