// The canonical text of a definition source.
#include "dialektos/dialektos.hpp"
#include "kanonizo.hpp"

namespace ovren {

Result<std::string> kanonize_definition(const std::string& path) {
    OVREN_TRY(Dialektos dialektos, load_definition_file(path));
    return write_lektos(dialektos);
}

}  // namespace ovren
