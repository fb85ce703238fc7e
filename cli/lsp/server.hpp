// The language server's spine: the initialize handshake, the receive loop with the store of
// open documents, request dispatch, diagnostics publication, and the shutdown sequence.
#pragma once

#include <array>
#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.hpp"
#include "connection.hpp"
#include "store.hpp"

namespace ovren::lsp {

// The semantic-token legend, indexed by TokenKind.
inline constexpr std::array<std::string_view, 7> SEMANTIC_TOKEN_TYPES = {
    "namespace", "keyword", "comment", "number", "variable", "macro", "operator"};

struct ServerOptions {
    // Where the notice about a malformed notification goes; null for nowhere.
    std::ostream* notices = nullptr;
    // How long to wait for "exit" after answering "shutdown".
    std::chrono::milliseconds exit_timeout{30000};
};

// The capabilities object of the initialize result.
Json server_capabilities();

// The handshake, then the receive loop until the input closes or "shutdown" is followed by
// "exit". An error is a protocol error of the handshake or of the shutdown sequence, or a
// message that could not be encoded or sent.
Status run_loop(Connection& connection, const ServerOptions& options);

// Answers one request (not "shutdown") with exactly one response.
Status handle_request(Connection& connection, const DocumentStore& store, Request request);

// Publishes the diagnostics of a stored document; sends nothing when it is not stored.
Status publish_diagnostics_for(Connection& connection, const DocumentStore& store,
                               std::string uri);
Status send_diagnostics(Connection& connection, std::string uri,
                        const std::vector<Diagnostic>& diagnostics);

// The whole program over standard input and output.
Status run_server();

}  // namespace ovren::lsp
