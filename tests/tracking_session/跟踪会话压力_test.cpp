// The session under a fast engine on a worker thread: every control event
// arrives once and in order, each batch applies at most one frame, one
// preview and one progress, the main thread stays responsive, and a restart
// keeps every late event of the old run away. Also run under
// ThreadSanitizer (scripts/test.sh).

#include "tracking/session/跟踪会话.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <time.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/main_thread.h"
#include "tracking_session/会话测试工具.h"

namespace velmora {
namespace {

using namespace test;
using 状态 = 跟踪运行状态;
using 情形 = 跟踪事件::情形;

constexpr int 帧数 = 20000;

double 主线程CPU毫秒() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Sanitizers slow every step several times over; timing bounds hold for the
// plain build only.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool 计时有效 = false;
#else
constexpr bool 计时有效 = true;
#endif

// Emits the whole run from a worker, far faster than a screen refreshes: a frame event (every
// third with a preview) and a progress value per frame, a pause and resume
// pair every 2,000 frames, then the completion and its terminal state.
class 突发引擎 : public 跟踪引擎 {
public:
    ~突发引擎() override {
        if (worker_.joinable()) worker_.join();
    }
    void 开始跟踪(const 跟踪请求& r, 跟踪事件处理器 h) override {
        h(跟踪事件::状态(状态::运行中));
        worker_ = std::thread([r, h] {
            int64_t sequence = 0;
            for (int i = 0; i < 帧数; ++i) {
                const bool preview = i % 3 == 0;
                h(跟踪事件::帧结果(本运行帧(r, i, preview, preview ? std::optional<int64_t>(++sequence) : std::nullopt)));
                h(跟踪事件::进度(进度(i)));
                // A brief pause now and then, so that batches interleave with
                // the worker instead of swallowing the whole run at once.
                if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(50));
                if (i % 2000 == 1999) {
                    h(跟踪事件::状态(状态::已暂停));
                    h(跟踪事件::状态(状态::运行中));
                }
            }
            h(跟踪事件::完成(结果(r, 3)));
            h(跟踪事件::状态(状态::已完成));
        });
    }
    void 暂停() override {}
    void 继续() override {}
    void 取消() override {}

private:
    std::thread worker_;
};

TEST(跟踪会话压力, EveryControlEventOnceInOrderAndTheMainThreadStaysResponsive) {
    auto engine = std::make_shared<突发引擎>();
    跟踪会话 session(engine);
    观察记录 heard;
    int64_t lastFrame = -1;
    bool framesInOrder = true;
    // What the session applied in each batch, as its observer hears it: a
    // batch is delivered within one main-thread task, so a call queued behind
    // that task at the batch's first event marks where the batch ends (the
    // next batch is queued only as this one ends, behind the mark).
    struct 批次所见 {
        int 帧 = 0;
        int 预览 = 0;
        int 进度 = 0;
    };
    std::vector<批次所见> batches;
    bool inBatch = false;
    auto observer = [&](const 跟踪事件& e) {
        heard.事件.push_back(e);
        if (!inBatch) {
            inBatch = true;
            batches.emplace_back();
            runOnMainThread(QCoreApplication::instance(), [&inBatch] { inBatch = false; });
        }
        if (const auto* f = e.帧事件()) {
            ++(f->预览帧 ? batches.back().预览 : batches.back().帧);
            if (!f->预览帧) {
                framesInOrder = framesInOrder && f->结果.帧编号 > lastFrame;
                lastFrame = f->结果.帧编号;
            }
        }
        if (e.进度值()) ++batches.back().进度;
    };

    // Between two ticks of a 10 ms timer the main thread may run other work,
    // but never more than 100 ms of it. On a loaded machine the wall-clock gap
    // also holds the time the thread was not scheduled at all, which no code of
    // ours can prevent; so the bound is on the main thread's own CPU time
    // between ticks, and the wall-clock gap is reported beside it.
    QElapsedTimer clock;
    qint64 lastTick = -1, worstGap = 0;
    double lastCpu = 0, worstCpuGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = 主线程CPU毫秒();
        if (lastTick >= 0) {
            worstGap = std::max(worstGap, now - lastTick);
            worstCpuGapMs = std::max(worstCpuGapMs, cpu - lastCpu);
        }
        lastTick = now;
        lastCpu = cpu;
    });
    clock.start();
    ticker.start();

    session.开始跟踪(请求(), true, observer);
    ASSERT_TRUE(处理事件直到([&] { return session.状态() == 状态::已完成; }, std::chrono::seconds(120)));
    处理事件();
    ticker.stop();

    std::vector<状态> expected{状态::运行中};
    for (int i = 0; i < 帧数 / 2000; ++i) {
        expected.push_back(状态::已暂停);
        expected.push_back(状态::运行中);
    }
    expected.push_back(状态::已完成);
    EXPECT_EQ(heard.状态们(), expected);
    EXPECT_EQ(heard.数(情形::完成), 1u);
    EXPECT_TRUE(framesInOrder);
    EXPECT_EQ(session.当前结果()->帧结果数组().size(), 3u);

    // Batches interleave with the worker, and none applies more than one
    // frame, one preview and one progress value.
    EXPECT_GT(batches.size(), 10u);
    for (size_t i = 0; i < batches.size(); ++i) {
        EXPECT_LE(batches[i].帧, 1) << "batch " << i;
        EXPECT_LE(batches[i].预览, 1) << "batch " << i;
        EXPECT_LE(batches[i].进度, 1) << "batch " << i;
    }
    const auto& stats = session.统计();
    // The timer fires every 10 ms; it may slip, but never by more than 100 ms.
    if (计时有效) {
        EXPECT_LE(worstCpuGapMs, 110.0) << "main-thread work between two 10 ms ticks: " << worstCpuGapMs << " ms";
    }
    RecordProperty("batches", std::to_string(stats.批次数));
    RecordProperty("worst_tick_gap_ms", std::to_string(worstGap));
    RecordProperty("worst_tick_cpu_gap_ms", std::to_string(worstCpuGapMs));
}

