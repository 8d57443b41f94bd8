/*
 * Tests lookup alone, on caches made directly from hand-written pieces, so no tracking data or
 * smoothing affects the numbers. A lookup holds the outermost samples, interpolates inside a
 * piece, gives nothing between pieces, and applies the edge-fill ratio last.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization_test_support.h"

using namespace velmora;
using velmora::test::样本;

namespace {
constexpr double W = 1920, H = 1080;
}

TEST(TrajectoryCacheLookup, HoldsTheEndsInterpolatesInsideAndRefusesGaps) {
    目标稳定轨迹缓存::片段 a, b;
    a.样本数组 = {样本(1.0, test::平移变换(10, 0)), 样本(1.1, test::平移变换(20, 0)), 样本(1.2, test::平移变换(30, 0))};
    b.样本数组 = {样本(2.0, test::平移变换(-10, 0), 1), 样本(2.5, test::平移变换(-20, 4), 1)};
    const 目标稳定轨迹缓存 cache({a, b}, 1.1, 目标稳定防抖模式::标准, false);
    // The ratio is reported as passed in, even with filling off; the flag matters when a transform
    // is looked up.
    EXPECT_EQ(cache.边缘填充结果(), (目标稳定变换计算器::边缘填充结果{1.1, 1.1, false}));
    EXPECT_EQ(cache.样本总数(), 5u);

    EXPECT_EQ(cache.变换(0.995, W, H), a.样本数组[0].变换);  // 5 ms before the first sample
    // The outer ends are held without a time limit, unlike the space between two pieces.
    EXPECT_EQ(cache.变换(-100, W, H), a.样本数组[0].变换);
    EXPECT_EQ(cache.变换(9, W, H), b.样本数组[1].变换);
    EXPECT_EQ(cache.变换(1.0, W, H), a.样本数组[0].变换);
    // Halfway between 1.1 and 1.2 s, so tx is halfway between 20 and 30.
    EXPECT_NEAR(cache.变换(1.15, W, H)->tx, 25, 1e-9);
    EXPECT_TRUE(test::同一映射(*cache.变换(1.1, W, H), a.样本数组[1].变换, 1e-12));
    EXPECT_EQ(cache.变换(1.2 + 5e-7, W, H), a.样本数组[2].变换);  // within the tolerance of the piece
    EXPECT_FALSE(cache.变换(1.5, W, H));                            // between the pieces
    EXPECT_FALSE(cache.变换(std::nan(""), W, H));
    EXPECT_FALSE(目标稳定轨迹缓存({}, 1, 目标稳定防抖模式::关闭, false).变换(1, W, H));
}

TEST(TrajectoryCacheLookup, EdgeFillZoomsEveryAnswerByTheSameRatio) {
    目标稳定轨迹缓存::片段 a;
    a.样本数组 = {样本(0, {}), 样本(1, test::平移变换(50, 0))};
    const 目标稳定轨迹缓存 on({a}, 1.5, 目标稳定防抖模式::标准, true);
    const 目标稳定轨迹缓存 off({a}, 1.15, 目标稳定防抖模式::标准, false);
    // Covers held ends, exact samples and an interpolated time. The samples are pure translations,
    // so the entry a is the zoom itself.
    for (double t : {-1.0, 0.0, 0.4, 1.0, 3.0}) {
        const auto z = *on.变换(t, W, H);
        EXPECT_NEAR(z.a, 1.2, 1e-12) << t;  // the ratio is clamped to 1.2 at lookup
        EXPECT_NEAR(off.变换(t, W, H)->a, 1, 1e-12) << t;
    }
}
