#pragma once
// Cooperative cancellation shared by every background job.
//
// A CancelToken is a cheap handle; copies share one state. Work checks
// isCancelled() (one atomic load) at least once per frame, or registers a
// callback to wake whatever it blocks on. A default-constructed token has no
// state and is never cancelled.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace velmora {

// Thrown by throwIfCancelled(); distinct from every failure so callers can
// tell "stopped on request" from "went wrong".
class CancelledError : public std::runtime_error {
public:
    CancelledError();
};

namespace detail {
struct CancelState;
}

// Keeps a callback registered with a token. Destroying (or reset()) removes
// it; once that returns, the callback is not running and never will run,
// even if another thread is cancelling at that very moment. The one
// exception is a callback that destroys its own registration while running:
// that returns at once rather than waiting for itself.
class [[nodiscard]] CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&& other) noexcept;
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration();

    void reset();

private:
    friend class CancelToken;
    CancelRegistration(std::weak_ptr<detail::CancelState> state, uint64_t id);

    // Weak: a registration must not keep a token's state (and its other
    // callbacks) alive after every token handle is gone.
    std::weak_ptr<detail::CancelState> state_;
    uint64_t id_ = 0;
};

class CancelToken {
public:
    // Never cancelled; cancel() on it does nothing.
    CancelToken() = default;
    static CancelToken create();

    // Idempotent. The first call runs every registered callback once, in
    // registration order, on the calling thread, with no lock held. If a
    // callback throws, the others still run and the first exception is
    // rethrown afterwards.
    void cancel();
    bool isCancelled() const;
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Runs `fn` at once on the calling thread when already cancelled (the
    // returned registration is then empty); otherwise `fn` runs on the
    // cancelling thread. On a default token `fn` never runs.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> fn) const;

    // A token cancelled together with this one, and cancellable on its own
    // without touching this one. The child holds no strong reference to its
    // parent, and dropping the child unregisters it from the parent. The
    // child of a default token is a fresh token.
    CancelToken child() const;

    // Callbacks registered and not yet run (diagnostics and tests).
    size_t pendingCallbackCount() const;

private:
    explicit CancelToken(std::shared_ptr<detail::CancelState> state);

    std::shared_ptr<detail::CancelState> state_;
};

// The bridge from a cancel token to an atomic stop flag, for code that polls
// a flag (FFmpeg's interrupt callback, a decode loop, an encoding thread)
// rather than holding the token. The flag is raised by the token it follows
// and by raise(); it never falls again. Not movable: the token's callback
// holds its address, and is unregistered before the flag dies.
class StopFlag {
public:
    StopFlag() = default;
    explicit StopFlag(const CancelToken& token) { follow(token); }
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // From now on the token's cancellation raises the flag and then runs
    // `alsoOnCancel` (when given) on the cancelling thread; at once when the
    // token is already cancelled. Replaces any token followed before.
    void follow(const CancelToken& token, std::function<void()> alsoOnCancel = {});
    // No token raises the flag any more; once this returns, no callback of
    // the followed token is running.
    void stopFollowing() { registration_.reset(); }

    void raise() noexcept { flag_.store(true); }
    bool isRaised() const noexcept { return flag_.load(); }
    // The flag itself, for interfaces that poll an atomic.
    const std::atomic<bool>* get() const noexcept { return &flag_; }

private:
    std::atomic<bool> flag_{false};
    CancelRegistration registration_;  // after flag_: unregistered before the flag dies
};

}  // namespace velmora
