// JSON-RPC messages of the Language Server Protocol and their base-protocol framing:
// "Content-Length" headers, then a JSON body. Shared by the stdio transport and by anything
// that feeds the server loop from a byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace ovren::lsp {

using Json = nlohmann::json;

// Error codes the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// Limits on what the framing reader accepts, so that a broken or hostile stream cannot make
// the server allocate without bound or recurse without bound.
inline constexpr std::size_t kMaxContentLength = std::size_t{1} << 30;
inline constexpr std::size_t kMaxHeaderLine = 8192;
inline constexpr std::size_t kMaxJsonDepth = 256;

// The identifier of a request: a number or a text, echoed unchanged.
struct Request {
    Json id;
    std::string method;
    Json params;  // null when the message has none
};

struct Notification {
    std::string method;
    Json params;
};

struct ResponseError {
    int code = 0;
    std::string message;
};

struct Response {
    Json id;
    Json result;  // written as "result" (null included) unless `error` is set
    std::optional<ResponseError> error;
};

// A well-framed body that is not a message: not JSON, or JSON that is neither a request, a
// notification nor a response. It is answered with an error response carrying `id`, null
// unless the body held a usable one.
struct Malformed {
    Json id;
    int code = kInvalidRequest;
    std::string message;
};

using Message = std::variant<Request, Response, Notification, Malformed>;

Response result_response(Json id, Json result);
Response error_response(Json id, int code, std::string message);

// The message as a JSON-RPC 2.0 object.
Json message_to_json(const Message& message);
// The message's JSON text; fails with a Message error when a value cannot be encoded.
Result<std::string> encode_message(const Message& message);
// Appends a value's JSON text; throws Json::exception when a text in it is not UTF-8.
void append_json(std::string& out, const Json& value);
// A successful response up to its result, `{"id":...,"jsonrpc":"2.0","result":`, for a
// caller that writes the result itself and then the closing brace. Throws as append_json.
std::string response_head(const Json& id);
// The framed form: header, blank line, body.
std::string frame_body(std::string_view body);

// Reads one message from a JSON body. A body that is not JSON (invalid UTF-8 and lone
// surrogate escapes included) or nests deeper than kMaxJsonDepth is Malformed with
// kParseError; JSON that is not a request, notification or response (a batch array, an id
// that is neither an integer nor a text, a method that is not a text, params that are
// neither an object nor an array) is Malformed with kInvalidRequest.
Message parse_message(std::string_view body);

// The error response that answers a malformed message.
Response malformed_response(const Malformed& malformed);

// A short readable form of a message for error texts.
std::string describe_message(const Message& message);

// Where framed bytes come from. `read` fills at most `size` bytes and returns how many it
// read, 0 at the end of input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

// A ByteSource over bytes held in memory.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override;

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Cuts framed message bodies out of a byte stream. A header section is lines ending in
// CR LF up to an empty line; it must hold a "Content-Length"; other headers are ignored.
class FrameReader {
public:
    explicit FrameReader(ByteSource& source) : source_(source) {}

    // The next body; nothing at a clean end of input (between messages); an Io error for
    // broken framing, a body over kMaxContentLength, or input that ends inside a message.
    Result<std::optional<std::string>> next_body();

private:
    // Fills the buffer when it is used up; false at the end of input.
    Result<bool> fill();
    // One header line without its CR LF; nothing at the end of input before any byte.
    Result<std::optional<std::string>> header_line(bool first);

    ByteSource& source_;
    std::string buffer_;
    std::size_t pos_ = 0;
};

// Whether a notification is the protocol's "exit".
bool is_exit_notification(const Message& message);

}  // namespace ovren::lsp
