/*
 * Checks how four-corner shapes are built, measured, blended and encoded, with corners in the
 * order top left, top right, bottom right, bottom left. The factories answer unusable input with
 * an empty optional, whereas JSON decoding throws. Corners outside 0..1 are legal, so code that
 * uses a shape cannot assume it lies within the picture.
 */
#include "model/归一化跟踪四边形.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {
const 归一化跟踪四边形 kUnit{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const 归一化跟踪四边形 kSmall{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.4}};
}  // namespace

TEST(归一化跟踪四边形构造, FromPointsNeedsFourFiniteCorners) {
    const 归一化跟踪点 p{0.1, 0.2};
    EXPECT_FALSE(归一化跟踪四边形::从点数组({p, p, p}));
    EXPECT_FALSE(归一化跟踪四边形::从点数组({p, p, p, p, p}));
    EXPECT_FALSE(归一化跟踪四边形::从点数组({p, p, p, {std::numeric_limits<double>::infinity(), 0}}));
    EXPECT_EQ(归一化跟踪四边形::从点数组({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), kUnit);
    EXPECT_FALSE(归一化跟踪点::从坐标(std::nan(""), 0));
}

TEST(归一化跟踪四边形构造, FromPixelsDividesWithoutClamping) {
    EXPECT_EQ(归一化跟踪四边形::从像素点({{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}}, 1920, 1080), kUnit);
    EXPECT_FALSE(归一化跟踪四边形::从像素点({{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}}, 0, 1080));
    EXPECT_FALSE(归一化跟踪四边形::从像素点({{0, 0}, {1920, 0}, {1920, 1080}}, 1920, 1080));
    // -192 / 1920 = -0.1 and 2112 / 1920 = 1.1: corners beyond the picture keep their true
    // position.
    const auto outside = 归一化跟踪四边形::从像素点({{-192, 0}, {2112, 0}, {1920, 1080}, {0, 1080}}, 1920, 1080);
    ASSERT_TRUE(outside);
    EXPECT_DOUBLE_EQ(outside->左上.x, -0.1);
    EXPECT_DOUBLE_EQ(outside->右上.x, 1.1);
}

TEST(归一化跟踪四边形几何, BoundsAndBlends) {
    const 归一化跟踪四边形 diamond{{0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}, {0.2, 0.5}};
    const auto r = diamond.外接矩形();
    EXPECT_DOUBLE_EQ(r.x, 0.2);
    EXPECT_DOUBLE_EQ(r.y, 0.2);
    EXPECT_DOUBLE_EQ(r.width, 0.6);
    EXPECT_DOUBLE_EQ(r.height, 0.6);
    const 归一化跟踪四边形 point{{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
    EXPECT_EQ(point.外接矩形(), (归一化矩形{0.3, 0.3, 0, 0}));

    // The blend amount is limited to 0..1, so -0.5 acts as 0 and 2 as 1; NaN has no place in that
    // range and yields no shape.
    EXPECT_EQ(kSmall.插值(kUnit, -0.5), kSmall);
    EXPECT_EQ(kSmall.插值(kUnit, 2), kUnit);
    EXPECT_FALSE(kSmall.插值(kUnit, std::nan("")));
    const auto quarter = kSmall.插值(kUnit, 0.25);
    ASSERT_TRUE(quarter);
    EXPECT_DOUBLE_EQ(quarter->右上.x, 0.4 + (1 - 0.4) * 0.25);
    EXPECT_DOUBLE_EQ(quarter->左下.y, 0.4 + (1 - 0.4) * 0.25);

    const auto a = kUnit.点数组();
    // Blending 4 points with 3 gives 3, the length of the shorter list, instead of failing.
    EXPECT_EQ(插值跟踪点数组({a.begin(), a.end()}, {a[0], a[1], a[2]}, 0.5).size(), 3u);
}

TEST(归一化跟踪四边形编码, RoundTripAndRequiredCorners) {
    Json j = toJson(kSmall);
    EXPECT_EQ(j["右下"]["x"], 0.4);
    EXPECT_EQ(fromJson<归一化跟踪四边形>(j), kSmall);
    j.erase("左下");
    EXPECT_THROW(fromJson<归一化跟踪四边形>(j), JsonDecodeError);
    EXPECT_THROW(fromJson<归一化跟踪点>(Json::parse(R"({"x": 1})")), JsonDecodeError);
}
