// The core step over frames in memory: a direction runs to its boundary on a
// moving plane, and a vanished target is confirmed lost on the fifth frame,
// after which the state no longer changes. And the sizes a box whose look
// failed is tried at.

#include "tracking/highprecision/engine/高精度跟踪核心.h"
#include "tracking/highprecision/engine/目标就近找回.h"

#include <gtest/gtest.h>

#include "tracking_parity/parity_fixtures.h"

namespace velmora {
namespace {

std::vector<跟踪工作帧> 平面帧(int n) {
    const auto s = test::planeSequence(n, 0, 0.05, 0.05, 20, 10);
    std::vector<跟踪工作帧> out;
    for (int k = 0; k < n; ++k) out.push_back(s.frame(size_t(k)));
    return out;
}

TEST(高精度跟踪核心Test, DirectionsRunToTheirBoundary) {
    const auto frames = 平面帧(20);
    const 高精度跟踪配置 c;
    for (const auto dir : {跟踪方向来源::forward, 跟踪方向来源::backward}) {
        const int64_t start = dir == 跟踪方向来源::forward ? 0 : 19;
        const auto r = 高精度跟踪核心::跟踪方向(frames, start, dir, c, nullptr, nullptr, 0.35, 0.35, 0.3, 0.3);
        EXPECT_TRUE(r.到达边界) << enumRawValue(dir);
        ASSERT_EQ(r.帧结果.size(), 19u);
        for (const auto& f : r.帧结果) {
            EXPECT_EQ(f.方向来源, dir);
            EXPECT_TRUE(f.目标位置);
            EXPECT_FALSE(f.是否丢失);
        }
    }
    // Starting at the last frame forward: nothing to do, the boundary is reached.
    const auto none = 高精度跟踪核心::跟踪方向(frames, 19, 跟踪方向来源::forward, c, nullptr, nullptr, 0.35, 0.35, 0.3, 0.3);
    EXPECT_TRUE(none.到达边界);
    EXPECT_TRUE(none.帧结果.empty());
    // A stop request ends the direction early.
    const auto stopped =
        高精度跟踪核心::跟踪方向(frames, 0, 跟踪方向来源::forward, c, [] { return false; }, nullptr, 0.35, 0.35, 0.3, 0.3);
    EXPECT_FALSE(stopped.到达边界);
}

TEST(高精度跟踪核心Test, AVanishedTargetIsConfirmedLostOnTheFifthFrame) {
    auto frames = 平面帧(2);
    const 高精度跟踪配置 c;
    auto state = 高精度跟踪核心::流式方向状态::创建(frames[0], 跟踪方向来源::forward, c, nullptr, 0.35, 0.35, 0.3, 0.3);
    ASSERT_TRUE(state);
    ASSERT_FALSE(state->当前特征点.empty());
    const 跟踪工作帧 flat(1, 1.0 / 30, 640, 480, std::vector<uint8_t>(640 * 480, 90));
    // Nothing to follow makes no box: suspected from the first such frame.
    const std::vector<跟踪质量状态> expected{跟踪质量状态::suspectedLost, 跟踪质量状态::suspectedLost,
                                             跟踪质量状态::suspectedLost, 跟踪质量状态::suspectedLost,
                                             跟踪质量状态::confirmedLost};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto r = 高精度跟踪核心::处理帧(flat, *state);
        EXPECT_EQ(r.质量状态, expected[i]) << i;
        EXPECT_TRUE(r.是否丢失);
        EXPECT_FALSE(r.运动残差);
        EXPECT_EQ(r.内点数量, 0);
        if (i + 1 < expected.size()) {
            EXPECT_TRUE(r.目标位置) << "the previous box, normalized";
        }
    }
    EXPECT_TRUE(state->已失败);
    const int64_t index = state->帧序号;
    const auto after = 高精度跟踪核心::处理帧(frames[1], *state);
    EXPECT_EQ(after.跟踪置信度, 0.0);
    EXPECT_EQ(after.质量状态, 跟踪质量状态::confirmedLost);
    EXPECT_FALSE(after.目标位置);
    EXPECT_EQ(state->帧序号, index);
    // The search region grows by max(0.85 x the longer side, 32) px.
    auto small = *state;
    small.当前框 = {300, 200, 20, 20};
    EXPECT_EQ(small.搜索区域(), cv::Rect2d(268, 168, 84, 84));
    small.当前框 = {200, 200, 100, 40};
    EXPECT_EQ(small.搜索区域(), cv::Rect2d(115, 115, 270, 210));
}

TEST(高精度跟踪核心Test, AFailedLookIsLookedForOnlyAtSizesNearerTheDrawnOrVouchedOne) {
    // Tried a tenth larger whenever its look failed, a box on the cup,
    // whose look fails now and then as it turns, grew step by step to 2.7
    // times the cup's area while it was reported good. A size is tried only
    // within a tenth of the one the look last held at, or where it lies
    // nearer that one or the drawn size (1) than the box's own does.
    struct Case {
        double current, vouched;
        std::vector<double> expected;
    };
    for (const Case& c : {Case{1.0, 1.0, {1.0, 0.95, 1.05, 1.1}}, Case{1.5, 1.2, {1.5, 1.425, 1.35, 1.2}},
                          Case{0.6, 0.8, {0.6, 0.63, 0.66, 0.8}}, Case{1.3, 1.6, {1.3, 1.235, 1.365, 1.17, 1.43, 1.6}},
                          Case{1.1, 1.0, {1.1, 1.045, 0.99}}}) {
        const auto got = 高精度跟踪核心::找回候选尺度(c.current, c.vouched);
        ASSERT_EQ(got.size(), c.expected.size()) << c.current << " vouched " << c.vouched;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-9) << c.current << " vouched " << c.vouched << " #" << k;
    }
}

TEST(高精度跟踪核心Test, ACopyWatchJudgesTheBoxCloselyFromEachReturnWithinItsFirstSteps) {
    // A still target (side 40) vouched for, or not, step by step ('g' or
    // '-'); the step after the last returns with the box 16 px off the
    // place, as a box the copy took along. A brief doubt began the watch,
    // and the copy covered the target over more steps than the first ones:
    // the return within them is judged closely again. Once the first steps
    // passed vouched the watch is not drawn out by a later doubt.
    struct Case {
        std::string steps;
        bool judged;
    };
    for (const Case& c : {Case{"ggggg-ggg", true}, Case{"ggggg-ggg----------------", true},
                          Case{"ggggg-g-g-g-g-g-g-g-g-g-g-g-g-g-g", true},
                          Case{"ggggg-gggggggggggggggggggggggg-", false}}) {
        高精度跟踪核心::副本守望 w;
        const cv::Point2d target(100, 100);
        int64_t n = 0;
        for (const char s : c.steps) w.记录(target, {0, 0}, 1, n++, s == 'g');
        w.开始守望(n);
        const double left = w.起初离开(n, target + cv::Point2d(16, 0), 40);
        if (c.judged)
            EXPECT_NEAR(left, 0.4, 1e-9) << c.steps;
        else
            EXPECT_EQ(left, 0) << c.steps;
    }
}

}  // namespace
}  // namespace velmora
