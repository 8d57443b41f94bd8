/*
 * Feeds short synthetic sequences of square targets to the small-target guard and checks the size
 * and angle of the quads it returns. The guard answers with a map keyed by frame time, so the
 * tests keep their input frames and look results up by those same times. Expected numbers follow
 * from a three-way split: an abrupt change is let in by a third of its size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stabilization/core/小目标几何连续性保护器.h"
#include "tracking_fixture.h"

using namespace velmora;
using namespace velmora::小目标几何连续性保护器;

namespace {

// A normalized square of side `scale` (so 尺度 = scale) centred at (0.5, 0.5), turned by `angle`.
归一化跟踪四边形 方块(double scale, double angle = 0, double cx = 0.5) {
    const double r = scale / 2;
    std::vector<归一化跟踪点> pts;
    for (auto [x, y] : {std::pair{-r, -r}, {r, -r}, {r, r}, {-r, r}})
        pts.push_back({cx + x * std::cos(angle) - y * std::sin(angle), 0.5 + x * std::sin(angle) + y * std::cos(angle)});
    // Four points are expected to give a quad even at side 0, which the last test relies on for
    // its degenerate input.
    return *归一化跟踪四边形::从点数组(pts);
}

// Frames are 1/30 s apart and the centre drifts by 0.001 per frame, so a centre copied from a
// neighbour would be noticed. Empty angles mean no turn; otherwise there must be one for each
// scale.
std::vector<跟踪帧结果> 序列(const std::vector<double>& scales, const std::vector<double>& angles = {}) {
    std::vector<跟踪帧结果> v;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const auto d = test::描述(i / 30.0, 方块(scales[i], angles.empty() ? 0 : angles[i], 0.5 + 0.001 * i));
        v.push_back(test::构造帧(d, static_cast<int64_t>(i)));
    }
    return v;
}

// Works only for a frame present in the map and a quad with valid geometry: the time is looked up
// as an exact double, and at() throws if it is absent.
double 尺度(const std::map<double, 归一化跟踪四边形>& m, const 跟踪帧结果& f) { return 计算几何(m.at(f.当前时间))->尺度; }

}  // namespace

TEST(SmallTargetGuard, OneFrameScaleSpikeIsReplacedAndItsFollowerBlended) {
    const auto frames = 序列({0.030, 0.030, 0.034, 0.030, 0.030, 0.030});
    const auto m = 保护(frames);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_NEAR(尺度(m, frames[2]), 0.030, 1e-12);
    // The follower starts from the raw spike 0.034 and moves a third of the way to its own 0.030,
    // giving about 0.03267. One frame later the size is back at 0.030.
    EXPECT_NEAR(尺度(m, frames[3]), 0.034 - 0.004 / 3, 1e-12);
    EXPECT_NEAR(尺度(m, frames[4]), 0.030, 1e-12);
    EXPECT_NEAR(尺度(m, frames[5]), 0.030, 1e-12);
    // Only size changes: the spike frame keeps its own centre.
    EXPECT_NEAR(计算几何(m.at(frames[2].当前时间))->中心.x, 计算几何(*frames[2].目标四边形)->中心.x, 1e-15);
}

TEST(SmallTargetGuard, LastingStepIsBlendedInAThirdAtATime) {
    const auto frames = 序列({0.030, 0.030, 0.033, 0.033, 0.033, 0.033});
    const auto m = 保护(frames);
    // A third of the 0.003 step is added to the old size: 0.030 + 0.001 = 0.031.
    EXPECT_NEAR(尺度(m, frames[2]), 0.031, 1e-12);
    EXPECT_NEAR(尺度(m, frames[3]), 0.033, 1e-12);  // first stored at 0.032, then rewritten
    EXPECT_NEAR(尺度(m, frames[5]), 0.033, 1e-12);
}

TEST(SmallTargetGuard, TurnSpikeIsStraightened) {
    const auto frames = 序列({0.03, 0.03, 0.03, 0.03}, {0, 0, 0.01, 0});
    const auto m = 保护(frames);
    EXPECT_NEAR(计算几何(m.at(frames[2].当前时间))->角度, 0, 1e-12);
}

TEST(SmallTargetGuard, LeavesLargeTargetsShortRunsAndBrokenWindowsAlone) {
    // Uses exact equality on purpose: a frame the guard leaves alone must come back as the input
    // quad, not as one rebuilt with rounding differences.
    const auto same = [](const std::vector<跟踪帧结果>& frames) {
        const auto m = 保护(frames);
        for (const auto& f : frames) {
            if (f.目标四边形 && !f.是否丢失) {
                EXPECT_EQ(m.at(f.当前时间), *f.目标四边形) << f.当前时间;
            }
        }
    };
    same(序列({0.07, 0.07, 0.09, 0.07}));  // not a small target
    same(序列({0.03, 0.04}));              // two frames only
    // These are the sizes whose spike the guard replaces in an unbroken run. Here frame 1 is at
    // about 0.033 s and frame 2 at 0.5 s, so the pause alone must stop the correction.
    auto gap = 序列({0.030, 0.030, 0.034, 0.030});
    gap[2] = test::构造帧(test::描述(0.5, 方块(0.034)), 2);  // more than 0.2 s after its predecessor
    gap[3] = test::构造帧(test::描述(0.55, 方块(0.030)), 3);
    same(gap);
    auto other = 序列({0.030, 0.030, 0.034, 0.030});
    // Only the spike frame gets a segment ID, so the window around it mixes segments and must not
    // be corrected.
    other[2] = test::构造帧(test::描述(2 / 30.0, 方块(0.034), 跟踪帧状态::跟踪中, false, std::nullopt, Uuid::generate()), 2);
    same(other);
    // Lost frames are neither guarded nor part of a window.
    auto lost = 序列({0.030, 0.030, 0.034, 0.030});
    lost[1] = test::构造帧(test::描述(1 / 30.0, 方块(0.030), 跟踪帧状态::目标丢失), 1);
    const auto m = 保护(lost);
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.count(lost[1].当前时间), 0u);
}

TEST(SmallTargetGuard, GeometryAndReshape) {
    const auto g = 计算几何(方块(0.04, 0.3));
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->尺度, 0.04, 1e-12);
    EXPECT_NEAR(g->角度, 0.3, 1e-12);
    // Size and angle are absolute targets, not changes: a turn of 0.3 becomes -0.1, not 0.2.
    const auto r = 重塑四边形(方块(0.04, 0.3), 0.02, -0.1);
    ASSERT_TRUE(r);
    EXPECT_NEAR(计算几何(*r)->尺度, 0.02, 1e-12);
    EXPECT_NEAR(计算几何(*r)->角度, -0.1, 1e-12);
    // Reshaping yields nothing for a target size of zero, a NaN angle, or a source quad without
    // any size to scale from.
    EXPECT_FALSE(重塑四边形(方块(0.04), 0, 0));
    EXPECT_FALSE(重塑四边形(方块(0.04), 0.02, std::nan("")));
    EXPECT_FALSE(重塑四边形(方块(0), 0.02, 0));
}
