/*
 * Checks the pause, resume and cancel rules of the run controller, first on one thread and then
 * with two threads blocked in 等待继续. True from that call means go on, false means cancelled.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParity运行控制器.h"
#include "tests/support/common/wait_bound.h"

using namespace velmora;
using namespace std::chrono_literals;

TEST(运行控制器, RunningAndCancelledControllersAnswerAtOnce) {
    PellmarkParity运行控制器 c;
    EXPECT_TRUE(c.等待继续());
    c.暂停();
    c.取消();
    // The cancel ends the pause, so this returns instead of blocking, and the later resume doesn't
    // undo the cancel.
    EXPECT_FALSE(c.等待继续());
    EXPECT_FALSE(c.是否暂停());
    c.继续();
    EXPECT_TRUE(c.是否取消());
    EXPECT_FALSE(c.等待继续());
}

TEST(运行控制器, OneResumeReleasesEveryWaiterAndOneCancelStopsThem) {
    for (bool cancel : {false, true}) {
        PellmarkParity运行控制器 c;
        c.继续();  // a resume without a pause does not pre-release the next pause
        c.暂停();
        std::atomic<int> entered = 0;
        auto wait = [&] {
            // Counted before the call, so the 50 ms wait below starts once both threads are about
            // to enter it.
            ++entered;
            return c.等待继续();
        };
        auto a = std::async(std::launch::async, wait);
        auto b = std::async(std::launch::async, wait);
        while (entered < 2) std::this_thread::yield();
        // Both stay blocked while paused.
        EXPECT_EQ(a.wait_for(50ms), std::future_status::timeout);
        if (cancel)
            c.取消();
        else
            c.继续();
        // The bounded check comes first because get() would wait without limit.
        ASSERT_TRUE(test::readyWithin(a, 30s));
        ASSERT_TRUE(test::readyWithin(b, 30s));
        EXPECT_EQ(a.get(), !cancel);
        EXPECT_EQ(b.get(), !cancel);
    }
}
