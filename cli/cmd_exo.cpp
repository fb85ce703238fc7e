// The `exo` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_exo(Exo) { return not_available("exo"); }

}  // namespace ovren::cli
