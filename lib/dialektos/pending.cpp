// Placeholder until the definition reader and resolution land.
#include "dialektos.hpp"

namespace ovren {

Result<Dialektos> load_definition_text(std::string, const std::string&) {
    return Error::message("definition loading is not available in this build");
}
Result<Dialektos> resolve_dialektos_near(const std::string&, const std::string& name) {
    return Error(ErrorKind::UnresolvedDialektos, name);
}

}  // namespace ovren

#include "io/io.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// The bytes are checked as UTF-8 before they are handed on, so a failed read or ill-formed text is
// reported as such, ahead of the message error that load_definition_text gives here for whatever
// text it receives.
Result<Dialektos> load_definition_file(const std::string& path) {
    OVREN_TRY(std::string bytes, read_file_bytes(path));
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    return load_definition_text(std::move(bytes), path);
}

}  // namespace ovren
