// The application state as the windows use it, with the real objects it
// owns: importing and removing materials, selection, tracking the current
// material with the production tracker, and clearing the work session.

#include <gtest/gtest.h>

#include "app/state/应用状态.h"
#include "app/state/稳定底栏主操作.h"
#include "export/导出产品设置状态.h"
#include "tests/app_state/app_state_support.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/session/跟踪会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

// The printed box of box.mp4 around 5 s, in normalized picture coordinates.
constexpr double kBoxX = 0.328, kBoxY = 0.1875, kBoxW = 0.3125, kBoxH = 0.146;

// Makes the current material a target over [start, end] with the box drawn at `at`.
void markTarget(应用状态& app, double start, double end, double at) {
    const Uuid id = *app.当前素材ID();
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().创建跟踪范围(start, end).是否成功());
    const auto m = *app.查找素材(id);
    ASSERT_EQ(m.跟踪片段数组.size(), 1u);
    ASSERT_TRUE(app.素材().设置目标框(m.跟踪片段数组[0].id, kBoxX, kBoxY, kBoxW, kBoxH, at).是否成功());
}

TEST(AppState, StartsEmptyWithTheProductionTrackerAndKeepsItsPipelineObjects) {
    test::AppFixture f;
    auto& app = *f.app;
    EXPECT_TRUE(app.批量自动导出());
    EXPECT_FALSE(app.批量输出目录());
    EXPECT_TRUE(app.流水线摘要().摘要().empty());
    EXPECT_FALSE(app.当前跟踪任务());
    EXPECT_NE(dynamic_cast<PellmarkParity正式跟踪器*>(&app.跟踪().引擎()), nullptr);
    EXPECT_EQ(&app.双队列流水线(), &app.双队列流水线());
    EXPECT_EQ(&app.全局稳定自动导出状态(), &app.全局稳定自动导出状态());
    EXPECT_FALSE(app.当前工作会话运行中());
    const auto action = app.当前主操作();
    EXPECT_EQ(action.动作值, 稳定底栏主操作::动作::等待);
    EXPECT_EQ(action.标题, "开始稳定");
    EXPECT_FALSE(action.可执行);
    EXPECT_EQ(app.导出按钮标题(), "请先选择素材");
}

