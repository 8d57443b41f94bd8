// The dual-queue coordinator over both queues, with executors the tests end
// by hand: pacing of tracking against exports, mixed runs of target and
// whole-frame items, the deferred export, and stop and reset.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "pipeline/coordination/当前批次处理计时.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"
#include "tests/pipeline_coordination/coordination_support.h"
#include "tests/platform_media/media_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::CoordApp;
using test::pumpUntil;
using S = 流水线业务状态;
using 交接 = 双队列终结交接事件::类型;

class Coordinator : public ::testing::Test {
protected:
    test::ScratchDir scratch;
    CoordApp app;
    双队列流水线协调器& c = app.双队列流水线();

    // Target materials named a, b, c... with sources in their own folders.
    素材模型 addTarget(const std::string& name, const std::string& file = "clip.mov") {
        fs::create_directories(scratch / name);
        auto m = test::trackableMaterial(scratch / name / file);
        m.显示名称 = name;
        app.rec.素材.添加素材({m});
        return m;
    }
    // A whole-frame material over a copy of a real clip.
    素材模型 addGlobal(const std::string& name) {
        fs::create_directories(scratch / name);
        const fs::path copy = scratch / name / "tree.avi";
        fs::copy_file(test::dataFile("tree.avi"), copy);
        auto m = test::globalMaterial(copy);
        m.显示名称 = name;
        app.rec.素材.添加素材({m});
        return m;
    }
    批量流水线运行快照 run(std::vector<素材模型> ms, 批量处理策略 strategy, bool autoExport = true) {
        std::vector<Uuid> ids;
        for (const auto& m : ms) ids.push_back(m.id);
        fs::create_directories(scratch / "out");
        return 批量流水线运行快照::创建(Uuid::generate(), ids, strategy, autoExport, scratch / "out", 稳定配置快照{},
                                       导出产品设置{}, 当前日期());
    }
    std::vector<交接> handoffTypes() const {
        std::vector<交接> t;
        for (const auto& e : c.终结交接事件()) t.push_back(e.类型值);
        return t;
    }
};

// Under 逐个完整处理 the next material is tracked only after the previous
// material's export has ended, whether it succeeded or failed; each release
// is logged as four hand-off steps.
TEST_F(Coordinator, StrictStrategyTracksTheNextMaterialOnlyAfterTheExportEnds) {
    for (bool firstExportOk : {true, false}) {
        SCOPED_TRACE(firstExportOk ? "first export succeeds" : "first export fails");
        CoordApp app;
        auto& c = app.双队列流水线();
        std::vector<素材模型> ms;
        for (std::string n : {"a", "b", "c"}) {
            fs::create_directories(scratch / n);
            auto m = test::trackableMaterial(scratch / n / (n + ".mov"));
            m.显示名称 = n;
            app.rec.素材.添加素材({m});
            ms.push_back(m);
        }
        fs::create_directories(scratch / "out");
        auto r = 批量流水线运行快照::创建(Uuid::generate(), {ms[0].id, ms[1].id, ms[2].id},
                                         批量处理策略::逐个完整处理, true, scratch / "out", 稳定配置快照{},
                                         导出产品设置{}, 当前日期());
        ASSERT_TRUE(c.开始跟踪流水线运行(r));
        EXPECT_EQ(app.rec.批次计时.状态值(), 当前批次处理计时::状态::running);
        app.tracker->finish();
        ASSERT_TRUE(app.exporter->running());
        EXPECT_FALSE(app.tracker->running()) << "tracking holds while export 1 runs";
        app.exporter->finish(firstExportOk);
        ASSERT_TRUE(app.tracker->running());
        std::vector<交接> expected{交接::收到导出终结, 交接::身份匹配, 交接::清空等待, 交接::请求继续跟踪};
        const auto& events = c.终结交接事件();
        ASSERT_EQ(events.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].类型值, expected[i]);
        EXPECT_TRUE(events[0].waitingTrackingJobID && events[1].waitingExportJobID);
        EXPECT_FALSE(events[2].waitingTrackingJobID || events[3].waitingExportJobID);
        for (int i = 0; i < 2; ++i) {
            app.tracker->finish();
            EXPECT_FALSE(app.tracker->running());
            app.exporter->finish(true);
        }
        EXPECT_EQ(app.log, (test::Log{"track a", "export a_稳定.mp4", "exported a_稳定.mp4", "track b",
                                      "export b_稳定.mp4", "exported b_稳定.mp4", "track c", "export c_稳定.mp4",
                                      "exported c_稳定.mp4"}));
        EXPECT_TRUE(c.是否整体完成());
        EXPECT_EQ(app.rec.批次计时.状态值(), 当前批次处理计时::状态::finished);
        EXPECT_EQ(app.rec.批次计时.终态(),
                  firstExportOk ? 当前批次处理计时::结果::completed : 当前批次处理计时::结果::failed);
        EXPECT_EQ(c.创建的导出任务数(), 3);
    }
}

