// The core step over frames in memory: a direction runs to its boundary on a
// moving plane, and a vanished target is confirmed lost on the fifth frame,
// after which the state no longer changes.

#include "tracking/highprecision/engine/高精度跟踪核心.h"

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

}  // namespace
}  // namespace velmora
