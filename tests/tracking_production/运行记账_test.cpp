#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParityPTS检查器.h"
#include "tracking/production/core/PellmarkParity运行进度.h"

using namespace velmora;
namespace 预算 = PellmarkParity长时预算;

TEST(长时预算, ChunkSizesFollowTheBudget) {
    struct Case {
        int64_t bytes, extra, frames;
    } cases[] = {{746496, 2, 130},      {202800, 0, 180}, {40000000, 0, 0}, {0, -5, 180},
                 {100663296, 0, 0},     {int64_t{1} << 62, 0, 0},   {1, std::numeric_limits<int64_t>::max(), 0}};
    for (const auto& c : cases) EXPECT_EQ(预算::每块帧数(c.bytes, c.extra), c.frames) << c.bytes << " " << c.extra;
    EXPECT_DOUBLE_EQ(预算::每块时长(202800, std::nullopt, 0), 6.0);
    EXPECT_DOUBLE_EQ(预算::每块时长(202800, 59.94, 0), 180 / 59.94);
    EXPECT_EQ(预算::每块时长(40000000, 30.0, 0), 0);
    EXPECT_EQ(预算::MB文本(-5), "0.0 MB");
    EXPECT_EQ(预算::MB文本(100663296), "96.0 MB");
}

TEST(PTS检查器, ForwardRunClassifiesRepeatsGapsAndDisorder) {
    PellmarkParityPTS检查器 c;
    using D = PellmarkParityPTS判定;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, D> steps[] = {{0, D::接受()},        {1.0 / 30, D::接受()}, {1.0 / 30, D::重复()},
                                          {4.0 / 30, D::间隔过大(2)}, {3.0 / 30, D::乱序()}, {nan, D::乱序()}};
    for (const auto& [pts, expected] : steps) EXPECT_EQ(c.检查(pts, PellmarkParity方向::forward, 30.0), expected) << pts;
    EXPECT_EQ(c.重复数, 1);
    EXPECT_EQ(c.遗漏数, 2);
    EXPECT_EQ(c.乱序数, 2);
    EXPECT_DOUBLE_EQ(*c.上次PTS, 4.0 / 30);
}

TEST(PTS检查器, BackwardRunAcceptsDecreasingTimesAndRoundsGaps) {
    PellmarkParityPTS检查器 c;
    using D = PellmarkParityPTS判定;
    EXPECT_EQ(c.检查(1.0, PellmarkParity方向::backward, std::nullopt), D::接受());
    EXPECT_EQ(c.检查(1.0 - 1.4 / 30, PellmarkParity方向::backward, std::nullopt), D::接受());
    EXPECT_EQ(c.检查(1.0, PellmarkParity方向::backward, std::nullopt), D::乱序());
    PellmarkParityPTS检查器 d;
    d.检查(0, PellmarkParity方向::forward, 30.0);
    EXPECT_EQ(d.检查(1.5 / 30, PellmarkParity方向::forward, 30.0), D::间隔过大(1));
    // A huge step is counted, not undefined.
    EXPECT_EQ(d.检查(1e300, PellmarkParity方向::forward, 30.0).种类值, D::种类::间隔过大);
}
