// The stopwatch, the material store, the analysis adapter's tables and the
// one-material whole-frame auto-export.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/coordination/当前批次处理计时.h"
#include "pipeline/coordination/素材状态.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tests/pipeline_coordination/coordination_support.h"
#include "tests/platform_media/media_test_support.h"
#include "pipeline/global/全局稳定流水线分析后端错误.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using 结果 = 当前批次处理计时::结果;
using 状态 = 当前批次处理计时::状态;

// The stopwatch reads time through the lambda, so assigning to clock moves its time and no real
// waiting is needed.
TEST(BatchStopwatch, FailureOutranksCancellationAndCallsForOtherUnitsAreIgnored) {
    double clock = 10;
    当前批次处理计时 w([&] { return clock; });
    EXPECT_EQ(w.状态值(), 状态::idle);
    EXPECT_FALSE(w.耗时秒数());
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    w.开始(a);
    // A start while a is still running is ignored, so a stays the timed unit and the end for b
    // below has no effect either.
    w.开始(b);
    EXPECT_EQ(w.批次ID(), a);
    w.结束(b, 结果::completed);
    EXPECT_EQ(w.状态值(), 状态::running);
    // The failure is recorded first and the cancellation second, so a rule of "last one wins"
    // would give cancelled. The completed passed at the end must not hide the failure either.
    w.记录结果(结果::failed, a);
    w.记录结果(结果::cancelled, a);
    // Started at 10 and ended at 12.5, the run lasted 2.5 s. Moving the clock on to 20 afterwards
    // must not change that.
    clock = 12.5;
    w.结束(a, 结果::completed);
    EXPECT_EQ(w.终态(), 结果::failed);
    EXPECT_EQ(w.耗时秒数(), 2.5);
    clock = 20;
    EXPECT_EQ(w.耗时秒数(), 2.5) << "frozen once ended";
    w.结束(a, 结果::cancelled);
    EXPECT_EQ(w.终态(), 结果::failed);

    // Once a has ended, a new start is accepted and clears the old failure: the outcome is back at
    // completed until something worse is recorded.
    w.开始(b);
    EXPECT_EQ(w.终态(), 结果::completed);
    w.记录结果(结果::cancelled, b);
    // b started at 20, so the raw difference is 5 - 20 = -15, which is reported as 0.
    clock = 5;  // a clock that goes backwards
    EXPECT_EQ(w.耗时秒数(), 0.0);
    w.结束(b, 结果::completed);
    EXPECT_EQ(w.终态(), 结果::cancelled);
    w.复位();
    EXPECT_EQ(w.状态值(), 状态::idle);
    EXPECT_FALSE(w.批次ID());
}

