#include "platform/core/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/common/wait_bound.h"

namespace velmora {
namespace {

bool innerIsBackground(size_t caller, int64_t piece) { return (caller + static_cast<size_t>(piece)) % 3 == 0; }

TEST(ParallelFor, RunsEveryPieceOnceAndRethrowsTheLowestFailingIndex) {
    for (unsigned threads : {0u, 1u, 3u, 64u}) {
        SCOPED_TRACE(threads);
        std::vector<int> runs(100, 0);
        std::mutex mutex;
        std::set<std::thread::id> ran;
        parallelFor(
            100,
            [&](int64_t i) {
                ++runs[size_t(i)];
                std::lock_guard lock(mutex);
                ran.insert(std::this_thread::get_id());
            },
            threads);
        EXPECT_EQ(runs, std::vector<int>(100, 1));
        if (threads > 0) {
            EXPECT_LE(ran.size(), threads);
        }

        try {
            parallelFor(
                50,
                [](int64_t i) {
                    if (i == 7 || i == 31) throw std::runtime_error(std::to_string(i));
                },
                threads);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "7");
        }
    }
    parallelFor(0, [](int64_t) { ADD_FAILURE(); });
}

// Loops inside pieces of other loops, background loops and loops started from
// several threads at once all end on a pool with fewer helpers than loops.
TEST(WorkerPool, NestedAndConcurrentLoopsAllEnd) {
    for (int helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        WorkerPool pool(helpers);
        std::vector<std::vector<int>> runs(4, std::vector<int>(20 * 5, 0));
        std::vector<std::thread> callers;
        for (size_t c = 0; c < runs.size(); ++c)
            callers.emplace_back([&, c] {
                pool.parallelFor(
                    20,
                    [&](int64_t i) {
                        pool.parallelFor(
                            5, [&](int64_t j) { ++runs[c][size_t(i * 5 + j)]; }, 0, innerIsBackground(c, i));
                    },
                    0, c % 2 == 1);
            });
        for (auto& t : callers) t.join();
        for (const auto& r : runs) EXPECT_EQ(r, std::vector<int>(r.size(), 1));
    }
}

// A started loop runs beside its caller: every piece once, whether a helper
// or the finishing caller takes it; finish() rethrows the lowest failing
// index, and a loop dropped unfinished still ends all its pieces.
TEST(WorkerPool, StartedLoopsEndOnFinishOrWhenDropped) {
    for (int helpers : {0, 2}) {
        SCOPED_TRACE(helpers);
        WorkerPool pool(helpers);
        std::vector<std::atomic<int>> runs(40);
        auto loop = pool.start(40, [&](int64_t i) { ++runs[size_t(i)]; });
        auto failing = pool.start(30, [](int64_t i) {
            if (i == 4 || i == 20) throw std::runtime_error(std::to_string(i));
        });
        {
            std::vector<std::atomic<int>> dropped(25);
            { auto unfinished = pool.start(25, [&](int64_t i) { ++dropped[size_t(i)]; }); }
            for (const auto& d : dropped) EXPECT_EQ(d.load(), 1);
        }
        loop.finish();
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
        loop.finish();   // a finished loop is left alone
        // A single task: on a helper, or on the caller's finish() when there is none.
        std::atomic<int> alone{0};
        auto task = pool.start(1, [&](int64_t) { ++alone; });
        task.finish();
        EXPECT_EQ(alone.load(), 1);
        auto throwing = pool.start(1, [](int64_t) { throw std::runtime_error("alone"); });
        EXPECT_THROW(throwing.finish(), std::runtime_error);
        try {
            failing.finish();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "4");
        }
    }
}

// A helper's piece that ends long after the caller ran out of pieces: the
// caller stops checking and sleeps, and the piece's end wakes it. Pools are
// made and dropped with helpers asleep, so their ends wake them too.
TEST(WorkerPool, ACallerSleepingOnALatePieceIsWokenByItsEnd) {
    for (int round = 0; round < 3; ++round) {
        WorkerPool pool(2);
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> open{false};
        std::atomic<int> runs{0};
        // Any delay will do: what the test needs is a piece ending after the caller's last.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            open = true;
        });
        pool.parallelFor(4, [&](int64_t) {
            if (std::this_thread::get_id() != caller)
                while (!open.load()) std::this_thread::yield();
            ++runs;
        });
        EXPECT_EQ(runs.load(), 4);
        open = true;
        opener.join();
    }
}

// A helper leaves a background loop between pieces when a foreground loop
// waits; once that work is taken, a helper takes the background loop up
// again, without its caller's finish().
TEST(WorkerPool, ABackgroundLoopThatGaveWayIsTakenUpAgain) {
    WorkerPool pool(1);
    std::atomic<bool> open{false};
    std::atomic<int> ran{0};
    auto loop = pool.start(
        50,
        [&](int64_t i) {
            if (i == 0)
                while (!open.load()) std::this_thread::yield();   // holds the one helper
            ++ran;
        },
        0, true);
    // A foreground loop waits for the helper: its caller runs both pieces,
    // and its helper's turn stays queued until the helper comes for it.
    std::thread([&] { pool.parallelFor(2, [](int64_t) {}); }).join();
    open = true;
    const test::WaitDeadline deadline{std::chrono::seconds(60)};
    while (ran.load() < 50 && !deadline.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran.load(), 50) << "the background loop was left to its caller";
    loop.finish();
    EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace velmora
