#pragma once
// The one parallel loop of the algorithm layers. A loop runs piece(i) for i
// in [0, count) on the calling thread and on helper threads of a pool, each
// piece wholly on one thread. Pieces must be independent and write only their
// own slots, so results never depend on the thread count. When pieces throw,
// all pieces still end, and the exception of the lowest index is rethrown, as
// a plain loop would have thrown it.
//
// The caller always takes pieces itself, so a loop ends even when every
// helper is busy elsewhere (a loop inside a piece of another loop, or two
// loops started at once from different threads); a helper that comes late
// finds nothing left to do.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

// CPU seconds the calling thread has used (its own thread clock).
double threadCPUSeconds();

class WorkerPool {
public:
    // `helpers` threads besides the callers (0: callers do all the work).
    explicit WorkerPool(int helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool: one helper per core beyond the caller's. It lives
    // until the process ends.
    static WorkerPool& shared();

    int helpers() const { return static_cast<int>(threads_.size()); }

    // CPU seconds the helpers spent on pieces so far (their own thread
    // clocks), so that callers can count the work done for them elsewhere.
    double helperCPUSeconds() const { return static_cast<double>(helperNanoseconds_.load()) / 1e9; }

    // Runs the loop on the caller and at most `threads - 1` helpers (0: all
    // of them) and returns when every piece has ended. Helpers take the
    // pieces of a background loop only when no other loop waits for them,
    // and leave it between pieces when one does, queuing their turn again
    // behind it; its caller is counted as a helper, as it works for someone
    // else.
    void parallelFor(int64_t count, const std::function<void(int64_t)>& piece, unsigned threads = 0,
                     bool background = false);

    // A loop the helpers start on while its caller goes on with other work;
    // every piece is offered to them, even a single one. finish() runs on
    // the calling thread the pieces no helper has taken, returns when every
    // piece has ended and rethrows as parallelFor does; the destructor
    // finishes a loop not finished yet (and drops its errors).
    class Loop {
    public:
        Loop() = default;
        Loop(Loop&&) noexcept = default;
        Loop& operator=(Loop&& other) noexcept;
        ~Loop();
        void finish();

    private:
        friend class WorkerPool;
        struct State;
        std::shared_ptr<State> state_;
    };
    Loop start(int64_t count, std::function<void(int64_t)> piece, unsigned threads = 0, bool background = false);

private:
    Loop begin(int64_t count, std::function<void(int64_t)> piece, unsigned threads, bool background,
               bool callerJoins);
    void post(const std::function<void()>& task, int64_t copies, bool background, bool wakeHelpers = true);
    // A helper's turn on a loop; a turn on a background loop that gave way
    // to waiting work is queued again behind that work.
    static void help(const std::shared_ptr<Loop::State>& state);
    void run();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::deque<std::function<void()>> backgroundTasks_;
    bool stopping_ = false;
    // Bumped after every post and at the end; idle helpers sleep on it. A
    // poster never waits for the helpers it wakes.
    std::atomic<uint32_t> posted_{0};
    std::vector<std::thread> threads_;
    std::atomic<int64_t> helperNanoseconds_{0};
    std::atomic<int> waiting_{0};  // tasks in tasks_
};

// A loop on the process's pool, on up to `threads` threads (0: one per core).
template <class F>
void parallelFor(int64_t count, F&& piece, unsigned threads = 0) {
    if (count <= 0) return;
    if (count == 1 || threads == 1) {
        for (int64_t i = 0; i < count; ++i) piece(i);
        return;
    }
    WorkerPool::shared().parallelFor(count, std::function<void(int64_t)>(std::ref(piece)), threads);
}

}  // namespace velmora
