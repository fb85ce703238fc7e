// The `kanonizo` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_kanonizo(Kanonizo) { return not_available("kanonizo"); }

}  // namespace ovren::cli
