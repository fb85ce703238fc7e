// The `outline` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_outline(Outline) { return not_available("outline"); }

}  // namespace ovren::cli
