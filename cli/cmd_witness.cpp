// The `witness` subcommand family.
#include "commands.hpp"

namespace ovren::cli {

Status run_collate(Collate) { return not_available("collate"); }
Status run_zygo(Zygo) { return not_available("zygo"); }
Status run_quasialign(Quasialign) { return not_available("quasialign"); }

}  // namespace ovren::cli
