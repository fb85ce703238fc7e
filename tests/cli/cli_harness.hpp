// Runs the `ovren` binary in a scratch directory and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ovren::test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh directory under the system temp dir, removed when the test ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    // Writes a file relative to the directory (parent directories created).
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Runs ovren with the arguments, in `cwd`, with `input` on standard input.
RunResult run_ovren(const std::vector<std::string>& args, const std::string& cwd = ".",
                    const std::string& input = "");

// Runs any program by path.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd = ".", const std::string& input = "");

// How a child runs beyond its arguments.
struct RunOptions {
    std::string cwd = ".";
    std::string input;
    // Ends the child with SIGALRM after this many seconds (0: no limit), so that a child
    // that blocks fails its test instead of hanging it.
    unsigned timeout_seconds = 0;
    // The largest file the child may write (RLIMIT_FSIZE), when set. A write past it kills
    // the child with SIGXFSZ inside that write, or fails with EFBIG when the signal is
    // ignored.
    std::optional<long long> file_size_limit;
    bool ignore_file_size_signal = false;
    // Standard output goes to this file instead of being captured.
    std::string stdout_path;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options);
RunResult run_ovren(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace ovren::test
