/*
 * Spins short nested Qt event loops on the calling thread, either until a condition or deadline is
 * met or for five zero-timer passes.
 */
#include "event_loop_wait.h"

#include <chrono>

#include <QEventLoop>
#include <QTimer>

#include "tests/support/common/wait_bound.h"

namespace velmora::test_support {

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    const test::WaitDeadline deadline{std::chrono::milliseconds(timeoutMs)};
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (deadline.passed()) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace velmora::test_support
