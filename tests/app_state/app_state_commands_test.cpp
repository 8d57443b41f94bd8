// The application state's selection and delete commands, the card's words
// and the batch's status lines, against a scripted tracking engine.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/state/应用状态.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "tests/app_state/scripted_engine_fixture.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "ui/library/state/素材库规则.h"
#include "ui/preview/state/目标框交互状态.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AppWithScriptedEngine;
using test::pumpUntil;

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

namespace velmora::test {
namespace {

// A tracked clip, then an edit picked from a seed (a new box, the range
// resized or moved, the range deleted and drawn again, or an edit that
// changes nothing): nothing may say "done" once the clip's result is undone,
// and a clip still done keeps its line. VELMORA_DONE_SEEDS=N runs N seeds.
TEST_F(AppWithScriptedEngine, NothingSaysDoneOnceAnEditUndidTheResultOverSeeds) {
    const char* env = std::getenv("VELMORA_DONE_SEEDS");
    const int seeds = env ? std::max(1, std::atoi(env)) : 12;
    Uuid seg = addSegment(4.0, 6.0);
    double start = 4.0, end = 6.0;
    int undone = 0, kept = 0, wrong = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        // Tracked by a batch, so its line says done.
        if (!app->素材已完成(*app->查找素材(id))) {
            // A fresh range of 4-6 s with its box in the middle.
            app->素材().删除跟踪范围(seg);
            seg = addSegment(4.0, 6.0);
            start = 4.0, end = 6.0;
            ASSERT_TRUE(app->开始批量处理(false, std::nullopt, 应用状态::默认稳定配置快照(), 应用状态::默认导出参数(),
                                          批量处理策略::高效流水线));
            ASSERT_TRUE(pumpUntil([&] { return engine->running(); }, 60000)) << "seed " << seed;
            engine->finish(start, end);
            ASSERT_TRUE(pumpUntil([&] { return !app->批量流水线运行中(); }, 60000));
        }
        ASSERT_TRUE(app->素材已完成(*app->查找素材(id))) << "seed " << seed;

        std::mt19937 gen(static_cast<unsigned>(seed));
        const double a = 1.0 + (gen() % 60) / 10.0;   // 1.0 ... 6.9 s
        switch (gen() % 5) {
            case 0: app->素材().设置目标框(seg, 0.2 + (gen() % 10) / 100.0, 0.2, 0.3, 0.2, (start + end) / 2); break;
            case 1: app->素材().调整跟踪范围(seg, a, a + 1.5); break;
            case 2: app->素材().移动跟踪范围(seg, a); break;
            case 3:
                app->素材().删除跟踪范围(seg);
                seg = addSegment(a, a + 1.5);
                break;
            default: app->素材().选择跟踪范围(seg); break;
        }
        // The clip is looked up by value: iterate a copy held here, not a
        // member of the temporary the look-up returns.
        const auto edited = *app->查找素材(id);
        for (const auto& s : edited.跟踪片段数组)
            if (s.id == seg) start = s.开始时间, end = s.结束时间;
        // The state settles a turn later.
        pumpUntil([] { return false; }, 200);
        const auto m = *app->查找素材(id);
        const auto line = app->流水线摘要().查找(id);
        const bool lineDone = line && (line->状态 == 流水线业务状态::稳定完成 || line->状态 == 流水线业务状态::已完成);
        const bool stateDone = m.当前任务状态 == 任务状态::trackingCompleted || m.当前任务状态 == 任务状态::completed;
        const bool done = app->素材已完成(m);
        (done ? kept : undone)++;
        if (done ? !lineDone : (lineDone || stateDone)) {
            ++wrong;
            ADD_FAILURE() << "seed " << seed << ": done " << done << ", line says done " << lineDone
                          << ", task state says done " << stateDone;
        }
    }
    std::printf("[ figures  ] edits after done: %d seeds, %d undid the result, %d kept it, %d said otherwise\n", seeds,
                undone, kept, wrong);
}

}  // namespace
}  // namespace velmora::test
