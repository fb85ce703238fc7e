// One run's loading: the limits on what transclusions and definitions may load together, and
// what the run has already resolved, so that nothing is loaded twice.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "error.hpp"
#include "source/source.hpp"

namespace ovren {

// What one run may load through transclusions and definition imports together.
struct LoadLimits {
    std::uint64_t max_loads = 10'000;
    std::uint64_t max_bytes = std::uint64_t{256} * 1024 * 1024;
};

// The work of one run's loading: every document transcluded, text fetched or definition read
// counts one load and its bytes against the limits, and what a module has resolved is kept
// by key so that it is not loaded twice. A run (a command, a language-server analysis) opens
// a LoadScope; a loader opens one too, which joins the run's session or, outside any run,
// lasts for that one call. The session belongs to the thread that opened it.
class LoadSession {
public:
    explicit LoadSession(LoadLimits limits) : limits_(limits) {}
    // Counts one load of `bytes` bytes; past a limit the load is refused.
    Status charge(std::uint64_t bytes);
    std::uint64_t loads() const { return loads_; }
    std::uint64_t bytes() const { return bytes_; }
    // What the run has kept under `key` as a `T`, or null.
    template <typename T>
    const T* find(const std::string& key) const {
        auto it = memo_.find(key);
        return it == memo_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <typename T>
    const T& keep(const std::string& key, T value) {
        auto [it, inserted] = memo_.insert_or_assign(key, std::any(std::move(value)));
        return *std::any_cast<T>(&it->second);
    }

private:
    LoadLimits limits_;
    std::uint64_t loads_ = 0;
    std::uint64_t bytes_ = 0;
    std::unordered_map<std::string, std::any> memo_;
};

class LoadScope {
public:
    // Joins the thread's current session, or starts one with `limits` when there is none.
    explicit LoadScope(LoadLimits limits = {});
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;
    LoadSession& session() { return *session_; }

private:
    std::optional<LoadSession> own_;
    LoadSession* session_;
};

// The key under which what is read from `source` is kept: a directory source by its
// directory, any other by its address (such a source must outlive the scope that keeps it).
std::string load_key(const SourceProvider& source);

}  // namespace ovren
