/*
 * Tests the joining of separately tracked segments into one trajectory. The length of the gap
 * between neighbours selects a bridging strategy, bridge samples are generated inside the gap, and
 * a diagnosis is recorded for each seam. The joined samples come out in time order, and a fixed
 * fill ratio is computed over them when edge fill is on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stabilization/core/多段稳定轨迹合成器.h"
#include "stabilization_test_support.h"

using namespace velmora;
using velmora::test::度;
using velmora::test::样本;

namespace {

constexpr double W = 1920, H = 1080;

std::vector<目标稳定轨迹样本> 段(std::vector<double> times, const 目标稳定仿射变换& m) {
    std::vector<目标稳定轨迹样本> v;
    for (double t : times) v.push_back(样本(t, m));
    return v;
}

}  // namespace

TEST(MultiSegmentSynthesis, BridgeTable) {
    struct Case {
        double gap;
        const char* strategy;
        double transition;
        int bridgeSamples;
    };
    // The gaps are exact binary fractions, so times and gaps can be compared for equality. In
    // these rows the transition is the gap held between 0.15 and 0.5 s. A gap of 0.25 gets 14
    // samples, 15 steps of 1/60 s, and the longer gaps stop at 23.
    const Case cases[] = {
        {0.015625, "shortGapBridge", 0.15, 1}, {0.125, "shortGapBridge", 0.15, 7},
        {0.25, "shortGapBridge", 0.25, 14},    {0.5, "mediumGapBridge", 0.5, 23},
        {1, "mediumGapBridge", 0.5, 23},       {1.5, "rampOutIn", 0.5, 23},
    };
    const auto left = test::平移变换(30, 0), right = test::平移变换(-10, 20);
    for (const auto& c : cases) {
        const auto r = 多段稳定轨迹合成器::合成({段({1.5, 1.75, 2}, left), 段({2 + c.gap, 2 + c.gap + 0.25}, right)},
                                                目标稳定分量开关::默认, W, H);
        ASSERT_EQ(r.接缝诊断数组.size(), 1u);
        const auto& seam = r.接缝诊断数组[0];
        EXPECT_EQ(seam.策略, c.strategy) << c.gap;
        EXPECT_EQ(seam.间隔, c.gap);
        EXPECT_EQ(seam.过渡时长, c.transition) << c.gap;
        EXPECT_NEAR(seam.位置跳变, std::hypot(40, 20), 1e-12);
        ASSERT_EQ(r.样本数组.size(), 5u + c.bridgeSamples) << c.gap;
        const int n = c.bridgeSamples + 1;
        for (int i = 1; i < n; ++i) {
            // The left segment fills indices 0 to 2, so the bridge starts at 3. Its samples split
            // the gap evenly and exclude both ends.
            const auto& b = r.样本数组[2 + i];
            EXPECT_EQ(b.时间, 2 + c.gap * i / n) << c.gap << " " << i;
            EXPECT_TRUE(b.是否有效);
            EXPECT_EQ(b.覆盖率, 1);
        }
        if (c.gap == 0.125) {
            EXPECT_EQ(r.样本数组[3].时间, 2.015625);
        }
    }
}

TEST(MultiSegmentSynthesis, BridgesMoveSmoothlyOrRampThroughTheIdentity) {
    const auto left = test::平移变换(30, 0), right = test::平移变换(-10, 0);
    auto r = 多段稳定轨迹合成器::合成({段({2}, left), 段({2.125}, right)}, 目标稳定分量开关::默认, W, H);
    double previous = 30;
    for (std::size_t i = 1; i + 1 < r.样本数组.size(); ++i) {
        EXPECT_LT(r.样本数组[i].变换.tx, previous);
        previous = r.样本数组[i].变换.tx;
    }
    // Midpoint: smootherstep(0.5) = 0.5.
    EXPECT_NEAR(r.样本数组[4].变换.tx, 10, 1e-12);

    // A 1.5 s gap ramps out to the identity and back in. Its middle half, from 2.375 to 3.125 s,
    // must be exactly the identity.
    r = 多段稳定轨迹合成器::合成({段({2}, left), 段({3.5}, right)}, 目标稳定分量开关::默认, W, H);
    for (const auto& s : r.样本数组) {
        const double K = (s.时间 - 2) / 1.5;
        if (K >= 0.25 && K <= 0.75) {
            EXPECT_EQ(s.变换, 目标稳定仿射变换::单位) << s.时间;
        }
    }
}

TEST(MultiSegmentSynthesis, AngleBridgesTakeTheShorterWay) {
    const auto r = 多段稳定轨迹合成器::合成({段({2}, test::相似(1, 度(170), 0, 0)), 段({2.125}, test::相似(1, 度(-170), 0, 0))},
                                            目标稳定分量开关::默认, W, H);
    // A bridge going the long way would pass through small angles and fail here.
    for (std::size_t i = 1; i + 1 < r.样本数组.size(); ++i)
        EXPECT_GT(std::fabs(test::角度(r.样本数组[i].变换)), 度(169.999)) << i;
    EXPECT_NEAR(std::fabs(test::角度(r.样本数组[4].变换)), std::numbers::pi, 1e-12);  // the midpoint is 180 degrees

    目标稳定分量开关 noRotation = 目标稳定分量开关::默认;
    noRotation.旋转稳定 = false;
    const auto flat = 多段稳定轨迹合成器::合成({段({2}, test::相似(1, 度(10), 0, 0)), 段({2.5}, test::相似(1, 度(20), 0, 0))},
                                               noRotation, W, H);
    // With rotation off, bridge samples carry no angle at all, although the segments stand at 10
    // and 20 degrees.
    for (std::size_t i = 1; i + 1 < flat.样本数组.size(); ++i) EXPECT_EQ(test::角度(flat.样本数组[i].变换), 0);
}

TEST(MultiSegmentSynthesis, TouchingOverlappingSingleAndEmpty) {
    const auto a = test::平移变换(1, 0), b = test::平移变换(2, 0);
    // Touching: no bridge, and the later equal-time sample wins.
    auto r = 多段稳定轨迹合成器::合成({段({1, 2}, a), 段({2, 2.1, 2.5}, b)}, 目标稳定分量开关::默认, W, H);
    ASSERT_EQ(r.样本数组.size(), 4u);
    EXPECT_EQ(r.样本数组[1].变换, b);
    EXPECT_EQ(r.接缝诊断数组[0].策略, "touchingBridge");
    EXPECT_EQ(r.接缝诊断数组[0].过渡时长, 0.3);
    // Overlapping: both kept, interleaved by time.
    r = 多段稳定轨迹合成器::合成({段({1, 2, 3}, a), 段({1.5, 2.5}, b)}, 目标稳定分量开关::默认, W, H);
    ASSERT_EQ(r.样本数组.size(), 5u);
    EXPECT_EQ(r.样本数组[1].时间, 1.5);
    // The second segment starts before the first ends, and the gap is reported as 0, not as a
    // negative number.
    EXPECT_EQ(r.接缝诊断数组[0].间隔, 0);
    // A single segment comes back sorted, with no seams.
    r = 多段稳定轨迹合成器::合成({段({3, 1, 2}, a)}, 目标稳定分量开关::默认, W, H);
    EXPECT_EQ(r.样本数组[0].时间, 1);
    EXPECT_TRUE(r.接缝诊断数组.empty());
    // Nothing valid: empty with ratio 1.
    auto invalid = 段({1, 2}, a);
    for (auto& s : invalid) s.是否有效 = false;
    // Samples flagged invalid and samples with a NaN time are both discarded, leaving nothing to
    // join.
    r = 多段稳定轨迹合成器::合成({invalid, 段({std::nan("")}, b)}, 目标稳定分量开关::默认, W, H);
    EXPECT_TRUE(r.样本数组.empty());
    EXPECT_EQ(r.固定填充倍率, 1);
    // Edge fill over the joined result.
    目标稳定分量开关 fill = 目标稳定分量开关::默认;
    fill.填充边缘 = true;
    r = 多段稳定轨迹合成器::合成({段({1}, test::平移变换(0.05 * W, 0)), 段({2}, a)}, fill, W, H);
    // A shift of 0.05 W leaves 0.45 W covered on one side of the centre where 0.5 W is needed, and
    // 0.5 / 0.45 = 1 / 0.9.
    EXPECT_NEAR(r.固定填充倍率, 1 / 0.9, 1e-9);
}
