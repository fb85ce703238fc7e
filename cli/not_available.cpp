// Subcommands whose subsystems are not part of this build yet.
#include "commands.hpp"

namespace ovren::cli {

// Builds the error that all the stubs below share, so their messages differ only in the name. The
// name must be a non-null, NUL-terminated string.
Error not_available(const char* subcommand) {
    return Error::message(std::string("the `") + subcommand +
                          "` subcommand is not available in this build");
}

// Each stub takes its parsed options by value, drops them and lets the Error convert to a failed
// Status, which main prints before it returns 1.
Status run_check(Check) { return not_available("check"); }
Status run_plero(Plero) { return not_available("plero"); }
Status run_brachy(Brachy) { return not_available("brachy"); }
Status run_outline(Outline) { return not_available("outline"); }
Status run_kanonizo(Kanonizo) { return not_available("kanonizo"); }
Status run_exo(Exo) { return not_available("exo"); }
Status run_collate(Collate) { return not_available("collate"); }
Status run_zygo(Zygo) { return not_available("zygo"); }
Status run_quasialign(Quasialign) { return not_available("quasialign"); }
Status run_endo(Endo) { return not_available("endo"); }
Status run_morph(Morph) { return not_available("morph"); }
Status run_compose(Compose) { return not_available("compose"); }
Status run_litos(Litos) { return not_available("litos"); }

}  // namespace ovren::cli
