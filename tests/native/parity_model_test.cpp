// Robust model fits: recovery of known models among outliers, repeatability, and the re-scoring rules.
#include "native/vlm_native.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Matrix = std::array<double, 9>;

// In pixels. Moved pairs lie at least 20 px off the model, ten times this limit, so inliers and
// outliers cannot be confused.
constexpr double kThreshold = 2.0;

// Applies a row-major 3x3 matrix to a point and divides by w, working in double and narrowing to
// float at the end. The matrix must keep w away from zero over the frame. For the perspective
// model used below, w runs from 0.9928 at (0, 720) to 1.0256 at (1280, 0).
VLMParityPoint mapThrough(const Matrix& m, VLMParityPoint p) {
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return VLMParityPoint{static_cast<float>((m[0] * p.x + m[1] * p.y + m[2]) / w),
                          static_cast<float>((m[3] * p.x + m[4] * p.y + m[5]) / w)};
}

struct Pairs {
    std::vector<VLMParityPoint> source;
    std::vector<VLMParityPoint> destination;
    std::vector<uint8_t> truth;  // 1 for pairs that follow the model
};

// 200 pairs over a 1280 x 720 frame; every third-or-so pair (30%) is moved 20 to 60 px off the model.
Pairs pairsWithOutliers(const Matrix& model) {
    // The fixed seed gives the same draws on each run. Adding or removing a draw in the loop
    // shifts every later pair.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> x(0.0f, 1280.0f);
    std::uniform_real_distribution<float> y(0.0f, 720.0f);
    std::uniform_real_distribution<float> offset(20.0f, 60.0f);
    std::uniform_real_distribution<float> direction(0.0f, 6.2831853f);
    Pairs pairs;
    for (int i = 0; i < 200; ++i) {
        // Braced initialization evaluates left to right, so x is drawn before y whatever the
        // compiler.
        const VLMParityPoint s{x(random), y(random)};
        VLMParityPoint d = mapThrough(model, s);
        // Picks i = 0, 1, 2, 10, 11, 12 and so on: 60 of the 200 pairs, which leaves the 140
        // inliers the tests count.
        const bool outlier = i % 10 < 3;
        if (outlier) {
            // Length and angle are drawn separately, so the shift keeps its minimum of 20 px in
            // whichever direction it points.
            const float length = offset(random);
            const float angle = direction(random);
            d.x += length * std::cos(angle);
            d.y += length * std::sin(angle);
        }
        pairs.source.push_back(s);
        pairs.destination.push_back(d);
        pairs.truth.push_back(outlier ? 0 : 1);
    }
    return pairs;
}

// The starting result of -1 is neither of the values the tests expect, 0 and 1.
struct Fit {
    int result = -1;
    VLMParityModelResult model{};
    std::vector<uint8_t> mask;
};

// Runs one estimate with fixed settings apart from kind and threshold. Both vectors must have the
// same length, because only the size of source is passed.
Fit fit(int kind, const std::vector<VLMParityPoint>& source, const std::vector<VLMParityPoint>& destination,
        double threshold = kThreshold) {
    Fit f;
    // A field the call fails to write keeps this pattern and fails the exact checks. It also gives
    // the record the same starting bytes in each run, which the memcmp comparison relies on.
    std::memset(&f.model, 0x5A, sizeof f.model);
    // 7 is not a valid mask value, so an entry left unwritten shows up in the mask comparisons.
    f.mask.assign(source.size(), 7);
    f.result = vlm_parity_estimate_model(kind, source.data(), destination.data(), static_cast<int>(source.size()),
                                         2000, 10, &f.model, f.mask.data(), threshold, 0.995);
    return f;
}

