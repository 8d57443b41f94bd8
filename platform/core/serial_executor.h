#pragma once
// One named worker thread running submitted work in FIFO order: for a
// registry, cache or writer whose operations must never overlap.
//
// Work never waits on the future of other work submitted to the same
// executor (it would wait for itself).

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmora {

class SerialExecutor {
public:
    // The thread is named after `name`, cut to the 15 bytes Linux allows
    // (never inside a UTF-8 sequence).
    explicit SerialExecutor(std::string name);
    // Runs everything already queued, then joins the worker.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // An exception thrown by `f` is delivered through the future.
    template <class F>
    auto submit(F f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        // std::function needs a copyable target; the task itself is move-only.
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> result = task->get_future();
        enqueue([task] { (*task)(); });
        return result;
    }

    const std::string& name() const { return name_; }
    // True on this executor's worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

    // `name` as the thread will carry it.
    static std::string threadName(const std::string& name);

private:
    void enqueue(std::function<void()> job);
    void run();

    const std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace velmora
