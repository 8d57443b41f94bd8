/*
 * Spreads indexed pieces of work over a fixed set of threads and the calling thread. parallelFor
 * posts helper tasks to one of two queues, and each task, like the caller, draws indices from a
 * shared counter until they run out. The caller waits for finished pieces, not for helper tasks,
 * so a loop completes even if no helper gets to it.
 */
#include "wholeframe/core/WholeFrameThreadPool.h"

#include <atomic>
#include <exception>
#include <memory>

#include "native/vlm_native.h"

namespace velmora {

WholeFrameThreadPool::WholeFrameThreadPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WholeFrameThreadPool::~WholeFrameThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void WholeFrameThreadPool::post(std::function<void()> task, bool background) {
    {
        std::lock_guard lock(mutex_);
        (background ? backgroundTasks_ : tasks_).push_back(std::move(task));
    }
    ready_.notify_one();
}

void WholeFrameThreadPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty() || !backgroundTasks_.empty(); });
            auto& queue = tasks_.empty() ? backgroundTasks_ : tasks_;
            // Both queues can be empty here only when stopping, so tasks already queued still run
            // before a thread exits.
            if (queue.empty()) return;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
}

void WholeFrameThreadPool::parallelFor(int64_t count, const std::function<void(int64_t)>& piece, bool background) {
    if (count <= 0) return;
    struct Loop {
        std::atomic<int64_t> next{0};
        int64_t done = 0;
        std::mutex mutex;
        std::condition_variable finished;
        std::vector<std::exception_ptr> errors;
    };
    // Shared ownership, because a helper task may start after parallelFor has returned. It then
    // draws an index past the end and leaves without touching `piece`, whose reference may no
    // longer be valid.
    auto loop = std::make_shared<Loop>();
    loop->errors.resize(static_cast<size_t>(count));
    // Takes pieces until none is left; a helper that starts late finds none.
    const auto work = [loop, count, &piece](bool helper, std::atomic<int64_t>* cpu) {
        const double cpu0 = helper ? wf_thread_cpu_seconds() : 0;
        int64_t ran = 0;
        for (int64_t i; (i = loop->next.fetch_add(1)) < count; ++ran) {
            try {
                piece(i);
            } catch (...) {
                // A failure is stored in its own slot and the piece still counts as done;
                // otherwise the caller would wait forever.
                loop->errors[static_cast<size_t>(i)] = std::current_exception();
            }
        }
        if (ran == 0) return;
        // Added before `done` is raised, so the caller finds this time counted when the loop
        // returns.
        if (helper) *cpu += static_cast<int64_t>((wf_thread_cpu_seconds() - cpu0) * 1e9);
        std::lock_guard lock(loop->mutex);
        loop->done += ran;
        if (loop->done == count) loop->finished.notify_all();
    };
    // The caller works too, so a loop of one piece posts nothing.
    const int64_t helpers = std::min<int64_t>(static_cast<int64_t>(threads_.size()), count - 1);
    for (int64_t h = 0; h < helpers; ++h) post([work, this] { work(true, &helperNanoseconds_); }, background);
    // A background loop runs on a thread of its own, whose work is done for the same caller.
    work(background, &helperNanoseconds_);
    {
        std::unique_lock lock(loop->mutex);
        loop->finished.wait(lock, [&] { return loop->done == count; });
    }
    for (const auto& error : loop->errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace velmora
