/*
 * Checks the bookkeeping around a run with plain numbers and no video: how many frames a chunk may
 * hold, how successive timestamps are judged, and how frame results add up to a summary. The
 * checker and the accumulator keep state between calls, so the order of the calls in each test is
 * part of what it checks.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParityPTS检查器.h"
#include "tracking/production/core/PellmarkParity运行进度.h"
#include "tracking/production/core/PellmarkParity诊断累加器.h"

using namespace velmora;
namespace 预算 = PellmarkParity长时预算;

TEST(长时预算, ChunkSizesFollowTheBudget) {
    // Frame counts stop at 180, even for a size of 0 with a negative extra, and fall to 0 when
    // frames are too large. The 2^62 size and the largest extra must also give 0 rather than
    // overflow.
    struct Case {
        int64_t bytes, extra, frames;
    } cases[] = {{746496, 2, 130},      {202800, 0, 180}, {40000000, 0, 0}, {0, -5, 180},
                 {100663296, 0, 0},     {int64_t{1} << 62, 0, 0},   {1, std::numeric_limits<int64_t>::max(), 0}};
    for (const auto& c : cases) EXPECT_EQ(预算::每块帧数(c.bytes, c.extra), c.frames) << c.bytes << " " << c.extra;
    // Without a frame rate, 180 frames last 6 s, which is 30 fps; at 59.94 fps they last about
    // 3.003 s.
    EXPECT_DOUBLE_EQ(预算::每块时长(202800, std::nullopt, 0), 6.0);
    EXPECT_DOUBLE_EQ(预算::每块时长(202800, 59.94, 0), 180 / 59.94);
    EXPECT_EQ(预算::每块时长(40000000, 30.0, 0), 0);
    EXPECT_EQ(预算::MB文本(-5), "0.0 MB");
    // A megabyte here is 1048576 bytes: 100663296 / 1048576 = 96.
    EXPECT_EQ(预算::MB文本(100663296), "96.0 MB");
}

TEST(PTS检查器, ForwardRunClassifiesRepeatsGapsAndDisorder) {
    PellmarkParityPTS检查器 c;
    using D = PellmarkParityPTS判定;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From 1/30 to 4/30 is three frame steps, so two frames are missing. The step back to 3/30 and
    // the NaN are both disorder, and neither replaces 4/30 as the last time.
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
    // A step of 1.4 frames rounds to 1 and leaves no gap, while the 1.5 further down rounds to 2
    // and counts one missing frame.
    EXPECT_EQ(c.检查(1.0 - 1.4 / 30, PellmarkParity方向::backward, std::nullopt), D::接受());
    // Going back up to 1.0 is disorder in a backward run, though a forward run would accept it.
    EXPECT_EQ(c.检查(1.0, PellmarkParity方向::backward, std::nullopt), D::乱序());
    PellmarkParityPTS检查器 d;
    d.检查(0, PellmarkParity方向::forward, 30.0);
    EXPECT_EQ(d.检查(1.5 / 30, PellmarkParity方向::forward, 30.0), D::间隔过大(1));
    // A huge step is counted, not undefined.
    EXPECT_EQ(d.检查(1e300, PellmarkParity方向::forward, 30.0).种类值, D::种类::间隔过大);
}

TEST(诊断累加器, CountsModelsAndSwitchesAndSummarizesAnEmptyRun) {
    PellmarkParity诊断累加器 empty;
    // With no frames recorded, the averages and ranges must come out as 0 and the sampling ratio
    // as 1.
    const auto none = empty.生成运行摘要(0, PellmarkParity方向::backward, PellmarkParity运行模型::auto_, {},
                                         PellmarkParity性能实现模式::stage44Gold, {}, 0, {}, {}, {});
    EXPECT_EQ(none.平均面积, 0);
    EXPECT_EQ(none.中心X变化范围, 0);
    EXPECT_EQ(none.抽样比, 1);
    EXPECT_EQ(none.方向, "向前跟踪");

    PellmarkParity诊断累加器 a;
    PellmarkParity帧结果 r;
    r.状态 = PellmarkParity结果状态::valid;
    r.显示四边形 = PellmarkParity四边形(cv::Rect2d(0, 0, 10, 20));
    r.模型 = PellmarkParity模型::similarity;
    r.trace.Accepted中心X = 5;
    r.trace.Accepted中心Y = 10;
    a.记录帧结果(r);
    r.模型 = PellmarkParity模型::affine;
    r.trace.选定模型 = "仿射变换";
    r.trace.Accepted中心X = 9;
    a.记录帧结果(r);
    // The same r is reused, so this held frame still carries the affine model and trace. It adds
    // nothing to 模型帧数 or the switches, yet counts in Affine帧数.
    r.状态 = PellmarkParity结果状态::held;
    a.记录帧结果(r);
    EXPECT_EQ(a.模型切换次数, 1);
    EXPECT_EQ(a.模型帧数, (std::map<std::string, int64_t>{{"相似变换", 1}, {"仿射变换", 1}}));
    EXPECT_EQ(a.Affine帧数, 2);  // counted by the trace's chosen model on every measured frame
    const auto s = a.生成运行摘要(3, PellmarkParity方向::forward, PellmarkParity运行模型::auto_, {},
                                  PellmarkParity性能实现模式::stage44Gold, {}, 3, {}, {}, {});
    EXPECT_EQ(s.有效帧数, 2);
    EXPECT_EQ(s.保持帧数, 1);
    // Both valid frames show the 10 x 20 box, so the mean is 200; the centre's x goes from 5 to 9,
    // a range of 4.
    EXPECT_DOUBLE_EQ(s.平均面积, 200);
    EXPECT_DOUBLE_EQ(s.中心X变化范围, 4);
    EXPECT_EQ(s.真实测量帧数, 3);
}
