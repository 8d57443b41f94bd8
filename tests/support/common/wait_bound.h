#pragma once
// The one bound every test's wait goes through. Standard C++ only, so the
// Qt-free tests and the sanitizer builds share it with the Qt event-loop wait
// (tests/support/qt_main/wait_for_events.h, pumpUntil) built on it.
//
// A bound here is the time after which a wait counts as stuck, never a
// speed. The bounds in the tests are set for a plain build on a loaded
// machine. Under a sanitizer the same run takes several times as long
// (ThreadSanitizer up to twenty), so a bound that is generous there would be
// a guess here: every bound is stretched by the build's own slowdown instead.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

namespace velmora::test {

#if defined(__has_feature)
#define VELMORA_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define VELMORA_TEST_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || VELMORA_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr int kWaitStretch = 8;
#elif defined(__SANITIZE_ADDRESS__) || VELMORA_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr int kWaitStretch = 4;
#else
inline constexpr int kWaitStretch = 1;
#endif
#undef VELMORA_TEST_HAS_FEATURE

// `bound` stretched by this build's slowdown.
template <class Rep, class Period>
constexpr std::chrono::milliseconds stretched(std::chrono::duration<Rep, Period> bound) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bound) * kWaitStretch;
}
// The same for the interfaces that take milliseconds as an int (QProcess,
// QDeadlineTimer).
constexpr int stretchedMs(int boundMs) { return boundMs * kWaitStretch; }

// The end of a stretched bound, for a loop that polls something on its own
// (a child process, a counter, an event loop).
class WaitDeadline {
public:
    template <class Rep, class Period>
    explicit WaitDeadline(std::chrono::duration<Rep, Period> bound)
        : end_(std::chrono::steady_clock::now() + stretched(bound)) {}

    bool passed() const { return std::chrono::steady_clock::now() > end_; }
    // What is left of the bound, never below zero.
    std::chrono::milliseconds left() const {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return rest.count() > 0 ? rest : std::chrono::milliseconds(0);
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// Waits on `cv` until `done` holds or the stretched `bound` passes; returns done().
template <class Lock, class Rep, class Period, class Done>
bool waitUntil(std::condition_variable& cv, Lock& lock, std::chrono::duration<Rep, Period> bound, Done done) {
    return cv.wait_for(lock, stretched(bound), std::move(done));
}
template <class Lock, class Rep, class Period, class Done>
bool waitUntil(std::condition_variable_any& cv, Lock& lock, std::chrono::duration<Rep, Period> bound, Done done) {
    return cv.wait_for(lock, stretched(bound), std::move(done));
}

// True when `future` is ready within the stretched `bound`.
template <class Future, class Rep, class Period>
bool readyWithin(const Future& future, std::chrono::duration<Rep, Period> bound) {
    return future.wait_for(stretched(bound)) == std::future_status::ready;
}

}  // namespace velmora::test
