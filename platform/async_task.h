#pragma once
// How the whole-frame session and its registries wait for work without
// blocking the main thread.
//
// The session and the three registries live on the main thread, which
// serializes their operations. A stage runs on a pool thread and its outcome
// comes back to the main thread as a completion call, so everything a
// registry decides at write-back time (tokens, generations, file stamps) is
// decided on the main thread, after whatever else ran there meanwhile.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QPointer>

#include "platform/core/cancel_token.h"

class QObject;

namespace velmora {

// The value of a finished step, or the exception it threw.
template <class T>
class WholeFrameOutcome {
public:
    static WholeFrameOutcome success(T value) {
        WholeFrameOutcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static WholeFrameOutcome failure(std::exception_ptr error) {
        WholeFrameOutcome o;
        o.error_ = error ? std::move(error) : std::make_exception_ptr(std::bad_exception());
        return o;
    }
    template <class E>
    static WholeFrameOutcome failure(const E& error) {
        return failure(std::make_exception_ptr(error));
    }

    bool ok() const { return value_.has_value(); }
    const std::exception_ptr& error() const { return error_; }
    // The value; rethrows the step's exception when it failed.
    T& value() {
        if (!value_) std::rethrow_exception(error_);
        return *value_;
    }
    const T& value() const {
        if (!value_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    WholeFrameOutcome() = default;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Called exactly once, on the main thread, with the outcome of an operation.
template <class T>
using WholeFrameCompletion = std::function<void(WholeFrameOutcome<T>)>;

// Runs `fn` on the main thread when the object behind `guard` still exists
// there. Callable from any thread: the guard was taken on the main thread
// while the object was alive, so a worker never touches an object that the
// main thread may be destroying. Needs the application object (a
// QCoreApplication) and its event loop; without one nothing is delivered.
void wholeFrameDeliver(QPointer<QObject> guard, std::function<void()> fn);

namespace detail {
void startOnWorkerPool(std::function<void()> job);
}

// Runs `work` on the shared worker pool and hands its outcome to `done` on
// the main thread, unless `context` is gone by then. Call on the main thread.
template <class T>
void wholeFrameRunOnWorker(QObject* context, std::function<T()> work, WholeFrameCompletion<T> done) {
    QPointer<QObject> guard(context);
    detail::startOnWorkerPool([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<std::optional<WholeFrameOutcome<T>>>();
        try {
            outcome->emplace(WholeFrameOutcome<T>::success(work()));
        } catch (...) {
            outcome->emplace(WholeFrameOutcome<T>::failure(std::current_exception()));
        }
        // The work's captures (sources, records) are released here, on the worker.
        work = nullptr;
        wholeFrameDeliver(guard, [outcome, done = std::move(done)] { done(std::move(**outcome)); });
    });
}

// Delivers `outcome` to `done` on the main thread in a later turn of the
// event loop: an operation that fails before it starts any work still
// answers asynchronously, like every other outcome.
template <class T>
void wholeFrameDeliverLater(QObject* context, WholeFrameCompletion<T> done, WholeFrameOutcome<T> outcome) {
    auto shared = std::make_shared<WholeFrameOutcome<T>>(std::move(outcome));
    wholeFrameDeliver(QPointer<QObject>(context), [shared, done = std::move(done)] { done(std::move(*shared)); });
}

// A task of the session on the main thread: its cancel token, and the
// callers waiting for it to end. Main thread only.
class WholeFrameTaskHandle {
public:
    explicit WholeFrameTaskHandle(CancelToken token) : token_(std::move(token)) {}

    const CancelToken& token() const { return token_; }
    void cancel() { token_.cancel(); }
    bool hasEnded() const { return ended_; }

    // Runs `fn` when the task ends; at once when it already has.
    void whenEnded(std::function<void()> fn);
    // Marks the end and runs the waiters, in the order they were added.
    void markEnded();

private:
    CancelToken token_;
    bool ended_ = false;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace velmora
