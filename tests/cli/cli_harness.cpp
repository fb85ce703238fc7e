/*
 * Runs a program as a child process inside a throwaway directory and captures its output and exit
 * status for the command-line tests. A ScratchDir owns the directory for its lifetime; tests write
 * files into it, pass its path as the working directory and read results back before it is
 * destroyed. The run_ovren and run_program overloads all end in the run_program that takes
 * RunOptions. That one forks, applies the options in the child before exec, then serves the
 * child's three standard streams through pipes from a single poll loop and reaps it at the end.
 */
#include "cli_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ovren::test {

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovren-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer, which
    // afterwards holds the real path.
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Creates parent directories, so names such as "defs/x.lektos" work directly. Binary mode keeps
// CRLF and invalid UTF-8 bytes exactly as given.
void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// A file that cannot be opened reads as an empty string; use exists() to tell it from an empty
// file.
std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(path_) / name);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input) {
    RunOptions options;
    options.cwd = cwd;
    options.input = input;
    return run_program(program, args, options);
}

// Returns a default RunResult if a pipe cannot be made. Setup failures in the child end in
// _exit(127), which skips the exit handlers and stdio buffers inherited from the test process.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    const std::string& input = options.input;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The originals must go once duplicated: a child still holding the write end of its own
        // stdin pipe would never see end of input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        // Comes before the open and the exec, so a relative stdout_path or program path is
        // resolved against cwd.
        if (::chdir(options.cwd.c_str()) != 0) ::_exit(127);
        // Replaces the stdout pipe with a file, so `out` in the result stays empty.
        if (!options.stdout_path.empty()) {
            int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
            ::close(fd);
        }
        // SIGXFSZ dumps core by default, hence the core limit of zero before the file size limit
        // is set.
        if (options.file_size_limit) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            rlimit size{static_cast<rlim_t>(*options.file_size_limit),
                        static_cast<rlim_t>(*options.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
        }
        // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
        // instead of killing the program.
        if (options.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
        // A pending alarm also survives exec; SIGALRM then ends a program that does not handle it.
        if (options.timeout_seconds > 0) ::alarm(options.timeout_seconds);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input, closing at once gives the child end of file. Otherwise the pipe is made
    // non-blocking, since a blocking write of a large input could deadlock with a child that is
    // itself blocked on a full output pipe.
    if (input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in_fd >= 0) {
        // Rebuilt on every pass so that closed descriptors drop out; n runs from 1 to 3.
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            // Hang-up and error events count too, so the read below gets to see the end of file.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
                // A write may take only part of the input; `written` marks where the next one
                // resumes.
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                ::close(fds[i].fd);
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            } else {
                (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    // Waiting comes after the pipes are drained, because a child blocked on a full pipe would
    // never exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell convention for signals: death by SIGKILL (9) gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// `args` leaves out the program name, which run_program adds as argv[0].
RunResult run_ovren(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input) {
    return run_program(OVREN_BINARY, args, cwd, input);
}

RunResult run_ovren(const std::vector<std::string>& args, const RunOptions& options) {
    return run_program(OVREN_BINARY, args, options);
}

}  // namespace ovren::test
