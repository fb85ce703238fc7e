// One handler per subcommand. Each prints its own results and returns success or an Error.
#pragma once

#include "command_line.hpp"
#include "error.hpp"

namespace ovren::cli {

Status run_check(Check cmd);
Status run_plero(Plero cmd);
Status run_brachy(Brachy cmd);
Status run_outline(Outline cmd);
Status run_kanonizo(Kanonizo cmd);
Status run_exo(Exo cmd);
Status run_collate(Collate cmd);
Status run_zygo(Zygo cmd);
Status run_quasialign(Quasialign cmd);
Status run_endo(Endo cmd);
Status run_morph(Morph cmd);
Status run_compose(Compose cmd);
Status run_litos(Litos cmd);

// Keeps a value alive until the process exits, so that it is never torn down piece by piece.
template <typename T>
void release_at_exit(T value) {
    static T* kept = nullptr;
    delete kept;
    kept = new T(std::move(value));
}

// The error of a subcommand whose subsystem this build does not have yet.
Error not_available(const char* subcommand);

}  // namespace ovren::cli
