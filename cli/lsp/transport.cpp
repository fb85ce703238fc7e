#include "transport.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "channel.hpp"

namespace ovren::lsp {

struct StdioTransport::Shared {
    int input_fd = 0;
    int output_fd = 1;
    Channel<Message> incoming;
    Channel<std::string> outgoing;
    Channel<std::string> disposal;
    // The largest text written lately, kept for the main thread to write a reply into.
    std::mutex spare_mutex;
    std::string spare;
    // Written by the thread that ends with it, read after that thread has been joined.
    std::optional<Error> reader_error;
    std::optional<Error> writer_error;
};

namespace {

Error system_error(int code, std::string_view what) {
    std::error_code ec(code, std::generic_category());
    return Error::io(ec, std::string(what) + ": " + ec.message());
}

class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        while (true) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return system_error(errno, "cannot read standard input");
        }
    }

private:
    int fd_;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno, "cannot write standard output");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void read_messages(StdioTransport::Shared& shared) {
    FdSource source(shared.input_fd);
    FrameReader reader(source);
    while (true) {
        Result<std::optional<std::string>> body = reader.next_body();
        if (!body) {
            shared.reader_error = std::move(body).error();
            break;
        }
        if (!*body) break;
        // A body that is not a message still goes on, to be answered with an error.
        Message message = parse_message(**body);
        bool exit = is_exit_notification(message);
        // Fails only when the main thread has stopped listening.
        if (!shared.incoming.send(std::move(message))) break;
        if (exit) break;
    }
    shared.incoming.close_sender();
}

void write_messages(StdioTransport::Shared& shared) {
    std::string body;
    while (shared.outgoing.receive(body) == Channel<std::string>::Received::Value) {
        std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        Status written = write_all(shared.output_fd, header);
        if (written) written = write_all(shared.output_fd, body);
        if (!written) {
            shared.writer_error = std::move(written).error();
            shared.outgoing.close_receiver();
            break;
        }
        // The larger of this text and the kept one stays for the next reply, unless it is
        // very large; freeing the other is left to the disposer, so the writer can go on.
        constexpr std::size_t kLargestKept = std::size_t{64} << 20;
        if (body.capacity() <= kLargestKept) {
            std::lock_guard lock(shared.spare_mutex);
            if (body.capacity() > shared.spare.capacity()) std::swap(body, shared.spare);
        }
        shared.disposal.send(std::move(body));
        body = std::string();
    }
    shared.disposal.close_sender();
}

void dispose_messages(StdioTransport::Shared& shared) {
    std::string body;
    while (shared.disposal.receive(body) == Channel<std::string>::Received::Value)
        body = std::string();
}

// A long message crosses a pipe in pieces of the pipe's capacity, 64 KiB by default, and
// each piece waits for the other side to take the one before: a reply of megabytes makes a
// hundred hand-overs between the processes, each a wait for the scheduler on a busy machine.
// A pipe of 1 MiB (what the system lets any process ask for by default) lets the writer run
// ahead. Nothing changes when the descriptor is no pipe or the system refuses.
void widen_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    constexpr int kPipeBytes = 1 << 20;
    (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#else
    (void)fd;
#endif
}

}  // namespace

std::unique_ptr<StdioTransport> StdioTransport::open(int input_fd, int output_fd) {
    std::unique_ptr<StdioTransport> t(new StdioTransport());
    t->shared_ = std::make_shared<Shared>();
    t->shared_->input_fd = input_fd;
    t->shared_->output_fd = output_fd;
    widen_pipe(input_fd);
    widen_pipe(output_fd);
    // Each thread keeps the shared state alive, so a reader left behind never outlives it.
    std::shared_ptr<Shared> s = t->shared_;
    t->reader_ = std::thread([s] { read_messages(*s); });
    t->writer_ = std::thread([s] { write_messages(*s); });
    t->disposer_ = std::thread([s] { dispose_messages(*s); });
    return t;
}

StdioTransport::~StdioTransport() {
    close();
    for (std::thread* t : {&reader_, &writer_, &disposer_})
        if (t->joinable()) t->detach();
}

Incoming StdioTransport::receive(std::optional<std::chrono::milliseconds> timeout) {
    Message message = Notification{};
    switch (shared_->incoming.receive(message, timeout)) {
        case Channel<Message>::Received::Value:
            return Incoming{Incoming::Kind::Received, std::move(message)};
        case Channel<Message>::Received::TimedOut: return Incoming{Incoming::Kind::TimedOut, {}};
        case Channel<Message>::Received::Closed: break;
    }
    return Incoming{Incoming::Kind::Closed, {}};
}

Status StdioTransport::send_text(std::string body) {
    if (shared_->outgoing.send(std::move(body))) return {};
    return Error::message("cannot send a message: the writer has ended");
}

std::string StdioTransport::reply_buffer() {
    std::string out;
    {
        std::lock_guard lock(shared_->spare_mutex);
        std::swap(out, shared_->spare);
    }
    out.clear();
    return out;
}

void StdioTransport::close() {
    shared_->outgoing.close_sender();
    shared_->incoming.close_receiver();
}

Status StdioTransport::join() {
    for (std::thread* t : {&reader_, &writer_, &disposer_})
        if (t->joinable()) t->join();
    if (shared_->reader_error) return *shared_->reader_error;
    if (shared_->writer_error) return *shared_->writer_error;
    return {};
}

void StdioTransport::abandon() {
    close();
    for (std::thread* t : {&writer_, &disposer_})
        if (t->joinable()) t->join();
    if (reader_.joinable()) reader_.detach();
}

}  // namespace ovren::lsp