TEST(跟踪会话压力, ARestartKeepsEveryLateEventOfTheOldRunAway) {
    auto engine = std::make_shared<手动引擎>();
    跟踪会话 session(engine);
    观察记录 first, second;
    const auto a = 请求();
    session.开始跟踪(a, true, first.观察器());
    engine->发出(跟踪事件::状态(状态::运行中));

    // The old run's worker keeps emitting while the session is cancelled and
    // restarted; it never learns that its run is over.
    std::atomic<bool> stop{false};
    std::atomic<int> emitted{0};
    std::thread late([&] {
        for (int i = 0; !stop; ++i) {
            engine->发出(0, 跟踪事件::帧结果(本运行帧(a, i, i % 2 == 0, i + 1)));
            engine->发出(0, 跟踪事件::进度(进度(i)));
            emitted += 2;
        }
        engine->发出(0, 跟踪事件::完成(结果(a, 3)));
        engine->发出(0, 跟踪事件::状态(状态::已完成));
        emitted += 2;
    });
    ASSERT_TRUE(处理事件直到([&] { return emitted > 1000; }));
    session.取消();
    ASSERT_TRUE(处理事件直到([&] { return session.状态() == 状态::已取消; }));
    const auto b = 请求();
    session.开始跟踪(b, true, second.观察器());
    const size_t firstHeard = first.事件.size();
    处理事件(std::chrono::milliseconds(100));
    stop = true;
    late.join();
    处理事件();

    EXPECT_EQ(first.事件.size(), firstHeard);
    EXPECT_TRUE(second.事件.empty());
    EXPECT_FALSE(session.当前结果());
    EXPECT_FALSE(session.当前帧结果());
    // The late events are counted as refused by the closed channel, and the
    // new run's summary reports them.
    const auto refused = session.预览链路诊断()->会话快照().通道终止数;
    EXPECT_GT(refused, 0);
    EXPECT_LE(refused, emitted);

    engine->发出(1, 跟踪事件::状态(状态::运行中));
    engine->发出(1, 跟踪事件::帧结果(本运行帧(b, 0, true, 1)));
    engine->发出(1, 跟踪事件::完成(结果(b, 1)));
    engine->发出(1, 跟踪事件::状态(状态::已完成));
    ASSERT_TRUE(处理事件直到([&] { return session.状态() == 状态::已完成; }));
    EXPECT_EQ(session.当前帧结果()->帧编号, 0);
    EXPECT_EQ(second.状态们(), (std::vector<状态>{状态::运行中, 状态::已完成}));
}

}  // namespace
}  // namespace velmora
