#pragma once
// Runs the calling thread's event loop until a condition holds: the one way
// Qt tests wait for answers that arrive as queued events or timers.

#include <QCoreApplication>
#include <QEventLoop>
#include <functional>

#include "tests/support/common/wait_bound.h"

namespace velmora::test {

// False when `done` still does not hold after `timeoutMs`, stretched by the
// build's slowdown (wait_bound.h).
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    const WaitDeadline deadline{std::chrono::milliseconds(timeoutMs)};
    while (!done()) {
        if (deadline.passed()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace velmora::test
