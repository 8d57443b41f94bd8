#pragma once
// A few threads of the analysis's own that split one frame's point work
// among them. Each piece writes only its own slot, so results do not depend
// on the number of threads; the exception of the lowest failing index is
// rethrown, as a plain loop would have thrown it.
//
// OpenCV's own pool parallelizes only one loop at a time in the whole
// process (a loop started while another runs is run serially), so the
// estimator's per-pair loops would often run serially while the frames
// ahead are prepared; these threads are independent of it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class WholeFrameThreadPool {
public:
    // `threads` helpers besides the caller (0: the caller does all).
    explicit WholeFrameThreadPool(int threads);
    ~WholeFrameThreadPool();
    WholeFrameThreadPool(const WholeFrameThreadPool&) = delete;
    WholeFrameThreadPool& operator=(const WholeFrameThreadPool&) = delete;

    int helpers() const { return static_cast<int>(threads_.size()); }

    // CPU seconds the helpers spent on pieces so far (their own thread clocks),
    // so that callers can count the work done for them on other threads.
    double helperCPUSeconds() const { return static_cast<double>(helperNanoseconds_.load()) / 1e9; }

    // Runs piece(0) ... piece(count - 1) on the helpers and the calling
    // thread and returns when all have ended. The helpers take the pieces of
    // a background loop only when no other loop waits for them.
    void parallelFor(int64_t count, const std::function<void(int64_t)>& piece, bool background = false);

private:
    void post(std::function<void()> task, bool background);
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::deque<std::function<void()>> backgroundTasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::atomic<int64_t> helperNanoseconds_{0};
};

}  // namespace velmora
