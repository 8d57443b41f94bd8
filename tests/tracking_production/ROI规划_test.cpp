/*
 * Pins the numbers that the region-of-interest code must produce, from planning a window around a
 * target to cutting grey working frames out of it. Target boxes are written in source pixels and
 * normalised for the planner, whose plan gives the source window, the working size and the scale
 * between them. That plan then feeds the follow decision, the window move, the frame builder, the
 * coordinate bridge and the JSON form. Most tests fill in only the plan fields their call needs,
 * so expected values can be worked out by hand.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParity动态ROI规划器.h"
#include "model/跟踪引擎错误.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

using namespace velmora;

namespace {
const cv::Size2d HD{1920, 1080};
// The divisors repeat the size in HD, so the two must change together or the planner will see a
// different box from the one in the table.
cv::Rect2d 归一化(double x, double y, double w, double h) { return {x / 1920, y / 1080, w / 1920, h / 1080}; }
// The tolerance absorbs the rounding left by dividing by the frame size here and multiplying it
// back in the planner.
void 近似(const cv::Rect2d& a, const cv::Rect2d& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.width, b.width, 1e-6);
    EXPECT_NEAR(a.height, b.height, 1e-6);
}
}  // namespace

TEST(ROI规划器, PlansTheWindowAndScaleForTargetsOfEverySize) {
    struct Case {
        cv::Rect2d box;  // source pixels
        bool extended;
        cv::Rect2d roi;
        // For tiny targets the enlargement brings the box to 160 working pixels: a 10 px box is
        // scaled by 16, so its 32 px window becomes 512, and a 5 px box by 32, giving 1024.
        cv::Size2d working;
        // Window side over target side, before the 32 px minimum and the frame limits apply. A 200
        // x 150 box at 2.6 gives 520 x 390, and centred on (960, 540) that starts at (700, 345).
        // Whole-frame plans report 0.
        double margin;
        小目标Planar路径 path;
    } cases[] = {
        // Large target: whole frame reduced to the working edge.
        {{700, 300, 400, 300}, false, {0, 0, 1920, 1080}, {1152, 648}, 0, 小目标Planar路径::normalPlanar},
        // Small target, with and without extended context.
        {{860, 465, 200, 150}, false, {700, 345, 520, 390}, {520, 390}, 2.6, 小目标Planar路径::smallPrecision},
        {{860, 465, 200, 150}, true, {560, 240, 800, 600}, {800, 600}, 4.0, 小目标Planar路径::smallPrecision},
        // Tiny targets are enlarged; a short window becomes 32 x 32.
        {{955, 535, 10, 10}, false, {944, 524, 32, 32}, {512, 512}, 3.2, 小目标Planar路径::smallPrecision},
        {{955, 535, 5, 5}, false, {941.5, 521.5, 32, 32}, {1024, 1024}, 3.2, 小目标Planar路径::smallPrecision},
        // Near the left edge the window is pushed inside the frame.
        {{0, 535, 10, 10}, false, {0, 524, 32, 32}, {512, 512}, 3.2, 小目标Planar路径::smallPrecision},
        // One pixel high: planned on the whole frame, yet measured as small.
        {{900, 500, 100, 1}, false, {0, 0, 1920, 1080}, {1152, 648}, 0, 小目标Planar路径::smallPrecision},
    };
    for (const auto& c : cases) {
        const auto b = c.box;
        const auto plan = 小目标PlanarROI规划器::规划(1152, c.extended, HD, 归一化(b.x, b.y, b.width, b.height), 4.0);
        SCOPED_TRACE(b);
        近似(plan.源ROI, c.roi);
        EXPECT_NEAR(plan.工作尺寸.width, c.working.width, 1e-6);
        EXPECT_NEAR(plan.工作尺寸.height, c.working.height, 1e-6);
        EXPECT_EQ(plan.搜索边距倍数, c.margin);
        EXPECT_EQ(plan.目标度量.路径, c.path);
    }
    const auto tiny = 小目标PlanarROI规划器::规划(1152, false, HD, 归一化(955, 535, 10, 10), 4.0);
    // The target in working pixels is its offset in the window times the scale: (955 - 944) * 16 =
    // 176, and 10 * 16 = 160.
    近似(tiny.工作目标矩形, {176, 176, 160, 160});
    // A working edge below 320 counts as 320.
    const auto small = 小目标PlanarROI规划器::规划(100, false, HD, 归一化(700, 300, 400, 300), 4.0);
    EXPECT_NEAR(small.工作尺寸.width, 320, 1e-9);
}

TEST(坐标桥, MapsBothWaysAndClampsItsInputs) {
    const PellmarkParity坐标桥 b({1920, 1080}, {100, 50, 400, 300}, {800, 600}, 2);
    const 点 w = b.源点到工作点(123.25, 77.5);
    const 点 s = b.工作点到源点(w.x, w.y);
    EXPECT_NEAR(s.x, 123.25, 1e-9);
    EXPECT_NEAR(s.y, 77.5, 1e-9);
    // A negative width is turned round and the window cut to the frame, which itself is at least 1
    // x 1. The zero scale is raised to 1e-6 so that mapping back never divides by zero.
    const PellmarkParity坐标桥 outside({0, -3}, {50, 50, -10, 10}, {0, 0}, 0);
    EXPECT_EQ(outside.源帧尺寸, cv::Size2d(1, 1));
    EXPECT_EQ(outside.源ROI, cv::Rect2d(0, 0, 1, 1));
    EXPECT_EQ(outside.工作缩放, 1e-6);
    // Negative sides mean the given point is the far corner, so 60 - 20 = 40 becomes the origin.
    const PellmarkParity坐标桥 flipped({100, 100}, {60, 60, -20, -20}, {10, 10}, 1);
    EXPECT_EQ(flipped.源ROI, cv::Rect2d(40, 40, 20, 20));
}

TEST(动态ROI规划器, EvaluatesStableFollowLimitedAndExit) {
    小目标PlanarROI规划 plan;
    plan.源视觉尺寸 = {1920, 1080};
    plan.源ROI = {100, 100, 400, 300};
    plan.目标度量.工作缩放 = 1;
    using S = PellmarkParityROI跟随状态;
    struct Case {
        cv::Rect2d target;
        double minMove;
        S state;
        // The move that centres the window on the target, after the frame has limited it. The
        // third case wants (170 - 300, 140 - 250) = (-130, -110), but a window at (100, 100) can
        // go back only 100 each way. A stable or exited target reports no shift even when it is
        // off centre.
        点 shift;
        bool move, limited;
    } cases[] = {
        {{300, 200, 40, 40}, 2.0, S::stable, {0, 0}, false, false},
        {{480, 200, 40, 40}, 2.0, S::followed, {200, -30}, true, false},
        {{150, 120, 40, 40}, 2.0, S::sourceBoundaryLimited, {-100, -100}, true, true},
        {{-5, 200, 40, 40}, 2.0, S::sourceExited, {0, 0}, false, false},
        // A re-centring shift of 1.5 px: under a 2 px minimum it only prepares;
        // a 0.1 px minimum counts as 0.5.
        {{111.5, 230, 380, 40}, 2.0, S::preparing, {1.5, 0}, false, false},
        {{111.5, 230, 380, 40}, 0.1, S::followed, {1.5, 0}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = PellmarkParity动态ROI规划器::评估(plan, PellmarkParity四边形(c.target), 0.2, 0.06, c.minMove);
        // The guard band is 0.2 of the window's shorter side, 300, and the hysteresis is 0.06 of
        // that band.
        EXPECT_EQ(r.GuardBand, 60);
        EXPECT_NEAR(r.Hysteresis, 3.6, 1e-12);
        EXPECT_EQ(r.状态, c.state);
        EXPECT_NEAR(r.源位移.x, c.shift.x, 1e-9);
        EXPECT_NEAR(r.源位移.y, c.shift.y, 1e-9);
        EXPECT_EQ(r.应该移动, c.move);
        EXPECT_EQ(r.源边界受限, c.limited);
    }
    // On a 32 px window the ratios give 6.4 and less than 1, so the lower bounds of 8 and 2 take
    // over.
    plan.源ROI = {500, 500, 32, 32};
    const auto r = PellmarkParity动态ROI规划器::评估(plan, PellmarkParity四边形(cv::Rect2d{510, 510, 4, 4}), 0.2, 0.06, 2);
    EXPECT_EQ(r.GuardBand, 8);
    EXPECT_EQ(r.Hysteresis, 2);
}

TEST(动态ROI规划器, MovingKeepsTheWorkingScale) {
    小目标PlanarROI规划 plan;
    plan.源视觉尺寸 = {1920, 1080};
    plan.源ROI = {100, 100, 32, 32};
    plan.目标度量.工作缩放 = 16;
    const auto moved = PellmarkParity动态ROI规划器::移动规划(plan, PellmarkParity四边形(cv::Rect2d{210, 210, 10, 10}),
                                                          {200, 200, 32.4, 31.6});
    // The scale of 16 is kept and the size rounded to whole pixels: 32.4 * 16 = 518.4 and 31.6 *
    // 16 = 505.6.
    EXPECT_EQ(moved.工作尺寸, cv::Size2d(518, 506));
    近似(moved.工作目标矩形, {160, 160, 160, 160});
    EXPECT_EQ(moved.目标度量.路径, 小目标Planar路径::smallPrecision);
    // Pushed back inside the frame.
    const auto edge = PellmarkParity动态ROI规划器::移动规划(plan, PellmarkParity四边形(cv::Rect2d{1900, 10, 10, 10}),
                                                         {1900, -10, 32, 32});
    // The window keeps its size and only its origin moves: 1920 - 32 = 1888 across, and -10
    // becomes 0.
    近似(edge.源ROI, {1888, 0, 32, 32});
}

TEST(帧构建器, FallbackCutsTheRoiOfAnOrientedFrame) {
    // An encoded 40 x 20 frame shown turned 90 degrees (displayed 20 x 40);
    // each pixel's blue channel holds its encoded column, green its row.
    cv::Mat bgra(20, 40, CV_8UC4);
    // The largest values are 195 and 190, so no byte wraps and a grey value can be traced to its
    // pixel.
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 40; ++c) bgra.at<cv::Vec4b>(r, c) = {uint8_t(c * 5), uint8_t(r * 10), 0, 255};
    小目标PlanarROI规划 plan;
    // The plan is in displayed coordinates, while the 40 and 20 passed to the builder are the
    // encoded size.
    plan.源视觉尺寸 = {20, 40};
    plan.源ROI = {4, 8, 8, 16};
    plan.工作尺寸 = {16, 32};
    plan.目标度量.工作缩放 = 2;
    const auto a = 小目标Planar帧构建器::应用内ROI灰度(bgra, 视频方向::九十度, plan, 16, 32, 40, 20);
    const auto b = 小目标Planar帧构建器::应用内ROI灰度(bgra, 视频方向::九十度, plan, 16, 32, 40, 20);
    EXPECT_EQ(a, b);
    // Working (0, 0) is displayed (4.25, 8.25) -> encoded (8.25, 20 - 4.25) -> pixel (8, 16) clamped to row 16.
    const auto px = bgra.at<cv::Vec4b>(16, 8);
    // Channels are in BGRA order. Here blue is 40 and green 160, so the grey is 4.56 + 93.92,
    // rounded to 98.
    EXPECT_EQ(a[0], uint8_t(std::round(0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2])));
    const auto frame = 小目标Planar帧构建器::构建工作帧(3, bgra, 视频方向::九十度, plan, false, 640, 1.5, 0.01, 40, 20);
    EXPECT_EQ(frame.宽度(), 16);
    EXPECT_EQ(frame.高度(), 32);
    EXPECT_EQ(frame.帧编号, 3);
    EXPECT_THROW(小目标Planar帧构建器::构建工作帧(0, cv::Mat(), 视频方向::零度, plan, false, 640, 0, 0, 40, 20),
                 跟踪引擎异常);
}

TEST(坐标桥重采样, ShiftsPixelsByTheRoiMoveAndBlacksOutUncovered) {
    字节数组 px(16 * 16);
    // A pixel's value is its index, row * 16 + column, so an output value shows where it was
    // sampled.
    for (int i = 0; i < 256; ++i) px[i] = uint8_t(i);
    const 跟踪工作帧 frame(1, 0.5, 16, 16, px);
    const PellmarkParity坐标桥 from({100, 100}, {10, 10, 16, 16}, {16, 16}, 1);
    const PellmarkParity坐标桥 to({100, 100}, {14, 12, 16, 16}, {16, 16}, 1);
    const auto out = 经坐标桥重采样(frame, from, to);
    // Working (0, 0) samples the old image at (4.5, 2.5): the mean of px 36, 37, 52, 53.
    EXPECT_EQ(out.像素()[0], 45);
    EXPECT_EQ(out.像素()[15], 0);  // beyond the old image's right edge
    EXPECT_EQ(out.帧编号, 1);
}

TEST(ROI规划JSON, PlansRoundTripUnderTheirFieldNamesAndBadShapesAreRefused) {
    const auto plan = 小目标PlanarROI规划器::规划(1152, true, HD, 归一化(955, 535, 40, 30), 4.0);
    ASSERT_TRUE(plan.目标度量.是否小目标精密路径());
    const Json j = toJson(plan);
    // Going through text as well checks that the doubles survive printing and parsing exactly.
    EXPECT_EQ(fromJson<小目标PlanarROI规划>(Json::parse(j.dump())), plan);
    EXPECT_EQ(j["源视觉尺寸"], Json::array({1920.0, 1080.0}));
    // A rectangle is stored as nested pairs, origin first, which is why the flat array of four
    // below is refused.
    EXPECT_EQ(j["源ROI"][0], Json::array({plan.源ROI.x, plan.源ROI.y}));
    EXPECT_EQ(j["目标度量"]["路径"], "smallPrecision");
    for (const char* key : {"工作尺寸", "工作目标矩形", "搜索边距倍数"}) EXPECT_TRUE(j.contains(key)) << key;
    for (const char* key : {"源帧尺寸", "源目标矩形", "源目标像素宽度", "源目标像素高度", "源目标面积比", "跟踪目标像素宽度",
                            "跟踪目标像素高度", "工作缩放"})
        EXPECT_TRUE(j["目标度量"].contains(key)) << key;
    const auto bridge = plan.坐标桥();
    EXPECT_EQ(fromJson<PellmarkParity坐标桥>(toJson(bridge)), bridge);

    const struct {
        const char* name;
        const char* key;
        Json value;
    } bad[] = {
        {"a size of three numbers", "源视觉尺寸", Json::array({1, 2, 3})},
        {"a flat rectangle", "源ROI", Json::array({0, 0, 10, 10})},
        {"text for a number", "搜索边距倍数", "four"},
        {"an unknown path", "目标度量", [&] {
             // Copied from the valid plan so that the unknown path name is the only thing wrong
             // with it.
             Json m = j["目标度量"];
             m["路径"] = "tiny";
             return m;
         }()},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so a refusal can come only from its own key.
        Json broken = j;
        broken[c.key] = c.value;
        EXPECT_THROW(fromJson<小目标PlanarROI规划>(broken), JsonDecodeError);
    }
    Json missing = j;
    missing.erase("工作尺寸");
    EXPECT_THROW(fromJson<小目标PlanarROI规划>(missing), JsonDecodeError);
}
