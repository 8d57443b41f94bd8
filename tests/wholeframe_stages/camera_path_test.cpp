// The camera-path and crop-planning stages on the known camera path of a
// real shaky clip (shaky_box.mp4): the true frame-to-frame motion goes in,
// and the plan's corrections must take the tremor out and leave the pan.

#include <gtest/gtest.h>

#include <cmath>

#include "known_camera_path.h"
#include "stage_fixtures.h"
#include "wholeframe/core/WholeFrameCropPlanBuilder.h"
#include "wholeframe/core/WholeFramePathMath.h"

using namespace velmora;
using namespace velmora::stagetest;

TEST(WholeFrameStagesOnAKnownPath, TremorGoesAndThePanStays) {
    const auto path = test::readCameraPath(test::dataFile("shaky_box_path.csv"));
    ASSERT_EQ(path.size(), 455u);
    std::vector<MotionStep> steps(path.size());
    for (size_t i = 1; i < path.size(); ++i)
        steps[i].motion = WholeFramePathMath::similarity(
            sourceToFrame(path[i]).multiplied(sourceToFrame(path[i - 1]).inverse()));
    const auto trajectory = optimize(motionRecords(steps, 1001, 30000), 560, 420);
    const auto plan = WholeFrameCropPlanBuilder::build(trajectory, WholeFrameCropPlanIdentity{}, {});
    ASSERT_EQ(plan.frames.size(), path.size());
    ASSERT_EQ(plan.shots.size(), 1u);
    EXPECT_LE(plan.shots[0].fixedScale, 1.08);

    // Follow the scene point under the first frame's centre through the clip,
    // leaving out the first and last second.
    const WholeFrameMatrix firstToSource = sourceToFrame(path[0]).inverse();
    std::vector<double> inX, inY, outX, outY, panX, panY;
    for (size_t i = 30; i + 30 < path.size(); ++i) {
        const WholeFrameMatrix cameraPath = sourceToFrame(path[i]).multiplied(firstToSource);
        const WholeFramePixelPoint in = cameraPath.apply(280, 210);
        const WholeFramePixelPoint out = plan.frames[i].finalCorrection.multiplied(cameraPath).apply(280, 210);
        inX.push_back(in.x), inY.push_back(in.y), outX.push_back(out.x), outY.push_back(out.y);
        // The pan alone moves the scene the other way.
        panX.push_back(280 - (path[i].panX - path[0].panX));
        panY.push_back(210 - (path[i].panY - path[0].panY));
    }
    const double tremorIn = energyAbove(inX, 3) + energyAbove(inY, 3);
    const double tremorOut = energyAbove(outX, 3) + energyAbove(outY, 3);
    // At least five times weaker in amplitude.
    EXPECT_GE(std::sqrt(tremorIn / tremorOut), 5.0);

    // Over 2 s windows the corrected path follows the input's slow motion,
    // whose main part is the pan.
    double moved = 0, panSlope = 0;
    {
        const auto slowIn = movingAverage(inX, 30), slowOut = movingAverage(outX, 30), slowPan = movingAverage(panX, 30);
        const auto slowInY = movingAverage(inY, 30), slowOutY = movingAverage(outY, 30);
        double sp = 0, spp = 0, spo = 0, so = 0;
        const double n = static_cast<double>(slowOut.size());
        for (size_t i = 0; i < slowOut.size(); ++i) {
            moved += std::pow(slowOut[i] - slowIn[i], 2) + std::pow(slowOutY[i] - slowInY[i], 2);
            sp += slowPan[i], spp += slowPan[i] * slowPan[i], spo += slowPan[i] * slowOut[i], so += slowOut[i];
        }
        moved = std::sqrt(moved / n);
        panSlope = (n * spo - sp * so) / (n * spp - sp * sp);
    }
    EXPECT_LT(moved, 2.0) << "pixels, RMS";
    EXPECT_NEAR(panSlope, 1.0, 0.1);
}
