// The tracking job of the application state against a scripted engine, for
// the endings the real engine does not produce on demand: a session reset
// under a running job, an engine that never confirms a cancel, a following
// segment that cannot start; and the selection and delete commands.

#include <gtest/gtest.h>

#include <QSettings>

#include "app/state/应用状态.h"
#include "app/state/应用状态依赖.h"
#include "export/导出产品设置.h"
#include "export/导出产品设置状态.h"
#include "model/跟踪引擎.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tests/app_state/app_state_support.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tracking/session/跟踪会话.h"
#include "ui/library/state/素材库规则.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

// Runs until the test ends a run; a cancel is confirmed only when allowed.
class ScriptedEngine : public 跟踪引擎 {
public:
    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override {
        handler_ = std::move(处理器);
        requests.push_back(请求.片段ID);
        material = 请求.素材.id;
        handler_(跟踪事件::状态(跟踪运行状态::运行中));
    }
    void 暂停() override {}
    void 继续() override {}
    void 取消() override {
        ++cancels;
        if (confirmCancel && handler_) std::exchange(handler_, nullptr)(跟踪事件::状态(跟踪运行状态::已取消));
    }
    // Ends the running segment with a complete result of three frames.
    void finish(double start, double end) {
        std::vector<跟踪帧结果> frames;
        for (int i = 0; i < 3; ++i) {
            跟踪帧结果 f;
            f.当前时间 = start + (end - start) * i / 2;
            f.帧编号 = i;
            frames.push_back(f);
        }
        auto h = std::exchange(handler_, nullptr);
        h(跟踪事件::完成(跟踪结果(requests.back(), material, frames, "scripted", "1", true, start, start, end, 0.1)));
        h(跟踪事件::状态(跟踪运行状态::已完成));
    }
    bool running() const { return handler_ != nullptr; }

    bool confirmCancel = true;
    int cancels = 0;
    std::vector<Uuid> requests;
    Uuid material;

private:
    跟踪事件处理器 handler_;
};

class AppWithScriptedEngine : public testing::Test {
protected:
    AppWithScriptedEngine()
        : settings_((dir / "settings.ini").c_str(), QSettings::IniFormat) {
        auto engine = std::make_shared<ScriptedEngine>();
        this->engine = engine.get();
        应用状态::依赖 deps;
        deps.设置存储 = &settings_;
        deps.创建跟踪引擎 = [engine] { return engine; };
        app = std::make_unique<应用状态>(std::move(deps));
        const fs::path clip = dir / "box.mp4";
        fs::copy_file(test::dataFile("box.mp4"), clip);
        id = app->导入素材({clip}).at(0);
        EXPECT_TRUE(pumpUntil([&] { return app->待读取媒体信息数() == 0; }, 60000));
        EXPECT_TRUE(app->设置稳定模式(id, 稳定模式::target));
    }

    // One segment over [start, end] with the box at its middle.
    Uuid addSegment(double start, double end) {
        EXPECT_TRUE(app->素材().创建跟踪范围(start, end).是否成功());
        const auto m = *app->查找素材(id);
        const auto it = std::find_if(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                     [&](const 跟踪片段模型& s) { return s.开始时间 == start && s.结束时间 == end; });
        EXPECT_NE(it, m.跟踪片段数组.end());
        const Uuid seg = it->id;
        EXPECT_TRUE(app->素材().设置目标框(seg, 0.3, 0.2, 0.3, 0.2, (start + end) / 2).是否成功());
        return seg;
    }

    // Another clip, read, made the current one, in target mode.
    Uuid importCurrent(const std::string& name) {
        const fs::path clip = dir / name;
        fs::copy_file(test::dataFile(name), clip);
        const Uuid added = app->导入素材({clip}).at(0);
        EXPECT_TRUE(pumpUntil([&] { return app->待读取媒体信息数() == 0; }, 60000));
        EXPECT_TRUE(app->选择素材(added));
        EXPECT_TRUE(app->设置稳定模式(added, 稳定模式::target));
        return added;
    }

