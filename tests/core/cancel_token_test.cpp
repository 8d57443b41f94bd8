/*
 * Pins down the contract of cancel tokens: a callback runs at most once, on the cancelling thread
 * or at once if registered late, and not after its registration is gone. The first tests force the
 * thread races, using a latch, spin flags and joins to put cancel and unregistering side by side.
 * The later ones cover copies, default tokens, exceptions, parent and child tokens, and a flag
 * that follows a token. Pending callback counts and a weak pointer show that nothing is left
 * behind.
 */
#include "platform/core/cancel_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using velmora::CancelledError;
using velmora::CancelRegistration;
using velmora::CancelToken;

namespace {

// One callback under observation: it must run at most once, and never once
// its registration's destructor has returned (checked on entry and on exit,
// so a callback that started just before the destructor and was not waited
// for is caught too).
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> unregistered{false};
    std::atomic<bool> ranAfterUnregister{false};

    // The callback holds a raw pointer to this probe, so the probe must stay at its address until
    // the registration is gone.
    std::function<void()> callback() {
        return [this] {
            if (unregistered.load()) ranAfterUnregister = true;
            runs.fetch_add(1);
            // Stretches the callback so that a destructor on another thread can overlap it; one
            // that failed to wait would set the flag before the second check.
            for (int i = 0; i < 20; ++i) std::this_thread::yield();
            if (unregistered.load()) ranAfterUnregister = true;
        };
    }
};

}  // namespace

TEST(CancelToken, CancelRacingRegistrationsRunsEachKeptCallbackExactlyOnceAndNoneAfterItsRegistrationDies) {
    constexpr int kIterations = 1000;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 8;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        CancelToken token = CancelToken::create();
        // Even slots are kept until the cancel is over; odd slots are dropped
        // right after registering, racing the cancel.
        std::vector<Probe> probes(kThreads * kPerThread);
        std::vector<CancelRegistration> kept(probes.size());
        // Counts the four workers plus the canceller, so all five start together and the cancel
        // lands among the registrations.
        std::latch start(kThreads + 1);

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kPerThread; ++i) {
                    // Gives each thread its own range of slots: thread 2 with i = 3 gets slot 19,
                    // which is odd and so dropped.
                    const size_t slot = static_cast<size_t>(t * kPerThread + i);
                    Probe& probe = probes[slot];
                    CancelRegistration reg = token.onCancel(probe.callback());
                    if (slot % 2 == 0) {
                        kept[slot] = std::move(reg);
                    } else {
                        reg.reset();
                        // Set only after reset() has returned. Set earlier, it would blame a
                        // callback that was still allowed to finish.
                        probe.unregistered = true;
                    }
                }
            });
        }
        std::thread canceller([&] {
            start.arrive_and_wait();
            token.cancel();
        });
        for (auto& th : threads) th.join();
        canceller.join();

        for (size_t slot = 0; slot < probes.size(); ++slot) {
            const Probe& probe = probes[slot];
            ASSERT_FALSE(probe.ranAfterUnregister) << "iteration " << iteration << " slot " << slot;
            if (slot % 2 == 0) {
                // A kept callback runs once whether it was registered before the cancel, which
                // then runs it, or after, when onCancel runs it at once.
                ASSERT_EQ(probe.runs.load(), 1) << "iteration " << iteration << " slot " << slot;
            } else {
                // A dropped callback may have been removed before the cancel reached it, so zero
                // runs are also correct.
                ASSERT_LE(probe.runs.load(), 1) << "iteration " << iteration << " slot " << slot;
            }
        }
        // The even registrations are still alive in kept, so the count shows that running a
        // callback also removes it from the token.
        EXPECT_EQ(token.pendingCallbackCount(), 0u);
    }
}

TEST(CancelToken, RegistrationDestroyedOnAnotherThreadWaitsForItsRunningCallback) {
    CancelToken token = CancelToken::create();
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // Holds the callback open until the test sets release, which keeps the canceller inside
    // cancel() while the registration is dropped elsewhere.
    auto reg = std::make_unique<CancelRegistration>(token.onCancel([&] {
        entered = true;
        while (!release.load()) std::this_thread::yield();
        finished = true;
    }));
    std::thread canceller([&] { token.cancel(); });
    while (!entered.load()) std::this_thread::yield();

    std::atomic<bool> resetReturned{false};
    std::thread dropper([&] {
        reg.reset();
        resetReturned = true;
    });
    // Gives the dropper time to reach the destructor. A slow start only weakens the check; it
    // cannot make a correct token fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(resetReturned.load()) << "the destructor returned while its callback was still running";
    // Must come before the joins: the dropper waits for the callback, and the callback waits for
    // this flag.
    release = true;
    dropper.join();
    canceller.join();
    EXPECT_TRUE(finished.load());
}

TEST(CancelToken, CallbackMayDropItsOwnRegistrationWithoutDeadlock) {
    CancelToken token = CancelToken::create();
    std::optional<CancelRegistration> self;
    int runs = 0;
    // The token is not cancelled yet, so the callback cannot run before self is filled. When it
    // does run, the destructor is called on the callback's own thread, where waiting for the
    // callback to end would hang.
    self.emplace(token.onCancel([&] {
        ++runs;
        self.reset();
    }));
    token.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(self.has_value());
}

