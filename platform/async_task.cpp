#include "platform/async_task.h"

#include <QCoreApplication>
#include <QThreadPool>

#include "platform/main_thread.h"

namespace velmora {

void deliverOnMainThread(QPointer<QObject> guard, std::function<void()> fn) {
    // Posted through the application object, which outlives every state object;
    // the guard then decides on the main thread whether the receiver is still there.
    runOnMainThread(QCoreApplication::instance(), [guard = std::move(guard), fn = std::move(fn)] {
        if (guard) fn();
    });
}

namespace detail {

void startOnWorkerPool(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

}  // namespace detail

void AsyncTaskHandle::whenEnded(std::function<void()> fn) {
    if (!fn) return;
    if (ended_) {
        fn();
        return;
    }
    waiters_.push_back(std::move(fn));
}

void AsyncTaskHandle::markEnded() {
    if (ended_) return;
    ended_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter();
}

}  // namespace velmora
