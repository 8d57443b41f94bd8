/*
 * Holds the planar quad, the 3x3 matrix helpers and the tracking metrics to values worked out by
 * hand. The tests share no state, so their order does not matter. Comparisons are exact except for
 * the overlap ratio, which gets a tolerance. Much of the input is degenerate on purpose, to fix
 * which fallback a caller gets: false, an empty optional, zero or the identity.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/planar/R3Planar指标.h"
#include "tracking/planar/平面几何.h"

namespace velmora {
namespace {

TEST(平面四边形Test, RectanglesConvexityAndCrossing) {
    const auto q = 平面四边形::从矩形(10, 20, 30, 40);
    EXPECT_EQ(q.左上, (平面像素点{10, 20}));
    EXPECT_EQ(q.右下, (平面像素点{40, 60}));
    EXPECT_EQ(q.面积(), 1200.0);
    // A width of -30 from x = 10 covers -20 to 10, so the corner named 左上 stays the leftmost one.
    EXPECT_EQ(平面四边形::从矩形(10, 20, -30, 40).左上, (平面像素点{-20, 20}));
    EXPECT_TRUE(q.是否凸());
    EXPECT_FALSE(q.上下边相交());
    auto crossed = q;
    // Swapping the two right corners makes a bow tie, whose top and bottom edges cross.
    std::swap(crossed.右上, crossed.右下);
    EXPECT_FALSE(crossed.是否凸());
    EXPECT_TRUE(crossed.上下边相交());
    auto flat = 平面四边形::从矩形(0, 0, 10, 10);
    flat.右上 = {5, 5};  // on the line from 左上 to 右下
    EXPECT_FALSE(flat.是否凸());
    auto withNaN = q;
    withNaN.左下.x = std::nan("");
    EXPECT_FALSE(withNaN.坐标有限());
    EXPECT_FALSE(withNaN.是否凸());
    EXPECT_TRUE(std::isnan(withNaN.面积()));
    // The opposite winding counts as convex too, so the test may not insist on one sign of the
    // turns.
    const 平面四边形 ccw{q.左上, q.左下, q.右下, q.右上};
    EXPECT_TRUE(ccw.是否凸());
}

TEST(平面四边形Test, JsonNeedsAllFourCorners) {
    const auto q = 平面四边形::从矩形(1, 2, 3, 4);
    const Json j = toJson(q);
    EXPECT_EQ(fromJson<平面四边形>(j), q);
    Json missing = j;
    missing.erase("左下");
    EXPECT_THROW(fromJson<平面四边形>(missing), JsonDecodeError);
}

TEST(R3PlanarTest, MatrixHelpers) {
    using namespace R3Planar矩阵;
    const std::vector<double> m{2, 0, 1, 0, 3, 2, 0, 0, 1};
    EXPECT_EQ(乘(单位矩阵(), m), m);
    // A matrix without nine entries gives the identity, not an error; the result alone does not
    // tell a caller that its input was malformed.
    EXPECT_EQ(乘(std::vector<double>(8, 1), m), 单位矩阵());
    // The divisor is judged by its size, not its sign: 1e-10 is refused as too near zero, while
    // -2e-10 passes.
    EXPECT_FALSE(变换点({1, 0, 0, 0, 1, 0, 0, 0, 1e-10}, 0, 0).has_value());
    EXPECT_TRUE(变换点({1, 0, 0, 0, 1, 0, 0, 0, -2e-10}, 0, 0).has_value());
    EXPECT_FALSE(变换点({1, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 4).has_value());
    const auto mirror = 局部尺度({-1, 0, 0, 0, 1, 0, 0, 0, 1}, 5, 5);
    ASSERT_TRUE(mirror.has_value());
    EXPECT_EQ(mirror->面积, 1.0);
    EXPECT_EQ(mirror->行列式, -1.0);
    // Both axes map onto y here, so the determinant is 0 and there is no scale to report.
    EXPECT_FALSE(局部尺度({0, 1, 0, 0, 1, 0, 0, 0, 1}, 1, 1).has_value());
}

TEST(R3PlanarTest, Metrics) {
    using namespace R3Planar指标;
    // Points are paired up to the shorter list; the third one has no partner and is ignored.
    EXPECT_EQ(角点距离({{0, 0}, {3, 4}, {1, 1}}, {{0, 0}, {0, 0}}), (std::vector<double>{0, 5}));
    EXPECT_TRUE(角点距离({}, {{1, 1}}).empty());
    const auto inside = 平面四边形::从矩形(10, 10, 20, 20);
    EXPECT_EQ(可见覆盖(inside, 100, 100), 1.0);
    EXPECT_EQ(可见覆盖(平面四边形::从矩形(-10, 10, 20, 20), 100, 100), 0.5);
    EXPECT_EQ(可见覆盖(inside, 0, 100), 0.0);
    EXPECT_EQ(最大角点误差(inside, 平面四边形::从矩形(13, 14, 20, 20)), 5.0);
    // The overlap is 10 x 20 = 200 and the union 400 + 400 - 200 = 600.
    EXPECT_NEAR(IoU(inside, 平面四边形::从矩形(20, 10, 20, 20)), 200.0 / 600.0, 1e-12);
    EXPECT_EQ(参考哈希({}), "cbf29ce484222325");
    const 跟踪工作帧 flat(0, 0, 20, 20, std::vector<uint8_t>(400, 50));
    EXPECT_EQ(模糊指标(flat), 0.0);
}

}  // namespace
}  // namespace velmora
