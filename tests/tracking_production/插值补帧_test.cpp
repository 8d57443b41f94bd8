// Deferred frames of a sampling run: placed by time between two
// measurements, clamped to them, or held on the last reliable box.

#include <cmath>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParity插值补帧.h"

using namespace velmora;
namespace 补 = velmora::PellmarkParity插值补帧;

namespace {

// The whole 1280 x 720 picture at working scale 0.5.
小目标PlanarROI规划 整帧() { return 小目标PlanarROI规划器::规划(640, false, {1280, 720}, {0.1, 0.1, 0.2, 0.2}, 4.0); }

// Only x varies between boxes, so a corner's expected x is the interpolated x itself.
PellmarkParity四边形 方框(double x) { return PellmarkParity四边形(cv::Rect2d(x, 200, 40, 30)); }

// The trace figures and the anchor count are set to distinctive values so that the tests can see
// them carried into a synthesized result.
PellmarkParity帧结果 测量(double pts, double x, PellmarkParity结果状态 state = PellmarkParity结果状态::valid) {
    PellmarkParity帧结果 r;
    r.当前时间 = pts;
    r.状态 = state;
    r.Accepted源四边形 = 方框(x);
    r.trace.方向 = "forward";
    // The 40 x 30 box at working scale 0.5 is 20 x 15, hence 300.
    r.trace.Accepted面积 = 300;
    r.trace.初始面积相对值 = 0.5;
    r.trace.累积尺度 = 1.25;
    r.trace.ROI重定位次数 = 3;
    r.锚点数量 = 7;
    return r;
}

// A pending frame brings its number, time, plan and sampling state but no quadrilateral, so the
// box in a result can only come from the measurements.
PellmarkParity待插值帧 待插值(double pts) {
    PellmarkParity待插值帧 p;
    p.帧编号 = 42;
    p.PTS = pts;
    p.规划 = 整帧();
    p.采样状态 = PellmarkParity自适应采样状态::halfRate;
    p.全帧原因 = PellmarkParity自适应全帧原因::半速健康;
    return p;
}

}  // namespace

// The boxes stand at x 100 and 110, and the ratio is (pending - endpoint) / (end - endpoint),
// limited to 0 to 1. Backward, (1.95 - 2.0) / (1.9 - 2.0) is 0.5, as both differences are
// negative, giving x 105. At 0.95 the raw ratio is -0.5 and becomes 0; at 1.2 it is 2 and becomes
// 1.
TEST(插值补帧, DeferredFramesArePlacedByTimeBetweenTheEndpointsOrClampedToThem) {
    const struct {
        const char* name;
        double endpoint, end, pending, expectedX, ratio;
    } cases[] = {
        {"forward, half way", 1.0, 1.1, 1.05, 105, 0.5},
        {"backward, half way", 2.0, 1.9, 1.95, 105, 0.5},
        {"before the endpoint", 1.0, 1.1, 0.95, 100, 0.0},
        {"after the new measurement", 1.0, 1.1, 1.2, 110, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PellmarkParity测量端点 endpoint{测量(c.endpoint, 100), 方框(100), 整帧()};
        const auto next = 测量(c.end, 110);
        const auto r = 补::补帧(待插值(c.pending), endpoint, &next);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->Accepted源四边形);
        EXPECT_NEAR(r->Accepted源四边形->点数组[0].x, c.expectedX, 1e-9);
        // The working quad is the source quad at the plan's scale.
        EXPECT_NEAR(r->接受四边形.点数组[0].x, c.expectedX * 0.5, 1e-9);
        EXPECT_EQ(r->状态, PellmarkParity结果状态::valid);
        EXPECT_EQ(r->帧编号, 42);
        EXPECT_DOUBLE_EQ(r->当前时间, c.pending);
        EXPECT_FALSE(r->错误说明);
        const auto& t = r->trace;
        EXPECT_EQ(t.样本类型, PellmarkParity样本类型::synthesized);
        EXPECT_EQ(t.模型来源, 补::插值来源);
        EXPECT_EQ(t.插值起点PTS, c.endpoint);
        EXPECT_EQ(t.插值终点PTS, c.end);
        ASSERT_TRUE(t.插值比例);
        EXPECT_NEAR(*t.插值比例, c.ratio, 1e-9);
        EXPECT_EQ(t.自适应采样状态, PellmarkParity自适应采样状态::halfRate);
        EXPECT_EQ(t.自适应全帧原因, PellmarkParity自适应全帧原因::半速健康);
        // A synthesized frame has no measurement of its own, so it records fixed reasons for
        // taking no part in recovery or the scale gate.
        EXPECT_EQ(t.Recovery原因, "插值补帧不参与 Recovery");
        EXPECT_EQ(t.Accepted尺度原因, "插值补帧不执行尺度门控");
        EXPECT_EQ(t.累积尺度, 1.25);
        // Working area 300 at scale 0.5; the endpoint's first area was 300 / 0.5.
        EXPECT_NEAR(t.初始面积相对值, 300.0 / 600.0, 1e-9);
        EXPECT_EQ(t.ROI重定位次数, 3);
        EXPECT_EQ(r->锚点数量, 7);
    }
}

