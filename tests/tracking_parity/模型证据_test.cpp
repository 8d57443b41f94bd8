/*
 * Checks how a motion model is fitted to point pairs and how one model is then chosen among
 * several. The fitting tests build pairs from a known matrix, displace a fifth of them and expect
 * both the matrix and the exact set of displaced pairs back. The selection tests skip the fitting
 * and hand made-up evidence straight to the chooser, which isolates its rules: error improvement,
 * a gate on support and quality, and a fallback from affine. The last test covers the plausibility
 * of a quad and the median.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity跟踪器.h"

namespace velmora {
namespace {

// The three lists run in parallel: entry i of each describes the same pair.
struct Synthetic {
    std::vector<点> source, target;
    std::vector<bool> outlier;
};

// 100 correspondences over a 640 x 480 frame from `truth`; every fifth pair
// is moved 15-40 px off its true position.
Synthetic synthetic(const cv::Matx33d& truth) {
    Synthetic s;
    for (int i = 0; i < 100; ++i) {
        // A 10 x 10 grid, slightly slanted so that rows and columns do not line up with the axes.
        // x runs from 20 to 587 and y from 15 to 429, which keeps the points inside the frame.
        const 点 p(20 + (i % 10) * 61.3 + (i / 10) * 1.7, 15 + (i / 10) * 45.1 + (i % 10) * 0.9);
        const cv::Vec3d v = truth * cv::Vec3d(p.x, p.y, 1);
        // The division matters for the homography, whose third component changes with position;
        // for the other two matrices it is 1.
        点 q(v[0] / v[2], v[1] / v[2]);
        const bool bad = i % 5 == 2;
        // The shift varies with i so that the displaced pairs do not agree on a second motion that
        // a robust fit could pick up. For i = 2 it is (23, -30), about 38 px, far beyond an inlier
        // threshold of 1 px.
        if (bad) q += 点(15 + (i % 7) * 4, -(12 + (i % 3) * 9));
        s.source.push_back(p);
        s.target.push_back(q);
        s.outlier.push_back(bad);
    }
    return s;
}

TEST(PellmarkParity模型拟合Test, EachFitRecoversItsMatrixAndExcludesExactlyTheOutliers) {
    // Rotation in radians and scale of the similarity case.
    const double a = 0.06, z = 1.04;
    struct Case { PellmarkParity模型 model; cv::Matx33d truth; };
    const Case cases[] = {
        {PellmarkParity模型::similarity, {z * std::cos(a), -z * std::sin(a), 12.5, z * std::sin(a), z * std::cos(a), -7.25, 0, 0, 1}},
        {PellmarkParity模型::affine, {1.03, 0.05, 9.0, -0.02, 0.96, 4.5, 0, 0, 1}},
        {PellmarkParity模型::homography, {1.02, 0.03, 6.0, -0.01, 0.98, -3.0, 1.5e-4, -0.8e-4, 1}},
    };
    const PellmarkParity配置 config;
    for (const auto& c : cases) {
        const auto s = synthetic(c.truth);
        const auto fit = PellmarkParityOpenCV::拟合模型(c.model, s.source, s.target, config);
        ASSERT_TRUE(fit.has_value()) << enumRawValue(c.model);
        // A homography is defined only up to a factor, so comparing entry by entry relies on the
        // fit being scaled to a last entry of 1, as the truth is.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(fit->矩阵.值[i], c.truth.val[i], 1e-3) << enumRawValue(c.model) << " entry " << i;
        ASSERT_EQ(fit->内点掩码.size(), s.outlier.size());
        for (size_t i = 0; i < s.outlier.size(); ++i)
            EXPECT_EQ(fit->内点掩码[i], !s.outlier[i]) << enumRawValue(c.model) << " pair " << i;
        // Indices 2, 7, 12 and so on up to 97 are displaced, 20 of 100, which leaves 80 inliers.
        EXPECT_EQ(fit->内点数, 80);
        EXPECT_DOUBLE_EQ(fit->内点比例, 0.8);
    }
}

TEST(PellmarkParity模型拟合Test, TooFewPairsAndMismatchedListsAreRefused) {
    const PellmarkParity配置 config;
    // Three pairs give six equations: just enough for the six unknowns of an affine, too few for
    // the eight of a homography.
    const std::vector<点> three{{0, 0}, {10, 0}, {0, 10}};
    const std::vector<点> moved{{1, 1}, {11, 1}, {1, 11}};
    EXPECT_TRUE(PellmarkParityOpenCV::拟合模型(PellmarkParity模型::affine, three, moved, config));
    EXPECT_FALSE(PellmarkParityOpenCV::拟合模型(PellmarkParity模型::homography, three, moved, config));
    EXPECT_FALSE(PellmarkParityOpenCV::拟合模型(PellmarkParity模型::translation, three, {{1, 1}}, config));
    const 跟踪工作帧 frame(0, 0, 64, 64, {});
    // One pair would fix a translation, but it leaves nothing to check it against; the result is
    // an empty list, not an error.
    EXPECT_TRUE(PellmarkParity跟踪器::评估模型证据({{1, 1}}, {{2, 2}}, frame, config).empty());
}

// Evidence reduced to what the choice by error looks at. Unusable evidence also gets a single
// inlier, so the flag and the count agree.
PellmarkParity模型证据 evidence(PellmarkParity模型 m, double error, bool usable = true) {
    PellmarkParity模型证据 e;
    e.模型 = m;
    e.重投影误差 = error;
    e.内点数 = usable ? 20 : 1;
    e.可用 = usable;
    return e;
}

// The first two checks enclose the improvement needed to leave the similarity: from 0.80, an error
// of 0.70 (12.5 % less) is enough and 0.71 (about 11 % less) is not. In the chain of four, the
// similarity halves the translation's 2.0, the affine's 0.95 gains too little on 1.0, and the
// homography's 0.5 wins against that same 1.0.
TEST(PellmarkParity模型选择Test, UpgradesOnlyOnAClearImprovement) {
    using M = PellmarkParity模型;
    const PellmarkParity配置 config;
    EXPECT_EQ(PellmarkParity跟踪器::选择模型({evidence(M::similarity, 0.80), evidence(M::affine, 0.70)}, config)->模型,
              M::affine);
    EXPECT_EQ(PellmarkParity跟踪器::选择模型({evidence(M::similarity, 0.80), evidence(M::affine, 0.71)}, config)->模型,
              M::similarity);
    // The translation has the lower error but is marked unusable, so it must not take part.
    EXPECT_EQ(PellmarkParity跟踪器::选择模型({evidence(M::translation, 0.5, false), evidence(M::similarity, 0.6)}, config)
                  ->模型,
              M::similarity);
    // Each upgrade is measured against the latest winner.
    EXPECT_EQ(PellmarkParity跟踪器::选择模型({evidence(M::translation, 2.0), evidence(M::similarity, 1.0),
                                              evidence(M::affine, 0.95), evidence(M::homography, 0.5)},
                                             config)
                  ->模型,
              M::homography);
    PellmarkParity配置 fixed;
    fixed.运行模型 = PellmarkParity运行模型::homography;
    // With a fixed model the choice is empty when that model has no evidence; a good fit of
    // another kind is not put in its place.
    EXPECT_FALSE(PellmarkParity跟踪器::选择模型({evidence(M::translation, 0.1), evidence(M::similarity, 0.1)}, fixed));
    EXPECT_FALSE(PellmarkParity跟踪器::选择模型({}, config));
}

TEST(PellmarkParity模型选择Test, AChoiceThatWouldFailTheGateGivesWayToTheSimplestRicherModelThatPasses) {
    // On a turning target the translation keeps the few points that agree
    // within the threshold, so its inlier error is the lowest, while the
    // similarity explains most points.
    using M = PellmarkParity模型;
    const PellmarkParity配置 config;
    // Quality falls as the error rises: 0.475 gives 0.525, while 0.6 gives 0.4. That is why the
    // similarity in the third case fails despite 28 inliers.
    const auto fit = [](M m, double error, int64_t inliers, double ratio, double coverage) {
        auto e = evidence(m, error);
        e.内点数 = inliers;
        e.内点比例 = ratio;
        e.覆盖率 = coverage;
        e.几何质量 = 1 - error / 1.0;
        return e;
    };
    struct Case {
        std::vector<PellmarkParity模型证据> evidence;
        M expected;
    };
    // In each case the translation has the lowest error and wins the first choice. What differs is
    // whether it passes the gate and, if it does not, which richer model does.
    const Case cases[] = {
        // Cup, frame 43: translation 14/36 inliers, similarity 28/36.
        {{fit(M::translation, 0.391, 14, 0.39, 0.6), fit(M::similarity, 0.475, 28, 0.78, 1.0),
          fit(M::affine, 0.437, 26, 0.72, 1.0), fit(M::homography, 0.491, 26, 0.72, 1.0)},
         M::similarity},
        // The similarity fails too (too few inliers): the affine is the simplest that passes.
        {{fit(M::translation, 0.3, 10, 0.3, 0.6), fit(M::similarity, 0.35, 5, 0.55, 1.0),
          fit(M::affine, 0.4, 20, 0.6, 1.0)},
         M::affine},
        // A geometry quality under a half does not pass.
        {{fit(M::translation, 0.3, 10, 0.3, 0.6), fit(M::similarity, 0.6, 28, 0.78, 1.0)}, M::translation},
        // Nothing richer passes: the choice by error stands.
        {{fit(M::translation, 0.3, 10, 0.3, 0.6), fit(M::similarity, 0.35, 12, 0.4, 1.0)}, M::translation},
        // A choice that passes is kept even when a richer model explains more points.
        {{fit(M::translation, 0.3, 20, 0.6, 1.0), fit(M::similarity, 0.35, 30, 0.9, 1.0)}, M::translation},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PellmarkParity跟踪器::选择模型(cases[i].evidence, config)->模型, cases[i].expected) << "case " << i;
}

TEST(PellmarkParity模型选择Test, GeometryModesFallBackFromAnUnsupportedAffine) {
    using M = PellmarkParity模型;
    PellmarkParity配置 config;
    config.性能实现模式 = PellmarkParity性能实现模式::stage44B;
    auto affine = evidence(M::affine, 0.5);
    // The identity: equal scales on both axes and no shear, so nothing in it calls for an affine,
    // although its error of 0.5 clearly beats 0.8.
    affine.矩阵 = PellmarkParity矩阵({1.0, 0, 0, 0, 1.0, 0, 0, 0, 1});
    const auto r = PellmarkParity跟踪器::选择并复核模型({evidence(M::similarity, 0.8), affine}, config);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->选定.模型, M::similarity);
    EXPECT_TRUE(r->Affine几何回退);
    EXPECT_EQ(r->Affine几何回退原因, "Affine缺少独立非均匀尺度或剪切证据");
    // Same evidence in a mode without the geometry check: the affine now stays on its error alone,
    // which shows that the fallback depends on the mode.
    config.性能实现模式 = PellmarkParity性能实现模式::stage44Gold;
    EXPECT_EQ(PellmarkParity跟踪器::选择并复核模型({evidence(M::similarity, 0.8), affine}, config)->选定.模型, M::affine);
}

TEST(PellmarkParity模型选择Test, PlausibilityAndMedian) {
    // Only the frame's size counts here, so it carries no pixels.
    const 跟踪工作帧 frame(0, 0, 100, 50, {});
    EXPECT_FALSE(PellmarkParity跟踪器::四边形可信(PellmarkParity四边形(cv::Rect2d(0, 0, 1, 1)), frame));
    // A quad reaching 300 px past the 100 px wide frame is still accepted, so leaving the frame is
    // no reason for refusal by itself. The next line is half a pixel wider and fails, which pins
    // the upper limit.
    EXPECT_TRUE(PellmarkParity跟踪器::四边形可信(PellmarkParity四边形(cv::Rect2d(0, 0, 400, 10)), frame));
    EXPECT_FALSE(PellmarkParity跟踪器::四边形可信(PellmarkParity四边形(cv::Rect2d(0, 0, 400.5, 10)), frame));
    // NaN and infinity are dropped before the middle is taken, leaving 1, 2, 3. If nothing finite
    // remains, as in the next line, the result is empty.
    EXPECT_EQ(PellmarkParity跟踪器::中位数({3, std::nan(""), 1, INFINITY, 2}), 2.0);
    EXPECT_FALSE(PellmarkParity跟踪器::中位数({std::nan("")}));
    // An even count averages the two middle values, wherever they start.
    EXPECT_EQ(PellmarkParity跟踪器::中位数({9, 4, -INFINITY, 1, 7, 3, 8}), 5.5);
    // Repeated values count each time: sorted 1, 2, 2, 2 gives 2, while the distinct values alone
    // would give 1.5.
    EXPECT_EQ(PellmarkParity跟踪器::中位数({2, 2, 1, 2}), 2.0);
}

}  // namespace
}  // namespace velmora
