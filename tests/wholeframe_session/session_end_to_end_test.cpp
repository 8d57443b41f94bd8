// The whole chain on a real clip with a known camera path: the session reads
// shaky_box.mp4 through the media layer, and the plan's corrections, applied
// to where the true camera put static scene points in each frame, must
// remove the hand tremor and keep the slow pan.

#include <cmath>

#include "tests/wholeframe_session/session_fixtures.h"
#include "tests/wholeframe_stages/known_camera_path.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora::sessiontest {
namespace {

using stagetest::kFps;

double rmsAboutMean(const std::vector<double>& v) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double s = 0;
    for (double x : v) s += (x - mean) * (x - mean);
    return std::sqrt(s / static_cast<double>(v.size()));
}

// Runs of frames in one quality segment, at least `minimum` frames long, as
// [first, last] without `trim` frames at each end (the correction's ramps).
std::vector<std::pair<size_t, size_t>> longSegments(const WholeFrameRenderPlan& plan, size_t minimum, size_t trim) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t a = 0; a < plan.frames.size();) {
        size_t b = a;
        while (b + 1 < plan.frames.size() && plan.frames[b + 1].qualitySegment == plan.frames[a].qualitySegment) ++b;
        if (b - a + 1 >= minimum) runs.emplace_back(a + trim, b - trim);
        a = b + 1;
    }
    return runs;
}

std::vector<double> slice(const std::vector<double>& v, std::pair<size_t, size_t> run) {
    return {v.begin() + static_cast<long>(run.first), v.begin() + static_cast<long>(run.second) + 1};
}

TEST(SessionEndToEndTest, ShakyBoxLosesItsTremorAndKeepsItsPan) {
    const auto clip = std::filesystem::path(VELMORA_TEST_DATA_DIR) / "shaky_box.mp4";
    const auto truth = test::readCameraPath(test::dataFile("shaky_box_path.csv"));
    const Uuid material = Uuid::generate();
    WholeFrame正式分析会话 session;
    int tokenChanges = 0;
    QObject::connect(&session.notifier(), &Notifier::changed, [&](int field) {
        if (field == static_cast<int>(WholeFrame正式分析会话::字段::成功分析令牌)) ++tokenChanges;
    });

    session.startAnalysis(material, clip);
    ASSERT_TRUE(pumpUntil(
        [&] { return session.status(material) != WholeFrame正式分析状态::分析中 && !session.hasTask(material); },
        120000));
    ASSERT_EQ(session.status(material), WholeFrame正式分析状态::已完成);
    EXPECT_EQ(tokenChanges, 1);
    EXPECT_TRUE(session.成功分析令牌().count(material));

    const auto plan = session.currentPlan(material, clip);
    ASSERT_TRUE(plan);
    const auto motion = session.g2().slot(material).motionResult;
    ASSERT_TRUE(motion);
    ASSERT_EQ(plan->frames.size(), motion->source.timeline.samples().size());
    ASSERT_EQ(plan->frames.size(), truth.size());
    EXPECT_EQ(plan->displaySize, (WholeFrameSize{560, 420}));
    for (const auto& shot : plan->shots) EXPECT_LE(shot.fixedScale, 1.08);

    // The plan corrects within quality segments. G2 finds no trustworthy
    // camera motion while the hand swings the large box through the view
    // (a second motion group), and those frames stay uncorrected; the tremor
    // is judged where the plan corrects: segments of 2 s and more, away from
    // their 0.2 s ramps. They must cover most of the clip.
    const auto runs = longSegments(*plan, 60, 6);
    size_t covered = 0;
    for (auto run : runs) covered += run.second - run.first + 1;
    EXPECT_GE(covered, truth.size() / 2);

    // Static points of the scene seen by the shaking camera, then corrected by the plan.
    const WholeFramePixelPoint scenePoints[] = {{320, 240}, {200, 150}, {440, 330}};
    for (const auto s : scenePoints) {
        std::vector<double> inX, inY, outX, outY, panX, panY;
        for (size_t i = 0; i < truth.size(); ++i) {
            ASSERT_EQ(plan->frames[i].sourceSampleIndex, static_cast<int64_t>(i));
            const auto p = stagetest::sourceToFrame(truth[i]).apply(s);
            const auto q = plan->frames[i].finalCorrection.apply(p);
            const auto pan = stagetest::sourceToFrame({.dx = truth[i].panX, .dy = truth[i].panY}).apply(s);
            inX.push_back(p.x), inY.push_back(p.y), outX.push_back(q.x), outY.push_back(q.y);
            panX.push_back(pan.x), panY.push_back(pan.y);
        }
        for (auto [in, out, pan, axis] : {std::tuple{&inX, &outX, &panX, "x"}, std::tuple{&inY, &outY, &panY, "y"}}) {
            double tremorIn = 0, tremorOut = 0;
            for (auto run : runs) {
                tremorIn += stagetest::energyAbove(slice(*in, run), 3.0);
                tremorOut += stagetest::energyAbove(slice(*out, run), 3.0);
            }
            const double corrected = std::sqrt(tremorIn / tremorOut);
            const double whole = std::sqrt(stagetest::energyAbove(*in, 3.0) / stagetest::energyAbove(*out, 3.0));
            EXPECT_GE(corrected, 5.0) << "point " << s.x << "," << s.y << " " << axis;
            const std::string where = shortestDouble(s.x) + "," + shortestDouble(s.y) + "," + axis;
            RecordProperty("tremorReductionCorrected(" + where + ")", shortestDouble(corrected));
            RecordProperty("tremorReductionWholeClip(" + where + ")", shortestDouble(whole));
            // Over the whole clip, with the uncorrected stretches, it is never made worse.
            EXPECT_GE(whole, 1.2) << "point " << s.x << "," << s.y << " " << axis;

            // The slow part of the corrected path follows the pan over the whole clip.
            const auto slowOut = stagetest::movingAverage(*out, 30);
            const auto slowPan = stagetest::movingAverage(*pan, 30);
            std::vector<double> difference(slowOut.size());
            for (size_t i = 0; i < difference.size(); ++i) difference[i] = slowOut[i] - slowPan[i];
            const double panRms = rmsAboutMean(slowPan);
            EXPECT_GE(rmsAboutMean(slowOut), 0.8 * panRms) << axis;
            EXPECT_LE(rmsAboutMean(difference), 0.3 * panRms) << axis;
        }
    }
}

}  // namespace
}  // namespace velmora::sessiontest