    void startInteractive() {
        addSegment(4.0, 6.0);
        ASSERT_TRUE(app->开始当前素材跟踪().是否成功());
        ASSERT_TRUE(app->当前跟踪任务());
    }

    std::optional<bool> stop(std::chrono::milliseconds bound) {
        std::optional<bool> answer;
        app->停止并清理当前工作会话([&](bool ok) { answer = ok; }, bound);
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 120000));
        return answer;
    }

    test::ScratchDir dir;
    QSettings settings_;
    ScriptedEngine* engine = nullptr;
    std::unique_ptr<应用状态> app;
    Uuid id;
};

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

TEST_F(AppWithScriptedEngine, DeleteLeavesAMaterialWhoseTrackingRunsAndCancelStopsOnlyTracking) {
    startInteractive();
    app->删除当前选中对象();
    EXPECT_EQ(app->查找素材(id)->跟踪片段数组.size(), 1u);
    app->目标框编辑().开始绘制(std::nullopt, false);
    app->取消当前操作();
    EXPECT_EQ(engine->cancels, 1);
    EXPECT_NE(app->目标框编辑().模式(), 目标框编辑模式::值(目标框编辑模式::空闲{}))
        << "cancelling tracking leaves the box editor alone";
    ASSERT_TRUE(pumpUntil([&] { return !app->当前跟踪任务(); }, 60000));
    // Now idle: Delete removes the active range, then (without one) the material.
    app->删除当前选中对象();
    EXPECT_TRUE(app->查找素材(id)->跟踪片段数组.empty());
}

TEST_F(AppWithScriptedEngine, DeleteKeepsTheHiddenRangeOfAMaterialThatIsNotInTargetMode) {
    addSegment(4.0, 6.0);
    ASSERT_TRUE(app->查找素材(id)->跟踪片段数组.at(0).是否当前激活);
    for (稳定模式 mode : {稳定模式::disabled, 稳定模式::global}) {
        ASSERT_TRUE(app->设置稳定模式(id, mode));
        app->删除当前选中对象();
        ASSERT_TRUE(app->查找素材(id)) << "the material went";
        EXPECT_EQ(app->查找素材(id)->跟踪片段数组.size(), 1u) << enumRawValue(mode);
    }
}

TEST_F(AppWithScriptedEngine, EnteringTargetSelectionFindsTheBoxNearThePlayhead) {
    // A box drawn at 10.00 s on a 25 fps material, no range.
    app->素材().更新素材(id, [](素材模型& m) { m.帧率 = 25; });
    ASSERT_TRUE(app->素材().设置目标框(std::nullopt, 0.3, 0.2, 0.3, 0.2, 10.0).是否成功());
    struct Row {
        double playhead;
        bool hadBox;
    };
    for (const Row& row : {Row{10.03, true}, Row{10.06, false}, Row{9.96, true}, Row{3.0, false}}) {
        app->播放器().设置当前播放头(时间线播放头(static_cast<int64_t>(row.playhead * 25), row.playhead));
        ASSERT_TRUE(app->开始选择目标().是否成功());
        EXPECT_EQ(app->目标框编辑().模式(), 目标框编辑模式::值(目标框编辑模式::绘制{std::nullopt})) << row.playhead;
        EXPECT_EQ(app->目标框编辑().是否选中待绑定目标(), row.hadBox) << row.playhead;
    }
    // With nothing selected there is no box to delete.
    app->目标框编辑().取消选择();
    EXPECT_EQ(app->删除当前目标框().错误(), 目标框错误::没有目标框);
}

