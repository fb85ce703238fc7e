// The Language Server Protocol transport over standard input and output: a reader thread
// that cuts framed messages out of standard input, a writer thread that writes each message
// the main thread sends, and a thread that disposes of written messages. They meet the main
// thread through channels, and through the one written text kept for the next long reply.
#pragma once

#include <memory>
#include <thread>

#include "connection.hpp"

namespace ovren::lsp {

class StdioTransport : public Connection {
public:
    // Starts the three threads over file descriptors 0 and 1.
    static std::unique_ptr<StdioTransport> open(int input_fd = 0, int output_fd = 1);
    ~StdioTransport() override;

    Incoming receive(std::optional<std::chrono::milliseconds> timeout) override;
    Status send_text(std::string body) override;
    std::string reply_buffer() override;

    // Drops the connection: nothing more is sent or received; the writer finishes the
    // messages already handed to it and ends.
    void close();
    // Waits for the threads; the I/O error with which the reader or the writer ended.
    Status join();
    // Ends after an error: closes, waits for the writer to finish what it was given, and
    // leaves the reader, which may be waiting for input that never comes.
    void abandon();

    struct Shared;

private:
    StdioTransport() = default;

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
    std::thread writer_;
    std::thread disposer_;
};

}  // namespace ovren::lsp