TEST(AppState, ImportAddsEachFileOnceAndReadsItsDescription) {
    test::AppFixture f;
    auto& app = *f.app;
    const auto added = app.导入素材({f.clip("box.mp4"), f.clip("cup.mp4"), f.clip("shaky_walkway.mp4")});
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(app.当前素材ID(), added[0]);
    EXPECT_TRUE(app.导入素材({f.clip("cup.mp4")}).empty());
    EXPECT_EQ(app.素材列表().size(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    const auto box = *app.查找素材(added[0]);
    ASSERT_TRUE(box.时长);
    EXPECT_NEAR(*box.时长, 15.2, 0.1);
    ASSERT_TRUE(box.帧率);
    EXPECT_NEAR(*box.帧率, 29.97, 0.01);
    EXPECT_EQ(box.宽度, 640);
}

TEST(AppState, RemovingAMaterialWithSettingsAsksFirstThenTheNextBecomesCurrent) {
    test::AppFixture f;
    auto& app = *f.app;
    const auto ids = app.导入素材({f.clip("box.mp4"), f.clip("cup.mp4"), f.clip("tree.avi")});
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    markTarget(app, 4.5, 5.5, 5.0);

    EXPECT_EQ(app.移除素材(ids[0]), 素材移除操作结果::需要确认);
    EXPECT_TRUE(app.查找素材(ids[0]));
    EXPECT_EQ(app.确认移除素材(), 素材移除操作结果::已移除);
    EXPECT_FALSE(app.查找素材(ids[0]));
    EXPECT_EQ(app.当前素材ID(), ids[1]);
    EXPECT_EQ(app.确认移除素材(), 素材移除操作结果::素材不存在);
    // Without settings there is nothing to confirm.
    EXPECT_EQ(app.移除素材(ids[2]), 素材移除操作结果::已移除);
    EXPECT_EQ(app.素材列表().size(), 1u);
}

TEST(AppState, StartRefusalsOfTrackingTheCurrentMaterial) {
    test::AppFixture f;
    auto& app = *f.app;
    using K = 跟踪启动结果::情形;
    const auto failure = [](const 跟踪启动结果& r) {
        return r.种类() == K::失败 ? std::optional(r.错误()->种类()) : std::nullopt;
    };
    EXPECT_EQ(failure(app.开始当前素材跟踪()), 跟踪引擎错误::情形::目标框无效);
    app.导入素材({f.clip("box.mp4")});
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    const Uuid id = *app.当前素材ID();
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::global));
    EXPECT_EQ(failure(app.开始当前素材跟踪()), 跟踪引擎错误::情形::目标框无效);
    EXPECT_EQ(app.开始选择目标().错误(), 目标框错误::全局稳定不支持目标框);
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    EXPECT_EQ(failure(app.开始当前素材跟踪()), 跟踪引擎错误::情形::没有目标初始化);
    // A box drawn without a range asks for the whole clip.
    ASSERT_TRUE(app.素材().设置目标框(std::nullopt, kBoxX, kBoxY, kBoxW, kBoxH, 5.0).是否成功());
    EXPECT_EQ(app.开始当前素材跟踪().种类(), K::需要确认整段);
    EXPECT_EQ(app.待确认整段素材().size(), 1u);
    EXPECT_EQ(app.可批量处理素材数(), 1);
    EXPECT_FALSE(app.当前跟踪任务());
    // The whole clip becomes the one range, marked as made by the system;
    // the file is read off the main thread, so the answer comes later.
    std::optional<bool> made;
    app.创建整段跟踪范围(id, [&](bool ok) { made = ok; });
    EXPECT_FALSE(made) << "answered before the file could be read elsewhere";
    EXPECT_TRUE(app.查找素材(id)->跟踪片段数组.empty());
    ASSERT_TRUE(pumpUntil([&] { return made.has_value(); }, 60000));
    ASSERT_TRUE(*made);
    const auto m = *app.查找素材(id);
    ASSERT_EQ(m.跟踪片段数组.size(), 1u);
    EXPECT_NEAR(m.跟踪片段数组[0].结束时间 - m.跟踪片段数组[0].开始时间, 15.2, 0.1);
    EXPECT_EQ(m.跟踪片段数组[0].初始化时间, 5.0);
    EXPECT_EQ(m.跟踪片段数组[0].是否系统整段处理, true);
    EXPECT_FALSE(m.待绑定目标初始化);
    EXPECT_TRUE(app.待确认整段素材().empty());
    made.reset();
    app.创建整段跟踪范围(id, [&](bool ok) { made = ok; });
    EXPECT_EQ(made, false) << "nothing pending any more";
}

// The batch's whole-clip confirmation reads the files off the main thread:
// the answer comes later, a second confirmation meanwhile is refused at
// once, and a material removed while its file was read gets no segment and
// starts no run.
TEST(AppState, WholeClipConfirmationReadsTheFilesElsewhere) {
    test::AppFixture f;
    auto& app = *f.app;
    app.导入素材({f.clip("box.mp4")});
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    const Uuid id = *app.当前素材ID();
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().设置目标框(std::nullopt, kBoxX, kBoxY, kBoxW, kBoxH, 5.0).是否成功());
    ASSERT_EQ(app.待确认整段素材().size(), 1u);

    std::optional<bool> first, second;
    app.确认整段并开始批量处理(false, std::nullopt, 应用状态::默认稳定配置快照(), app.导出产品设置().当前(),
                               [&](bool started) { first = started; });
    EXPECT_FALSE(first) << "answered before the file could be read elsewhere";
    app.确认整段并开始批量处理(false, std::nullopt, 应用状态::默认稳定配置快照(), app.导出产品设置().当前(),
                               [&](bool started) { second = started; });
    EXPECT_EQ(second, false) << "a second confirmation while the first reads";
    ASSERT_EQ(app.移除素材(id), 素材移除操作结果::需要确认);
    ASSERT_EQ(app.确认移除素材(), 素材移除操作结果::已移除);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }, 60000));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(app.批量流水线运行中());
}

