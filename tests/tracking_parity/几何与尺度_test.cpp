/*
 * Pins down matrix, quadrilateral and scale arithmetic with small inputs whose answers can be
 * worked out by hand, mostly at the edges: wrong lengths, zero divisors, NaN, and values just
 * either side of a threshold. The tests share no mutable state and can run in any order. Only the
 * scale gate has helpers: one builds agreeing evidence, the other passes it with default
 * thresholds to the decision, and a table varies the inputs. Results are compared exactly where
 * doubles allow it and within a tolerance where rounding enters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/parity/PellmarkParity几何.h"
#include "tracking/parity/PellmarkParity尺度门.h"
#include "tracking/parity/小目标Planar模型.h"

namespace velmora {
namespace {

// NaN never equals itself, so results that should be NaN are checked with std::isnan rather than
// EXPECT_EQ.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_ = std::numeric_limits<double>::infinity();

TEST(PellmarkParity矩阵Test, DegenerateInputs) {
    // A matrix needs nine values; eight or ten give the identity instead of a partly filled
    // matrix.
    EXPECT_EQ(PellmarkParity矩阵(std::vector<double>(8, 2.0)), PellmarkParity矩阵::单位());
    EXPECT_EQ(PellmarkParity矩阵(std::vector<double>(10, 2.0)), PellmarkParity矩阵::单位());
    // The bottom row makes the divisor x - 5, which is 0 at x = 5. The point has no image, and the
    // square below has two corners on that line, so it is refused as a whole.
    const PellmarkParity矩阵 vanishing({1, 0, 0, 0, 1, 0, 1, 0, -5});
    EXPECT_FALSE(vanishing.映射点(5, 3).has_value());
    EXPECT_FALSE(PellmarkParity四边形(cv::Rect2d(0, 0, 5, 5)).变换(vanishing).has_value());
    // With a last element of 0 there is nothing to divide by, so the matrix comes back unchanged.
    const PellmarkParity矩阵 zero33({2, 0, 0, 0, 2, 0, 0, 0, 0});
    EXPECT_EQ(zero33.归一化(), zero33);
    const PellmarkParity矩阵 withNaN({2, 0, nan_, 0, 2, 0, 0, 0, 2});
    EXPECT_TRUE(std::isnan(withNaN.归一化().值[2]));
    const PellmarkParity矩阵 a({1, 0, 3, 0, 1, 4, 0, 0, 2});
    // The plain product would keep 2 in the last place; getting 1 shows that a product is returned
    // normalized.
    EXPECT_EQ(a.乘(PellmarkParity矩阵::单位()).值[8], 1.0);
    EXPECT_EQ(PellmarkParity矩阵::单位().剪切量(), 0.0);
    // The first column is all zero, which leaves the shear undefined. An infinite entry, by
    // contrast, makes the mean scale fall back to 1.
    EXPECT_TRUE(std::isnan(PellmarkParity矩阵({0, 1, 0, 0, 1, 0, 0, 0, 1}).剪切量()));
    EXPECT_EQ(PellmarkParity矩阵({inf_, 0, 0, 0, 1, 0, 0, 0, 1}).平均尺度(), 1.0);
}

TEST(PellmarkParity四边形Test, MeasuresAndInterpolation) {
    const PellmarkParity四边形 rect(cv::Rect2d(10, 20, 30, 40));
    EXPECT_EQ(rect.面积(), 1200.0);
    EXPECT_EQ(rect.最大直角偏差(), 0.0);
    EXPECT_EQ(rect.对边平行误差(), 0.0);
    // Three points keep their mean as centre, (3/3, 3/3), but have area 0 although the triangle
    // they form covers 4.5.
    const PellmarkParity四边形 three({{0, 0}, {3, 0}, {0, 3}});
    EXPECT_EQ(three.面积(), 0.0);
    EXPECT_EQ(three.中心(), 点(1, 1));
    // The first two corners coincide, so one side has no length and the angles at it have no
    // value.
    const PellmarkParity四边形 coincident({{0, 0}, {0, 0}, {4, 4}, {0, 4}});
    EXPECT_TRUE(std::isnan(coincident.最大直角偏差()));
    const PellmarkParity四边形 six({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 5}, {6, 6}});
    EXPECT_EQ(six.点数组.size(), 4u);
    const PellmarkParity四边形 other(cv::Rect2d(20, 30, 30, 40));
    // The fraction is held to 0..1: -0.5 gives the start and 2 gives the end, with no
    // extrapolation.
    EXPECT_EQ(*rect.插值(other, -0.5), rect);
    EXPECT_EQ(*rect.插值(other, 2), other);
    // From 1200 to 300 is a quarter of the area, so a uniform resize halves the sides, about a
    // centre that must not move.
    const auto held = other.缩放到面积(300);
    EXPECT_NEAR(held.面积(), 300, 1e-9);
    EXPECT_EQ(held.中心(), other.中心());
}

TEST(PellmarkParity尺度证据Test, PairRatios) {
    // The pair distances 1, 3 and 2 become 2, 6 and 4, so each of the three ratios is 2 and their
    // spread is 0. Masking one point below leaves a single pair.
    const std::vector<点> ref{{0, 0}, {1, 0}, {3, 0}};
    const std::vector<点> cur{{0, 0}, {2, 0}, {6, 0}};
    const auto e = PellmarkParity尺度证据::从特征对(ref, cur, {true, true, true}, 2.0, 2.0);
    EXPECT_EQ(e.中位尺度, 2.0);
    EXPECT_EQ(e.MAD, 0.0);
    EXPECT_EQ(e.支持对数, 3);
    const auto two = PellmarkParity尺度证据::从特征对(ref, cur, {true, true, false}, 2.0, 2.0);
    EXPECT_EQ(two.支持对数, 1);
    const auto mismatched = PellmarkParity尺度证据::从特征对(ref, {{0, 0}}, {true}, 2.0, 2.0);
    EXPECT_TRUE(std::isnan(mismatched.模型尺度));
    // Ratios of exactly 100 are dropped; near-coincident reference points are skipped.
    const auto extreme =
        PellmarkParity尺度证据::从特征对({{0, 0}, {1, 0}, {1, 1e-7}}, {{0, 0}, {100, 0}, {1, 5}}, {true, true, true}, 1, 1);
    // Points 0 and 1 give the ratio 100 and points 1 and 2 lie 1e-7 apart; only the pair 0 and 2
    // remains, at about 5.1.
    EXPECT_EQ(extreme.支持对数, 1);
}

// The three scale estimates agree, so a row that is held is held for what it changes. The pair
// count follows from the points: 6 give 15, 3 give 3, 0 give 0.
PellmarkParity尺度证据 goodEvidence(double scale, int64_t support = 6) {
    PellmarkParity尺度证据 e;
    e.中位尺度 = scale;
    e.MAD = 0.01;
    e.支持点数 = support;
    e.支持对数 = support * (support - 1) / 2;
    e.模型尺度 = scale;
    e.四边形尺度 = scale;
    return e;
}

// The areas are fixed at 110 and 100, so the output area alone tells whether the new size was let
// through. The arguments are positional and many share a type, so a swap would still compile.
PellmarkParity尺度门控决策 decide(PellmarkParity尺度门模式 mode, const PellmarkParity尺度证据& e, int64_t sameDirection,
                                  double confidence, int64_t trendFrames = 0, int64_t trendDirection = 0,
                                  double trendSum = 0, double trendAgreement = 0) {
    const PellmarkParity配置 c;
    return PellmarkParity尺度门控决策::决定(PellmarkParity尺度门模式::关闭, e, sameDirection, c.Accepted尺度连续证据帧数,
                                            mode, trendFrames, trendDirection, c.Accepted尺度趋势最小帧数, 110, 100,
                                            confidence, c.Accepted尺度MAD上限, c.Accepted尺度模型一致性对数阈值,
                                            c.Accepted尺度弱证据对数阈值, trendSum, trendAgreement,
                                            c.Accepted尺度趋势最小累计对数变化, c.Accepted尺度趋势最小单帧对数变化,
                                            c.Accepted尺度趋势最小方向一致率);
}

TEST(PellmarkParity尺度门Test, DecisionTable) {
    using M = PellmarkParity尺度门模式;
    using R = PellmarkParity尺度门结果;
    struct Case {
        const char* name;
        M mode;
        PellmarkParity尺度证据 evidence;
        int64_t same;
        double confidence;
        int64_t trendFrames, trendDirection;
        double trendSum, trendAgreement;
        R result;
        const char* reason;
    };
    // Neighbouring rows differ around one limit: confidence 0.59 is held and 0.6 passes. Three
    // points make three pairs yet are still too few. A scale of 1.001 is too weak alone, but in
    // the trend mode five agreeing frames carry it, even with a same-direction count of 0, while
    // two frames do not.
    const Case cases[] = {
        {"off ignores evidence", M::关闭, PellmarkParity尺度证据::无(), 0, 0, 0, 0, 0, 0, R::off, "接受 Raw 尺度（仅诊断）"},
        {"no support", M::C2原始, goodEvidence(1.05, 0), 3, 0.9, 0, 0, 0, 0, R::held, "没有足够的特征对尺度证据"},
        {"three support points", M::C2原始, goodEvidence(1.05, 3), 3, 0.9, 0, 0, 0, 0, R::held, "尺度内点少于 4 点"},
        {"low confidence", M::C2原始, goodEvidence(1.05), 3, 0.59, 0, 0, 0, 0, R::held, "整体置信度不足以接受尺度"},
        {"strong", M::C2原始, goodEvidence(1.05), 3, 0.6, 0, 0, 0, 0, R::accepted, "特征对、模型与四边形尺度证据一致"},
        {"weak in C2", M::C2原始, goodEvidence(1.001), 3, 0.9, 0, 0, 0, 0, R::held, "尺度变化低于弱证据阈值"},
        {"weak but trend agrees", M::D趋势, goodEvidence(1.001), 0, 0.9, 5, 1, 0.01, 1.0, R::accepted,
         "特征对、模型与累计同向尺度趋势证据一致"},
        {"waiting for trend", M::D趋势, goodEvidence(1.001), 0, 0.9, 2, 1, 0.01, 1.0, R::held, "等待累计同向尺度趋势证据"},
    };
    for (const auto& c : cases) {
        const auto d = decide(c.mode, c.evidence, c.same, c.confidence, c.trendFrames, c.trendDirection, c.trendSum,
                              c.trendAgreement);
        EXPECT_EQ(d.结果, c.result) << c.name;
        // Several rows are held alike; the exact text shows which rule held them, so rewording a
        // reason breaks this test.
        EXPECT_EQ(d.原因, c.reason) << c.name;
        EXPECT_EQ(d.输出面积, c.result == R::held ? 100.0 : 110.0) << c.name;
    }
}

TEST(PellmarkParity特征几何摘要Test, GridOccupancyAndHull) {
    // Both points fall in one cell, and 0.0625 is one cell of sixteen.
    const auto one = PellmarkParity特征几何摘要::从点({{1, 1}, {2, 2}}, 100, 100);
    EXPECT_EQ(one.网格占用率, 0.0625);
    // Points at exactly 100 must still count in a cell, or the corners would not make up four of
    // the five.
    const auto edge = PellmarkParity特征几何摘要::从点({{100, 100}, {0, 0}, {100, 0}, {0, 100}, {50, 50}}, 100, 100);
    EXPECT_EQ(edge.网格占用率, 5 * 0.0625);  // the centre point adds one cell
    EXPECT_EQ(edge.凸包面积, 10000.0);
    EXPECT_EQ(edge.外接框, (std::vector<double>{0, 0, 100, 100}));
    EXPECT_EQ(PellmarkParity特征几何摘要::从点({}, 100, 100), PellmarkParity特征几何摘要::空());
}

TEST(PellmarkParity尺度诊断Test, ConstantSeriesHasNoBreathing) {
    // The -1 and the NaN are dropped, which leaves four samples. A single sample, below, has slope
    // 0 rather than an undefined one.
    const auto r = PellmarkParity尺度诊断结果::分析({1.2, 1.2, 1.2, 1.2, -1, nan_}, 1.0 / 30);
    EXPECT_EQ(r.有效样本数, 4);
    EXPECT_EQ(r.低频幅度, 0.0);
    EXPECT_EQ(r.高频呼吸RMS, 0.0);
    EXPECT_EQ(PellmarkParity尺度诊断结果::分析({2.0}, 0.1).长期斜率, 0.0);
}

TEST(小目标PlanarTest, ScoresSelectionAndMetrics) {
    using M = 小目标Planar运动模型;
    // With equal inputs the homography scores 0.75 more than the translation. Lower wins in the
    // selection below, so the richer model has to earn its place.
    EXPECT_DOUBLE_EQ(小目标Planar模型选择器::评分(M::homography, 3.5, 1, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(小目标Planar模型选择器::评分(M::translation, 3.5, 1, 1, 1), 1.25);
    EXPECT_DOUBLE_EQ(小目标Planar模型选择器::评分(M::translation, -1, 2, 2, 0), 0.0);
    // The gain over the current model is 0.05: enough to switch at a margin of 0.04, not at 0.06.
    const std::vector<小目标Planar模型候选> candidates{{M::similarity, 0, 0, 0, 0.50}, {M::affine, 0, 0, 0, 0.45}};
    EXPECT_EQ(小目标Planar模型选择器::选择(candidates, M::similarity, 0.04)->模型, M::affine);
    EXPECT_EQ(小目标Planar模型选择器::选择(candidates, M::similarity, 0.06)->模型, M::similarity);
    const auto e = 小目标Planar尺度证据::从尺度样本({1.0, 1.1, 0.9, -1, nan_});
    EXPECT_EQ(e.中位尺度, 1.0);
    EXPECT_NEAR(e.一致性, 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(e.置信度, 0.45 * 3 / 16 + 0.55 * 2.0 / 3.0, 1e-9);
    // An even count takes the upper of the two middle values, 4, not their mean 3.
    EXPECT_EQ(小目标Planar尺度证据::从尺度样本({2, 4}).中位尺度, 4.0);
    EXPECT_EQ(小目标Planar指标::二阶差分RMS({0, 1, 2, 3}), 0.0);
    // The only second difference is 0 - 2 + 0 = -2, so the RMS is 2; a straight line gives 0.
    EXPECT_EQ(小目标Planar指标::二阶差分RMS({0, 1, 0}), 2.0);
    // A size below one pixel does not inflate the value: 10 stays 10 instead of becoming 20.
    EXPECT_EQ(小目标Planar指标::按像素归一化(10, 0.5), 10.0);
}

}  // namespace
}  // namespace velmora

#include "tracking/parity/PellmarkParity归一化.h"

namespace velmora {
namespace {

TEST(PellmarkParity归一化Test, BoxesAtTheRightAndBottomEdgesSurviveRounding) {
    // 0.1 + 0.7 rounds to just above 0.8 in doubles; over a 1 x 1 frame a box
    // from 0.3 to 1.0 can come out a hair beyond the edge.
    const PellmarkParity四边形 edge({{0.3, 0.1 + 0.7}, {1.0, 0.1 + 0.7}, {1.0, 1.0}, {0.3, 1.0}});
    const auto box = PellmarkParity归一化目标框(edge, cv::Size2d(1, 1));
    ASSERT_TRUE(box.has_value());
    EXPECT_LE(box->x + box->width, 1.0);
    EXPECT_LE(box->y + box->height, 1.0);
    const PellmarkParity四边形 right({{1700.3, 900.7}, {1920, 900.7}, {1920, 1080}, {1700.3, 1080}});
    const auto full = PellmarkParity归一化目标框(right, cv::Size2d(1920, 1080));
    ASSERT_TRUE(full.has_value());
    // Keeping the box inside the frame must not visibly shrink it: the right edge still lands on
    // 1.
    EXPECT_NEAR(full->x + full->width, 1.0, 1e-12);
    // A frame without width, or a shape with two points instead of four, yields no box.
    EXPECT_FALSE(PellmarkParity归一化目标框(right, cv::Size2d(0, 1080)).has_value());
    EXPECT_FALSE(PellmarkParity归一化目标框(PellmarkParity四边形(std::vector<点>{{0, 0}, {1, 1}}), cv::Size2d(10, 10)).has_value());
}

}  // namespace
}  // namespace velmora
