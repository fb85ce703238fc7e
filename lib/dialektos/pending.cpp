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
