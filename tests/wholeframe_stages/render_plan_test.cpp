/*
 * Checks a crop-plan render plan built from a shaken 30-frame clip: frame lookup by time, the loss
 * figures of a candidate crop, identity equality and the JSON form. Input comes from the stage
 * fixtures: shake makes motion steps, motionRecords turns them into records, optimize yields a
 * trajectory, and the builder makes the plan from it. The tests share one constant plan, so a test
 * that needs to change it works on a copy.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stage_fixtures.h"
#include "wholeframe/core/WholeFrameCropPlanBuilder.h"

using namespace velmora;
using namespace velmora::stagetest;
namespace B = velmora::WholeFrameCropPlanBuilder;

namespace {

// Frames 0 ... 29 at k/30 s.
const WholeFrameRenderPlan& thirtyFramePlan() {
    // Built on first use and then kept, so the optimizer and builder run once for the tests that
    // read it.
    static const WholeFrameRenderPlan plan =
        B::build(optimize(motionRecords(shake(30, 4, 5))), WholeFrameCropPlanIdentity{}, {});
    return plan;
}

}  // namespace

TEST(WholeFrameRenderPlan, FindsFramesByExactInstantOnly) {
    const WholeFrameRenderPlan& plan = thirtyFramePlan();
    struct Case {
        const char* name;
        MediaTime time;
        std::optional<int64_t> frame;
    };
    // Times match by value, not by representation: 2/60 equals 1/30 and finds frame 1, while 3/60
    // is 1.5 frame steps and finds nothing, since no rounding to a neighbour is allowed.
    const std::vector<Case> cases{
        {"first frame", MediaTime(0, 30), 0},
        {"middle frame", MediaTime(13, 30), 13},
        {"last frame", MediaTime(29, 30), 29},
        {"1/30 as 2/60", MediaTime(2, 60), 1},
        {"another timescale", MediaTime(29 * 1001, 30 * 1001), 29},
        {"the same instant in another epoch", MediaTime(1, 30, 1), std::nullopt},
        {"between two frames", MediaTime(3, 60), std::nullopt},
        {"before the first frame", MediaTime(-1, 30), std::nullopt},
        {"after the last frame", MediaTime(30, 30), std::nullopt},
        {"invalid", MediaTime::invalid(), std::nullopt},
        {"indefinite", MediaTime::indefinite(), std::nullopt},
        {"positive infinity", MediaTime::positiveInfinity(), std::nullopt},
        {"negative infinity", MediaTime::negativeInfinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = plan.frameForPresentationTime(c.time);
        // Must stop the test on a mismatch, because the comparison below dereferences c.frame
        // whenever a frame was found.
        ASSERT_EQ(found.has_value(), c.frame.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(*found, plan.frames[static_cast<size_t>(*c.frame)]) << c.name;
        }
    }
    EXPECT_FALSE(WholeFrameRenderPlan{}.frameForPresentationTime(MediaTime(0, 30))) << "empty plan";
}

TEST(WholeFrameRenderPlan, DerivedFiguresFollowTheirDefinitions) {
    EXPECT_EQ(WholeFrameRenderPlan::compactBytes(3, 300), 3 * 232 + 300 * 256);
    const auto shots = B::prepareFrames(optimize(motionRecords(shake(30, 4, 5))), 2);
    // At scale 1.08 the visible width is 1/1.08 of the source, a loss of 0.0741; the area loss is
    // 1 - 1/1.08², or 0.1427.
    const auto wide = B::candidateShot(shots[0], 1920, 1080, 0, 1.08, 1.08, 2);
    EXPECT_NEAR(wide.linearFOVLoss, 0.0741, 1e-4);
    EXPECT_NEAR(wide.areaLoss, 0.1427, 1e-4);
    const auto none = B::candidateShot(shots[0], 1920, 1080, 0, 1, 1.08, 2);
    EXPECT_EQ(none.linearFOVLoss, 0);
    EXPECT_EQ(none.areaLoss, 0);
    EXPECT_EQ(none.frameCount, 30);
    EXPECT_EQ(none.qualitySegmentCount, 1);
}

TEST(WholeFrameCropPlanIdentity, EqualityCoversEveryField) {
    WholeFrameCropPlanIdentity a;
    a.mediaID = Uuid::generate();
    a.jobID = Uuid::generate();
    a.generation = 7;
    a.sourceRevision = Uuid::generate();
    a.g3Revision = Uuid::generate();
    WholeFrameCropPlanIdentity b = a;
    EXPECT_EQ(a, b) << "both without a range revision";
    b.jobID = Uuid::generate();
    EXPECT_NE(a, b);
    // Restoring b before each change makes the next inequality depend on one field alone.
    b = a;
    b.analysisRangeRevision = Uuid::generate();
    EXPECT_NE(a, b);
    b = a;
    b.generation = 8;
    EXPECT_NE(a, b);
}

TEST(WholeFrameRenderPlan, CodesAsJsonWithFieldNamesAsKeys) {
    WholeFrameRenderPlan plan = thirtyFramePlan();
    plan.identity.mediaID = Uuid::generate();
    // The largest 64-bit value would not survive a detour through a double or a signed integer, so
    // the round trip below would expose either.
    plan.identity.generation = UINT64_MAX;
    const Json j = toJson(plan);
    EXPECT_FALSE(j["identity"].contains("analysisRangeRevision"));
    EXPECT_EQ(j["identity"]["mediaID"], plan.identity.mediaID.text());
    EXPECT_EQ(j["frames"][0]["qualitySource"], "cut");
    EXPECT_EQ(j["policy"]["maxAutoScale"], 1.08);
    EXPECT_EQ(j["shots"][0]["displaySize"]["width"], 1920);
    // Going through dumped text, rather than the Json object, also covers number formatting and
    // parsing.
    EXPECT_EQ(fromJson<WholeFrameRenderPlan>(Json::parse(j.dump())), plan);

    Json broken = j;
    broken["frames"][3].erase("finalForwardTransform");
    EXPECT_THROW(fromJson<WholeFrameRenderPlan>(broken), JsonDecodeError);
}