TEST(AppState, TracksTheCurrentMaterialAndCancellingDoesNotWait) {
    test::AppFixture f;
    auto& app = *f.app;
    app.导入素材({f.clip("box.mp4")});
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    markTarget(app, 4.8, 5.2, 5.0);
    const Uuid id = *app.当前素材ID();
    EXPECT_FALSE(app.当前素材可导出());

    ASSERT_TRUE(app.开始当前素材跟踪().是否成功());
    ASSERT_TRUE(app.当前跟踪任务());
    EXPECT_EQ(app.开始当前素材跟踪().种类(), 跟踪启动结果::情形::已在跟踪);
    EXPECT_EQ(app.批次计时().状态值(), 当前批次处理计时::状态::running);
    EXPECT_TRUE(app.当前工作会话运行中());
    EXPECT_EQ(app.移除素材(id), 素材移除操作结果::流水线运行中);
    ASSERT_TRUE(pumpUntil([&] { return !app.当前跟踪任务(); }, 120000));
    ASSERT_TRUE(app.最近跟踪任务完成结果());
    EXPECT_EQ(app.最近跟踪任务完成结果()->状态, 跟踪任务终止状态::成功) << app.最近跟踪任务完成结果()->错误信息.value_or("");
    EXPECT_TRUE(app.当前素材可导出());
    EXPECT_TRUE(app.当前素材为上次跟踪素材());
    EXPECT_EQ(app.导出按钮标题(), "导出当前目标稳定结果");
    EXPECT_EQ(app.批次计时().终态(), 当前批次处理计时::结果::completed);
    EXPECT_EQ(app.流水线摘要().查找(id)->状态, 流水线业务状态::稳定完成);
    EXPECT_EQ(app.当前主操作().动作值, 稳定底栏主操作::动作::批量导出);

    // Tracking again, cancelled: the call returns at once and the job ends as cancelled.
    auto* engine = dynamic_cast<PellmarkParity正式跟踪器*>(&app.跟踪().引擎());
    ASSERT_TRUE(pumpUntil([&] { return engine->运行中线程数() == 0; }, 60000));
    ASSERT_TRUE(app.开始当前素材跟踪().是否成功());
    EXPECT_EQ(engine->保留线程数(), 1u) << "the first run's thread was joined, not kept";
    app.取消跟踪();
    EXPECT_TRUE(app.当前跟踪任务());
    ASSERT_TRUE(pumpUntil([&] { return !app.当前跟踪任务(); }, 60000));
    EXPECT_EQ(app.最近跟踪任务完成结果()->状态, 跟踪任务终止状态::已取消);
    EXPECT_EQ(app.批次计时().终态(), 当前批次处理计时::结果::cancelled);
    EXPECT_EQ(app.流水线摘要().查找(id)->状态, 流水线业务状态::跟踪失败);
}

TEST(AppState, StopAndCleanWithNothingRunningEmptiesTheSession) {
    test::AppFixture f;
    auto& app = *f.app;
    app.导入素材({f.clip("box.mp4"), f.clip("cup.mp4")});
    app.设置批量自动导出(false);
    std::optional<bool> answer;
    app.停止并清理当前工作会话([&](bool ok) { answer = ok; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, 60000));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(app.素材列表().empty());
    EXPECT_FALSE(app.当前素材ID());
    EXPECT_TRUE(app.任务().任务列表().empty());
    EXPECT_FALSE(app.正在停止());
    EXPECT_FALSE(app.批量自动导出());
}

}  // namespace
}  // namespace velmora
