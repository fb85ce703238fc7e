// The `ovren` program: parse the command line, run one subcommand, report its outcome.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>

#include "commands.hpp"
#include "io/io.hpp"
#include "source/load_session.hpp"

namespace ovren::cli {
namespace {

// Standard output through a buffer of its own that remembers the first failed write, so
// that a full disk or a closed descriptor is reported once everything has been printed.
class StandardOutput final : public std::streambuf {
public:
    StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

    // The system's code of the first write that failed, or 0.
    int failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(const char* data, std::streamsize size) override {
        if (size <= epptr() - pptr()) {
            std::memcpy(pptr(), data, static_cast<std::size_t>(size));
            pbump(static_cast<int>(size));
            return size;
        }
        if (!drain() || !write_all(data, static_cast<std::size_t>(size))) return 0;
        return size;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok;
    }

    bool write_all(const char* data, std::size_t size) {
        if (failure_ != 0) return false;
        while (size > 0) {
            ssize_t n = ::write(STDOUT_FILENO, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                failure_ = errno;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    char buffer_[1 << 16];
    int failure_ = 0;
};

// The error for output that did not reach standard output, once it has all been written.
Status finish_standard_output(StandardOutput& out) {
    std::cout.flush();
    if (out.failure() == 0) return {};
    std::error_code code(out.failure(), std::generic_category());
    return io_error_at_path("standard output", code, system_reason(code));
}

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

namespace {

int report_failure(const ovren::Error& error) {
    std::cerr << "ovren: error: " << error.display() << "\n";
    std::cerr.flush();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output gets a buffer of its own; the streams stay synchronised with C stdio,
    // which spares building unsynchronised buffers for all six standard streams at each start.
    // Never destroyed: the streams are flushed once more after main returns.
    auto& out = *new ovren::cli::StandardOutput;
    std::cout.rdbuf(&out);
    std::vector<std::string> args(argv, argv + argc);
    ovren::cli::ParseOutcome parsed = ovren::cli::parse_command_line(args, std::cout, std::cerr);
    if (!parsed.cli) {
        ovren::Status printed = ovren::cli::finish_standard_output(out);
        if (parsed.exit_status == 0 && !printed.ok()) return report_failure(printed.error());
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
    ovren::Status printed = ovren::cli::finish_standard_output(out);
    if (!status.ok()) return report_failure(status.error());
    if (!printed.ok()) return report_failure(printed.error());
    return 0;
}