TEST(插值补帧, AnUnusableMeasurementOrNoneHoldsTheLastReliableBox) {
    const PellmarkParity测量端点 endpoint{测量(1.0, 100), 方框(100), 整帧()};
    const auto weak = 测量(1.1, 110, PellmarkParity结果状态::lowConfidence);
    auto noQuad = 测量(1.1, 110);
    noQuad.Accepted源四边形.reset();
    // With both times at 1.0 the interval is zero and no ratio can be formed, so the box is held.
    const auto sameTime = 测量(1.0, 110);
    const struct {
        const char* name;
        const PellmarkParity帧结果* next;
    } cases[] = {{"low confidence", &weak}, {"no accepted quad", &noQuad}, {"at the endpoint's time", &sameTime},
                 {"the run ended", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = 补::补帧(待插值(1.05), endpoint, c.next);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->状态, PellmarkParity结果状态::held);
        EXPECT_EQ(r->保持帧数, 1);
        // Interpolating at 1.05 towards 110 would give 105; staying at 100 shows the new
        // measurement was ignored.
        EXPECT_NEAR(r->Accepted源四边形->点数组[0].x, 100, 1e-9);
        EXPECT_EQ(r->错误说明, std::string(补::保持原因));
        EXPECT_EQ(r->trace.模型来源, 补::保持原因);
        EXPECT_TRUE(r->trace.保持上一可靠框);
        EXPECT_FALSE(r->trace.插值比例);
        EXPECT_FALSE(r->trace.插值终点PTS);
    }
}

TEST(插值补帧, EndpointsAreValidResultsWithAnAcceptedQuadAndAreaFallsBackWithoutARelativeArea) {
    auto fromTrace = 测量(1.0, 100);
    fromTrace.Accepted源四边形.reset();
    fromTrace.trace.Accepted源四边形 = 方框(120);
    EXPECT_EQ(补::端点四边形(fromTrace), 方框(120));
    // The state decides here: this result has a quadrilateral, but a held box is no measurement to
    // interpolate from.
    EXPECT_FALSE(补::端点四边形(测量(1.0, 100, PellmarkParity结果状态::held)));

    auto flat = 测量(1.0, 100);
    // The first area is found by dividing by this value, so zero leaves none to compare with and
    // the result reports 1.
    flat.trace.初始面积相对值 = 0;
    const PellmarkParity测量端点 endpoint{flat, 方框(100), 整帧()};
    const auto r = 补::补帧(待插值(1.05), endpoint, nullptr);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->trace.初始面积相对值, 1.0, 1e-9);

    // A quad that cannot be mapped gives no result at all.
    const PellmarkParity测量端点 broken{测量(1.0, 100), PellmarkParity四边形(std::vector<点>{{0, 0}}), 整帧()};
    // The measurement's own quadrilateral is sound; the endpoint's separate one has a single
    // point, and that alone empties the result, so callers must check it before use.
    EXPECT_FALSE(补::补帧(待插值(1.05), broken, nullptr));
}