// An export that ends inside its own enqueue must still release tracking.
TEST_F(Coordinator, AnExportThatEndsInsideTheEnqueueReleasesTracking) {
    auto a = addTarget("a"), b = addTarget("b"), cc = addTarget("c");
    app.exporter->endAtOnce = true;
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a, b, cc}, 批量处理策略::逐个完整处理)));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(app.tracker->running()) << "material " << i;
        app.tracker->finish();
    }
    EXPECT_TRUE(c.是否整体完成());
    EXPECT_EQ(app.exporter->started.size(), 3u);
    EXPECT_EQ(app.rec.批次计时.终态(), 当前批次处理计时::结果::completed);
}

// Under 高效流水线 later materials are tracked while earlier exports run;
// the run completes when the export queue has drained.
TEST_F(Coordinator, EfficientStrategyOverlapsExportsWithLaterTracking) {
    auto a = addTarget("a"), b = addTarget("b");
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a, b}, 批量处理策略::高效流水线)));
    app.tracker->finish();
    EXPECT_TRUE(app.exporter->running());
    EXPECT_TRUE(app.tracker->running()) << "b is tracked while a exports";
    app.tracker->finish(跟踪任务终止状态::失败);
    EXPECT_FALSE(c.是否整体完成());
    app.exporter->finish(true);
    EXPECT_TRUE(c.是否整体完成());
    EXPECT_EQ(app.status(b.id), S::跟踪失败);
    EXPECT_EQ(app.rec.批次计时.终态(), 当前批次处理计时::结果::failed);
    EXPECT_EQ(handoffTypes(), std::vector<交接>{交接::收到导出终结});
}

// A mixed run (target, global, target): nothing is tracked before the global
// snapshot is frozen; a global file touched after that expires its item with
// the whole-frame wording, and the run goes on.
TEST_F(Coordinator, MixedRunPreparesFirstAndExpiresAGlobalItemWhoseFileChanged) {
    auto a = addTarget("a"), g = addGlobal("g"), b = addTarget("b");
    const auto r = run({a, g, b}, 批量处理策略::高效流水线);
    const auto range = app.fakeBackend.analysisRangeIdentity(g.id);
    ASSERT_TRUE(c.开始混合流水线运行(r, {test::targetItem(a, r, 0), test::globalItem(g, r, 1, range),
                                       test::targetItem(b, r, 2)}));
    EXPECT_FALSE(app.tracker->running()) << "tracking waits for the snapshot preparation";
    EXPECT_FALSE(app.rec.流水线摘要.查找(a.id)) << "a waiting item writes no status line";
    ASSERT_TRUE(pumpUntil([&] { return app.tracker->running(); }));
    EXPECT_EQ(app.全局稳定分析适配器().已登记数(), 1u);

    // Touch the global source between preparation and analysis.
    fs::last_write_time(g.文件URL, fs::last_write_time(g.文件URL) + std::chrono::seconds(5));
    app.tracker->finish();
    ASSERT_TRUE(pumpUntil([&] { return app.tracker->running(); }));
    EXPECT_EQ(app.name(app.tracker->job().素材ID), "b");
    EXPECT_EQ(app.status(g.id), S::全局稳定分析结果已过期);
    EXPECT_EQ(app.lastError(g.id), "Global 素材、源文件或稳定范围已变化。");
    EXPECT_EQ(app.fakeBackend.runs, 0) << "a stale snapshot never reaches the session";
    app.tracker->finish();
    while (app.exporter->running()) app.exporter->finish(true);
    ASSERT_TRUE(pumpUntil([&] { return c.是否整体完成(); }));
    EXPECT_EQ(app.rec.批次计时.终态(), 当前批次处理计时::结果::failed);
    EXPECT_EQ(c.混合运行统计文本(), "分析 3/3 · 成功 2 · 失败 1 · 导出失败 0 · 跳过 0");
}