// Checks that a refused fit holds the identity and zeros, compared exactly because these values
// are assigned, not computed. The point count is the exception: it still reports how many pairs
// were passed.
void expectIdentityReset(const Fit& f, int count) {
    const Matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(f.model.matrix[k], identity[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(f.model.valid, 0);
    EXPECT_EQ(f.model.inlier_count, 0);
    EXPECT_EQ(f.model.point_count, count);
    EXPECT_EQ(f.model.reprojection_error, 0.0);
    EXPECT_EQ(f.model.inlier_ratio, 0.0);
}

TEST(ParityModel, RecoversEachModelKindFromPointsWithThirtyPercentOutliers) {
    // In radians. With the scale, the similarity has about 1.0387 on its diagonal and 0.0520 with
    // opposite signs off it.
    const double angle = 0.05;
    const double scale = 1.04;
    // The models gain freedom with kind: a shift, then rotation with uniform scale, then a free
    // upper 2x2 block, then a nonzero bottom row.
    struct Case {
        int kind;
        Matrix model;
    } cases[] = {
        {0, {1, 0, 12.25, 0, 1, -7.5, 0, 0, 1}},
        {1, {scale * std::cos(angle), -scale * std::sin(angle), 30.5, scale * std::sin(angle), scale * std::cos(angle),
             -12.0, 0, 0, 1}},
        {2, {1.03, 0.04, -15.0, -0.02, 0.97, 22.0, 0, 0, 1}},
        {3, {1.02, 0.03, -10.0, -0.01, 0.99, 8.0, 2e-5, -1e-5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Pairs pairs = pairsWithOutliers(c.model);
        const Fit f = fit(c.kind, pairs.source, pairs.destination);
        ASSERT_EQ(f.result, 1);
        EXPECT_EQ(f.model.valid, 1);
        // This tolerance is larger than the perspective terms themselves (2e-5), so it is the
        // corner check below that pins them. Dropping 2e-5 would move the corner (1280, 0) by
        // about 32 px.
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(f.model.matrix[k], c.model[static_cast<size_t>(k)], 1e-3) << k;
        // The frame corners land where the true model puts them.
        for (VLMParityPoint corner : {VLMParityPoint{0, 0}, VLMParityPoint{1280, 0}, VLMParityPoint{0, 720},
                                      VLMParityPoint{1280, 720}}) {
            Matrix fitted;
            std::copy(std::begin(f.model.matrix), std::end(f.model.matrix), fitted.begin());
            const VLMParityPoint got = mapThrough(fitted, corner);
            const VLMParityPoint want = mapThrough(c.model, corner);
            EXPECT_NEAR(got.x, want.x, 0.01);
            EXPECT_NEAR(got.y, want.y, 0.01);
        }
        EXPECT_EQ(f.mask, pairs.truth);
        // Seven inliers in each of 20 groups of ten make 140, and 140 / 200 gives the ratio 0.7.
        EXPECT_EQ(f.model.inlier_count, 140);
        EXPECT_EQ(f.model.point_count, 200);
        EXPECT_DOUBLE_EQ(f.model.inlier_ratio, 0.7);
        // The inliers follow the model exactly except for rounding to float, so almost no error
        // may remain.
        EXPECT_LT(f.model.reprojection_error, 0.01);
        EXPECT_GE(f.model.reprojection_error, 0.0);
    }
}

TEST(ParityModel, TwoCallsGiveBitIdenticalResults) {
    const Matrix homography{1.02, 0.03, -10.0, -0.01, 0.99, 8.0, 2e-5, -1e-5, 1};
    Pairs pairs = pairsWithOutliers(homography);
    // Noisy inliers make the fitted values depend on which samples RANSAC drew.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    for (VLMParityPoint& d : pairs.destination) {
        d.x += noise(random);
        d.y += noise(random);
    }
    // Kinds 0 to 2 cannot express the perspective in these pairs, so success is not required here,
    // only the same outcome twice.
    for (int kind = 0; kind <= 3; ++kind) {
        SCOPED_TRACE(kind);
        const Fit first = fit(kind, pairs.source, pairs.destination);
        const Fit second = fit(kind, pairs.source, pairs.destination);
        EXPECT_EQ(first.result, second.result);
        // Comparing bytes is stricter than comparing values: it also tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(&first.model, &second.model, sizeof first.model), 0);
        EXPECT_EQ(first.mask, second.mask);
    }
}

// In the even case the x displacements 3 and 5 give 4, and both pairs are then off by exactly 1.0,
// so a residual equal to the threshold still counts. In the odd case 2, 2.5 and 20 give 2.5, and
// the last pair misses by 17.5.
TEST(ParityModel, TranslationIsTheMedianDisplacement) {
    struct Case {
        const char* name;
        std::vector<VLMParityPoint> source;
        std::vector<VLMParityPoint> destination;
        double threshold;
        double tx;
        double ty;
        std::vector<uint8_t> mask;
    } cases[] = {
        {"even count takes the mean of the middle two", {{0, 0}, {10, 10}}, {{3, 1}, {15, 11}}, 1.0, 4.0, 1.0, {1, 1}},
        {"odd count takes the middle value; a far pair is re-scored out",
         {{0, 0}, {10, 0}, {20, 0}},
         {{2, 0}, {12.5f, 0}, {40, 0}},
         1.0,
         2.5,
         0.0,
         {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fit f = fit(0, c.source, c.destination, c.threshold);
        ASSERT_EQ(f.result, 1);
        // Exact equality is possible because all the inputs and medians are exactly representable
        // in binary.
        EXPECT_EQ(f.model.matrix[2], c.tx);
        EXPECT_EQ(f.model.matrix[5], c.ty);
        EXPECT_EQ(f.mask, c.mask);
        int inliers = 0;
        for (uint8_t m : c.mask) inliers += m;
        EXPECT_EQ(f.model.inlier_count, inliers);
        // The ratio is taken over every pair passed, not over the robust estimator's inliers.
        EXPECT_DOUBLE_EQ(f.model.inlier_ratio, static_cast<double>(inliers) / c.source.size());
    }
}

TEST(ParityModel, TooFewPairsOrInliersLeaveTheResetRecord) {
    const std::vector<VLMParityPoint> one{{1, 1}};
    const Fit similarityOfOne = fit(1, one, one);
    EXPECT_EQ(similarityOfOne.result, 0);
    expectIdentityReset(similarityOfOne, 1);
    EXPECT_EQ(similarityOfOne.mask, std::vector<uint8_t>{0});

    std::vector<VLMParityPoint> ten;
    // i * 7 % 10 visits each of 0 to 9 once (0, 7, 4, 1, ...), so the points are distinct and not
    // on one line. Source equals destination, which leaves the unknown kind as the only reason to
    // refuse.
    for (int i = 0; i < 10; ++i) ten.push_back(VLMParityPoint{static_cast<float>(i * 7 % 10), static_cast<float>(i)});
    const Fit unknownKind = fit(7, ten, ten);
    EXPECT_EQ(unknownKind.result, 0);
    expectIdentityReset(unknownKind, 10);
    EXPECT_EQ(unknownKind.mask, std::vector<uint8_t>(10, 0));

    // Translation by the median (0, 0): only the first pair re-scores within 0.5 px.
    const std::vector<VLMParityPoint> source{{0, 0}, {10, 0}, {20, 0}};
    const std::vector<VLMParityPoint> destination{{0, 0}, {11, 0}, {19, 0}};
    const Fit scattered = fit(0, source, destination, 0.5);
    EXPECT_EQ(scattered.result, 0);
    expectIdentityReset(scattered, 3);
    // The mask keeps the verdict of the re-scoring even though the record was reset: one entry is
    // set while inlier_count is 0.
    EXPECT_EQ(scattered.mask, (std::vector<uint8_t>{1, 0, 0}));
}

// NaN coordinates are not screened out before the fit; they must never be taken as inliers, nor
// upset the median (sorting NaN with a plain `<` is undefined).
TEST(ParityModel, NonFinitePointsAreNeverInliers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<VLMParityPoint> source;
    std::vector<VLMParityPoint> destination;
    for (int i = 0; i < 40; ++i) {
        source.push_back(VLMParityPoint{static_cast<float>(i * 13 % 97), static_cast<float>(i * 29 % 83)});
        destination.push_back(VLMParityPoint{source.back().x + 5.0f, source.back().y - 2.0f});
    }
    // Spoils the 8 pairs 0, 5, ..., 35, and only in x; their y values stay valid.
    for (int i = 0; i < 40; i += 5) destination[static_cast<size_t>(i)].x = nan;
    for (int kind = 0; kind <= 3; ++kind) {
        SCOPED_TRACE(kind);
        const Fit f = fit(kind, source, destination);
        // Either outcome is accepted for each kind, but a success must exclude the spoiled pairs
        // and a refusal must be a full reset.
        if (f.result == 1) {
            for (int i = 0; i < 40; i += 5) EXPECT_EQ(f.mask[static_cast<size_t>(i)], 0);
            // NaN spreads through any sum, so a finite error shows that no spoiled pair entered
            // it.
            EXPECT_TRUE(std::isfinite(f.model.reprojection_error));
        } else {
            expectIdentityReset(f, 40);
        }
    }
    const Fit translation = fit(0, source, destination);
    ASSERT_EQ(translation.result, 1);
    // All 32 intact pairs follow the shift (5, -2), so translation has to succeed and keep every
    // one of them.
    EXPECT_EQ(translation.model.inlier_count, 32);
}

}  // namespace