// The card's words and the start button's count come from the batch's own
// rule: the card says "目标已设置" exactly when a run takes the material,
// for every way a box and ranges can stand to each other.
TEST_F(AppWithScriptedEngine, TheCardPromisesATargetExactlyWhenTheBatchTakesTheMaterial) {
    const 归一化跟踪框 box(0.3, 0.2, 0.3, 0.2);
    const auto segment = [&](double a, double b, bool active, bool boxed) {
        return 跟踪片段模型(Uuid::generate(), a, b, active, boxed ? std::optional(box) : std::nullopt,
                            boxed ? std::optional((a + b) / 2) : std::nullopt);
    };
    const auto pendingAt = [&](double t) { return 目标初始化模型{Uuid::generate(), id, t, box, std::nullopt}; };
    struct Case {
        const char* what;
        目标稳定子模式 sub;
        std::vector<跟踪片段模型> segments;
        std::optional<double> pending;
        const char* shown;  // the card's status line
        bool taken;
        std::optional<任务状态> tracked{};  // finished and bound, with this state
    };
    const Case cases[] = {
        {"a box at 0 s and a range of 1.292-7.753 s", 目标稳定子模式::singleSegment,
         {segment(1.292, 7.753, true, false)}, 0.0, "目标框在范围外 · 目标框须在跟踪范围内", false},
        {"a box in its range", 目标稳定子模式::singleSegment, {segment(1, 3, true, true)}, std::nullopt,
         "目标已设置 · 范围已设置", true},
        {"a box in its range, clicked away from", 目标稳定子模式::singleSegment, {segment(1, 3, false, true)},
         std::nullopt, "目标已设置 · 范围已设置", true},
        {"only a box: the whole clip", 目标稳定子模式::singleSegment, {}, 5.0, "目标已设置 · 未选范围 · 可整段处理",
         true},
        {"the active range has no box, another has", 目标稳定子模式::singleSegment,
         {segment(1, 3, false, true), segment(5, 7, true, false)}, std::nullopt,
         "范围未设置目标 · 请在范围内框选目标", false},
        {"multiple ranges, one without a box", 目标稳定子模式::multipleSegments,
         {segment(1, 3, false, true), segment(5, 7, true, false)}, std::nullopt,
         "范围未设置目标 · 请在范围内框选目标", false},
        {"multiple ranges, each with its box", 目标稳定子模式::multipleSegments,
         {segment(1, 3, false, true), segment(5, 7, true, true)}, std::nullopt, "目标已设置 · 范围已设置", true},
        {"a range and no box", 目标稳定子模式::singleSegment, {segment(1.51, 4.795, true, false)}, std::nullopt,
         "范围未设置目标 · 请在范围内框选目标", false},
        {"nothing", 目标稳定子模式::singleSegment, {}, std::nullopt, "未设置目标 · 未选范围", false},
        // Done only once its tracking completed: bound alone, it is tracked again.
        {"tracked and bound", 目标稳定子模式::singleSegment, {segment(1, 3, true, true)}, std::nullopt,
         "目标已设置 · 范围已设置", false, 任务状态::trackingCompleted},
        {"bound, its tracking not completed", 目标稳定子模式::singleSegment, {segment(1, 3, true, true)},
         std::nullopt, "目标已设置 · 范围已设置", true, 任务状态::pending},
    };
    const auto run = 批量流水线运行快照::创建(Uuid::generate(), {id}, 批量处理策略::高效流水线, false, std::nullopt,
                                            应用状态::默认稳定配置快照(), 应用状态::默认导出参数(), 当前日期());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app->素材().更新素材(id, [&](素材模型& m) {
            m.目标稳定子模式 = c.sub;
            m.跟踪片段数组 = c.segments;
            m.待绑定目标初始化 = c.pending ? std::optional(pendingAt(*c.pending)) : std::nullopt;
            m.正式单段导出目标.reset();
            m.当前任务状态 = 任务状态::pending;
            if (c.tracked) {
                test::finishSingleSegment(m);
                m.当前任务状态 = *c.tracked;
            }
        });
        const auto m = *app->查找素材(id);
        EXPECT_EQ(素材库规则::目标状态文本(m) + " · " + 素材库规则::范围状态文本(m), c.shown);
        const bool entry = !app->构建批量运行条目({m}, run, false).empty();
        const bool wholeClip = !app->待确认整段素材().empty();
        EXPECT_EQ(entry || wholeClip, c.taken) << "the batch";
        EXPECT_EQ(app->可批量处理素材数(), c.taken ? 1 : 0) << "the start button";
        // The card says "稳定完成" exactly when no run takes it again.
        EXPECT_EQ(app->素材已完成(m), c.tracked && !c.taken) << "the card's done state";
        if (c.tracked) {
            EXPECT_EQ(app->双队列流水线().素材可Target跟踪(id, run), c.taken) << "the target-only run";
        }
    }
}

