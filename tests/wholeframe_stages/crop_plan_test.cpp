/*
 * Tests the planner that gives each shot one fixed zoom and one correction strength. A synthetic
 * or random motion series goes through optimize to become a trajectory, and build turns that into
 * a plan: full strength where the zoom it needs fits under the cap, otherwise a weaker correction
 * found on a grid. The results are checked against the trajectory, against candidateMetrics and
 * scanReport, and by mapping the output corners back into the source. Further tests cover
 * refusals, percentiles, shot order and independence from the thread count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core/utility.hpp>

#include "stage_fixtures.h"
#include "wholeframe/core/WholeFrameCropPlanBuilder.h"

using namespace velmora;
using namespace velmora::stagetest;
namespace B = velmora::WholeFrameCropPlanBuilder;
using CE = WholeFrameCropPlanError::Case;

namespace {

// Copies the trajectory's range revision into the identity, because build refuses a pair that
// disagrees. The media and job IDs are new on each call, so two plans of one trajectory differ in
// identity, and tests compare their shots and frames instead.
WholeFrameRenderPlan buildPlan(const WholeFrameTrajectoryResult& t, const WholeFrameCropPolicy& policy = {}) {
    WholeFrameCropPlanIdentity identity;
    identity.mediaID = Uuid::generate();
    identity.jobID = Uuid::generate();
    identity.analysisRangeRevision = t.analysisRangeRevision;
    return B::build(t, identity, policy);
}

// Where the output corners sample the source must stay `guard` inside it.
void expectCornersCovered(const WholeFrameRenderPlan& plan, double guard, const std::string& label) {
    // Coordinates refer to pixel centres, so the last column of a 1920 px frame is 1919. With a
    // guard of 2, x must stay within 2 to 1917 and, for 1080 rows, y within 2 to 1077.
    const double right = static_cast<double>(plan.displaySize.width) - 1;
    const double bottom = static_cast<double>(plan.displaySize.height) - 1;
    for (const auto& f : plan.frames) {
        // The final transform takes source to output, so its inverse tells where an output pixel
        // reads. It maps straight lines to straight lines, and the allowed area is a rectangle, so
        // four corners inside it put the whole frame inside.
        const WholeFrameMatrix back = f.finalForwardTransform.inverse();
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{right, 0.0}, std::pair{0.0, bottom},
                                   std::pair{right, bottom}}) {
            const WholeFramePixelPoint s = back.apply(x, y);
            // A failed ASSERT leaves only this helper; the calling test runs on. The label and
            // sample index are what identify the failing frame.
            ASSERT_GE(s.x, guard - 1e-6) << label << " sample " << f.sourceSampleIndex;
            ASSERT_LE(s.x, right - guard + 1e-6) << label << " sample " << f.sourceSampleIndex;
            ASSERT_GE(s.y, guard - 1e-6) << label << " sample " << f.sourceSampleIndex;
            ASSERT_LE(s.y, bottom - guard + 1e-6) << label << " sample " << f.sourceSampleIndex;
        }
    }
}

// A random shot: tremor, drift and roll of random size, now and then a
// missing or weak motion.
std::vector<MotionStep> randomShot(std::mt19937& rng, int64_t shotID, double size) {
    std::uniform_int_distribution<int> length(5, 120);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    // The tremor reaches at most size and the drift at most a tenth of size either way: for size
    // 40, up to 40 px of tremor and 4 px of drift per frame.
    const double tremor = size * unit(rng), drift = size * 0.2 * (unit(rng) - 0.5);
    const double roll = 0.01 * unit(rng), zoom = 0.005 * unit(rng);
    std::vector<MotionStep> steps(static_cast<size_t>(length(rng)));
    for (auto& s : steps) {
        s.shotID = shotID;
        s.motion = WholeFrameSimilarity{drift + tremor * noise(rng), tremor * noise(rng), roll * noise(rng),
                                        zoom * noise(rng)};
        // One draw decides the confidence: below 0.05 the motion counts as failed, from 0.05 to
        // 0.1 as weak. It is drawn for every step, so changing these limits leaves the later
        // random numbers as they were.
        const double u = unit(rng);
        if (u < 0.05) s.confidence = WholeFrameConfidenceState::failed;
        else if (u < 0.1) s.confidence = WholeFrameConfidenceState::weak;
    }
    return steps;
}

}  // namespace

TEST(WholeFrameCropPlanBuilder, AMildShotKeepsFullStrengthAndTheSmallestScale) {
    const auto trajectory = optimize(motionRecords(shake(150, 6, 5)));
    const auto plan = buildPlan(trajectory);
    ASSERT_EQ(plan.shots.size(), 1u);
    const auto& shot = plan.shots[0];
    EXPECT_EQ(shot.appliedStrengthAlpha, 1.0);
    ASSERT_TRUE(shot.fullStrengthRequiredScale);
    // Equal to the last bit, since at full strength the shot's scale is the largest requirement
    // among its frames, with nothing added on top.
    EXPECT_EQ(shot.fixedScale, *shot.fullStrengthRequiredScale);
    EXPECT_GT(shot.fixedScale, 1.0);
    EXPECT_LE(shot.fixedScale, 1.08);
    EXPECT_EQ(shot.correctionDifferenceMaximumPixels, 0.0);
    EXPECT_EQ(shot.chosenMaxCropScale, 1.08);
    EXPECT_NEAR(shot.samplingGuardMargin, 0, 1e-6) << "the worst frame sits on the guard line";
    // The two margins differ by the guard of 2 px: one is measured from the source edge, the other
    // from the guard line.
    EXPECT_EQ(shot.coverageMargin, shot.samplingGuardMargin + 2);
    for (size_t i = 0; i < plan.frames.size(); ++i) {
        // Full strength must pass the stored correction through unchanged.
        EXPECT_EQ(plan.frames[i].finalCorrection, trajectory.frames[i].correction);
        // The camera-path stage's crop scale is the planner's geometric one.
        EXPECT_EQ(plan.frames[i].geometryRequiredScale, trajectory.frames[i].requiredCropScale);
        EXPECT_GE(plan.frames[i].guardedRequiredScale, plan.frames[i].geometryRequiredScale);
    }
    // A scan tries caps without building a plan. Its arguments after the caps are 1000 coarse
    // steps, 10 refinement steps and the guard, so the strength is resolved to 1 / (1000 * 10) =
    // 0.0001.
    const auto report = B::scanReport(trajectory, {1.08}, 1000, 10, 2);
    EXPECT_EQ(report.caps[0].fullStrengthShotCount, 1);
    EXPECT_EQ(report.caps[0].reducedStrengthShotCount, 0);
    // For 150 frames and one shot this comes to 79392 bytes.
    EXPECT_EQ(report.estimatedCompactBytes, 528 * 150 + 192);
    EXPECT_EQ(report.alphaRefinementResolution, 1.0 / 10000);
}

TEST(WholeFrameCropPlanBuilder, AShotThatNeedsMoreThanTheCapIsCorrectedLess) {
    // A 3 Hz shake of 100 px: the full correction would need far more than 8 % zoom.
    const auto trajectory = optimize(motionRecords(shake(150, 100, 3)));
    const auto plan = buildPlan(trajectory);
    const auto& shot = plan.shots[0];
    ASSERT_TRUE(shot.fullStrengthRequiredScale);
    EXPECT_GT(*shot.fullStrengthRequiredScale, 1.08);
    EXPECT_LT(shot.appliedStrengthAlpha, 1.0);
    EXPECT_GT(shot.appliedStrengthAlpha, 0.1);
    EXPECT_LE(shot.fixedScale, 1.08);
    EXPECT_GT(shot.correctionDifferenceMaximumPixels, 0.0);
    EXPECT_GE(shot.correctionDifferenceMaximumPixels, shot.correctionDifferenceP95Pixels);
    // The strength belongs to the shot. A value that changed from frame to frame would bring back
    // motion of its own.
    for (const auto& f : plan.frames) EXPECT_EQ(f.appliedStrengthAlpha, shot.appliedStrengthAlpha);

    // The strength is the largest on the refined grid that fits.
    const auto shots = B::prepareFrames(trajectory, 2);
    // One grid step is 1e-4. At that next strength the worst frame already needs more than 1.08,
    // while at the chosen one the recomputed maximum equals the plan's scale exactly.
    const double next = shot.appliedStrengthAlpha + 1e-4;
    EXPECT_GT(B::candidateMetrics(shots[0], 1920, 1080, false, next, 2).guardedMaximum, 1.08);
    EXPECT_EQ(B::candidateMetrics(shots[0], 1920, 1080, false, shot.appliedStrengthAlpha, 2).guardedMaximum,
              shot.fixedScale);

    const auto report = B::scanReport(trajectory, {1.04, 1.08}, 1000, 10, 2);
    ASSERT_EQ(report.caps.size(), 2u);
    EXPECT_EQ(report.caps[0].reducedStrengthShotCount, 1);
    // A tighter cap leaves less room to move the frame, so 1.04 must end at a lower strength than
    // 1.08. The 1.08 entry must agree with the plan, which ties the scan and build to the same
    // search.
    EXPECT_LT(report.caps[0].shots[0].appliedStrengthAlpha, report.caps[1].shots[0].appliedStrengthAlpha);
    EXPECT_EQ(report.caps[1].shots[0].appliedStrengthAlpha, shot.appliedStrengthAlpha);
}

TEST(WholeFrameCropPlanBuilder, RefusesBadPoliciesCapsAndStaleRanges) {
    const auto trajectory = optimize(motionRecords(shake(30, 4, 5)));
    WholeFrameCropPolicy noZoom;
    noZoom.maxAutoScale = 1;  // even the still frame needs 539.5 / 537.5 with a 2 px guard
    EXPECT_EQ(cropError([&] { buildPlan(trajectory, noZoom); }), CE::noFeasibleStrength);
    WholeFrameCropPolicy bad;
    bad.coarseSteps = 0;
    EXPECT_EQ(cropError([&] { buildPlan(trajectory, bad); }), CE::invalidPolicy);

    // Caps must rise strictly, so a falling pair and a repeated value are both refused, as are an
    // empty list and a cap below 1.
    for (const std::vector<double>& caps : {std::vector<double>{1.08, 1.04}, std::vector<double>{1.08, 1.08},
                                            std::vector<double>{}, std::vector<double>{0.9}}) {
        EXPECT_EQ(cropError([&] { B::scanReport(trajectory, caps, 1000, 10, 2); }), CE::invalidPolicy);
    }

    const Uuid range = Uuid::generate();
    WholeFrameCropPlanIdentity withRange;
    withRange.analysisRangeRevision = range;
    // The revision must match on both sides. It is tried on the identity alone, on the trajectory
    // alone, and as two different values, before the equal pair is accepted and the identity comes
    // back unchanged.
    EXPECT_EQ(cropError([&] { B::build(trajectory, withRange, {}); }), CE::stalePlan);
    auto ranged = trajectory;
    ranged.analysisRangeRevision = Uuid::generate();
    EXPECT_EQ(cropError([&] { B::build(ranged, WholeFrameCropPlanIdentity{}, {}); }), CE::stalePlan);
    EXPECT_EQ(cropError([&] { B::build(ranged, withRange, {}); }), CE::stalePlan);
    ranged.analysisRangeRevision = range;
    EXPECT_EQ(B::build(ranged, withRange, {}).identity, withRange);

    CancelToken cancelled = CancelToken::create();
    cancelled.cancel();
    EXPECT_THROW(B::build(trajectory, WholeFrameCropPlanIdentity{}, {}, cancelled), CancelledError);
}

TEST(WholeFrameCropPlanBuilder, PercentilesInterpolateBetweenOrderStatistics) {
    // The position is 0.95 * (4 - 1) = 2.85, so the result lies 0.85 of the way from 3 to 4. The
    // next line is unsorted on purpose: its middle value is 3 only after sorting. An empty list
    // gives 0.
    EXPECT_DOUBLE_EQ(B::percentile({1, 2, 3, 4}, 0.95), 3.85);
    EXPECT_EQ(B::percentile({4, 1, 3}, 0.5), 3);
    EXPECT_EQ(B::percentile({7}, 0.95), 7);
    EXPECT_EQ(B::percentile({}, 0.5), 0);
}

TEST(WholeFrameCropPlanBuilder, PlansEveryShotInTrajectoryOrder) {
    // Only the middle shot, 120 px at 3 Hz, is too rough for the cap. Its neighbours must keep
    // full strength, which shows that one shot's limit does not spread to the others.
    const auto steps = concatenated({shake(40, 5, 4, 0), shake(50, 120, 3, 1), shake(30, 2, 6, 2)});
    auto records = motionRecords(steps);
    const auto plan = buildPlan(optimize(records));
    ASSERT_EQ(plan.shots.size(), 3u);
    EXPECT_EQ(plan.frames.size(), 120u);
    EXPECT_EQ(plan.estimatedCompactBytes, 3 * 232 + 120 * 256);
    size_t at = 0;
    for (const auto& shot : plan.shots) {
        // The index at runs on from shot to shot, so this also fails if a shot's frame count is
        // wrong or its frames lie out of order.
        for (int64_t i = 0; i < shot.frameCount; ++i, ++at) {
            EXPECT_EQ(plan.frames[at].shotID, shot.shotID);
            EXPECT_EQ(plan.frames[at].appliedStrengthAlpha, shot.appliedStrengthAlpha);
            EXPECT_EQ(plan.frames[at].sourceSampleIndex, static_cast<int64_t>(at));
        }
    }
    EXPECT_EQ(plan.shots[0].appliedStrengthAlpha, 1.0);
    EXPECT_LT(plan.shots[1].appliedStrengthAlpha, 1.0);
    EXPECT_EQ(plan.shots[2].appliedStrengthAlpha, 1.0);
    // Frame 40 is the first of the second shot and has no motion from a frame of its own shot.
    EXPECT_EQ(plan.frames[40].qualitySource, WholeFramePathSource::cut);
}

TEST(WholeFrameCropPlanBuilder, EveryPlannedFrameIsCoveredWithinTheCap) {
    struct Display {
        int64_t width, height;
    };
    const std::vector<Display> displays{{1920, 1080}, {640, 480}, {480, 640}, {560, 420}};
    // The seed fixes the generator, but the standard leaves the distributions' algorithms open, so
    // another standard library may produce other shots. The checks below therefore hold for any
    // series.
    std::mt19937 rng(20240611);
    int reduced = 0, full = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const Display d = displays[static_cast<size_t>(trial) % displays.size()];
        std::vector<std::vector<MotionStep>> shots;
        const int shotCount = 1 + trial % 3;
        // The display and the factor both follow trial % 4, so each display keeps one size: 38.4
        // px for 1920, 25.6 for 640, 28.8 for 480 and 44.8 for 560.
        for (int s = 0; s < shotCount; ++s) shots.push_back(randomShot(rng, s, d.width * 0.02 * (1 + trial % 4)));
        const auto trajectory = optimize(motionRecords(concatenated(shots)), d.width, d.height);
        const auto plan = buildPlan(trajectory);
        const std::string label = "trial " + std::to_string(trial);
        ASSERT_EQ(plan.frames.size(), trajectory.frames.size()) << label;
        expectCornersCovered(plan, 2, label);
        for (const auto& shot : plan.shots) {
            EXPECT_GE(shot.fixedScale, 1.0) << label;
            EXPECT_LE(shot.fixedScale, 1.08) << label;
            // The full-strength scale can be empty, which counts as not fitting, just like a value
            // above the cap.
            const bool fits = shot.fullStrengthRequiredScale && *shot.fullStrengthRequiredScale <= 1.08;
            if (fits) {
                EXPECT_EQ(shot.appliedStrengthAlpha, 1.0) << label;
                EXPECT_EQ(shot.fixedScale, *shot.fullStrengthRequiredScale) << label;
                ++full;
            } else {
                EXPECT_LT(shot.appliedStrengthAlpha, 1.0) << label;
                ++reduced;
            }
        }
    }
    // The series are sized so that both kinds of shot occur.
    EXPECT_GT(full, 5);
    EXPECT_GT(reduced, 5);
}

TEST(WholeFrameCropPlanBuilder, ResultsDoNotDependOnTheThreadCount) {
    // Long enough for the smoother and the strength search to go parallel.
    const auto records = motionRecords(concatenated({shake(1500, 90, 3, 0), shake(300, 5, 6, 1)}));
    // The thread count is global to the process, so it is saved here and put back before the
    // parallel run.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto serialTrajectory = optimize(records);
    const auto serial = buildPlan(serialTrajectory);
    cv::setNumThreads(threads);
    const auto parallelTrajectory = optimize(records);
    const auto parallel = buildPlan(parallelTrajectory);
    // Compared exactly, not within a tolerance: a sum whose order depended on how the work was
    // split could differ in the last bits and fail here.
    EXPECT_EQ(serialTrajectory.frames, parallelTrajectory.frames);
    EXPECT_EQ(serial.shots, parallel.shots);
    EXPECT_EQ(serial.frames, parallel.frames);
}