// A run without automatic export keeps its successes; the deferred export
// queues them in material order under unique names.
TEST_F(Coordinator, DeferredExportQueuesSuccessesInMaterialOrderWithUniqueNames) {
    auto a = addTarget("a", "same.mov"), g = addGlobal("g"), b = addTarget("b", "same.mov");
    const auto r = run({a, g, b}, 批量处理策略::逐个完整处理, false);
    const auto range = app.fakeBackend.analysisRangeIdentity(g.id);
    ASSERT_TRUE(c.开始混合流水线运行(r, {test::targetItem(a, r, 0), test::globalItem(g, r, 1, range),
                                       test::targetItem(b, r, 2)}));
    ASSERT_TRUE(pumpUntil([&] { return app.tracker->running(); }));
    app.tracker->finish();
    ASSERT_TRUE(pumpUntil([&] { return app.tracker->running(); }));
    app.tracker->finish();
    ASSERT_TRUE(pumpUntil([&] { return c.是否整体完成(); }));
    EXPECT_TRUE(app.exporter->started.empty());
    EXPECT_EQ(c.混合成功项().size(), 3u);
    EXPECT_EQ(app.status(g.id), S::分析完成等待导出);

    ASSERT_TRUE(c.适用OFF批量导出());
    app.exporter->endAtOnce = true;
    ASSERT_TRUE(c.开始OFF批量导出(scratch / "out", 导出产品设置{}));
    ASSERT_EQ(app.exporter->started.size(), 3u);
    std::vector<std::string> names;
    for (const auto& job : app.exporter->started) names.push_back(job.输出URL.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"same_稳定.mp4", "tree_稳定.mp4", "same_稳定_2.mp4"}));
    EXPECT_EQ(app.exporter->started[0].素材ID, a.id);
    EXPECT_EQ(app.exporter->started[2].素材ID, b.id);
    EXPECT_TRUE(c.是否整体完成());
    EXPECT_FALSE(c.是否正在OFF批量导出());
    EXPECT_FALSE(c.适用OFF批量导出()) << "the queue has started jobs since its last reset";
    EXPECT_EQ(c.创建的导出任务数(), 3);
}

// The deferred export tells the user about a missing location in both
// branches, and about every target item it leaves out.
TEST_F(Coordinator, DeferredExportExplainsWhatItRefuses) {
    auto a = addTarget("a"), b = addTarget("b");
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a, b}, 批量处理策略::高效流水线, false)));
    app.tracker->finish();
    app.tracker->finish();
    ASSERT_TRUE(c.是否整体完成());
    EXPECT_FALSE(c.开始OFF批量导出(scratch / "nowhere", 导出产品设置{}));
    EXPECT_EQ(c.最近目录错误(), "无法创建导出文件夹，请检查导出位置或文件夹权限。");
    // b's result changes after its tracking: its receipt no longer holds.
    app.rec.素材.更新素材(b.id, [](素材模型& m) { m.正式单段导出目标.reset(); });
    app.exporter->endAtOnce = true;
    ASSERT_TRUE(c.开始OFF批量导出(scratch / "out", 导出产品设置{}));
    EXPECT_EQ(app.exporter->started.size(), 1u);
    EXPECT_EQ(app.status(a.id), S::已完成);
    EXPECT_EQ(app.status(b.id), S::导出失败);
    EXPECT_EQ(app.lastError(b.id), "稳定结果已失效，请重新稳定");

    CoordApp mixedApp;
    auto& mixed = mixedApp.双队列流水线();
    auto m = test::trackableMaterial(scratch / "a" / "clip.mov");
    mixedApp.rec.素材.添加素材({m});
    auto r = run({m}, 批量处理策略::高效流水线, false);
    ASSERT_TRUE(mixed.开始混合流水线运行(r, {test::targetItem(m, r, 0)}));
    mixedApp.tracker->finish();
    ASSERT_TRUE(pumpUntil([&] { return mixed.是否整体完成(); }));
    EXPECT_FALSE(mixed.开始OFF批量导出(scratch / "nowhere", 导出产品设置{}));
    EXPECT_EQ(mixed.最近目录错误(), "无法创建导出文件夹，请检查导出位置或文件夹权限。");
}

// Target items of a mixed run word their cancelled and expired states as
// tracking states, not as whole-frame ones.
TEST_F(Coordinator, TargetItemsUseTrackingWordsForCancelledAndExpired) {
    auto a = addTarget("a"), b = addTarget("b");
    const auto r = run({a, b}, 批量处理策略::高效流水线);
    auto itemB = test::targetItem(b, r, 1);
    // b's range changes after the run was frozen.
    app.rec.素材.更新素材(b.id, [](素材模型& m) { m.跟踪片段数组.front().结束时间 = 3.0; });
    ASSERT_TRUE(c.开始混合流水线运行(r, {test::targetItem(a, r, 0), itemB}));
    app.tracker->finish(跟踪任务终止状态::已取消);
    ASSERT_TRUE(pumpUntil([&] { return c.是否整体完成(); }));
    EXPECT_EQ(app.status(a.id), S::跟踪已取消);
    EXPECT_EQ(app.status(b.id), S::跟踪结果已过期);
    EXPECT_EQ(app.lastError(b.id), "Target 素材、模式或稳定范围已变化，已跳过本项。");
    EXPECT_EQ(显示标题(S::跟踪结果已过期), "跟踪结果已失效");
}

