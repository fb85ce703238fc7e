// The `ovren` program: parse the command line, run one subcommand, report its outcome.
#include <cstdio>
#include <iostream>
#include <new>

#include "commands.hpp"
#include "source/load_session.hpp"

namespace ovren::cli {
namespace {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

Status run(Cli cli) {
    return std::visit(
        overloaded{
            [](Check& c) { return run_check(std::move(c)); },
            [](Plero& c) { return run_plero(std::move(c)); },
            [](Brachy& c) { return run_brachy(std::move(c)); },
            [](Outline& c) { return run_outline(std::move(c)); },
            [](Kanonizo& c) { return run_kanonizo(std::move(c)); },
            [](Exo& c) { return run_exo(std::move(c)); },
            [](Collate& c) { return run_collate(std::move(c)); },
            [](Zygo& c) { return run_zygo(std::move(c)); },
            [](Quasialign& c) { return run_quasialign(std::move(c)); },
            [](Endo& c) { return run_endo(std::move(c)); },
            [](Morph& c) { return run_morph(std::move(c)); },
            [](Compose& c) { return run_compose(std::move(c)); },
            [](Litos& c) { return run_litos(std::move(c)); },
        },
        cli.command);
}

}  // namespace
}  // namespace ovren::cli

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv, argv + argc);
    ovren::cli::ParseOutcome parsed = ovren::cli::parse_command_line(args, std::cout, std::cerr);
    if (!parsed.cli) {
        std::cout.flush();
        return parsed.exit_status;
    }
    ovren::Status status;
    try {
        ovren::LoadScope load;  // one loading budget and memo for the whole run
        status = ovren::cli::run(std::move(*parsed.cli));
    } catch (const std::bad_alloc&) {
        // What the input asked for did not fit in memory: an error of the run, not an abort.
        status = ovren::Error::message("out of memory");
    }
    std::cout.flush();
    if (status.ok()) return 0;
    std::cerr << "ovren: error: " << status.error().display() << "\n";
    std::cerr.flush();
    return 1;
}
