// Fuzzes the language server's message handling without its threads.
// An input that begins with "Content-Length" is fed as it stands: whatever arrives, the loop
// must end, and everything it sends must be JSON.
// Any other input is a sequence of message bodies, one per line, sent after a fixed handshake,
// each followed by a probe request. Bodies that end a session on purpose ("shutdown" and
// "exit") are left out. However malformed the bodies are, the server must answer every probe,
// in order, and end without error when the input ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/server.hpp"

namespace {

using ovren::lsp::frame_body;

bool ends_session(const ovren::lsp::Message& message) {
    if (const auto* request = std::get_if<ovren::lsp::Request>(&message))
        return request->method == "shutdown";
    return ovren::lsp::is_exit_notification(message);
}

std::string probe_id(std::size_t k) { return "probe " + std::to_string(k); }

std::vector<std::string> run(const std::string& bytes, bool require_success) {
    ovren::lsp::ScriptedConnection connection(bytes);
    ovren::lsp::ServerOptions options;
    options.exit_timeout = std::chrono::milliseconds(0);
    ovren::Status status = ovren::lsp::run_loop(connection, options);
    if (require_success && (!status || connection.input_error())) __builtin_trap();
    for (const std::string& body : connection.sent())
        if (!nlohmann::json::accept(body)) __builtin_trap();
    return connection.sent();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with("Content-Length")) {
        run(std::string(input), false);
        return 0;
    }
    std::string bytes =
        frame_body(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})") +
        frame_body(R"({"jsonrpc":"2.0","method":"initialized"})");
    std::size_t probes = 0;
    std::size_t pos = 0;
    while (pos <= input.size()) {
        std::size_t nl = input.find('\n', pos);
        if (nl == std::string_view::npos) nl = input.size();
        std::string_view body = input.substr(pos, nl - pos);
        pos = nl + 1;
        if (ends_session(ovren::lsp::parse_message(body))) continue;
        bytes += frame_body(body);
        bytes += frame_body(nlohmann::json{{"jsonrpc", "2.0"},
                                           {"id", probe_id(probes++)},
                                           {"method", "$/probe"}}
                                .dump());
    }
    std::vector<std::string> sent = run(bytes, true);
    // Each probe's answer, found after the one before it.
    std::size_t next = 0;
    for (const std::string& body : sent) {
        if (next == probes) break;
        nlohmann::json message = nlohmann::json::parse(body);
        if (message.contains("id") && message["id"] == probe_id(next)) ++next;
    }
    if (next != probes) __builtin_trap();
    return 0;
}
