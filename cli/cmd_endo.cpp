// The `endo` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_endo(Endo) { return not_available("endo"); }

}  // namespace ovren::cli
