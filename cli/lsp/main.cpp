// `ovren-lsp`: the language server, spoken to over standard input and output.
#include <csignal>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lsp/server.hpp"

int main() {
#if defined(__GLIBC__)
    // A session asks the same things of the same documents again and again, so one request
    // needs about the memory the last one freed. The allocator keeps up to 64 MiB of freed
    // memory for it, and serves blocks up to 32 MiB from that memory, rather than giving pages
    // back to the system after each request and faulting them in anew for the next (its
    // default adjusts both as blocks come and go, which makes the first requests on a larger
    // document pay for fresh pages more than once).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // A client that goes away must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    ovren::Status status = ovren::lsp::run_server();
    if (!status) {
        std::cerr << "Error: " << status.error().display() << std::endl;
        return 1;
    }
    return 0;
}
