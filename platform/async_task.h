#pragma once
// Running work on a worker and answering on the main thread: the one
// mechanism for state objects that live on the main thread and must not
// block it.
//
// A state object (a session, a registry) lives on the main thread, which
// serializes its operations. A step runs on a pool thread and its outcome
// comes back to the main thread as a completion call, so everything the
// object decides at write-back time (tokens, generations, file stamps) is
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
class AsyncOutcome {
public:
    static AsyncOutcome success(T value) {
        AsyncOutcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static AsyncOutcome failure(std::exception_ptr error) {
        AsyncOutcome o;
        o.error_ = error ? std::move(error) : std::make_exception_ptr(std::bad_exception());
        return o;
    }
    template <class E>
    static AsyncOutcome failure(const E& error) {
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
    AsyncOutcome() = default;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Called exactly once, on the main thread, with the outcome of an operation.
template <class T>
using AsyncCompletion = std::function<void(AsyncOutcome<T>)>;

// Runs `fn` on the main thread when the object behind `guard` still exists
// there. Callable from any thread: the guard was taken on the main thread
// while the object was alive, so a worker never touches an object that the
// main thread may be destroying. Needs the application object (a
// QCoreApplication) and its event loop; without one nothing is delivered.
void deliverOnMainThread(QPointer<QObject> guard, std::function<void()> fn);

namespace detail {
void startOnWorkerPool(std::function<void()> job);
}

// Runs `work` on the shared worker pool and hands its outcome to `done` on
// the main thread, unless `context` is gone by then. Call on the main thread.
template <class T>
void runOnWorker(QObject* context, std::function<T()> work, AsyncCompletion<T> done) {
    QPointer<QObject> guard(context);
    detail::startOnWorkerPool([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<std::optional<AsyncOutcome<T>>>();
        try {
            outcome->emplace(AsyncOutcome<T>::success(work()));
        } catch (...) {
            outcome->emplace(AsyncOutcome<T>::failure(std::current_exception()));
        }
        // The work's captures (sources, records) are released here, on the worker.
        work = nullptr;
        deliverOnMainThread(guard, [outcome, done = std::move(done)] { done(std::move(**outcome)); });
    });
}

// Delivers `outcome` to `done` on the main thread in a later turn of the
// event loop: an operation that fails before it starts any work still
// answers asynchronously, like every other outcome.
template <class T>
void deliverLater(QObject* context, AsyncCompletion<T> done, AsyncOutcome<T> outcome) {
    auto shared = std::make_shared<AsyncOutcome<T>>(std::move(outcome));
    deliverOnMainThread(QPointer<QObject>(context), [shared, done = std::move(done)] { done(std::move(*shared)); });
}

// A task of a state object on the main thread: its cancel token, and the
// callers waiting for it to end. Main thread only.
class AsyncTaskHandle {
public:
    explicit AsyncTaskHandle(CancelToken token) : token_(std::move(token)) {}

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
