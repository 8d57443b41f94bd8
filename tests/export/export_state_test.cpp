// The interactive export state and the checks on an export job's records.

#include <gtest/gtest.h>

#include "export/WholeFrameGlobalExportSampleSelection.h"
#include "export/导出任务.h"
#include "export/导出状态模型.h"
#include "export/导出错误.h"
#include "export_test_support.h"

namespace velmora {
namespace {

// Sets only the fraction, which is all these tests vary.
导出进度 进度(double fraction) {
    导出进度 p;
    p.百分比 = fraction;
    return p;
}

// The fraction is limited to 0..1 first and rounded after: 1.7 shows 100%, 0.456 shows 46%, and
// 0.005, half a percent, goes up to 1%. NaN must count as 0.
TEST(ExportState, ProgressTextRoundsTheLimitedPercentage) {
    导出状态模型 state;
    const std::pair<double, const char*> cases[] = {
        {0.456, "正在导出 46%"}, {1.7, "正在导出 100%"}, {-0.2, "正在导出 0%"}, {0.005, "正在导出 1%"}, {NAN, "正在导出 0%"}};
    for (const auto& [f, text] : cases) {
        state.更新进度(进度(f));
        EXPECT_EQ(state.文本().toStdString(), text);
        // These bounds also catch a stored NaN, as both comparisons would be false.
        EXPECT_GE(state.百分比(), 0.0);
        EXPECT_LE(state.百分比(), 1.0);
    }
}

TEST(ExportState, CancelRunsTheActionOnlyWhileExportingAndCancellable) {
    导出状态模型 state;
    int runs = 0;
    state.请求取消();
    // Started without an action, the export cannot be cancelled, and a request leaves the text as
    // it was.
    state.开始导出(Uuid::generate());
    EXPECT_FALSE(state.可取消());
    state.请求取消();
    EXPECT_EQ(state.文本().toStdString(), "正在导出 0%");

    const Uuid id = Uuid::generate();
    // Starting again while the first export is still running replaces its material and its action.
    state.开始导出(id, [&] { ++runs; });
    EXPECT_TRUE(state.正在导出());
    EXPECT_TRUE(state.可取消());
    EXPECT_EQ(state.素材ID(), id);
    // Each request runs the action again, so an action must bear being called more than once.
    state.请求取消();
    state.请求取消();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(state.文本().toStdString(), "正在取消导出…");
}

TEST(ExportState, EndingTellsCancellationFromFailure) {
    导出状态模型 state;
    state.开始导出(Uuid::generate(), [] {});
    state.更新进度(进度(0.4));
    // Cancellation arrives as a failure too, and only its error code earns it a text of its own.
    state.导出失败(导出异常(导出错误::用户取消));
    EXPECT_FALSE(state.正在导出());
    EXPECT_FALSE(state.可取消());
    EXPECT_FALSE(state.素材ID());
    EXPECT_EQ(state.文本().toStdString(), "已取消导出");
    EXPECT_DOUBLE_EQ(state.百分比(), 0.4) << "a failure keeps the fraction";

    state.开始导出(Uuid::generate());
    // A failure may also be handed over as an exception pointer; the text is then a prefix plus
    // the error's own message.
    state.导出失败(std::make_exception_ptr(导出异常(导出错误::编码失败)));
    EXPECT_EQ(state.文本().toStdString(), "导出失败：视频编码失败。");

    state.开始导出(Uuid::generate());
    state.完成导出(QString::fromUtf8("导出完成（含音频）"));
    // Finishing sets the fraction to 1 even though no progress was reported.
    EXPECT_DOUBLE_EQ(state.百分比(), 1.0);
    EXPECT_EQ(state.文本().toStdString(), "导出完成（含音频）");
}

TEST(ExportState, EveryWayAnExportEndsResumesEveryWaiter) {
    const std::function<void(导出状态模型&)> endings[] = {
        [](导出状态模型& s) { s.完成导出("done"); },
        [](导出状态模型& s) { s.导出失败(导出异常(导出错误::用户取消)); },
        [](导出状态模型& s) { s.提示无有效稳定结果(); },
        [](导出状态模型& s) { s.提示多段结果失效(); },
    };
    for (const auto& end : endings) {
        导出状态模型 state;
        int cancels = 0, resumed = 0;
        state.开始导出(Uuid::generate(), [&] { ++cancels; });
        // Every wait also requests a cancel, hence two cancels, but its callback is held until the
        // export ends.
        state.取消并等待([&] { ++resumed; });
        state.取消并等待([&] { ++resumed; });
        EXPECT_EQ(cancels, 2);
        EXPECT_EQ(resumed, 0);
        end(state);
        EXPECT_EQ(resumed, 2);
        EXPECT_FALSE(state.正在导出());
        state.取消并等待([&] { ++resumed; });
        EXPECT_EQ(resumed, 3) << "idle: returns at once";
    }
    {
        // The counter lives outside the inner scope because the state's destructor still calls the
        // waiter, which writes to it.
        int resumed = 0;
        {
            导出状态模型 state;
            state.开始导出(Uuid::generate());
            state.取消并等待([&] { ++resumed; });
        }
        EXPECT_EQ(resumed, 1) << "a state that goes away strands nobody";
    }
}

TEST(ExportState, HintsShowTheirTexts) {
    导出状态模型 state;
    state.开始导出(Uuid::generate());
    state.提示无有效稳定结果();
    EXPECT_EQ(state.文本().toStdString(), "当前没有可导出的有效稳定结果，请重新选择需要导出的稳定片段。");
    EXPECT_FALSE(state.素材ID());
    // The second hint comes when no export is running and still replaces the text.
    state.提示多段结果失效();
    EXPECT_EQ(state.文本().toStdString(), "当前多段稳定结果已失效，请重新完成稳定后再导出。");
}

TEST(ExportJobChecks, ResultOrderMembershipAndTimeOrder) {
    const Uuid material = Uuid::generate();
    // Builds a result of two frames, at start and start + 0.1. A nil owner stands for the shared
    // material.
    const auto result = [&](double start, bool complete = true, bool empty = false, Uuid owner = Uuid()) {
        std::vector<跟踪帧结果> frames;
        if (!empty) frames = test::staticTracking({start, start + 0.1}, Uuid::generate(), material).帧结果数组();
        return 跟踪结果(Uuid::generate(), owner.isNil() ? material : owner, frames, "t", "1", complete, start, start,
                        start + 0.1, 0);
    };
    // Equal start times are in order; only a step back, as from 3 to 2, is refused.
    EXPECT_TRUE(导出跟踪结果按开始时间有序({result(0), result(0), result(3)}));
    EXPECT_FALSE(导出跟踪结果按开始时间有序({result(0), result(3), result(2)}));
    EXPECT_TRUE(导出跟踪结果按开始时间有序({}));

    导出任务参数 p;
    p.素材ID = material;
    const 导出任务 job(p);
    EXPECT_TRUE(导出跟踪结果全部属于任务({result(0), result(1)}, job));
    EXPECT_TRUE(导出跟踪结果全部属于任务({}, job));
    // One spoiled property per line: an incomplete result, one without frames, one of another
    // material.
    EXPECT_FALSE(导出跟踪结果全部属于任务({result(0, false)}, job));
    EXPECT_FALSE(导出跟踪结果全部属于任务({result(0, true, true)}, job));
    EXPECT_FALSE(导出跟踪结果全部属于任务({result(0, true, false, Uuid::generate())}, job));

    // Times compare by value across timescales: 3/60 is later than 1/30, but 2/60 equals it and so
    // is not an increase.
    EXPECT_TRUE(导出时间严格递增({MediaTime(1, 30), MediaTime(3, 60)}));
    EXPECT_FALSE(导出时间严格递增({MediaTime(1, 30), MediaTime(2, 60)}));
    EXPECT_TRUE(导出时间严格递增({MediaTime(1, 30)}));
}

// Index and time, in thirtieths of a second, are given separately so that a test can spoil one
// alone.
WholeFrameExportFramePosition 帧(int64_t index, int64_t value) { return {index, WholeFrameTime(MediaTime(value, 30))}; }

TEST(ExportJobChecks, WholeFrameSampleSelectionNeedsARangeAndContiguousSamples) {
    const Uuid r = Uuid::generate();
    const auto sel = WholeFrameGlobalExportSampleSelection::从帧列表创建(r, {帧(10, 10), 帧(11, 11), 帧(12, 12)});
    ASSERT_TRUE(sel);
    EXPECT_EQ(*sel, (WholeFrameGlobalExportSampleSelection{r, 10, 12, WholeFrameTime(MediaTime(10, 30)),
                                                            WholeFrameTime(MediaTime(12, 30))}));
    EXPECT_EQ(sel->样本数(), 3);
    // Three frames whose indexes run from 10 to 13 leave a gap at 11, so they make no selection.
    EXPECT_FALSE(WholeFrameGlobalExportSampleSelection::从帧列表创建(r, {帧(10, 10), 帧(12, 12), 帧(13, 13)}));
    EXPECT_FALSE(WholeFrameGlobalExportSampleSelection::从帧列表创建(r, {}));
    EXPECT_FALSE(WholeFrameGlobalExportSampleSelection::从帧列表创建(std::nullopt, {帧(10, 10)}));

    EXPECT_TRUE(sel->匹配帧列表(r, {帧(10, 10), 帧(11, 11), 帧(12, 12)}));
    EXPECT_FALSE(sel->匹配帧列表(Uuid::generate(), {帧(10, 10), 帧(11, 11), 帧(12, 12)}));
    EXPECT_FALSE(sel->匹配帧列表(std::nullopt, {帧(10, 10), 帧(11, 11), 帧(12, 12)}));
    EXPECT_FALSE(sel->匹配帧列表(r, {帧(10, 10), 帧(11, 11), 帧(12, 13)}));
    // Both ends still match here and only the middle index is wrong, so matching has to look at
    // the inner frames too.
    EXPECT_FALSE(sel->匹配帧列表(r, {帧(10, 10), 帧(12, 11), 帧(12, 12)}));

    // The second argument is the index expected of the first frame. Frames at 4/30 and 5/30 match
    // samples at 8/60 and 10/60.
    EXPECT_TRUE(导出全局帧与源样本对齐({帧(4, 4), 帧(5, 5)}, 4, {MediaTime(8, 60), MediaTime(10, 60)}));
    EXPECT_FALSE(导出全局帧与源样本对齐({帧(4, 4), 帧(5, 5)}, 4, {MediaTime(8, 60), MediaTime(11, 60)}));
    EXPECT_FALSE(导出全局帧与源样本对齐({帧(4, 4), 帧(5, 5)}, 4, {MediaTime(8, 60), MediaTime(10, 60, 1)}));
    // The times agree here, but index 6 follows 4, so the indexes are checked as well.
    EXPECT_FALSE(导出全局帧与源样本对齐({帧(4, 4), 帧(6, 5)}, 4, {MediaTime(8, 60), MediaTime(10, 60)}));
    EXPECT_TRUE(导出全局帧与源样本对齐({}, 0, {}));
}

}  // namespace
}  // namespace velmora
