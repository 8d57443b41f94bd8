/*
 * Exercises an executor that runs submitted callables on one worker thread and hands each result
 * back through a future. The tests submit lambdas that write to plain locals, then read those
 * locals only after a future is ready or the executor's scope has closed. Closing the scope
 * matters because the destructor is expected to finish the queue before it returns. Order,
 * exception delivery, move-only captures and the worker's thread name are checked as well.
 */
#include "platform/core/serial_executor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <vector>

using velmora::SerialExecutor;

TEST(SerialExecutor, RunsWorkInSubmissionOrderOneAtATimeOnItsOwnThread) {
    constexpr int kJobs = 2000;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::vector<std::future<void>> done;
    {
        SerialExecutor executor("order");
        for (int i = 0; i < kJobs; ++i) {
            done.push_back(executor.submit([&, i] {
                const int now = inFlight.fetch_add(1) + 1;
                // The separate load and store would lose updates between parallel jobs, but
                // inFlight has already exceeded 1 by then if two jobs overlap.
                maxInFlight = std::max(maxInFlight.load(), now);
                order.push_back(i);  // unsynchronized on purpose: only one thread may touch it
                threads.insert(std::this_thread::get_id());
                inFlight.fetch_sub(1);
            }));
        }
        // Jobs finish in submission order, so waiting for the last future covers the other 1999.
        done.back().wait();
        EXPECT_FALSE(executor.isCurrent());
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(maxInFlight.load(), 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialExecutor, KeepsEachSubmittersOrderWhenSeveralThreadsSubmit) {
    constexpr int kSubmitters = 4;
    constexpr int kPerSubmitter = 1000;
    // One list per submitter: order is promised within a submitter, not between them, so
    // interleaving of the four is not checked.
    std::vector<std::vector<int>> seen(kSubmitters);
    {
        SerialExecutor executor("submitters");
        std::vector<std::thread> submitters;
        for (int s = 0; s < kSubmitters; ++s) {
            submitters.emplace_back([&, s] {
                for (int i = 0; i < kPerSubmitter; ++i) {
                    (void)executor.submit([&seen, s, i] { seen[static_cast<size_t>(s)].push_back(i); });
                }
            });
        }
        // Submitters must be joined before the executor leaves scope, or they could submit to a
        // destroyed object.
        for (auto& t : submitters) t.join();
    }
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<size_t>(kPerSubmitter));
        for (int i = 0; i < kPerSubmitter; ++i) ASSERT_EQ(list[static_cast<size_t>(i)], i);
    }
}

TEST(SerialExecutor, ExceptionReachesTheFutureAndLaterWorkStillRuns) {
    SerialExecutor executor("throws");
    auto failing = executor.submit([]() -> int { throw std::out_of_range("no such frame"); });
    auto after = executor.submit([] { return std::string("still running"); });
    EXPECT_THROW(failing.get(), std::out_of_range);
    EXPECT_EQ(after.get(), "still running");
}

TEST(SerialExecutor, DestructorRunsEverythingAlreadyQueued) {
    std::atomic<int> ran{0};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Declared outside the block so that it is still joinable after the destructor, which itself
    // waits for the gate this thread opens.
    std::thread opener;
    {
        SerialExecutor executor("drain");
        (void)executor.submit([opened, &ran] {
            opened.wait();
            ++ran;
        });
        for (int i = 0; i < 100; ++i) (void)executor.submit([&ran] { ++ran; });
        // Opened only after the destructor has started on a full queue.
        opener = std::thread([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.set_value();
        });
    }
    opener.join();
    // The gated job plus the 100 queued behind it.
    EXPECT_EQ(ran.load(), 101);
}

TEST(SerialExecutor, AcceptsMoveOnlyWork) {
    SerialExecutor executor("move-only");
    auto value = std::make_unique<int>(42);
    EXPECT_EQ(executor.submit([v = std::move(value)] { return *v; }).get(), 42);
}

// The limit is in bytes, and a cut must not split a UTF-8 character. Each Chinese character here
// takes 3 bytes, so "ab" plus four is 14 bytes and a fifth would end at 17.
TEST(SerialExecutor, NamesItsThreadWithinTheFifteenByteLimit) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"decode", "decode"},
        {"fifteen-bytes!!", "fifteen-bytes!!"},
        {"a-very-long-executor-name", "a-very-long-exe"},
        {"跟踪跟踪跟踪", "跟踪跟踪跟"},       // 18 bytes: five whole characters fit
        {"ab跟踪跟踪跟踪", "ab跟踪跟踪"},     // byte 15 falls inside a character
    };
    for (const Case& c : cases) {
        SerialExecutor executor(c.name);
        const std::string actual = executor
                                       .submit([] {
                                           // Fifteen bytes of name plus the terminating null.
                                           char buffer[16] = {};
                                           pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                                           return std::string(buffer);
                                       })
                                       .get();
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}
