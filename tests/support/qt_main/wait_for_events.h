#pragma once
// Runs the calling thread's event loop until a condition holds: the one way
// Qt tests wait for answers that arrive as queued events or timers.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace velmora::test {

// The bounds below are set for a plain build on a loaded machine. Under a
// sanitizer the same run takes several times as long (ThreadSanitizer up to
// twenty), so a bound that is generous there would be a guess here: every
// wait is stretched by the build's own slowdown instead.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kWaitStretch = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kWaitStretch = 4;
#else
inline constexpr int kWaitStretch = 1;
#endif

// False when `done` still does not hold after `timeoutMs` (stretched as above).
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    const qint64 bound = qint64{timeoutMs} * kWaitStretch;
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace velmora::test
