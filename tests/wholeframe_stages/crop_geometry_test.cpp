/*
 * Tests the geometry beneath the crop planner: how far a corrected frame must be zoomed about its
 * centre so that the output corners sample only source pixels, with or without a guard strip along
 * the edges. requiredScales yields a scale, zoomMatrix turns it into a matrix that goes on the
 * left of the correction, and coverageProof judges the product, so results are passed along that
 * chain. The other tests pin the policy bounds, the error texts, the blend between no correction
 * and the full one, and the trajectories that prepareFrames refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stage_fixtures.h"
#include "wholeframe/core/WholeFrameCropPlanBuilder.h"
#include "wholeframe/core/WholeFramePathMath.h"

using namespace velmora;
using namespace velmora::stagetest;
namespace B = velmora::WholeFrameCropPlanBuilder;
using CE = WholeFrameCropPlanError::Case;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The cap must be finite and at least 1, the guard at least 0 and not NaN, the coarse steps 1 to
// 10000, the refinement steps 1 to 1000, and the epsilon above 0 and at most 0.001.
TEST(WholeFrameCropPolicy, ValidationAcceptsTheBoundsAndRefusesEverythingOutside) {
    struct Case {
        const char* name;
        std::function<void(WholeFrameCropPolicy&)> change;
        bool valid;
    };
    // A case changes at most one field of a default policy, so a refusal points at that field.
    // Minus zero compares equal to zero and passes as no guard. NaN fails every ordered
    // comparison, so a check such as guard < 0 alone would let it through.
    const std::vector<Case> cases{
        {"defaults", [](auto&) {}, true},
        {"cap 1", [](auto& p) { p.maxAutoScale = 1; }, true},
        {"no guard", [](auto& p) { p.samplingGuardPixels = 0; }, true},
        {"negative zero guard", [](auto& p) { p.samplingGuardPixels = -0.0; }, true},
        {"coarse 1", [](auto& p) { p.coarseSteps = 1; }, true},
        {"coarse 10000", [](auto& p) { p.coarseSteps = 10000; }, true},
        {"refinement 1", [](auto& p) { p.refinementSteps = 1; }, true},
        {"refinement 1000", [](auto& p) { p.refinementSteps = 1000; }, true},
        {"epsilon 0.001", [](auto& p) { p.coverageEpsilon = 0.001; }, true},
        {"cap 0.99", [](auto& p) { p.maxAutoScale = 0.99; }, false},
        {"infinite cap", [](auto& p) { p.maxAutoScale = kInf; }, false},
        {"guard -1", [](auto& p) { p.samplingGuardPixels = -1; }, false},
        {"NaN guard", [](auto& p) { p.samplingGuardPixels = kNaN; }, false},
        {"coarse 0", [](auto& p) { p.coarseSteps = 0; }, false},
        {"coarse 10001", [](auto& p) { p.coarseSteps = 10001; }, false},
        {"refinement 0", [](auto& p) { p.refinementSteps = 0; }, false},
        {"refinement 1001", [](auto& p) { p.refinementSteps = 1001; }, false},
        {"epsilon 0", [](auto& p) { p.coverageEpsilon = 0; }, false},
        {"epsilon 0.0011", [](auto& p) { p.coverageEpsilon = 0.0011; }, false},
    };
    for (const Case& c : cases) {
        WholeFrameCropPolicy p;
        c.change(p);
        try {
            // A bad policy that does not throw fails on the next line, where c.valid is false; a
            // good one that throws fails in the handler, which also pins the message.
            p.validate();
            EXPECT_TRUE(c.valid) << c.name;
        } catch (const WholeFrameCropPlanError& e) {
            EXPECT_FALSE(c.valid) << c.name;
            EXPECT_EQ(std::string(e.what()), "G4 Crop Policy 非法") << c.name;
        }
    }
}

TEST(WholeFrameCropPlanError, TextsAreFixedPerCase) {
    EXPECT_EQ(WholeFrameCropPlanError::coverageProofFailed(12).errorDescription(), "输出样本 12 未通过四角覆盖证明");
    EXPECT_EQ(WholeFrameCropPlanError::coverageProofFailed(-3).errorDescription(), "输出样本 -3 未通过四角覆盖证明");
    EXPECT_STREQ(WholeFrameCropPlanError::invalidInput().what(), "G4 输入不是有效的 G3 A4-J16 轨迹");
    EXPECT_STREQ(WholeFrameCropPlanError::noFiniteCoverage().what(), "存在无法有限覆盖的输出帧");
    EXPECT_STREQ(WholeFrameCropPlanError::noFeasibleStrength().what(), "Crop 上限下不存在可覆盖的 Shot 强度");
    EXPECT_STREQ(WholeFrameCropPlanError::stalePlan().what(), "G4 Render Plan 已过期，禁止发布");
}

TEST(WholeFrameCropGeometry, ReproducesTheWorkedFullHdFigures) {
    const auto shifted = WholeFrameMatrix::translation(10, 0);
    // The shift moves the picture 10 px right, so the left output corners sample x = -10. After a
    // zoom of s about 959.5 they sample 959.5 - 959.5 / s - 10. Setting that to 0 gives 959.5 /
    // 949.5; setting it to the 2 px guard gives 959.5 / 947.5.
    const B::RequiredScales s = B::requiredScales(shifted, 1920, 1080, 2);
    ASSERT_TRUE(s.geometric && s.guarded);
    EXPECT_NEAR(*s.geometric, 959.5 / 949.5, 1e-12);
    EXPECT_NEAR(*s.geometric, 1.010532, 1e-6);
    EXPECT_NEAR(*s.guarded, 959.5 / 947.5, 1e-12);
    EXPECT_NEAR(*s.guarded, 1.012665, 1e-6);

    // Without a correction the shorter side decides: the guard takes 2 px from each half, which
    // costs 539.5 / 537.5 = 1.003721 in height but only 959.5 / 957.5 = 1.002089 in width.
    const B::RequiredScales still = B::requiredScales(WholeFrameMatrix::identity(), 1920, 1080, 2);
    EXPECT_EQ(still.geometric, 1.0);
    EXPECT_NEAR(*still.guarded, 539.5 / 537.5, 1e-12);
    EXPECT_NEAR(*still.guarded, 1.003721, 1e-6);

    // Zoomed by the guarded scale, the left corners land on the guard line.
    const auto guardedProof = B::coverageProof(B::zoomMatrix(1920, 1080, *s.guarded).multiplied(shifted), 1920, 1080, 2, 1e-7);
    ASSERT_TRUE(guardedProof);
    // The first margin is the distance to the source edge, the second what the guard leaves of it:
    // 2 - 2 = 0. The worst corner sits right on the limit, where rounding alone could decide,
    // hence the 1e-7 passed as tolerance.
    EXPECT_NEAR(guardedProof->coverageMargin, 2, 1e-9);
    EXPECT_NEAR(guardedProof->samplingGuardMargin, 0, 1e-9);
    // Zoomed only by the geometric scale, the corners reach the very edge.
    const auto geometric = B::zoomMatrix(1920, 1080, *s.geometric).multiplied(shifted);
    // Here the margin to the edge is 0, a full 2 px short of the guard, so both functions return
    // empty. The same matrix passes below with a guard of 0.
    EXPECT_FALSE(B::coverageProof(geometric, 1920, 1080, 2, 1e-7));
    EXPECT_FALSE(B::coverageMargin(geometric, 1920, 1080, 2, 1e-7));
    const auto unguarded = B::coverageProof(geometric, 1920, 1080, 0, 1e-7);
    ASSERT_TRUE(unguarded);
    EXPECT_NEAR(unguarded->coverageMargin, 0, 1e-9);
}

TEST(WholeFrameCropGeometry, FramesThatCannotBeCoveredHaveNoScale) {
    // The inverse correction puts the output centre outside the guarded rectangle.
    const auto away = B::requiredScales(WholeFrameMatrix::translation(959, 0), 1920, 1080, 2);
    // The output centre 959.5 samples x = 0.5. A zoom about the centre never moves that point, so
    // once it lies left of the guard line at 2, no scale can help.
    EXPECT_FALSE(away.guarded);
    EXPECT_NEAR(*away.geometric, 959.5 / 0.5, 1e-9) << "half a pixel of room without the guard";
    // Now the centre samples x = 2959.5, past the last column at 1919, so even without a guard
    // there is no scale.
    EXPECT_FALSE(B::requiredScales(WholeFrameMatrix::translation(-2000, 0), 1920, 1080, 0).geometric);
    // A frame one pixel wide runs from x = 0 to x = 0. Its half width is zero, which leaves no
    // room to zoom into.
    const auto thin = B::requiredScales(WholeFrameMatrix::identity(), 1, 1080, 2);
    EXPECT_FALSE(thin.geometric);
    EXPECT_FALSE(thin.guarded);
    EXPECT_EQ(cropError([] { B::requiredScales(WholeFrameMatrix::identity(), 1920, 1080, -1); }), CE::invalidPolicy);
    EXPECT_EQ(cropError([] { B::requiredScales(WholeFrameMatrix::identity(), 1920, 1080, kNaN); }), CE::invalidPolicy);
    // The entry 0.4 is a shear, which no similarity contains. The refusal arrives as a trajectory
    // error, so code that catches only crop errors would not see it.
    EXPECT_EQ(trajectoryError([] {
                  B::requiredScales(WholeFrameMatrix(std::array<double, 9>{1, 0.4, 0, 0, 1, 0, 0, 0, 1}), 1920, 1080, 2);
              }),
              WholeFrameTrajectoryError::Case::invalidSimilarity);
}

TEST(WholeFrameCropGeometry, ZoomIsAboutTheFrameCentre) {
    EXPECT_EQ(B::zoomMatrix(1920, 1080, 1), WholeFrameMatrix::identity());
    const auto z = B::zoomMatrix(1920, 1080, 1.5);
    // Pixel centres run from 0 to 1919, so the middle is 959.5. A zoom of 1.5 about 960 would move
    // this point by 0.25 px.
    EXPECT_EQ(z.apply(959.5, 539.5), (WholeFramePixelPoint{959.5, 539.5}));
    EXPECT_EQ(cropError([] { B::zoomMatrix(1920, 1080, 0.99); }), CE::invalidPolicy);
    EXPECT_EQ(cropError([] { B::zoomMatrix(1920, 1080, kInf); }), CE::invalidPolicy);
}

TEST(WholeFrameCropGeometry, StrengthInterpolatesFromRawToTheStoredCorrection) {
    std::vector<MotionStep> steps(40);
    // The sideways steps alternate between 9 and -7 px: a drift of about 1 px per frame under an 8
    // px tremor.
    for (size_t k = 1; k < steps.size(); ++k) steps[k].motion = WholeFrameSimilarity{k % 2 ? 9.0 : -7.0, 2, 0.003, 0.002};
    const auto trajectory = optimize(motionRecords(steps));
    const auto shots = B::prepareFrames(trajectory, 2);
    ASSERT_EQ(shots.size(), 1u);
    const B::PreparedFrame& f = shots[0][30];
    // Strength 1 must give back the stored matrix exactly, since a matrix recomputed from the
    // parameters could differ in its last bits. Strength 0 is held only to 1e-12.
    EXPECT_EQ(B::correctionAt(f, 1), trajectory.frames[30].correction);
    expectMatrixNear(B::correctionAt(f, 0), WholeFrameMatrix::identity(), 1e-12);
    // Halfway, the similarity parameters are halfway.
    const auto half = velmora::WholeFramePathMath::similarity(B::correctionAt(f, 0.5).multiplied(f.g3.raw.matrix));
    // The correction times the raw matrix is the path after correction, so its parameters must be
    // the mean of raw and desired. Blending matrix entries instead would shrink the picture
    // between two different rotations.
    EXPECT_NEAR(half.tx, (f.g3.raw.parameters.tx + f.g3.desired.tx) / 2, 1e-9);
    EXPECT_NEAR(half.rotation, (f.g3.raw.parameters.rotation + f.g3.desired.rotation) / 2, 1e-12);
}

TEST(WholeFrameCropGeometry, RefusesTrajectoriesThatAreNotValidSmootherOutput) {
    // Three shots of 20 frames each, so frames 40 to 59 form the third.
    auto steps = concatenated({shake(20, 6, 2, 0), shake(20, 6, 2, 1), shake(20, 6, 2, 2)});
    const WholeFrameTrajectoryResult good = optimize(motionRecords(steps));
    ASSERT_NO_THROW(B::prepareFrames(good, 2));
    EXPECT_EQ(B::prepareFrames(good, 2).size(), 3u);
    struct Case {
        const char* name;
        std::function<void(WholeFrameTrajectoryResult&)> edit;
        bool valid;
    };
    // Each edit is made to a result that passes as it stands. Giving frames 40 to 59 the shot
    // number 0 makes shot 0 return after shot 1, and a log-scale of 4.7 is a zoom of about 110.
    const std::vector<Case> cases{
        {"no frames", [](auto& t) { t.frames.clear(); }, false},
        {"another acceleration weight", [](auto& t) { t.parameters.acceleration = 0.0001; }, false},
        {"another jerk weight", [](auto& t) { t.parameters.jerk = 0; }, false},
        {"a gap in the sample indices", [](auto& t) { t.frames[5].raw.sourceSampleIndex += 1; }, false},
        {"equal times", [](auto& t) { t.frames[5].raw.pts = t.frames[4].raw.pts; }, false},
        {"a negative weight", [](auto& t) { t.frames[5].raw.measurementWeight = -0.5; }, false},
        {"negative zero weight", [](auto& t) { t.frames[5].raw.measurementWeight = -0.0; }, true},
        {"a shot that resumes", [](auto& t) { for (size_t k = 40; k < 60; ++k) t.frames[k].raw.shotID = 0; }, false},
        {"a negative shot", [](auto& t) { for (auto& f : t.frames) f.raw.shotID -= 5; }, false},
        {"a hundredfold zoom", [](auto& t) { t.frames[5].desired.logScale = 4.7; }, false},
        {"raw matrix off its parameters", [](auto& t) { t.frames[5].raw.parameters.tx += 3e-5; }, false},
        {"stored correction off by 3e-6",
         [](auto& t) {
             // Element 2 is the x translation. An error of 3e-6 is refused here and one of 1e-6
             // accepted below, which brackets the tolerance on the stored correction.
             auto e = t.frames[5].correction.elements();
             e[2] += 3e-6;
             t.frames[5].correction = WholeFrameMatrix(e);
         },
         false},
        {"stored correction off by 1e-6",
         [](auto& t) {
             auto e = t.frames[5].correction.elements();
             e[2] += 1e-6;
             t.frames[5].correction = WholeFrameMatrix(e);
         },
         true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps earlier edits from causing a later refusal.
        auto t = good;
        c.edit(t);
        const auto error = cropError([&] { B::prepareFrames(t, 2); });
        if (c.valid)
            EXPECT_FALSE(error) << c.name;
        else
            EXPECT_EQ(error, CE::invalidInput) << c.name;
    }
    CancelToken cancelled = CancelToken::create();
    // The trajectory is valid, so only the token, cancelled before the call, can stop the work.
    cancelled.cancel();
    EXPECT_THROW(B::prepareFrames(good, 2, cancelled), CancelledError);
}
