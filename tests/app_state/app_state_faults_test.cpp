// The tracking job of the application state against a scripted engine, for
// the endings the real engine does not produce on demand: a session reset
// under a running job, an engine that never confirms a cancel, a following
// segment that cannot start. The selection and delete commands are
// app_state_commands_test.cpp.

#include <gtest/gtest.h>

#include "app/state/应用状态.h"
#include "export/导出产品设置状态.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tests/app_state/scripted_engine_fixture.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/预览变换状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AppWithScriptedEngine;
using test::pumpUntil;

TEST_F(AppWithScriptedEngine, AStopWaitsForTheJobsEndAndClears) {
    startInteractive();
    const auto answer = stop(std::chrono::seconds(60));
    EXPECT_TRUE(answer.value_or(false));
    EXPECT_EQ(engine->cancels, 1);
    EXPECT_TRUE(app->素材列表().empty());
    EXPECT_FALSE(app->当前跟踪任务());
}

TEST_F(AppWithScriptedEngine, AStopThatCannotEndTheJobAnswersFalseAtItsBoundAndClearsNothing) {
    engine->confirmCancel = false;
    startInteractive();
    const auto answer = stop(std::chrono::milliseconds(1500));
    EXPECT_FALSE(answer.value_or(true));
    EXPECT_FALSE(app->正在停止());
    EXPECT_EQ(app->素材列表().size(), 1u);
    EXPECT_TRUE(app->当前跟踪任务());
}

// A tracking run outside any job that never confirms its cancel makes the
// stop's final check refuse: by then nothing has been cleared, and the
// whole-frame range selection is still there.
TEST_F(AppWithScriptedEngine, AStopThatTheFinalCheckRefusesKeepsTheRangeSelection) {
    engine->confirmCancel = false;
    const WholeFrameStabilityRangeSelection range{1.0, 3.0, Uuid::generate()};
    app->整画面().setRangeSelection(id, range);
    ASSERT_EQ(app->整画面().rangeSelection(id), range);
    app->跟踪().开始跟踪(跟踪请求{Uuid::generate(), *app->查找素材(id), 视频时间范围(0, 2), 0,
                                  归一化跟踪框(0.3, 0.2, 0.3, 0.2), Uuid::generate(), 1, nullptr},
                         true, {});
    ASSERT_TRUE(是否进行中(app->跟踪().状态()));
    const auto answer = stop(std::chrono::seconds(60));
    EXPECT_FALSE(answer.value_or(true));
    EXPECT_EQ(app->素材列表().size(), 1u);
    EXPECT_EQ(app->整画面().rangeSelection(id), range);
}

// A stop that answered false leaves the batch coordinator stopping with its
// export queue stopped; a batch export started once the work has ended
// resets it and really runs, instead of being reported as started and
// waiting for ever.
TEST_F(AppWithScriptedEngine, ABatchExportAfterAStopThatAnsweredFalseRuns) {
    engine->confirmCancel = false;
    startInteractive();
    EXPECT_FALSE(stop(std::chrono::milliseconds(1500)).value_or(true));
    ASSERT_TRUE(app->双队列流水线().正在停止工作会话());
    engine->finish(4.0, 6.0);
    ASSERT_TRUE(pumpUntil([&] { return !app->当前跟踪任务(); }, 60000));
    ASSERT_TRUE(app->当前素材可导出());

    fs::create_directory(dir / "out");
    ASSERT_TRUE(app->开始批量导出(dir / "out", app->导出产品设置().当前(), app->导出配置状态().快照()));
    EXPECT_FALSE(app->双队列流水线().正在停止工作会话());
    auto& queue = app->双队列流水线().导出FIFO();
    EXPECT_TRUE(pumpUntil([&] { return !queue.已终结导出任务().empty(); }, 120000)) << "the job never ran";
}

TEST_F(AppWithScriptedEngine, ASessionResetUnderARunningJobEndsItAsCancelledAndWakesTheStop) {
    engine->confirmCancel = false;
    startInteractive();
    std::optional<bool> answer;
    app->停止并清理当前工作会话([&](bool ok) { answer = ok; }, std::chrono::seconds(60));
    EXPECT_FALSE(answer);
    // The session is reset without the engine ever reporting: the job must
    // still end and the stop go on.
    app->跟踪().重置(id);
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, 60000));
    EXPECT_TRUE(*answer);
    ASSERT_TRUE(app->最近跟踪任务完成结果() || app->素材列表().empty());
    EXPECT_FALSE(app->当前跟踪任务());
    EXPECT_NE(app->批次计时().状态值(), 当前批次处理计时::状态::running);
}

