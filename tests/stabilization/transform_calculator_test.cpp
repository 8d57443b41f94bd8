/*
 * Checks how a stabilizing transform is computed from a reference quad and a current quad, and how
 * the zoom that covers bared frame edges is found and applied. Quads are laid out in pixels and
 * stored as fractions of the frame; the resulting transforms are probed in pixels, by mapping
 * points or reading coefficients. The transform tests vary the switches, strengths, anchor and
 * validity of the input. The edge-fill tests first search for the needed zoom, then apply a given
 * ratio to an existing transform. The tests share no changing state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stabilization/core/目标稳定变换计算器.h"
#include "stabilization_test_support.h"

using namespace velmora;
using namespace velmora::目标稳定变换计算器;
using velmora::test::度;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Being doubles, these keep quotients such as 600 / W fractional; with integers that anchor
// coordinate would be 0.
constexpr double W = 1920, H = 1080;

// A square of side `side` px centred at (cx, cy) px, rotated by `deg` about its centre; normalized.
归一化角点 方块(double cx, double cy, double side, double deg, double scale = 1) {
    // The scale multiplies the side: 200 at 1.25 gives r = 125, a square of 250 px.
    const double r = side / 2 * scale, a = 度(deg);
    const 二维点 local[4] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
    归一化角点 q{};
    for (int i = 0; i < 4; ++i) {
        // The turn happens in pixels, before the division by W and H. The frame is not square, so
        // turning normalized coordinates would shear the quad.
        const double x = local[i].x * std::cos(a) - local[i].y * std::sin(a);
        const double y = local[i].x * std::sin(a) + local[i].y * std::cos(a);
        q[i] = {(cx + x) / W, (cy + y) / H};
    }
    return q;
}

二维点 像素中心(const 归一化角点& q) {
    return {(q[0].x + q[1].x + q[2].x + q[3].x) / 4 * W, (q[0].y + q[1].y + q[2].y + q[3].y) / 4 * H};
}

}  // namespace

TEST(TransformCalculator, PerSampleCases) {
    const auto ref = 方块(600, 400, 200, 0);
    const auto rotated = 方块(700, 450, 200, 20);
    const 目标稳定分量开关 def = 目标稳定分量开关::默认;
    const 目标稳定锚点 centre = 目标稳定锚点::中心;
    struct Case {
        const char* name;
        归一化角点 current;
        double rotationStrength;
        double expectedDeg;
    };
    // The correction turns against the target: 20 degrees at strength 0.15 gives -3. Strength 0.5
    // would give -10, yet -3 is expected there too, which pins the cap. A NaN strength counts as
    // 0.
    const Case cases[] = {
        {"equal quads", ref, 0.15, 0},
        {"20 deg at strength 0.15", rotated, 0.15, -3},
        {"20 deg at strength 0.5 is capped", rotated, 0.5, -3},
        {"20 deg at strength 0", rotated, 0, 0},
        {"20 deg at strength NaN", rotated, kNaN, 0},
    };
    for (const auto& c : cases) {
        const auto M = 计算变换(ref, c.current, def, centre, W, H, c.rotationStrength, 0.15, std::nullopt);
        EXPECT_NEAR(test::角度(M) * 180 / std::numbers::pi, c.expectedDeg, 1e-9) << c.name;
        // Both squares have side 200, so the correction must not change the scale, whatever the
        // rotation.
        EXPECT_NEAR(std::hypot(M.a, M.b), 1, 1e-12) << c.name;
        // With translation on, the current target centre lands on the anchor.
        const auto p = M.变换点(像素中心(c.current));
        EXPECT_NEAR(p.x, W / 2, 1e-9) << c.name;
        EXPECT_NEAR(p.y, H / 2, 1e-9) << c.name;
    }
    // Equal quads: nothing but the shift of the target centre onto the anchor.
    const auto M = 计算变换(ref, ref, def, centre, W, H, 0.15, 0.15, std::nullopt);
    // The anchor is (960, 540), so the expected shift is 360 px right and 140 px down.
    EXPECT_TRUE(test::同一映射(M, test::平移变换(W / 2 - 600, H / 2 - 400), 1e-9));
}

TEST(TransformCalculator, DegenerateInputGivesTheIdentity) {
    const auto ref = 方块(600, 400, 200, 0);
    const 归一化角点 point{二维点{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
    auto withNaN = ref;
    // A single NaN coordinate in one corner must be enough to reject the whole quad.
    withNaN[2].y = kNaN;
    const auto id = 目标稳定仿射变换::单位;
    const auto calc = [&](const 归一化角点& r, const 归一化角点& c, double w, double h) {
        return 计算变换(r, c, 目标稳定分量开关::默认, 目标稳定锚点::中心, w, h, 0.15, 0.15, 1.2);
    };
    // Compared exactly, without a tolerance: unusable input has to return the identity itself. A
    // quad shrunk to one point is refused on either side, as is a frame size that is zero,
    // negative or NaN.
    EXPECT_EQ(calc(ref, point, W, H), id);
    EXPECT_EQ(calc(point, ref, W, H), id);
    EXPECT_EQ(calc(ref, withNaN, W, H), id);
    EXPECT_EQ(calc(ref, ref, 0, H), id);
    EXPECT_EQ(calc(ref, ref, W, kNaN), id);
    EXPECT_EQ(calc(ref, ref, -W, H), id);

    // All switches off and the anchor on the reference centre: nothing to do.
    const 目标稳定分量开关 off{false, false, false, false, false};
    // The anchor is given as fractions of the frame. The current square is moved, larger and
    // turned by 12 degrees, so the identity here shows that none of these differences leaks
    // through a switch that is off.
    const auto M = 计算变换(ref, 方块(700, 450, 260, 12), off, 目标稳定锚点(600 / W, 400 / H), W, H, 0.15, 0.15,
                            std::nullopt);
    EXPECT_TRUE(test::同一映射(M, id, 1e-9));
}

TEST(TransformCalculator, ScaleAndTranslationSwitches) {
    const auto ref = 方块(600, 400, 200, 0);
    const auto bigger = 方块(800, 500, 200, 0, 1.25);
    const auto M = 计算变换(ref, bigger, 目标稳定分量开关::默认, 目标稳定锚点::中心, W, H, 0.15, 0.15, std::nullopt);
    // The side grew from 200 to 250 px, so the transform shrinks by 200 / 250 = 0.8.
    EXPECT_NEAR(std::hypot(M.a, M.b), 0.8, 1e-12);

    目标稳定分量开关 noScaleNoShift{false, true, false, false, false};
    const auto N = 计算变换(ref, bigger, noScaleNoShift, 目标稳定锚点::中心, W, H, 0.15, 0.15, std::nullopt);
    EXPECT_NEAR(std::hypot(N.a, N.b), 1, 1e-12);
    // Without translation only the anchor shift moves the target.
    const auto p = N.变换点({800, 500});
    // The target goes to (1160, 640), keeping its own offset of (200, 100) from the reference;
    // with translation on it would land on (960, 540).
    EXPECT_NEAR(p.x, 800 + (W / 2 - 600), 1e-9);
    EXPECT_NEAR(p.y, 500 + (H / 2 - 400), 1e-9);
}

TEST(TransformCalculator, FullPerspectiveMapsASymmetricTrapezoidOntoTheReference) {
    const 归一化角点 ref{二维点{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
    // The top edge is 0.4 of the width and the bottom edge 0.5. The sides are not parallel, so no
    // affine map can turn this into the rectangle.
    const 归一化角点 trapezoid{二维点{0.3, 0.25}, {0.7, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
    目标稳定分量开关 sw = 目标稳定分量开关::默认;
    const auto affine = 计算变换(ref, trapezoid, sw, 目标稳定锚点::中心, W, H, 0.15, 1, std::nullopt);
    EXPECT_EQ(affine.m13, 0);
    EXPECT_EQ(affine.m23, 0);
    sw.透视稳定 = true;
    const auto M = 计算变换(ref, trapezoid, sw, 目标稳定锚点::中心, W, H, 0.15, 1, std::nullopt);
    EXPECT_NE(M.m23, 0);
    for (int i = 0; i < 4; ++i) {
        const auto p = M.变换点({trapezoid[i].x * W, trapezoid[i].y * H});
        EXPECT_NEAR(p.x, ref[i].x * W, 1e-6) << i;  // the anchor is the reference centre here
        EXPECT_NEAR(p.y, ref[i].y * H, 1e-6) << i;
    }
}

TEST(TransformCalculator, EdgeFillRatioOfOneSample) {
    // The target sits on the anchor and does not move, so the transform without edge fill is the
    // identity and what remains is the fill zoom alone.
    const auto ref = 方块(W / 2, H / 2, 200, 0);
    目标稳定分量开关 sw = 目标稳定分量开关::默认;
    sw.填充边缘 = true;
    const auto at = [&](std::optional<double> ratio) {
        return 计算变换(ref, ref, sw, 目标稳定锚点::中心, W, H, 0.15, 0.15, ratio);
    };
    const auto zoomed = at(1.5);
    // The ratio of 1.5 is limited to 1.2.
    EXPECT_NEAR(zoomed.a, 1.2, 1e-15);
    // The zoom keeps the frame centre in place: 960 * (1 - 1.2) = -192.
    EXPECT_NEAR(zoomed.tx, W / 2 * (1 - 1.2), 1e-9);
    EXPECT_TRUE(test::同一映射(at(1.0000000000005), 目标稳定仿射变换::单位, 1e-9));
    EXPECT_TRUE(test::同一映射(at(kNaN), 目标稳定仿射变换::单位, 1e-9));
    EXPECT_TRUE(test::同一映射(at(std::nullopt), 目标稳定仿射变换::单位, 1e-9));
    sw.填充边缘 = false;
    // The same ratio of 1.5 has no effect once the switch is off.
    EXPECT_TRUE(test::同一映射(计算变换(ref, ref, sw, 目标稳定锚点::中心, W, H, 0.15, 0.15, 1.5),
                                目标稳定仿射变换::单位, 1e-9));
}

TEST(EdgeFill, NeededZoomSearch) {
    const auto shifted = test::平移变换(0.1 * W, 0);
    const auto r = 计算边缘填充({shifted}, true, W, H);
    // The shift bares 192 px at the left. Zooming about the centre brings that edge to 960 - 768 *
    // z, which reaches 0 at z = 960 / 768 = 1.25.
    EXPECT_NEAR(r.所需倍率, 1.25, 1e-9);
    EXPECT_EQ(r.实际倍率, 1.2);
    EXPECT_TRUE(r.是否达到上限);
    EXPECT_TRUE(填充后覆盖画面(shifted, W, H, r.所需倍率));
    // At 1.2499 the left edge is still about 0.08 px inside the frame.
    EXPECT_FALSE(填充后覆盖画面(shifted, W, H, 1.2499));

    // Nothing to cover, no samples, fill turned off or an unusable frame size all give the neutral
    // result: both ratios 1 and the cap not reached.
    EXPECT_EQ(计算边缘填充({目标稳定仿射变换::单位}, true, W, H), (边缘填充结果{1, 1, false}));
    EXPECT_EQ(计算边缘填充({}, true, W, H), (边缘填充结果{1, 1, false}));
    EXPECT_EQ(计算边缘填充({shifted}, false, W, H), (边缘填充结果{1, 1, false}));
    EXPECT_EQ(计算边缘填充({shifted}, true, 0, H), (边缘填充结果{1, 1, false}));
    EXPECT_EQ(计算边缘填充({shifted}, true, W, kNaN), (边缘填充结果{1, 1, false}));

    auto broken = shifted;
    broken.c = kNaN;
    // One broken sample spoils the whole set, even beside a usable one: the needed zoom becomes
    // infinite, the applied one falls back to 1 instead of the cap, and the cap flag is still set.
    const auto b = 计算边缘填充({test::平移变换(5, 0), broken}, true, W, H);
    EXPECT_EQ(b.所需倍率, kInf);
    EXPECT_EQ(b.实际倍率, 1);
    EXPECT_TRUE(b.是否达到上限);

    // A small shift stays under the cap: zoom 1 + 2 * 0.05 / 1 ... exactly the covering zoom.
    const auto small = 计算边缘填充({test::平移变换(0.05 * W, 0)}, true, W, H);
    // The shift is 96 px, so the zoom is 960 / (960 - 96) = 1.111, below 1.2 and therefore applied
    // unchanged.
    EXPECT_NEAR(small.所需倍率, 1 / 0.9, 1e-9);
    EXPECT_EQ(small.实际倍率, small.所需倍率);
    EXPECT_FALSE(small.是否达到上限);
    EXPECT_EQ(固定填充倍率({test::平移变换(0.05 * W, 0)}, true, W, H), small.实际倍率);
}

TEST(EdgeFill, ApplyingARatioZoomsAboutTheCentre) {
    const auto M = test::相似(1.1, 0.05, 12, -7);
    const auto z = 应用边缘填充(M, W, H, 1.5);
    for (二维点 p : {二维点{0, 0}, {W, H}, {300, 900}}) {
        const auto q = M.变换点(p);
        const auto r = z.变换点(p);
        // The zoom acts on the output of M, not on its input: the mapped point's distance from the
        // centre grows by 1.2, the limit for the 1.5 passed in.
        EXPECT_NEAR(r.x, W / 2 + (q.x - W / 2) * 1.2, 1e-9);
        EXPECT_NEAR(r.y, H / 2 + (q.y - H / 2) * 1.2, 1e-9);
    }
    // A ratio only 5e-13 above 1 must return M unchanged, as must a NaN ratio or a zero width; the
    // comparison is exact.
    EXPECT_EQ(应用边缘填充(M, W, H, 1.0000000000005), M);
    EXPECT_EQ(应用边缘填充(M, W, H, kNaN), M);
    EXPECT_EQ(应用边缘填充(M, 0, H, 1.2), M);
}
