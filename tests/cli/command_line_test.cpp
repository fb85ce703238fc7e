// The command line: exit statuses, quoted texts, value grammars.
#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

// The version text is matched whole, newline included, so a release that changes the number must
// change it here. After a subcommand the same flag is a usage error: `check --version` exits with
// 2.
TEST(CommandLine, VersionOnTopLevelOnly) {
    for (const char* flag : {"--version", "-V"}) {
        RunResult r = run_ovren({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, "ovren 0.3.7\n") << flag;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(run_ovren({"check", "--version"}).status, 2);
}

// A bare run counts as a usage error, so the help text goes to standard error and standard output
// stays empty. The `ovren: error: ` prefix must be absent: it opens the message of a run that
// failed with status 1, not of a command line that was refused.
TEST(CommandLine, NoArgumentsPrintsHelpOnStderr) {
    RunResult r = run_ovren({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Ovren pilot toolchain (spec draft v0.13)"), std::string::npos);
    EXPECT_NE(r.err.find("quasialign"), std::string::npos);
    EXPECT_EQ(r.err.find("ovren: error: "), std::string::npos);
}

TEST(CommandLine, HelpForms) {
    for (auto args : std::vector<std::vector<std::string>>{{"help", "check"}, {"check", "--help"},
                                                          {"check", "-h"}}) {
        RunResult r = run_ovren(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Parse and validate a document or dialektos definition"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Path to an .ovd/.ovk document or .lektos/.dia definition"),
                  std::string::npos);
    }
    RunResult top = run_ovren({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Ovren pilot toolchain (spec draft v0.13)"), std::string::npos);
    // `help` alone succeeds, but a name after it must be a known subcommand.
    EXPECT_EQ(run_ovren({"help"}).status, 0);
    EXPECT_EQ(run_ovren({"help", "frobnicate"}).status, 2);
}

TEST(CommandLine, QuotedHelpTexts) {
    RunResult q = run_ovren({"help", "quasialign"});
    EXPECT_NE(q.out.find("unless the parent already carries it \xE2\x80\x94 positional cuts"),
              std::string::npos);
    EXPECT_NE(q.out.find("(ch:3|0.1 -> ch:3|0.1.1)"), std::string::npos);
    EXPECT_NE(q.out.find("MAX_SEGMENT"), std::string::npos);
    RunResult k = run_ovren({"kanonizo", "--help"});
    EXPECT_NE(k.out.find("TIMEOUT"), std::string::npos);
    // The same default that DefaultsAndNumbers reads from the parsed command, so the two change
    // together.
    EXPECT_NE(k.out.find("30"), std::string::npos);
    EXPECT_NE(k.out.find("Remote-fetch retries after a failed attempt"), std::string::npos);
    RunResult p = run_ovren({"help", "plero"});
    EXPECT_NE(p.out.find("(sim names in braces; spec: \"Metagraphe\")"), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitTwo) {
    // Each entry breaks one command line rule. Numbers are plain decimal and bounded: 4294967296
    // is one past the 32-bit maximum for `--retries`, 18446744073709551616 one past the 64-bit
    // maximum for `--timeout`, and `0x10`, `0b11`, `12k` and an empty value are refused. `-o` and
    // `--lang` may not repeat, and `--lang` must be UTF-8, unlike a path. The test creates none of
    // the named inputs, so status 2 has to come from the arguments alone.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"exo", "doc.ovk", "--target", "html"},
        {"exo", "doc.ovk"},
        {"kanonizo", "x.ovd", "--retries", "-1"},
        {"kanonizo", "x.ovd", "--retries", "4294967296"},
        {"kanonizo", "x.ovd", "--timeout", "0x10"},
        {"kanonizo", "x.ovd", "--timeout", "-5"},
        {"kanonizo", "x.ovd", "--timeout", "18446744073709551616"},
        {"kanonizo", "x.ovd", "-o", "a", "-o", "b"},
        {"compose", "koine"},
        {"compose"},
        {"plero", "d.ovd", "--lang", "ru", "--lang", "en"},
        {"plero", "d.ovd", "--lang", "\xff"},
        {"litos", "x.ovk", "--save-litos-file=yes"},
        {"quasialign", "f.ovd", "--max-segment", "12k"},
        {"quasialign", "f.ovd", "--max-segment", "-1"},
        {"quasialign", "f.ovd", "--max-segment", ""},
        {"quasialign", "f.ovd"},
        {"zygo", "a.ovk", "--scheme", "s", "-o", "o.ovd", "--split", "0b11"},
        {"collate", "--scheme", "s", "-o", "out.ovd"},
        {"check"},
    };
    for (const auto& args : cases) {
        RunResult r = run_ovren(args);
        // The arguments are joined only to label a failure; an empty one shows as two spaces in a
        // row.
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
        EXPECT_EQ(r.out, "") << joined;
        EXPECT_EQ(r.err.find("ovren: error: "), std::string::npos) << joined;
    }
}

TEST(CommandLine, UnknownSubcommandIsNamed) {
    RunResult r = run_ovren({"frobnicate", "x.ovd"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // `rfind` with position 0 can match only at the start, so this is a prefix test: the usage
    // line must come first, whatever text follows it.
    EXPECT_EQ(r.err.rfind("error: the subcommand 'frobnicate' wasn't recognized\n", 0), 0u) << r.err;
}

// An option the command line does not take, before or after the subcommand, and a surplus
// argument are named, not reported as a missing subcommand.
TEST(CommandLine, UnknownOptionsAndSurplusArgumentsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // An option is named without its value, so `--bogus=3` is reported as `--bogus`. In the last
    // entry `exo` comes after the file, where it is a surplus argument and not a second
    // subcommand.
    const std::vector<Case> cases = {
        {{"--bogus"}, "error: the option '--bogus' wasn't recognized"},
        {{"--bogus=3", "check", "x.ovd"}, "error: the option '--bogus' wasn't recognized"},
        {{"-x"}, "error: the option '-x' wasn't recognized"},
        {{"check", "--bogus", "x.ovd"}, "error: the option '--bogus' wasn't recognized"},
        {{"exo", "x.ovk", "html", "--nope=1"}, "error: the option '--nope' wasn't recognized"},
        {{"check", "x.ovd", "y.ovd"}, "error: the argument 'y.ovd' was not expected"},
        {{"check", "x.ovd", "exo"}, "error: the argument 'exo' was not expected"},
    };
    for (const Case& c : cases) {
        RunResult r = run_ovren(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        // The added newline makes the whole first line match; extra words after the message would
        // fail.
        EXPECT_EQ(r.err.rfind(c.first_line + "\n", 0), 0u) << r.err;
    }
}

// The error has to state the largest accepted value. The refused 4294967296 differs from it in the
// last digit, so merely echoing the argument does not satisfy the search.
TEST(CommandLine, RetriesRangeIsNamed) {
    RunResult r = run_ovren({"kanonizo", "x.ovd", "--retries", "4294967296"});
    EXPECT_NE(r.err.find("4294967295"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ovren::test

#include <sstream>

#include "command_line.hpp"

namespace ovren::cli {
namespace {

// Parses in-process and returns the command (asserting the parse succeeded).
Command parse_ok(std::vector<std::string> args) {
    // The parser expects the program name first, as in `argv`, so callers pass only what follows
    // it.
    args.insert(args.begin(), "ovren");
    std::ostringstream out, err;
    ParseOutcome outcome = parse_command_line(args, out, err);
    EXPECT_TRUE(outcome.cli.has_value()) << err.str();
    // EXPECT records the failure and carries on, and ASSERT cannot be used in a function that
    // returns a value. Returning a placeholder avoids reading the empty optional; a caller asking
    // for another command type then fails in `std::get`.
    if (!outcome.cli) return Check{};
    return outcome.cli->command;
}

TEST(CommandLineValues, DefaultsAndNumbers) {
    auto k = std::get<Kanonizo>(parse_ok({"kanonizo", "doc.ovd"}));
    EXPECT_EQ(k.timeout, 30u);
    EXPECT_EQ(k.retries, 2u);
    EXPECT_FALSE(k.output);
    // A leading plus is accepted, and 4294967295 is the top of the `--retries` range; one more is
    // refused in UsageErrorsExitTwo.
    k = std::get<Kanonizo>(parse_ok({"kanonizo", "doc.ovd", "--timeout", "+5", "--retries",
                                     "4294967295", "-o", "x.ovk"}));
    EXPECT_EQ(k.timeout, 5u);
    EXPECT_EQ(k.retries, 4294967295u);
    EXPECT_EQ(k.output, "x.ovk");
    // Zero is a valid segment limit, whereas leaving the option out, or giving -1 or an empty
    // value, is a usage error.
    auto q = std::get<Quasialign>(parse_ok({"quasialign", "f.ovd", "--max-segment", "0"}));
    EXPECT_EQ(q.max_segment, 0u);
    EXPECT_EQ(q.files, std::vector<std::string>{"f.ovd"});
    EXPECT_FALSE(q.refine);
    // The largest 64-bit unsigned value must survive parsing without loss.
    auto z = std::get<Zygo>(parse_ok({"zygo", "a", "b", "--scheme", "s", "-o", "o", "--split",
                                      "18446744073709551615"}));
    EXPECT_EQ(z.split, 18446744073709551615ull);
}

TEST(CommandLineValues, PositionalsAndLists) {
    auto e = std::get<Exo>(parse_ok({"exo", "doc.ovk", "html"}));
    EXPECT_EQ(e.target, "html");
    auto z = std::get<Zygo>(
        parse_ok({"zygo", "a.ovk", "b.ovk", "--scheme", "s", "-o", "out.ovd", "--as", "A,,B",
                  "--as", "C"}));
    EXPECT_EQ(z.files, (std::vector<std::string>{"a.ovk", "b.ovk"}));
    // Each `--as` is split at commas and repeated ones append in order. The empty piece between
    // two commas is kept, so `A,,B` and then `C` give four ids.
    EXPECT_EQ(z.ids, (std::vector<std::string>{"A", "", "B", "C"}));
    // The files may be left out, but not `--base`: the same call without it is among the usage
    // errors.
    auto c = std::get<Collate>(parse_ok({"collate", "--scheme", "s", "--base", "A", "-o", "o"}));
    EXPECT_TRUE(c.files.empty());
    EXPECT_TRUE(c.ids.empty());
    auto comp = std::get<Compose>(parse_ok({"compose", "a", "b", "c"}));
    EXPECT_EQ(comp.chain, (std::vector<std::string>{"a", "b", "c"}));
    // The flag stands alone; `--save-litos-file=yes` is refused.
    auto l = std::get<Litos>(parse_ok({"litos", "x.ovk", "--save-litos-file"}));
    EXPECT_TRUE(l.save_litos_file);
    // A path argument is not required to be UTF-8.
    auto chk = std::get<Check>(parse_ok({"check", "a\xff.ovd"}));
    EXPECT_EQ(chk.file, "a\xff.ovd");
}

// A subcommand named first is the only one the parser defines; its help must read exactly as
// through `help`, where every subcommand is defined.
TEST(CommandLineValues, SubcommandHelpNamedFirstMatchesHelpSubcommand) {
    auto help_of = [](std::vector<std::string> args) {
        args.insert(args.begin(), "ovren");
        std::ostringstream out, err;
        ParseOutcome outcome = parse_command_line(args, out, err);
        // A help request succeeds without producing a command, so the outcome holds no value while
        // its status is 0.
        EXPECT_FALSE(outcome.cli.has_value());
        EXPECT_EQ(outcome.exit_status, 0) << err.str();
        return out.str();
    };
    // The list is kept by hand: a new subcommand is covered only once its name is added here.
    for (const char* name : {"check", "plero", "brachy", "outline", "kanonizo", "exo", "collate",
                             "zygo", "quasialign", "endo", "morph", "compose", "litos"}) {
        std::string direct = help_of({name, "--help"});
        // Without this check, two equally empty texts would pass the comparison below.
        EXPECT_NE(direct.find(name), std::string::npos) << name;
        EXPECT_EQ(direct, help_of({"help", name})) << name;
    }
}

}  // namespace
}  // namespace ovren::cli
