#pragma once
// A multi-producer, multi-consumer channel: the one way a producer thread
// streams values to a consumer.
//
// Unbounded channels keep every item in FIFO order. Keep-newest channels
// hold at most n items and drop the oldest buffered one when full, so a slow
// consumer (a preview, a progress view) always catches up with the latest
// state instead of working through a backlog; they never block a producer.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/core/cancel_token.h"

namespace velmora {

struct ChannelPolicy {
    static ChannelPolicy unbounded() { return ChannelPolicy{}; }
    // n must be at least 1.
    static ChannelPolicy keepNewest(size_t n) {
        if (n == 0) throw std::invalid_argument("keepNewest channel needs room for one item");
        ChannelPolicy p;
        p.capacity = n;
        return p;
    }

    // 0: unbounded.
    size_t capacity = 0;
};

template <class T>
class Channel {
public:
    explicit Channel(ChannelPolicy policy = ChannelPolicy::unbounded()) : policy_(policy) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False (and the item discarded) once the channel is closed.
    bool send(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            if (policy_.capacity != 0 && items_.size() >= policy_.capacity) {
                items_.pop_front();
                ++dropped_;
            }
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }

    // Idempotent. Buffered items stay receivable; every blocked receiver wakes.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Blocks until an item arrives; nullopt once closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return popLocked();
    }

    // As receive(), but also returns nullopt as soon as `token` is cancelled
    // (buffered items are then left for other receivers).
    std::optional<T> receive(const CancelToken& token) {
        // Registered before the lock is taken: on a cancelled token the
        // callback runs right here, and it takes the lock itself. Declared
        // before the lock so that it is destroyed after the lock is released
        // (its destructor may wait for a callback that needs the lock).
        CancelRegistration wake = token.onCancel([this] {
            { std::lock_guard lock(mutex_); }
            ready_.notify_all();
        });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return token.isCancelled() || !items_.empty() || closed_; });
        if (token.isCancelled()) {
            // We may have taken a send's single wake-up: pass it on.
            if (!items_.empty()) ready_.notify_one();
            return std::nullopt;
        }
        return popLocked();
    }

    // Never blocks.
    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    // Items discarded by a keep-newest policy (not those refused after close).
    size_t droppedCount() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    const ChannelPolicy policy_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    size_t dropped_ = 0;
    bool closed_ = false;
};

}  // namespace velmora
