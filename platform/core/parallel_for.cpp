#include "platform/core/parallel_for.h"

#include <time.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace velmora {

double threadCPUSeconds() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

WorkerPool::WorkerPool(int helpers) {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: a loop may still run on another thread while the
    // process exits.
    static WorkerPool* const pool =
        new WorkerPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return *pool;
}

void WorkerPool::post(std::function<void()> task, bool background) {
    {
        std::lock_guard lock(mutex_);
        (background ? backgroundTasks_ : tasks_).push_back(std::move(task));
        if (!background) ++waiting_;
    }
    ready_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty() || !backgroundTasks_.empty(); });
            auto& queue = tasks_.empty() ? backgroundTasks_ : tasks_;
            if (queue.empty()) return;
            if (!tasks_.empty()) --waiting_;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
}

void WorkerPool::parallelFor(int64_t count, const std::function<void(int64_t)>& piece, unsigned threads,
                             bool background) {
    if (count <= 0) return;
    struct Loop {
        std::atomic<int64_t> next{0};
        int64_t done = 0;
        std::mutex mutex;
        std::condition_variable finished;
        std::vector<std::exception_ptr> errors;
    };
    auto loop = std::make_shared<Loop>();
    loop->errors.resize(static_cast<size_t>(count));
    // Takes pieces until none is left; a helper that starts late finds none
    // and never touches `piece`, which may be gone by then.
    // A helper on a background loop goes back to the queue between pieces
    // when another loop waits for helpers; the loop's caller finishes it.
    const auto work = [this, loop, count, &piece](bool helper, bool yields, std::atomic<int64_t>* cpu) {
        const double cpu0 = helper ? threadCPUSeconds() : 0;
        int64_t ran = 0;
        for (int64_t i; (!yields || waiting_.load(std::memory_order_relaxed) == 0) &&
                        (i = loop->next.fetch_add(1)) < count;
             ++ran) {
            try {
                piece(i);
            } catch (...) {
                loop->errors[static_cast<size_t>(i)] = std::current_exception();
            }
        }
        if (ran == 0) return;
        if (helper) *cpu += static_cast<int64_t>((threadCPUSeconds() - cpu0) * 1e9);
        std::lock_guard lock(loop->mutex);
        loop->done += ran;
        if (loop->done == count) loop->finished.notify_all();
    };
    int64_t helpers = std::min<int64_t>(static_cast<int64_t>(threads_.size()), count - 1);
    if (threads > 0) helpers = std::min<int64_t>(helpers, static_cast<int64_t>(threads) - 1);
    for (int64_t h = 0; h < helpers; ++h)
        post([work, this, background] { work(true, background, &helperNanoseconds_); }, background);
    work(background, false, &helperNanoseconds_);
    {
        std::unique_lock lock(loop->mutex);
        loop->finished.wait(lock, [&] { return loop->done == count; });
    }
    for (const auto& error : loop->errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace velmora
