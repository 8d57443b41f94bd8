#pragma once
// Runs the calling thread's event loop until a condition holds: the one way
// Qt tests wait for answers that arrive as queued events or timers.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace velmora::test {

// False when `done` still does not hold after `timeoutMs`.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace velmora::test
