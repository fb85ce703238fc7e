// The `respell` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_plero(Plero) { return not_available("plero"); }
Status run_brachy(Brachy) { return not_available("brachy"); }

}  // namespace ovren::cli
