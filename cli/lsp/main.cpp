// `ovren-lsp`: the language server, spoken to over standard input and output.
#include <csignal>
#include <iostream>

#include "lsp/server.hpp"

int main() {
    // A client that goes away must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    ovren::Status status = ovren::lsp::run_server();
    if (!status) {
        std::cerr << "Error: " << status.error().display() << std::endl;
        return 1;
    }
    return 0;
}
