// The `litos` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_litos(Litos) { return not_available("litos"); }

}  // namespace ovren::cli
