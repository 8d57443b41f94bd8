/*
 * Checks that work handed over from any thread runs later on the thread where its context object
 * lives, and is dropped if that object is gone first. The tests queue calls, assert that nothing
 * has run yet where that matters, and then pump the event loop to let them through. The last test
 * checks that a notifier's signal stops reaching a lambda once its context is destroyed.
 */
#include "platform/main_thread.h"
#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/qt_main/wait_for_events.h"

using velmora::isMainThread;
using velmora::Notifier;
using velmora::runOnMainThread;

namespace {

// Delivers queued calls until `done` holds (or five seconds pass).
template <class Pred>
bool pumpUntil(Pred done) {
    return velmora::test::pumpUntil(done, 5000);
}

// Calls are delivered in order per thread: once a call queued after the
// others has run, every earlier one has had its chance.
void flushQueuedCalls() {
    // The marker is created on the calling thread, so its call joins the same queue behind those
    // already posted there.
    QObject marker;
    bool reached = false;
    runOnMainThread(&marker, [&] { reached = true; });
    ASSERT_TRUE(pumpUntil([&] { return reached; }));
}

}  // namespace

TEST(MainThread, CallFromAWorkerRunsOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    QObject context;
    std::atomic<bool> ran{false};
    QThread* ranOn = nullptr;
    bool workerIsMain = true;

    std::thread worker([&] {
        workerIsMain = isMainThread();
        runOnMainThread(&context, [&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
    });
    // The worker has finished but no events have been pumped yet, so a call that has already run
    // can only have run directly on the worker.
    worker.join();
    EXPECT_FALSE(ran.load()) << "the call must be queued, not run on the worker";
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(workerIsMain);
}

TEST(MainThread, CallRunsOnTheThreadItsContextLivesIn) {
    QThread thread;
    thread.start();
    QObject* context = new QObject;
    context->moveToThread(&thread);

    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> ranOnMain{true};
    runOnMainThread(context, [&] {
        ranOnMain = isMainThread();
        // ranOn is stored last because the wait below watches it; once it is set, ranOnMain
        // already holds its final value.
        ranOn = QThread::currentThread();
    });
    ASSERT_TRUE(pumpUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &thread);
    EXPECT_FALSE(ranOnMain.load());

    // The thread must have finished before the context living in it is deleted from here.
    thread.quit();
    thread.wait();
    delete context;
}

TEST(MainThread, CallsQueuedToAContextDeletedFirstNeverRun) {
    std::atomic<int> ran{0};
    QObject* context = new QObject;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int j = 0; j < 50; ++j) runOnMainThread(context, [&] { ++ran; });
        });
    }
    // After the joins all 4 * 50 = 200 calls are queued and none has run. Deleting the context
    // must discard every one of them.
    for (auto& w : workers) w.join();
    delete context;
    flushQueuedCalls();
    EXPECT_EQ(ran.load(), 0);
}

TEST(MainThread, ContextDeletedByAnEarlierQueuedCallSkipsTheLaterOnes) {
    // A view closed by one event must not receive the results queued behind it.
    QObject other;
    QObject* view = new QObject;
    int ranOnView = 0;
    runOnMainThread(&other, [&] {
        delete view;
        view = nullptr;
    });
    // The view is still alive when this call is queued; it is deleted only when the flush runs the
    // call above.
    runOnMainThread(view, [&] { ++ranOnView; });
    flushQueuedCalls();
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(ranOnView, 0);

    // A null context means there is no one to deliver to, so the call is dropped.
    runOnMainThread(nullptr, [&] { ++ranOnView; });
    flushQueuedCalls();
    EXPECT_EQ(ranOnView, 0);
}

TEST(Notifier, DeliversTheFieldToLambdasUntilTheirContextGoes) {
    Notifier notifier;
    std::vector<int> fields;
    {
        // The view is the connection's context, so its destruction at the end of this block
        // disconnects the lambda and the later 2 is not recorded.
        QObject view;
        QObject::connect(&notifier, &Notifier::changed, &view, [&](int field) { fields.push_back(field); });
        notifier.notify(3);
        notifier.notify(1);
    }
    notifier.notify(2);
    EXPECT_EQ(fields, (std::vector<int>{3, 1}));
}
