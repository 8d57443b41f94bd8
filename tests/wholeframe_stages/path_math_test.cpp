/*
 * Tests the numerical parts of the camera-path stage one by one on inputs small enough to work out
 * by hand. They take a motion matrix apart into shift, angle and log-scale, build difference
 * stencils on uneven times, smooth a series by weighted least squares with a banded solver, and
 * find the zoom a correction needs. Bad input must end in a specific error case, which
 * trajectoryError returns for comparison, while a cancelled token throws its own exception type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "stage_fixtures.h"
#include "wholeframe/core/WholeFramePathMath.h"

using namespace velmora;
using namespace velmora::stagetest;
namespace PM = velmora::WholeFramePathMath;
using TE = WholeFrameTrajectoryError::Case;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The nine numbers go row by row: indices 2 and 5 hold the translation and 6 to 8 the bottom row.
WholeFrameMatrix matrixOf(std::array<double, 9> m) { return WholeFrameMatrix(m); }

}  // namespace

TEST(WholeFrameTrajectoryParameters, ValidationAcceptsTheBoundsAndRefusesEverythingOutside) {
    struct Case {
        const char* name;
        std::function<void(WholeFrameTrajectoryParameters&)> change;
        bool valid;
    };
    // The iterations run from 1 to 50, the weak weight lies above 0 and at most at 1, and alpha
    // may take both 0 and 1. Penalties may be 0, which switches them off, but a Huber threshold
    // may not: it would give no weight to any residual other than 0.
    const std::vector<Case> cases{
        {"defaults", [](auto&) {}, true},
        {"no interpolation", [](auto& p) { p.shortGapLimit = 0; }, true},
        {"gap limit 4", [](auto& p) { p.shortGapLimit = 4; }, false},
        {"gap limit -1", [](auto& p) { p.shortGapLimit = -1; }, false},
        {"iterations 0", [](auto& p) { p.iterations = 0; }, false},
        {"iterations 51", [](auto& p) { p.iterations = 51; }, false},
        {"iterations 1", [](auto& p) { p.iterations = 1; }, true},
        {"iterations 50", [](auto& p) { p.iterations = 50; }, true},
        {"weak weight 0", [](auto& p) { p.weakWeight = 0; }, false},
        {"weak weight 1", [](auto& p) { p.weakWeight = 1; }, true},
        {"alpha 0", [](auto& p) { p.alpha = 0; }, true},
        {"alpha above 1", [](auto& p) { p.alpha = 1.0000001; }, false},
        {"no penalties", [](auto& p) { p.acceleration = 0; p.jerk = 0; }, true},
        {"negative jerk", [](auto& p) { p.jerk = -1e-9; }, false},
        {"huber translation 0", [](auto& p) { p.huberTranslation = 0; }, false},
        {"huber rotation 0", [](auto& p) { p.huberRotation = 0; }, false},
        {"huber log-scale 0", [](auto& p) { p.huberLogScale = 0; }, false},
        {"NaN acceleration", [](auto& p) { p.acceleration = kNaN; }, false},
        {"infinite jerk", [](auto& p) { p.jerk = kInf; }, false},
        {"infinite huber", [](auto& p) { p.huberTranslation = kInf; }, false},
        {"NaN alpha", [](auto& p) { p.alpha = kNaN; }, false},
    };
    for (const Case& c : cases) {
        WholeFrameTrajectoryParameters p;
        c.change(p);
        const auto error = trajectoryError([&] { p.validate(); });
        // Compares two booleans, so both an unexpected refusal and a missing one fail. The error
        // is read only inside the branch below, because a valid case has none.
        EXPECT_EQ(error.has_value(), !c.valid) << c.name;
        if (error) {
            EXPECT_EQ(*error, TE::invalidParameters) << c.name;
        }
    }
}

TEST(WholeFramePathMath, DecomposesOnlyProperSimilarities) {
    EXPECT_EQ(PM::similarity(WholeFrameMatrix::identity()), (WholeFrameSimilarity{0, 0, 0, 0}));
    // Shift, turn and zoom are all set at once, so a mix-up such as taking the scale from the
    // cosine alone would show in the way back.
    const WholeFrameSimilarity s{12.5, -3, 0.3, std::log(1.2)};
    const WholeFrameSimilarity back = PM::similarity(s.matrix());
    EXPECT_NEAR(back.tx, 12.5, 1e-12);
    EXPECT_NEAR(back.ty, -3, 1e-12);
    EXPECT_NEAR(back.rotation, 0.3, 1e-12);
    EXPECT_NEAR(back.logScale, std::log(1.2), 1e-12);

    // A mirror image has determinant -1, and no rotation with a positive scale can produce that.
    // The next lines try a shear, a bottom row that is not 0, 0, 1, and a scale of 1e-9, too small
    // to accept.
    EXPECT_EQ(trajectoryError([] { PM::similarity(matrixOf({-1, 0, 0, 0, 1, 0, 0, 0, 1})); }), TE::invalidSimilarity);
    EXPECT_EQ(trajectoryError([] { PM::similarity(matrixOf({1, 0.2, 0, 0, 1, 0, 0, 0, 1})); }), TE::invalidSimilarity);
    EXPECT_EQ(trajectoryError([] { PM::similarity(matrixOf({1, 0, 0, 0, 1, 0, 1e-9, 0, 1})); }), TE::invalidSimilarity);
    EXPECT_EQ(trajectoryError([] { PM::similarity(matrixOf({1e-9, 0, 0, 0, 1e-9, 0, 0, 0, 1})); }),
              TE::invalidSimilarity);
    // Tiny but a similarity: the inverse's own refusal passes on unchanged.
    EXPECT_EQ(errorCase<WholeFrameError>([] { PM::similarity(matrixOf({1e-7, 0, 0, 0, 1e-7, 0, 0, 0, 1})); }),
              WholeFrameError::Case::invalidMatrix);
}

TEST(WholeFramePathMath, UnwrapsRotationNearAReference) {
    const WholeFrameSimilarity turned{0, 0, 3, 0};
    // An angle is known only up to full turns. Near -3, the angle 3 becomes 3 - 6.283 = -3.283,
    // which is 0.283 away instead of 6. Without this step a path that crosses half a turn would
    // jump by a whole one.
    EXPECT_NEAR(PM::similarity(turned.matrix(), -3.0).rotation, 3 - 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(PM::similarity(turned.matrix()).rotation, 3, 1e-12);
}

TEST(WholeFramePathMath, DifferenceStencilsEstimateDerivativesOnUnevenTimes) {
    const std::vector<double> uniform{0, 0.5, 1.0, 1.5};
    // With a step of 0.5 the factors are 1 / 0.5 = 2, 1 / 0.25 = 4 and 1 / 0.125 = 8, times the
    // usual patterns -1 1, 1 -2 1 and -1 3 -3 1.
    const std::vector<std::vector<double>> expected{{-2, 2}, {4, -8, 4}, {-8, 24, -24, 8}};
    for (int order = 1; order <= 3; ++order) {
        const auto c = PM::differenceCoefficients(0, order, uniform);
        ASSERT_EQ(c.size(), expected[order - 1].size());
        for (size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k], expected[order - 1][k], 1e-12);
    }
    // On any spacing the order-n stencil returns the n-th derivative of a polynomial of degree n.
    const std::vector<double> t{0, 0.1, 0.35, 0.4, 0.9};
    // Applies the stencil to the samples of f from index start on. An order n needs n + 1 points,
    // so order 3 from index 1 uses the last four of the five times.
    const auto apply = [&](int64_t start, int order, auto f) {
        const auto c = PM::differenceCoefficients(start, order, t);
        double sum = 0;
        for (size_t k = 0; k < c.size(); ++k) sum += c[k] * f(t[static_cast<size_t>(start) + k]);
        return sum;
    };
    // The second derivative of 3x² + x is 6, and the third of 2x³ - x² is 12. The terms of lower
    // degree must cancel even though the times are uneven.
    EXPECT_NEAR(apply(1, 2, [](double x) { return 3 * x * x + x; }), 6, 1e-9);
    EXPECT_NEAR(apply(1, 3, [](double x) { return 2 * x * x * x - x * x; }), 12, 1e-8);

    const auto rows = PM::differenceRows(t, 3);
    // Five times and four points per row leave two rows. The weight is the row's time span divided
    // by its order, 0.8 / 3 here, so that sums over rows behave like integrals over time. Order 5
    // would need six points and gives no rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].start, 1);
    EXPECT_NEAR(rows[1].weight, (0.9 - 0.1) / 3, 1e-15);
    EXPECT_TRUE(PM::differenceRows(t, 5).empty());
    EXPECT_TRUE(PM::differenceRows(t, 0).empty());
}

TEST(WholeFramePathMath, SmootherHonoursItsWeightsAndPenalties) {
    WholeFrameTrajectoryParameters p;
    const std::vector<double> t{0, 1, 2};
    const std::vector<double> y{0, 1, 0};
    // No data weight: only the tiny ridge holds the path, which takes the
    // smoothest course through the points, the least-squares line.
    const auto free = PM::robustSmooth(y, t, {0, 0, 0}, p, 0.002);
    // The points 0, 1, 0 are symmetric, so the best line is level at their mean, 1/3.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(free[i], 1.0 / 3, 1e-6) << i;

    WholeFrameTrajectoryParameters unpenalized;
    unpenalized.acceleration = 0;
    unpenalized.jerk = 0;
    // With both penalties off nothing pulls the path away from the data, so it must run through
    // every point, peak included.
    const auto held = PM::robustSmooth(y, t, {1, 1, 1}, unpenalized, 0.002);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(held[i], y[i], 1e-12) << i;

    // Two points always lie on a line, so there is no bend to penalise and the values come back
    // exactly. An empty series gives an empty result.
    EXPECT_EQ(PM::robustSmooth({4, 5}, {0, 1}, {1, 1}, p, 0.002), (std::vector<double>{4, 5}));
    EXPECT_TRUE(PM::robustSmooth({}, {}, {}, p, 0.002).empty());
    // Negative zero is a weight of zero.
    EXPECT_NO_THROW(PM::robustSmooth(y, t, {-0.0, 1, 1}, p, 0.002));
}

TEST(WholeFramePathMath, SmootherRefusesInconsistentInput) {
    WholeFrameTrajectoryParameters p;
    const std::vector<double> t{0, 1, 2};
    const std::vector<double> y{0, 1, 0};
    const std::vector<double> w{1, 1, 1};
    // One fault per call: a NaN sample, a negative weight, a repeated time, a last argument of 0,
    // and one time too few.
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth({0, kNaN, 0}, t, w, p, 0.002); }), TE::invalidInput);
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth(y, t, {1, -1, 1}, p, 0.002); }), TE::invalidInput);
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth(y, {0, 1, 1}, w, p, 0.002); }), TE::invalidInput);
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth(y, t, w, p, 0); }), TE::invalidInput);
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth(y, {0, 1}, w, p, 0.002); }), TE::invalidInput);
    // Stays at the end because p is shared: set earlier, it would make the other calls fail for
    // their parameters instead of their input.
    p.iterations = 0;
    EXPECT_EQ(trajectoryError([&] { PM::robustSmooth(y, t, w, p, 0.002); }), TE::invalidParameters);
}

TEST(WholeFramePathMath, HuberWeightsKeepASpikeFromPullingThePath) {
    // A path at rest with one large spike: least squares would bend towards
    // it; the robust passes leave the neighbours almost untouched.
    std::vector<double> t, y, w;
    // Two seconds at 30 samples per second with the spike in the middle, far from both ends, where
    // the path is held from one side only.
    for (int i = 0; i < 61; ++i) {
        t.push_back(i / 30.0);
        y.push_back(i == 30 ? 0.05 : 0.0);
        w.push_back(1);
    }
    // A single pass has no earlier residuals to derive weights from, so it serves as the plain
    // least-squares result for comparison.
    WholeFrameTrajectoryParameters one;
    one.iterations = 1;
    const auto plain = PM::robustSmooth(y, t, w, one, 0.002);
    const auto robust = PM::robustSmooth(y, t, w, WholeFrameTrajectoryParameters{}, 0.002);
    EXPECT_LT(std::fabs(robust[30]), std::fabs(plain[30]) / 2);
    EXPECT_LT(std::fabs(robust[30]), 0.005);
}

TEST(WholeFramePathMath, BandedSolverSolvesAndRefusesIndefiniteSystems) {
    // Tridiagonal 2, -1 system with a known solution.
    PM::BandMatrix band(5, {2, -1, 0, 0});
    // A row holds the diagonal first and then the factors for the one, two and three rows before
    // it. The first row has none before it, so its -1 must go.
    band[0] = {2, 0, 0, 0};
    const std::vector<double> x{1, 2, 3, 4, 5};
    std::vector<double> b(5);
    // Builds the right-hand side from the known solution. The inner terms cancel, for example 2 *
    // 2 - 1 - 3 = 0, which leaves 0, 0, 0, 0, 6.
    for (size_t i = 0; i < 5; ++i)
        b[i] = 2 * x[i] - (i > 0 ? x[i - 1] : 0) - (i + 1 < 5 ? x[i + 1] : 0);
    const auto solved = PM::solveBanded(b, band);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(solved[i], x[i], 1e-12);

    PM::BandMatrix indefinite(3, {1, 0, 0, 0});
    // The system 1, -1, 1 on the diagonal has a solution, yet it must be refused: the smoother's
    // equations are positive definite, so a negative pivot means that something went wrong before.
    indefinite[1] = {-1, 0, 0, 0};
    EXPECT_EQ(trajectoryError([&] { PM::solveBanded({1, 1, 1}, indefinite); }), TE::solverFailure);

    CancelToken cancel = CancelToken::create();
    cancel.cancel();
    // The same system was solved above, so only the token can cause the exception.
    EXPECT_THROW(PM::solveBanded(b, band, cancel), CancelledError);
}

TEST(WholeFramePathMath, GaussianReferenceKeepsIsolatedSamplesAndAveragesDenseOnes) {
    // Three sigma is 0.45 s, less than the spacing of 0.5 s, so each sample sees only itself and
    // comes back unchanged.
    EXPECT_EQ(PM::gaussianSmooth({3, -1, 7}, {0, 0.5, 1.0}, 0.15), (std::vector<double>{3, -1, 7}));
    EXPECT_TRUE(PM::gaussianSmooth({}, {}, 0.15).empty());
    // At 1 kHz the 3-sigma window would reach 450 samples either side; it
    // stops at 64.
    std::vector<double> t, v;
    for (int i = 0; i < 300; ++i) {
        t.push_back(i / 1000.0);
        v.push_back(i == 215 ? 1.0 : 0.0);
    }
    const auto s = PM::gaussianSmooth(v, t, 0.15);
    // Sample 150 lies 65 places before the spike at 215 and must not feel it; sample 151 lies 64
    // places before it and must. An exact zero shows that the spike is left out, not merely faint.
    EXPECT_EQ(s[150], 0.0);
    EXPECT_GT(s[151], 0.0);
}

TEST(WholeFramePathMath, RequiredCropScaleOfBasicCorrections) {
    EXPECT_EQ(PM::requiredCropScale(WholeFrameMatrix::identity(), 2, 2), 1.0);
    EXPECT_EQ(PM::requiredCropScale(WholeFrameMatrix::identity(), 1920, 1080), 1.0);
    // One pixel across leaves no half width to zoom into, and the shift of 2000 px puts the output
    // centre outside the source, so both have no scale.
    EXPECT_FALSE(PM::requiredCropScale(WholeFrameMatrix::identity(), 1, 1080));
    EXPECT_FALSE(PM::requiredCropScale(WholeFrameMatrix::translation(2000, 0), 1920, 1080));
    const WholeFrameSimilarity zoomIn{0, 0, 0, std::log(2.0)};
    const WholeFrameSimilarity zoomOut{0, 0, 0, std::log(0.5)};
    const WholeFramePixelPoint centre{959.5, 539.5};
    // A picture enlarged to twice its size covers the frame with room to spare, but the result
    // never drops below 1. One shrunk to half its size needs a zoom of 2 to fill the frame again.
    EXPECT_NEAR(*PM::requiredCropScale(zoomIn.matrix(centre), 1920, 1080), 1, 1e-12);
    EXPECT_NEAR(*PM::requiredCropScale(zoomOut.matrix(centre), 1920, 1080), 2, 1e-12);
    EXPECT_NEAR(*PM::requiredCropScale(WholeFrameMatrix::translation(10, 0), 1920, 1080), 959.5 / 949.5, 1e-12);
}
