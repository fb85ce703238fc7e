// Fuzzes the language server's message handling without its threads. An input that begins
// with "Content-Length" is fed as it stands; any other input is read as one JSON body per
// line, framed and sent after a fixed handshake, so that the fuzzer reaches the requests.
// Whatever arrives, the loop must end, and everything it sends must be JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (input.starts_with("Content-Length")) {
        bytes = input;
    } else {
        bytes = ovren::lsp::frame_body(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})") +
                ovren::lsp::frame_body(R"({"jsonrpc":"2.0","method":"initialized"})");
        std::size_t pos = 0;
        while (pos <= input.size()) {
            std::size_t nl = input.find('\n', pos);
            if (nl == std::string_view::npos) nl = input.size();
            bytes += ovren::lsp::frame_body(input.substr(pos, nl - pos));
            pos = nl + 1;
        }
    }
    ovren::lsp::ScriptedConnection connection(bytes);
    ovren::lsp::ServerOptions options;
    options.exit_timeout = std::chrono::milliseconds(0);
    (void)ovren::lsp::run_loop(connection, options);
    for (const std::string& body : connection.sent())
        if (!nlohmann::json::accept(body)) __builtin_trap();
    return 0;
}
