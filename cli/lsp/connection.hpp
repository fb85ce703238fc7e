// The server loop's view of its client: messages come in one at a time and go out one at
// a time. The stdio transport implements it with threads; ScriptedConnection replays framed
// bytes held in memory, for tests and fuzzing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "protocol.hpp"

namespace ovren::lsp {

struct Incoming {
    enum class Kind : std::uint8_t { Received, Closed, TimedOut };
    Kind kind = Kind::Closed;
    std::optional<Message> message;  // set for Kind::Received
};

class Connection {
public:
    virtual ~Connection() = default;

    // The next message; Closed when the input has ended; TimedOut when a timeout is given
    // and no message came within it.
    virtual Incoming receive(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Hands a message's JSON text to the writer; fails when the writer has gone.
    virtual Status send_text(std::string body) = 0;
    // An empty text to write a long reply into: one the writer is done with when there is
    // one, so that its memory, already in use, serves again.
    virtual std::string reply_buffer() { return {}; }

    // Encodes and sends a message; an encoding failure is returned as well.
    Status send(const Message& message) {
        OVREN_TRY(std::string body, encode_message(message));
        return send_text(std::move(body));
    }
};

// Reads framed messages from bytes in memory, as the stdio reader reads standard input: it
// stops after passing on an "exit" notification, and at the end of the bytes or at broken
// framing (the error is kept in `input_error`). It never times out. Sent bodies are kept.
class ScriptedConnection : public Connection {
public:
    explicit ScriptedConnection(std::string_view bytes) : source_(bytes), reader_(source_) {}

    Incoming receive(std::optional<std::chrono::milliseconds> timeout) override;
    Status send_text(std::string body) override;

    const std::vector<std::string>& sent() const { return sent_; }
    const std::optional<Error>& input_error() const { return input_error_; }

private:
    StringSource source_;
    FrameReader reader_;
    bool stopped_ = false;
    std::optional<Error> input_error_;
    std::vector<std::string> sent_;
};

}  // namespace ovren::lsp
