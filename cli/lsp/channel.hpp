// A channel with no queue between one sending and one receiving thread: a send waits until
// the receiver has taken the value. Either side may close it; a send to a closed receiver
// fails and gives the value up, a receive from a closed sender reports the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ovren::lsp {

template <typename T>
class Channel {
public:
    enum class Received : std::uint8_t { Value, Closed, TimedOut };

    bool send(T value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !slot_ || receiver_closed_; });
        if (receiver_closed_) return false;
        slot_ = std::move(value);
        const std::uint64_t ticket = ++sent_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return taken_ >= ticket || receiver_closed_; });
        if (taken_ >= ticket) return true;
        slot_.reset();
        return false;
    }

    Received receive(T& out, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return slot_.has_value() || sender_closed_; };
        if (timeout) {
            if (!changed_.wait_for(lock, *timeout, ready)) return Received::TimedOut;
        } else {
            changed_.wait(lock, ready);
        }
        if (!slot_) return Received::Closed;
        out = std::move(*slot_);
        slot_.reset();
        ++taken_;
        changed_.notify_all();
        return Received::Value;
    }

    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
        changed_.notify_all();
    }

    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> slot_;
    std::uint64_t sent_ = 0;
    std::uint64_t taken_ = 0;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace ovren::lsp