TEST(BatchStopwatch, FormatsElapsedTime) {
    // Fractions are cut, not rounded, so 59.999 stays at 00:59. Hours appear from 3600 s on and
    // are not folded into days: 172861 = 48 * 3600 + 1 * 60 + 1 gives 48:01:01. Negative and
    // non-finite input gives 00:00.
    const std::pair<double, const char*> cases[] = {
        {-5, "00:00"}, {0.5, "00:00"}, {59.999, "00:59"}, {3599.9, "59:59"}, {3600, "1:00:00"},
        {172861, "48:01:01"}, {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(当前批次处理计时::格式化耗时(seconds), text) << seconds;
    EXPECT_EQ(enumRawValue(结果::cancelled), "已取消");
}

TEST(MaterialStore, AddsSelectsAndRemovesWithConfirmation) {
    素材状态 store;
    素材模型 a("/m/a.mov"), b("/m/b.mov"), c("/m/c.mov");
    store.添加素材({a, b, c});
    EXPECT_EQ(store.当前素材ID(), a.id);
    // This is a separate object with the same path as a, so the duplicate is recognised by its
    // file and not by object.
    store.添加素材({素材模型("/m/a.mov")});
    EXPECT_EQ(store.素材列表().size(), 3u) << "a listed file is not added twice";
    store.选择素材(b.id);
    EXPECT_EQ(store.移除素材(b.id, false), 素材移除操作结果::已移除) << "b carries no settings";
    EXPECT_EQ(store.当前素材ID(), c.id) << "the following material becomes current";

    // A tracking segment counts as a setting, so removing c now needs a confirmation. The first
    // request only marks c as pending; c leaves the list when the confirmation arrives.
    store.更新素材(c.id, [](素材模型& m) { m.跟踪片段数组.push_back(test::readySegment(0, 1, 0.5)); });
    EXPECT_EQ(store.移除素材(c.id, false), 素材移除操作结果::需要确认);
    EXPECT_EQ(store.待确认移除素材ID(), c.id);
    EXPECT_EQ(store.确认移除素材(), 素材移除操作结果::已移除);
    EXPECT_EQ(store.当前素材ID(), a.id) << "the new last material becomes current";
    EXPECT_FALSE(store.待确认移除素材ID());
    // The confirmation used up the pending ID, so a second one finds nothing to remove.
    EXPECT_EQ(store.确认移除素材(), 素材移除操作结果::素材不存在);
    EXPECT_TRUE(store.重置素材(a.id));
    EXPECT_FALSE(store.重置素材(Uuid::generate()));
}

TEST(MaterialStore, EditsInvalidateTheSingleSegmentTargetOnlyWhenTheyTouchIt) {
    素材状态 store;
    auto m = test::targetMaterial("/m/a.mov");
    test::finishSingleSegment(m);
    const Uuid bound = m.跟踪片段数组.front().id;
    store.添加素材({m});
    EXPECT_EQ(store.删除目标框(std::nullopt).错误(), 目标框错误::没有目标框);
    EXPECT_TRUE(store.当前素材()->正式单段导出目标) << "a refused edit changes nothing";
    // A successful edit of the bound segment's box drops the formal export target, since that
    // target was earned with the old box. It has to be bound again explicitly.
    EXPECT_TRUE(store.设置目标框(bound, 0.1, 0.1, 0.3, 0.3, 1.0).是否成功());
    EXPECT_FALSE(store.当前素材()->正式单段导出目标);
    store.绑定单段正式导出目标(m.id, bound);
    EXPECT_TRUE(store.当前素材()->正式单段导出目标);

    // With no material in the store, both edits answer with a "segment does not exist" error.
    素材状态 empty;
    EXPECT_EQ(empty.创建跟踪范围(0, 1).错误(), 时间线范围错误::片段不存在);
    EXPECT_EQ(empty.设置目标框(std::nullopt, 0, 0, 0.5, 0.5, 0).错误(), 目标框错误::片段不存在);
}

// Runs the analysis adapter against a real clip. The two helpers turn its callback interface into
// plain calls by pumping events until the answer arrives, so the tests read in order.
class Adapter : public ::testing::Test {
protected:
    test::ScratchDir scratch;
    test::CoordApp app;
    // Members are initialised in the order they are declared. This initialiser copies the clip
    // into scratch and adds the material to app, so both must stay above it.
    素材模型 g = [&] {
        fs::copy_file(test::dataFile("tree.avi"), scratch / "tree.avi");
        auto m = test::globalMaterial(scratch / "tree.avi");
        app.rec.素材.添加素材({m});
        return m;
    }();
    全局稳定流水线分析适配器& adapter = app.全局稳定分析适配器();

    std::optional<AsyncOutcome<全局稳定分析任务快照>> prepare(const Uuid& run, const Uuid& job) {
        std::optional<AsyncOutcome<全局稳定分析任务快照>> out;
        adapter.准备分析快照(run, job, g.id, g.文件URL, [&](AsyncOutcome<全局稳定分析任务快照> o) { out.emplace(std::move(o)); });
        EXPECT_TRUE(test::pumpUntil([&] { return out.has_value(); }));
        return out;
    }
    全局稳定流水线分析结果 execute(const 全局稳定分析任务快照& s, const Uuid& run, const Uuid& job) {
        std::optional<全局稳定流水线分析结果> out;
        adapter.执行分析(s, run, job, CancelToken(), [&](全局稳定流水线分析结果 r) { out = std::move(r); });
        EXPECT_TRUE(test::pumpUntil([&] { return out.has_value(); }));
        return *out;
    }
};

TEST_F(Adapter, RegistersOnceExecutesOnceAndAnswersWithAVerifiableReceipt) {
    const Uuid run = Uuid::generate(), job = Uuid::generate();
    auto first = prepare(run, job);
    ASSERT_TRUE(first->ok());
    const auto snapshot = first->value();
    // The same run and job are already registered, so the second request is refused; reading its
    // value throws the backend's error.
    auto second = prepare(run, job);
    ASSERT_FALSE(second->ok());
    EXPECT_THROW(second->value(), 全局稳定流水线分析后端错误);
    // The job is right but the run is foreign, so the answer is expired. The registration must
    // survive this, or the rightful call below could not run.
    EXPECT_EQ(execute(snapshot, Uuid::generate(), job).终态, 全局稳定流水线分析终态::已过期);
    EXPECT_EQ(adapter.已登记数(), 1u) << "a refused admission leaves the registration";

    const auto result = execute(snapshot, run, job);
    ASSERT_EQ(result.终态, 全局稳定流水线分析终态::成功);
    EXPECT_EQ(adapter.已登记数(), 0u);
    const auto& pipeline = app.全局稳定自动导出状态();
    // The receipt is checked against the snapshot, the IDs, the file and the algorithm version
    // together. The next line changes only the version, and that alone is enough to reject it.
    EXPECT_TRUE(pipeline.校验回执(*result.回执, snapshot, run, job, g.id, g.文件URL, "G5-Global-V1"));
    EXPECT_FALSE(pipeline.校验回执(*result.回执, snapshot, run, job, g.id, g.文件URL, "G5-Global-V2"));
    EXPECT_EQ(execute(snapshot, run, job).终态, 全局稳定流水线分析终态::已过期) << "executed once";

    // The material leaves global mode: its receipt no longer qualifies it.
    app.rec.素材.设置稳定模式(g.id, 稳定模式::target);
    EXPECT_FALSE(pipeline.校验回执(*result.回执, snapshot, run, job, g.id, g.文件URL, "G5-Global-V1"));
    // The job ID is new, so this refusal cannot come from a duplicate registration; it comes from
    // the material's mode.
    EXPECT_FALSE(prepare(run, Uuid::generate())->ok());
}

TEST_F(Adapter, AnExpectedStampThatDiffersIsAStaleJob) {
    std::optional<AsyncOutcome<全局稳定分析任务快照>> out;
    auto stamp = WholeFrameFileStamp::current(g.文件URL);
    // The stamp is taken from the real file and then changed by one byte in its size, so nothing
    // else can cause the mismatch.
    stamp.byteCount += 1;
    adapter.准备分析快照(Uuid::generate(), Uuid::generate(), g.id, g.文件URL, std::nullopt, stamp,
                        [&](AsyncOutcome<全局稳定分析任务快照> o) { out.emplace(std::move(o)); });
    ASSERT_TRUE(test::pumpUntil([&] { return out.has_value(); }));
    try {
        // The outcome carries the error, and reading the value throws it. Reaching FAIL means the
        // stale stamp was accepted.
        out->value();
        FAIL();
    } catch (const WholeFrameError& e) {
        EXPECT_EQ(e.kind(), WholeFrameError::Case::staleJob);
    }
}

TEST_F(Adapter, OutputVersionsDifferPerRecordAndFailClosedOnNonFiniteNumbers) {
    const auto v = 全局稳定自动导出流水线::输出配置版本(稳定配置快照{}, 导出产品设置{}, 目标稳定构图偏移::默认);
    ASSERT_TRUE(v);
    // rfind with position 0 can match only at the start, so this is a prefix test. The next line
    // requires exactly 64 characters after the prefix.
    EXPECT_EQ(v->rfind("流水线-G3-Global-v1|", 0), 0u);
    EXPECT_EQ(v->size(), std::string("流水线-G3-Global-v1|").size() + 64);
    // One field differs from the default framing, so a version that left the zoom out would
    // compare equal here.
    auto zoomed = 目标稳定构图偏移::默认;
    zoomed.用户缩放倍率 = 1.2;
    EXPECT_NE(全局稳定自动导出流水线::输出配置版本(稳定配置快照{}, 导出产品设置{}, zoomed), v);
    auto broken = 目标稳定构图偏移::默认;
    // NaN yields no version at all, so such a configuration can never match a stored one.
    broken.水平归一化偏移 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(全局稳定自动导出流水线::输出配置版本(稳定配置快照{}, 导出产品设置{}, broken));
}

TEST_F(Adapter, AutoExportRunsOneMaterialFromAnalysisToItsExport) {
    auto& pipeline = app.全局稳定自动导出状态();
    // Both refused starts return false and leave their reason in the last error. Neither may block
    // the valid start that follows.
    EXPECT_FALSE(pipeline.开始(g.id, false, scratch.path(), 稳定配置快照{}, 导出产品设置{}));
    EXPECT_EQ(pipeline.最近错误(), "全局稳定的关闭自动导出批量处理将在后续阶段接入。");
    EXPECT_FALSE(pipeline.开始(g.id, true, scratch / "missing", 稳定配置快照{}, 导出产品设置{}));
    EXPECT_EQ(pipeline.最近错误(), "无法创建导出文件夹，请检查导出位置或文件夹权限。");
    ASSERT_TRUE(pipeline.开始(g.id, true, scratch.path(), 稳定配置快照{}, 导出产品设置{}));
    EXPECT_EQ(app.status(g.id), 流水线业务状态::正在全局稳定分析);
    ASSERT_TRUE(test::pumpUntil([&] { return app.exporter->running(); }));
    // One automatic export runs at a time: while the first is in its export step, another start is
    // refused.
    EXPECT_FALSE(pipeline.开始(g.id, true, scratch.path(), 稳定配置快照{}, 导出产品设置{}));
    app.exporter->finish(true);
    EXPECT_FALSE(pipeline.是否运行中());
    EXPECT_EQ(pipeline.最近完成输出URL().at(g.id).filename(), "tree_稳定.mp4");
    EXPECT_EQ(app.rec.批次计时.终态(), 当前批次处理计时::结果::completed);
}

// A stop that answered false leaves the export queue stopped; the next
// automatic export resets it once its work has rested, so its job runs
// instead of waiting in a stopped queue for ever.
TEST_F(Adapter, AnAutoExportAfterAStopThatAnsweredFalseRuns) {
    auto& pipeline = app.全局稳定自动导出状态();
    auto& c = app.双队列流水线();
    // The export does not end promptly when cancelled, so the stop below runs out of its 300 ms
    // and answers false.
    app.exporter->slowCancel = true;
    ASSERT_TRUE(pipeline.开始(g.id, true, scratch.path(), 稳定配置快照{}, 导出产品设置{}));
    ASSERT_TRUE(test::pumpUntil([&] { return app.exporter->running(); }));
    std::optional<bool> stopped;
    c.停止并等待([&](bool ok) { stopped = ok; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(test::pumpUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped, false);
    // The held export now ends unsuccessfully. The pipeline comes to rest, but the stopping flag
    // stays set until the next start clears it.
    app.exporter->finish(false);
    ASSERT_FALSE(pipeline.是否运行中());
    EXPECT_TRUE(c.正在停止工作会话());

    ASSERT_TRUE(pipeline.开始(g.id, true, scratch.path(), 稳定配置快照{}, 导出产品设置{}));
    EXPECT_FALSE(c.正在停止工作会话());
    ASSERT_TRUE(test::pumpUntil([&] { return app.exporter->running(); }, 30000)) << "the new job runs";
    app.exporter->finish(true);
    EXPECT_FALSE(pipeline.是否运行中());
}

}  // namespace
}  // namespace velmora