// A batch's status lines and its time belong to it: the next batch shows
// its own lines only, and removing the clips takes the time away.
TEST_F(AppWithScriptedEngine, ABatchsLinesGoWhenTheNextStartsAndItsTimeWithItsClips) {
    const Uuid tracked = id;
    addSegment(4.0, 6.0);
    // A clip whose box lies outside its range: the batch skips it.
    const Uuid skipped = importCurrent("cup.mp4");
    ASSERT_TRUE(app->素材().设置目标框(std::nullopt, 0.3, 0.2, 0.3, 0.2, 0.0).是否成功());
    ASSERT_TRUE(app->素材().创建跟踪范围(1.292, 7.753).是否成功());

    const auto start = [&] {
        return app->开始批量处理(false, std::nullopt, 应用状态::默认稳定配置快照(), 应用状态::默认导出参数(),
                                 批量处理策略::高效流水线);
    };
    const auto lineOf = [&](const Uuid& m) { return app->流水线摘要().查找(m); };
    ASSERT_TRUE(start());
    ASSERT_TRUE(pumpUntil([&] { return engine->running(); }, 60000));
    engine->finish(4.0, 6.0);
    ASSERT_TRUE(pumpUntil([&] { return !app->批量流水线运行中(); }, 60000));
    ASSERT_TRUE(lineOf(skipped));
    EXPECT_EQ(lineOf(skipped)->状态, 流水线业务状态::未设置目标已跳过);
    ASSERT_TRUE(lineOf(tracked));
    EXPECT_EQ(lineOf(tracked)->状态, 流水线业务状态::稳定完成);
    EXPECT_EQ(app->批次计时().状态值(), 当前批次处理计时::状态::finished);
    const auto firstRun = lineOf(skipped)->运行ID;

    // The next batch: the skipped clip no longer takes part, the tracked one
    // is done; a third clip is tracked. Only its line is left.
    ASSERT_TRUE(app->设置稳定模式(skipped, 稳定模式::disabled));
    const Uuid next = id = importCurrent("shaky_box.mp4");
    addSegment(2.0, 3.0);
    ASSERT_TRUE(start());
    EXPECT_FALSE(lineOf(skipped)) << "the first batch's skip stays on the card";
    EXPECT_FALSE(lineOf(tracked)) << "the first batch's line stays on the card";
    ASSERT_TRUE(lineOf(next));
    EXPECT_NE(lineOf(next)->运行ID, firstRun);
    ASSERT_TRUE(pumpUntil([&] { return engine->running(); }, 60000));
    engine->finish(2.0, 3.0);
    ASSERT_TRUE(pumpUntil([&] { return !app->批量流水线运行中(); }, 60000));
    EXPECT_EQ(app->批次计时().状态值(), 当前批次处理计时::状态::finished);

    // Every clip removed: no line and no batch time are left.
    for (const Uuid& m : {tracked, skipped, next}) {
        const auto r = app->移除素材(m);
        if (r == 素材移除操作结果::需要确认) EXPECT_EQ(app->确认移除素材(), 素材移除操作结果::已移除);
        else EXPECT_EQ(r, 素材移除操作结果::已移除);
    }
    EXPECT_TRUE(app->素材列表().empty());
    EXPECT_TRUE(app->流水线摘要().摘要().empty());
    EXPECT_EQ(app->批次计时().状态值(), 当前批次处理计时::状态::idle) << "the batch time outlives its clips";
}

}  // namespace
}  // namespace velmora