// A stop waits for the running export's finalisation; the reset then makes
// the coordinator idle and ready for a new run.
TEST_F(Coordinator, StopReturnsAfterFinalisationAndResetMakesItIdle) {
    auto a = addTarget("a"), b = addTarget("b");
    app.exporter->slowCancel = true;
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a, b}, 批量处理策略::高效流水线)));
    app.tracker->finish();
    ASSERT_TRUE(app.exporter->running());
    std::optional<bool> stopped;
    c.停止并等待([&](bool ok) { stopped = ok; });
    EXPECT_FALSE(app.tracker->running()) << "the tracking job was cancelled";
    EXPECT_EQ(app.exporter->cancelRequests, 1);
    EXPECT_FALSE(stopped) << "the export has not ended yet";
    EXPECT_FALSE(c.开始跟踪流水线运行(run({a}, 批量处理策略::高效流水线)));
    app.exporter->finish(false);
    EXPECT_EQ(stopped, true);
    c.空闲后复位();
    EXPECT_FALSE(c.当前运行());
    EXPECT_FALSE(c.正在停止工作会话());
    EXPECT_FALSE(c.可执行OFF批量导出());
    EXPECT_TRUE(c.开始跟踪流水线运行(run({a}, 批量处理策略::高效流水线)));
}

// A stop whose work does not wind down in time reports failure instead of
// hanging, and the coordinator keeps refusing runs until it can be reset.
TEST_F(Coordinator, StopThatCannotFinishInTimeReportsFailure) {
    auto a = addTarget("a");
    app.exporter->slowCancel = true;
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a}, 批量处理策略::高效流水线)));
    app.tracker->finish();
    std::optional<bool> stopped;
    c.停止并等待([&](bool ok) { stopped = ok; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped, false);
    c.空闲后复位();
    EXPECT_TRUE(c.正在停止工作会话()) << "a busy queue keeps the coordinator stopping";
    app.exporter->finish(false);
    c.空闲后复位();
    EXPECT_FALSE(c.正在停止工作会话());
}

// Stopping a mixed run while a whole-frame analysis runs cancels it; the
// stop returns once the analysis has ended.
TEST_F(Coordinator, StopCancelsARunningWholeFrameAnalysis) {
    auto g = addGlobal("g");
    app.fakeBackend.hold = true;
    const auto r = run({g}, 批量处理策略::高效流水线);
    ASSERT_TRUE(c.开始混合流水线运行(r, {test::globalItem(g, r, 0, app.fakeBackend.analysisRangeIdentity(g.id))}));
    ASSERT_TRUE(pumpUntil([&] { return app.fakeBackend.runs == 1; }));
    std::optional<bool> stopped;
    c.停止并等待([&](bool ok) { stopped = ok; });
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped, true);
    EXPECT_EQ(app.status(g.id), S::全局稳定分析已取消);
    EXPECT_FALSE(c.有全局工作());
}

// A stop that answers before a whole-frame preparation has ended leaves the
// run unrested: no reset and no new run while the preparation runs, and what
// the old stop still has to do when it ends never reaches the next run.
TEST_F(Coordinator, AStopThatAnsweredBeforeThePreparationEndedNeverReachesTheNextRun) {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    const auto release = [&] {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    };
    struct Release {
        std::function<void()> fn;
        ~Release() { fn(); }
    } releaseAtEnd{release};
    app.prepare = [&](const fs::path& url, const CancelToken& cancel) {
        entered = true;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
        WholeFramePrepareOptions options;
        options.cancel = cancel;
        return WholeFrameDiagnosticReader::prepare(url, options);
    };
    auto g = addGlobal("g"), a = addTarget("a");
    const auto r = run({g}, 批量处理策略::高效流水线);
    ASSERT_TRUE(c.开始混合流水线运行(r, {test::globalItem(g, r, 0, app.fakeBackend.analysisRangeIdentity(g.id))}));
    ASSERT_TRUE(pumpUntil([&] { return entered.load(); }));
    std::optional<bool> stopped;
    c.停止并等待([&](bool ok) { stopped = ok; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped, false);
    EXPECT_TRUE(c.有全局工作()) << "the preparation still runs";
    EXPECT_FALSE(c.结束遗留的停止()) << "no reset while it runs";
    EXPECT_FALSE(c.开始跟踪流水线运行(run({a}, 批量处理策略::高效流水线)));

    release();
    ASSERT_TRUE(pumpUntil([&] { return !c.有全局工作(); }));
    EXPECT_TRUE(c.结束遗留的停止());
    ASSERT_TRUE(c.开始跟踪流水线运行(run({a}, 批量处理策略::高效流水线)));
    app.tracker->finish();
    ASSERT_TRUE(app.exporter->running());
    QCoreApplication::processEvents();
    EXPECT_EQ(app.exporter->cancelRequests, 0) << "the old stop cancelled the new run's export";
    app.exporter->finish(true);
    EXPECT_TRUE(pumpUntil([&] { return c.是否整体完成(); }));
}

}  // namespace
}  // namespace velmora