TEST(CancelToken, CancelIsIdempotentAndLateRegistrationsRunAtOnceOnTheCallingThread) {
    CancelToken token = CancelToken::create();
    int early = 0;
    CancelRegistration reg = token.onCancel([&] { ++early; });
    token.cancel();
    token.cancel();
    EXPECT_EQ(early, 1);

    std::thread::id ranOn;
    // The callback has finished by the time onCancel returns, so ranOn can be read without
    // synchronisation.
    CancelRegistration late = token.onCancel([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CancelToken, ThrowIfCancelledThrowsTheDistinctCancellationError) {
    // A default token has no cancellation to trigger, so cancelling its copy changes neither, and
    // a callback registered on it does not run.
    const CancelToken never;
    never.throwIfCancelled();
    CancelToken neverCopy = never;
    neverCopy.cancel();  // a default token cannot be cancelled
    EXPECT_FALSE(never.isCancelled());
    int neverRuns = 0;
    CancelRegistration none = never.onCancel([&] { ++neverRuns; });
    EXPECT_EQ(neverRuns, 0);

    CancelToken token = CancelToken::create();
    const CancelToken copy = token;
    EXPECT_NO_THROW(copy.throwIfCancelled());
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.throwIfCancelled(), CancelledError);
    try {
        // Catching by the base class shows that a handler for std::runtime_error also receives
        // cancellations and has to tell them apart by type.
        copy.throwIfCancelled();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(dynamic_cast<const CancelledError*>(&e), nullptr);
    }
}

TEST(CancelToken, ThrowingCallbackDoesNotStopTheOthers) {
    CancelToken token = CancelToken::create();
    int after = 0;
    CancelRegistration a = token.onCancel([] { throw std::logic_error("callback failed"); });
    CancelRegistration b = token.onCancel([&] { ++after; });
    // The exception reaches the caller of cancel(), yet the other callback has run and the token
    // counts as cancelled.
    EXPECT_THROW(token.cancel(), std::logic_error);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancelToken, ChildrenFollowTheirParentButNeverTheReverse) {
    CancelToken parent = CancelToken::create();
    CancelToken child = parent.child();
    CancelToken grandchild = child.child();
    CancelToken sibling = parent.child();

    // Cancelled first, while the parent is still live, to show that it reaches neither the parent
    // nor the other child.
    sibling.cancel();
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());

    int childCallbacks = 0;
    CancelRegistration reg = grandchild.onCancel([&] { ++childCallbacks; });
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_EQ(childCallbacks, 1);

    EXPECT_TRUE(parent.child().isCancelled()) << "a child of a cancelled token starts cancelled";
    // A child of a default token has no parent to follow but can still be cancelled itself.
    CancelToken fresh = CancelToken().child();
    fresh.cancel();
    EXPECT_TRUE(fresh.isCancelled());
}

TEST(CancelToken, ChildDoesNotKeepItsParentAlive) {
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = sentinel;
    // Both outlive the block below, so the test shows that neither a child nor a registration
    // keeps the parent's state alive.
    CancelToken child;
    CancelRegistration reg;
    {
        CancelToken parent = CancelToken::create();
        // Moving the sentinel in leaves the callback as its only owner, so the weak pointer
        // expires exactly when the callback is destroyed.
        reg = parent.onCancel([s = std::move(sentinel)] { (void)s; });
        child = parent.child();
    }
    // The parent's state owned the callback holding the sentinel.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(child.isCancelled());
}

TEST(CancelToken, DroppedOrCancelledChildrenLeaveNoRegistrationOnALongLivedParent) {
    CancelToken parent = CancelToken::create();
    for (int i = 0; i < 1000; ++i) {
        CancelToken child = parent.child();
        // Covers both ways out: 500 children are cancelled before they die and 500 are simply
        // dropped.
        if (i % 2 == 0) child.cancel();
    }
    EXPECT_EQ(parent.pendingCallbackCount(), 0u);
    CancelToken live = parent.child();
    // A live child occupies one entry on its parent, which proves that the zero above was not a
    // counter that misses children.
    EXPECT_EQ(parent.pendingCallbackCount(), 1u);
}

namespace velmora {
namespace {

TEST(StopFlag, FollowsItsTokenAndCanBeRaisedOnItsOwn) {
    auto token = CancelToken::create();
    int also = 0;
    StopFlag flag;
    flag.follow(token, [&] { ++also; });
    EXPECT_FALSE(flag.isRaised());
    token.cancel();
    EXPECT_TRUE(flag.isRaised());
    EXPECT_TRUE(flag.get()->load());
    EXPECT_EQ(also, 1);

    // Already cancelled: raised at once. A flag that stopped following stays down.
    const StopFlag late(token);
    EXPECT_TRUE(late.isRaised());
    auto other = CancelToken::create();
    StopFlag left(other);
    // Cuts the link before the cancel, so only the explicit raise() below can set this flag.
    left.stopFollowing();
    other.cancel();
    EXPECT_FALSE(left.isRaised());
    left.raise();
    EXPECT_TRUE(left.isRaised());
    // A default token never raises it.
    const StopFlag never{CancelToken()};
    EXPECT_FALSE(never.isRaised());
}

}  // namespace
}  // namespace velmora
