/*
 * Checks that a box can be constructed only inside the unit square, and that decoding skips this
 * rule. A decoded box may therefore break the bounds that a constructed one keeps; code that needs
 * them must check again.
 */
#include "model/归一化跟踪框.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(归一化跟踪框构造, AcceptsExactlyTheUnitSquare) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double x, y, w, h;
        bool accepted;
    };
    // Position and size are judged together: in {0.6, 0, 0.5, 0.1} the numbers fit one by one, but
    // 0.6 + 0.5 = 1.1 passes the right edge. There is no tolerance, so 1.0000001 fails, while -0.0
    // passes because it compares equal to 0.
    const Case cases[] = {
        {0, 0, 0, 0, true},           {0, 0, 1, 1, true},         {0.5, 0.5, 0.5, 0.5, true},
        {0.7, 0, 0.3, 0.1, true},     {-0.0, 0, 0.5, 0.5, true},  {0.6, 0, 0.5, 0.1, false},
        {-0.01, 0, 0.1, 0.1, false},  {0, 0, 1.0000001, 0.5, false}, {0, 0.6, 0.1, 0.5, false},
        {nan, 0, 0.1, 0.1, false},    {0, nan, 0.1, 0.1, false},  {0, 0, nan, 0.1, false},
        {0, 0, 0.1, nan, false},      {inf, 0, 0, 0, false},      {0, 0, 0, -inf, false},
        // A box drawn up to the right edge whose sum rounds above 1: refused
        // here, which is why producers clamp the width to 1 - x first.
        {11.223213362359783 / 853.0, 0, (853.0 - 11.223213362359783) / 853.0, 0, false},
        {11.223213362359783 / 853.0, 0, 1 - 11.223213362359783 / 853.0, 0, true},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            const 归一化跟踪框 b(c.x, c.y, c.w, c.h);
            // Exact comparison: an accepted box must keep its right edge bit for bit.
            EXPECT_EQ(b.x + b.width, c.x + c.w);
        } else {
            EXPECT_THROW(归一化跟踪框(c.x, c.y, c.w, c.h), 归一化跟踪框异常) << c.x << " " << c.y << " " << c.w << " " << c.h;
        }
    }
    try {
        归一化跟踪框(2, 0, 0, 0);
    } catch (const 归一化跟踪框异常& e) {
        EXPECT_EQ(e.错误, 归一化跟踪框错误::超出边界);
    }
}

TEST(归一化跟踪框编码, ReadsWithoutTheConstructorCheck) {
    const 归一化跟踪框 b(0.25, 0.5, 0.125, 0.5);
    const Json j = toJson(b);
    EXPECT_EQ(j.size(), 4u);
    EXPECT_EQ(fromJson<归一化跟踪框>(j), b);
    const auto odd = fromJson<归一化跟踪框>(Json::parse(R"({"x": 1.5, "y": -1, "width": 2, "height": 0})"));
    EXPECT_EQ(odd.x, 1.5);
    EXPECT_THROW(fromJson<归一化跟踪框>(Json::parse(R"({"x": 0, "y": 0, "width": 0})")), JsonDecodeError);
    EXPECT_EQ(归一化跟踪框零, 归一化跟踪框(0, 0, 0, 0));
}
