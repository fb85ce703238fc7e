// The `morph` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_morph(Morph) { return not_available("morph"); }
Status run_compose(Compose) { return not_available("compose"); }

}  // namespace ovren::cli