TEST_F(AppWithScriptedEngine, ResettingTheTrackedMaterialEndsItsJobAsCancelledFirst) {
    engine->confirmCancel = false;
    startInteractive();
    std::optional<跟踪任务完成结果> ended;
    QObject context;
    QObject::connect(&app->notifier(), &Notifier::changed, &context, [&](int field) {
        if (field == 应用状态::最近跟踪任务完成结果字段 && app->最近跟踪任务完成结果())
            ended = app->最近跟踪任务完成结果();
    });
    ASSERT_TRUE(app->重置素材(id));
    EXPECT_FALSE(app->当前跟踪任务());
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->状态, 跟踪任务终止状态::已取消);
    EXPECT_FALSE(app->最近跟踪任务完成结果()) << "the reset material's last outcome goes with it";
    EXPECT_EQ(app->批次计时().终态(), 当前批次处理计时::结果::cancelled);
    EXPECT_NE(app->批次计时().状态值(), 当前批次处理计时::状态::running);
    EXPECT_FALSE(是否进行中(app->跟踪().状态()));
    EXPECT_TRUE(app->查找素材(id)->跟踪片段数组.empty());
}

TEST_F(AppWithScriptedEngine, AFollowingSegmentThatCannotStartEndsTheJobAsFailedWithItsCallback) {
    ASSERT_EQ(app->素材().设置目标稳定子模式(id, 目标稳定子模式::multipleSegments, true).种类(),
              时间线范围操作结果::情形::成功);
    addSegment(1.0, 2.0);
    addSegment(4.0, 5.0);
    const auto m = *app->查找素材(id);
    auto segments = m.跟踪片段数组;
    跟踪片段模型::按开始时间排序(segments);
    const auto job = 跟踪任务快照::从素材创建(m, segments, Uuid::generate(), Uuid::generate());
    ASSERT_TRUE(job);
    std::vector<跟踪任务完成结果> callbacks;
    ASSERT_TRUE(app->启动跟踪任务(*job, [&](const 跟踪任务完成结果& r) { callbacks.push_back(r); }).是否成功());
    // The material's file changes under the job: its next segment cannot start.
    app->素材().更新素材(id, [&](素材模型& mm) { mm.文件URL = dir / "other.mp4"; });
    engine->finish(1.0, 2.0);
    ASSERT_TRUE(pumpUntil([&] { return !callbacks.empty(); }, 60000));
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].状态, 跟踪任务终止状态::失败);
    EXPECT_TRUE(callbacks[0].错误信息);
    EXPECT_FALSE(app->当前跟踪任务());
    EXPECT_EQ(engine->requests.size(), 1u);
    EXPECT_EQ(app->流水线摘要().查找(id)->状态, 流水线业务状态::跟踪失败);
}

TEST_F(AppWithScriptedEngine, TwoSegmentsTrackOneAfterAnotherAndBindTheMultiSegmentExport) {
    ASSERT_EQ(app->素材().设置目标稳定子模式(id, 目标稳定子模式::multipleSegments, true).种类(),
              时间线范围操作结果::情形::成功);
    const Uuid late = addSegment(4.0, 5.0);
    const Uuid early = addSegment(1.0, 2.0);
    ASSERT_TRUE(app->开始当前素材跟踪().是否成功());
    const auto generation = app->跟踪媒体代();
    engine->finish(1.0, 2.0);
    ASSERT_TRUE(pumpUntil([&] { return engine->requests.size() == 2; }, 60000));
    EXPECT_EQ(engine->requests, (std::vector<Uuid>{early, late}));
    EXPECT_EQ(app->跟踪媒体代(), generation) << "a second segment of one material keeps the generation";
    engine->finish(4.0, 5.0);
    ASSERT_TRUE(pumpUntil([&] { return !app->当前跟踪任务(); }, 60000));
    EXPECT_EQ(app->最近跟踪任务完成结果()->状态, 跟踪任务终止状态::成功);
    EXPECT_TRUE(app->查找素材(id)->多段正式导出可用());
    EXPECT_TRUE(app->当前素材可导出());
    EXPECT_EQ(app->预览().显示模式(), 目标稳定预览模式::稳定后);
}

}  // namespace
}  // namespace velmora
