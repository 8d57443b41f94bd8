#include "platform/core/cancel_token.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora {

CancelledError::CancelledError() : std::runtime_error("已取消") {}

namespace detail {

struct CancelState {
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable callbackDone;
    // Ordered by id, so callbacks run in registration order.
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t nextId = 1;
    // The callback cancel() is running right now (0: none), and on which
    // thread, so that a registration being destroyed elsewhere can wait for
    // it to finish and one destroyed from inside it does not wait for itself.
    uint64_t runningId = 0;
    std::thread::id cancellingThread;

    // A child's hook into its parent; released once the child is cancelled.
    CancelRegistration parentRegistration;
};

}  // namespace detail

using detail::CancelState;

// ---- CancelRegistration ----------------------------------------------------

CancelRegistration::CancelRegistration(std::weak_ptr<CancelState> state, uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancelRegistration::~CancelRegistration() { reset(); }

void CancelRegistration::reset() {
    const uint64_t id = std::exchange(id_, 0);
    const std::shared_ptr<CancelState> s = state_.lock();
    state_.reset();
    if (!s || id == 0) return;

    std::function<void()> removed;  // its captures die outside the lock
    {
        std::unique_lock lock(s->mutex);
        auto it = s->callbacks.find(id);
        if (it != s->callbacks.end()) {
            removed = std::move(it->second);
            s->callbacks.erase(it);
        } else if (s->runningId == id && s->cancellingThread != std::this_thread::get_id()) {
            s->callbackDone.wait(lock, [&] { return s->runningId != id; });
        }
    }
}

// ---- CancelToken -----------------------------------------------------------

CancelToken::CancelToken(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}

CancelToken CancelToken::create() { return CancelToken(std::make_shared<CancelState>()); }

void CancelToken::cancel() {
    // Keep the state alive even if a callback drops the last other handle.
    const std::shared_ptr<CancelState> s = state_;
    if (!s) return;

    std::exception_ptr firstError;
    CancelRegistration parentRegistration;
    {
        std::unique_lock lock(s->mutex);
        if (s->cancelled.load(std::memory_order_relaxed)) return;
        s->cancelled.store(true, std::memory_order_release);
        s->cancellingThread = std::this_thread::get_id();

        while (!s->callbacks.empty()) {
            auto it = s->callbacks.begin();
            s->runningId = it->first;
            std::function<void()> fn = std::move(it->second);
            s->callbacks.erase(it);
            lock.unlock();
            try {
                fn();
            } catch (...) {
                if (!firstError) firstError = std::current_exception();
            }
            // Destroy the captures before telling a waiting registration
            // that its callback is finished.
            fn = nullptr;
            lock.lock();
            s->runningId = 0;
            s->callbackDone.notify_all();
        }
        parentRegistration = std::move(s->parentRegistration);
    }
    // A cancelled child no longer needs its parent; when the parent's own
    // callback got us here this is a self-unregistration and returns at once.
    parentRegistration.reset();
    if (firstError) std::rethrow_exception(firstError);
}

bool CancelToken::isCancelled() const { return state_ && state_->cancelled.load(std::memory_order_acquire); }

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
}

CancelRegistration CancelToken::onCancel(std::function<void()> fn) const {
    if (!state_ || !fn) return {};
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load(std::memory_order_relaxed)) {
            const uint64_t id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(fn));
            return CancelRegistration(state_, id);
        }
    }
    fn();
    return {};
}

CancelToken CancelToken::child() const {
    CancelToken c = create();
    if (!state_) return c;
    // The parent holds the child only weakly: a dropped child is simply skipped.
    std::weak_ptr<CancelState> weakChild = c.state_;
    CancelRegistration reg = onCancel([weakChild] {
        if (std::shared_ptr<CancelState> cs = weakChild.lock()) CancelToken(std::move(cs)).cancel();
    });
    std::lock_guard lock(c.state_->mutex);
    c.state_->parentRegistration = std::move(reg);
    return c;
}

size_t CancelToken::pendingCallbackCount() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->callbacks.size();
}

void StopFlag::follow(const CancelToken& token, std::function<void()> alsoOnCancel) {
    registration_.reset();
    registration_ = token.onCancel([this, also = std::move(alsoOnCancel)] {
        raise();
        if (also) also();
    });
}

}  // namespace velmora
