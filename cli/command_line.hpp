// The parsed command line of `ovren`: one Command per run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovren::cli {

struct Check { std::string file; };
struct Plero { std::string file; std::optional<std::string> lang; };
struct Brachy { std::string file; };
struct Outline { std::string file; };
struct Kanonizo {
    std::string file;
    std::optional<std::string> output;
    std::uint64_t timeout = 30;
    std::uint32_t retries = 2;
};
struct Exo {
    std::string file;
    std::string target;
    std::optional<std::string> output;
    std::optional<std::string> variant;
};
struct Collate {
    std::vector<std::string> files;
    std::string scheme;
    std::vector<std::string> ids;
    std::string base;
    std::string output;
};
struct Zygo {
    std::vector<std::string> files;
    std::string scheme;
    std::vector<std::string> ids;
    std::string output;
    std::optional<std::uint64_t> split;
};
struct Quasialign {
    std::vector<std::string> files;
    std::uint64_t max_segment = 0;
    std::optional<std::string> output_dir;
    std::optional<std::string> cut_prefix;
    std::optional<std::string> scheme;
    std::optional<std::string> prefix;
    bool refine = false;
};
struct Endo {
    std::string file;
    std::optional<std::string> milestone_scheme;
    std::optional<std::string> line_milestones;
    std::optional<std::string> output;
};
struct Morph {
    std::string file;
    std::string target;
    std::optional<std::string> variant;
    std::optional<std::string> output;
};
struct Compose {
    std::vector<std::string> chain;
    std::optional<std::string> output;
};
struct Litos {
    std::string file;
    bool save_litos_file = false;
};

using Command = std::variant<Check, Plero, Brachy, Outline, Kanonizo, Exo, Collate, Zygo,
                             Quasialign, Endo, Morph, Compose, Litos>;

struct Cli {
    Command command;
};

// The outcome of parsing: a Cli to run, or an exit status when the parser has already
// answered (help and version: 0, text on `out`; usage errors: 2, text on `err`).
struct ParseOutcome {
    std::optional<Cli> cli;
    int exit_status = 0;
};

// Parses the arguments (program name first).
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

}  // namespace ovren::cli
