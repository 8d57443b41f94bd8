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

struct WorkerPool::Loop::State {
    WorkerPool* pool = nullptr;
    std::function<void(int64_t)> piece;
    int64_t count = 0;
    bool background = false;
    std::atomic<int64_t> next{0};
    int64_t done = 0;
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::exception_ptr> errors;

    // Takes pieces until none is left. A helper on a background loop goes
    // back to the queue between pieces when another loop waits for helpers;
    // the loop's caller finishes it.
    void work(bool helper, bool yields) {
        const double cpu0 = helper ? threadCPUSeconds() : 0;
        int64_t ran = 0;
        for (int64_t i; (!yields || pool->waiting_.load(std::memory_order_relaxed) == 0) &&
                        (i = next.fetch_add(1)) < count;
             ++ran) {
            try {
                piece(i);
            } catch (...) {
                errors[static_cast<size_t>(i)] = std::current_exception();
            }
        }
        if (ran == 0) return;
        if (helper) pool->helperNanoseconds_ += static_cast<int64_t>((threadCPUSeconds() - cpu0) * 1e9);
        std::lock_guard lock(mutex);
        done += ran;
        if (done == count) finished.notify_all();
    }
};

WorkerPool::Loop& WorkerPool::Loop::operator=(Loop&& other) noexcept {
    if (this != &other) {
        if (state_) {
            try {
                finish();
            } catch (...) {
            }
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

WorkerPool::Loop::~Loop() {
    if (!state_) return;
    try {
        finish();
    } catch (...) {
    }
}

void WorkerPool::Loop::finish() {
    if (!state_) return;
    const auto state = std::move(state_);
    // The caller of a background loop works for someone else: it is counted as a helper.
    state->work(state->background, false);
    {
        std::unique_lock lock(state->mutex);
        state->finished.wait(lock, [&] { return state->done == state->count; });
    }
    std::exception_ptr first;
    for (const auto& error : state->errors)
        if (error && !first) first = error;
    // A helper may let go of the state last; the caller alone holds the exception it throws.
    state->errors.clear();
    if (first) std::rethrow_exception(first);
}

WorkerPool::Loop WorkerPool::start(int64_t count, std::function<void(int64_t)> piece, unsigned threads,
                                   bool background) {
    Loop loop;
    if (count <= 0) return loop;
    auto state = std::make_shared<Loop::State>();
    state->pool = this;
    state->piece = std::move(piece);
    state->count = count;
    state->background = background;
    state->errors.resize(static_cast<size_t>(count));
    // A helper that starts late finds nothing left and lets go of the state.
    int64_t helpers = std::min<int64_t>(static_cast<int64_t>(threads_.size()), count - 1);
    if (threads > 0) helpers = std::min<int64_t>(helpers, static_cast<int64_t>(threads) - 1);
    for (int64_t h = 0; h < helpers; ++h) post([state, background] { state->work(true, background); }, background);
    loop.state_ = std::move(state);
    return loop;
}

void WorkerPool::parallelFor(int64_t count, const std::function<void(int64_t)>& piece, unsigned threads,
                             bool background) {
    start(count, piece, threads, background).finish();
}

}  // namespace velmora
