/*
 * Covers blending between two transforms and its use for filling held stretches of a trajectory.
 * The interpolator treats rotation, scale and translation apart, and the continuizer replaces held
 * samples by a blend of the measured neighbours around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stabilization/core/目标稳定轨迹连续化器.h"
#include "stabilization/core/稳定变换连续插值器.h"
#include "stabilization_test_support.h"

using namespace velmora;
using velmora::test::度;
using velmora::test::样本;

TEST(TransformInterpolation, FactorEndsAndNormalization) {
    const 目标稳定仿射变换 a{2, 0.2, -0.2, 2, 10, 20, 0, 0, 2};
    const auto b = test::相似(1.5, 0.3, -40, 5);
    // Factors at or below 0, and NaN, give the start transform, rescaled so that m33 is 1.
    for (double f : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto r = 稳定变换连续插值器::插值(a, b, f);
        EXPECT_TRUE(test::同一映射(r, a, 1e-12)) << f;
        EXPECT_EQ(r.m33, 1);
    }
    for (double f : {1.0, 7.0, std::numeric_limits<double>::infinity()}) {
        // Infinity is not finite: it counts as 0.
        const auto& expected = std::isfinite(f) ? b : a;
        EXPECT_TRUE(test::同一映射(稳定变换连续插值器::插值(a, b, f), expected, 1e-12)) << f;
    }
}

TEST(TransformInterpolation, ShorterArcAndGeometricScale) {
    // The shorter way covers 20 degrees through 180, not 340 through 0. The absolute value is
    // tested because 180 and -180 are the same rotation.
    const auto half = 稳定变换连续插值器::插值(test::相似(1, 度(170), 0, 0), test::相似(1, 度(-170), 0, 0), 0.5);
    EXPECT_NEAR(std::fabs(test::角度(half)), std::numbers::pi, 1e-12);
    EXPECT_NEAR(half.a, -1, 1e-12);
    // Scale blends geometrically: halfway from 1 to 4 is 2, not 2.5.
    const auto scaled = 稳定变换连续插值器::插值(test::相似(1, 0, 0, 0), test::相似(4, 0, 0, 0), 0.5);
    EXPECT_NEAR(scaled.a, 2, 1e-12);
}

TEST(TransformInterpolation, LargestComponentDifference) {
    const auto id = 目标稳定仿射变换::单位;
    const auto m = test::相似(1.3, 0.4, 7, -2);
    EXPECT_EQ(稳定变换连续插值器::最大分量差(m, m), 0);
    EXPECT_NEAR(稳定变换连续插值器::最大分量差(id, test::平移变换(3, 0)), 3, 1e-15);
    EXPECT_NEAR(稳定变换连续插值器::最大分量差(id, test::相似(1, 度(350), 0, 0)), 度(10), 1e-12);
    auto twice = id;
    twice.m33 = 2;
    EXPECT_EQ(稳定变换连续插值器::最大分量差(id, twice), 1);  // same mapping, but the normalizer differs
    auto broken = id;
    broken.tx = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(稳定变换连续插值器::最大分量差(id, broken)));
}

TEST(TrajectoryContinuizer, HeldStretchesBlendBetweenTheirNeighbours) {
    std::vector v{样本(1.0, test::平移变换(0, 0)), 样本(1.1, test::平移变换(99, 99)), 样本(1.2, test::平移变换(99, 99)),
                  样本(1.4, test::平移变换(40, 8)), 样本(1.5, test::平移变换(0, 0))};
    v[1].是否保持 = v[2].是否保持 = true;
    // The neighbours are at 1.0 and 1.4 s, so the sample at 1.1 sits at a quarter: 40 / 4 = 10 and
    // 8 / 4 = 2. The held samples' own 99 plays no part, and their flag stays set.
    const auto out = 目标稳定轨迹连续化器::连续化(v);
    EXPECT_NEAR(out[1].变换.tx, 10, 1e-12);
    EXPECT_NEAR(out[1].变换.ty, 2, 1e-12);
    EXPECT_NEAR(out[2].变换.tx, 20, 1e-12);
    EXPECT_TRUE(out[1].是否保持);
    EXPECT_EQ(out[3], v[3]);

    // Stretches that open or close the array keep their frozen transforms.
    auto ends = v;
    ends[1].是否保持 = ends[2].是否保持 = false;
    ends[0].是否保持 = ends[4].是否保持 = true;
    EXPECT_EQ(目标稳定轨迹连续化器::连续化(ends), ends);
    // So do stretches whose neighbours do not increase in time.
    auto flat = v;
    // Both neighbours now sit at 1.0 s, which leaves no time span to take a fraction of.
    flat[3].时间 = 1.0;
    EXPECT_EQ(目标稳定轨迹连续化器::连续化(flat)[1].变换, v[1].变换);
}
