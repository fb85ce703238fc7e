// The loading budget and memo of one run, and the thread's current session.
#include "load_session.hpp"

#include <cstdio>

namespace ovren {
namespace {

// Points into the outermost LoadScope of this thread and owns nothing; null while no scope is
// open.
thread_local LoadSession* current_session = nullptr;

// Only exact multiples are shortened: 268435456 gives "256 MiB", but 1048577 stays "1048577
// bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

Status LoadSession::charge(std::uint64_t bytes) {
    if (loads_ >= limits_.max_loads)
        return Error::message("loading refused: more than " + std::to_string(limits_.max_loads) +
                              " transclusions and definition loads in one run");
    // Subtracting cannot wrap, since bytes_ never passes max_bytes, whereas bytes_ + bytes could
    // overflow. A refusal leaves both counters unchanged.
    if (bytes > limits_.max_bytes - bytes_)
        return Error::message("loading refused: transclusions and definitions exceed " +
                              size_text(limits_.max_bytes) + " in one run");
    ++loads_;
    bytes_ += bytes;
    return {};
}

LoadScope::LoadScope(LoadLimits limits) : session_(current_session) {
    if (session_) return;
    own_.emplace(limits);
    session_ = &*own_;
    current_session = session_;
}

// Only the scope that started the session clears the pointer; a joined scope leaves it for the
// outer one still using it.
LoadScope::~LoadScope() {
    if (own_) current_session = nullptr;
}

// Two directory sources with the same directory string share a key.
std::string load_key(const SourceProvider& source) {
    if (const auto* directory = dynamic_cast<const FileSystemSource*>(&source))
        return "dir:" + directory->directory();
    char address[32];
    std::snprintf(address, sizeof address, "at:%p", static_cast<const void*>(&source));
    return address;
}

}  // namespace ovren
