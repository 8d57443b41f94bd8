#include "platform/core/parallel_for.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>

namespace velmora {
namespace {

// Sleeps while *word still holds `expected` (or until a spurious wake-up).
void sleepWhile(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// How long a loop's caller keeps checking for its last pieces before it
// sleeps: the helpers' pieces are short, and waking a sleeping thread on a
// virtual machine can take a millisecond.
constexpr auto kFinishSpin = std::chrono::microseconds(300);

}  // namespace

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
    posted_.fetch_add(1);
    wake(posted_, INT_MAX);
    for (auto& t : threads_) t.join();
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: a loop may still run on another thread while the
    // process exits.
    static WorkerPool* const pool =
        new WorkerPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return *pool;
}

void WorkerPool::post(const std::function<void()>& task, int64_t copies, bool background, bool wakeHelpers) {
    if (copies <= 0) return;
    {
        std::lock_guard lock(mutex_);
        auto& queue = background ? backgroundTasks_ : tasks_;
        for (int64_t c = 0; c < copies; ++c) queue.push_back(task);
        if (!background) waiting_ += static_cast<int>(copies);
    }
    posted_.fetch_add(1);
    // One sleeper is woken here and the helpers wake the rest (see run()):
    // waking a thread costs its waker time, and the poster is the thread
    // the work is for.
    if (wakeHelpers) wake(posted_, 1);
}

void WorkerPool::run() {
    for (;;) {
        // Read before the queues are looked at: a post after this changes it,
        // so the sleep below cannot miss the post's wake-up.
        const uint32_t seen = posted_.load();
        std::function<void()> task;
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            auto& queue = tasks_.empty() ? backgroundTasks_ : tasks_;
            if (!queue.empty()) {
                if (!tasks_.empty()) --waiting_;
                task = std::move(queue.front());
                queue.pop_front();
                more = !tasks_.empty() || !backgroundTasks_.empty();
            }
        }
        // A helper that finds more work queued wakes two more sleepers, so a
        // post of many tasks has every helper going after a few steps.
        if (more) wake(posted_, 2);
        if (task) {
            task();
        } else {
            sleepWhile(posted_, seen);
        }
    }
}

struct WorkerPool::Loop::State {
    WorkerPool* pool = nullptr;
    std::function<void(int64_t)> piece;
    int64_t count = 0;
    bool background = false;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<uint32_t> ended{0};   // 1 once every piece has ended; the caller sleeps on it
    std::vector<std::exception_ptr> errors;

    // Takes pieces until none is left. A helper on a background loop goes
    // back to the queue between pieces when another loop waits for helpers,
    // and answers true when it left pieces behind.
    bool work(bool helper, bool yields) {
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
        const bool left = yields && next.load() < count;
        if (ran == 0) return left;
        if (helper) pool->helperNanoseconds_ += static_cast<int64_t>((threadCPUSeconds() - cpu0) * 1e9);
        if (done.fetch_add(ran) + ran == count) {
            ended.store(1);
            wake(ended, INT_MAX);
        }
        return left;
    }

    void waitForEnd() {
        const auto spinUntil = std::chrono::steady_clock::now() + kFinishSpin;
        for (int k = 0; ended.load() == 0; ++k) {
            if ((k & 63) == 63 && std::chrono::steady_clock::now() > spinUntil) {
                while (ended.load() == 0) sleepWhile(ended, 0);
                return;
            }
            cpuRelax();
        }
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
    state->waitForEnd();
    std::exception_ptr first;
    for (const auto& error : state->errors)
        if (error && !first) first = error;
    // A helper may let go of the state last; the caller alone holds the exception it throws.
    state->errors.clear();
    if (first) std::rethrow_exception(first);
}

void WorkerPool::help(const std::shared_ptr<Loop::State>& state) {
    // The helpers that took the waiting work find the turn when they come back; none is woken for it.
    if (state->work(true, state->background)) state->pool->post([state] { help(state); }, 1, true, false);
}

WorkerPool::Loop WorkerPool::start(int64_t count, std::function<void(int64_t)> piece, unsigned threads,
                                   bool background) {
    return begin(count, std::move(piece), threads, background, false);
}

WorkerPool::Loop WorkerPool::begin(int64_t count, std::function<void(int64_t)> piece, unsigned threads,
                                   bool background, bool callerJoins) {
    Loop loop;
    if (count <= 0) return loop;
    auto state = std::make_shared<Loop::State>();
    state->pool = this;
    state->piece = std::move(piece);
    state->count = count;
    state->background = background;
    state->errors.resize(static_cast<size_t>(count));
    // A caller that takes pieces at once leaves one to do; a started loop's
    // caller takes pieces only when it finishes, so every piece is offered,
    // even a single one. A helper that starts late finds nothing left and
    // lets go of the state.
    int64_t helpers = std::min<int64_t>(static_cast<int64_t>(threads_.size()), callerJoins ? count - 1 : count);
    if (threads > 0) helpers = std::min<int64_t>(helpers, static_cast<int64_t>(threads) - 1);
    post([state] { help(state); }, helpers, background);
    loop.state_ = std::move(state);
    return loop;
}

void WorkerPool::parallelFor(int64_t count, const std::function<void(int64_t)>& piece, unsigned threads,
                             bool background) {
    begin(count, piece, threads, background, true).finish();
}

}  // namespace velmora
