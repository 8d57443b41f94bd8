// The tracking trajectory query that stabilization and the preview read through.

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/core/跟踪轨迹查询器.h"
#include "tracking_fixture.h"

using namespace velmora;
using 跟踪轨迹查询器::时间容差;

namespace {

// Direction, feature count and reason are derived from the index or fixed, so a test can tell from
// a query result which source frame supplied each field. Even indices are forward, odd ones
// backward, and frame 2 has 20 features. Without a box the frame has no quad either.
跟踪帧结果 帧(double t, int64_t index, std::optional<归一化跟踪框> box, std::optional<double> confidence = std::nullopt,
              跟踪质量状态 state = 跟踪质量状态::good, 跟踪帧状态 frameState = 跟踪帧状态::跟踪中) {
    跟踪帧结果参数 p;
    p.帧编号 = index;
    p.当前时间 = t;
    p.目标位置 = box;
    if (box) p.目标四边形 = 归一化跟踪四边形::从点数组({{box->x, box->y}, {box->x + box->width, box->y},
                                                       {box->x + box->width, box->y + box->height},
                                                       {box->x, box->y + box->height}});
    p.跟踪置信度 = confidence;
    p.质量状态 = state;
    p.帧状态 = frameState;
    p.方向来源 = index % 2 ? 跟踪方向来源::backward : 跟踪方向来源::forward;
    p.特征点数量 = index * 10;
    p.回退原因 = "measured";
    return 跟踪帧结果::创建(p);
}

// The start also serves as the initialization time.
跟踪结果 结果(std::vector<跟踪帧结果> frames, double start, double end) {
    return 跟踪结果(Uuid::generate(), Uuid::generate(), std::move(frames), "test", "1", true, start, start, end, 0);
}

}  // namespace

TEST(TrajectoryQuery, RangeAndExactFrames) {
    const 归一化跟踪框 a(0.1, 0.1, 0.2, 0.2), b(0.3, 0.2, 0.4, 0.2);
    const auto r = 结果({帧(1.0, 1, a, 0.8), 帧(2.0, 2, b)}, 1.0, 2.0);
    // A missing result and a NaN time both count as out of range, so callers need not check for
    // them first.
    EXPECT_EQ(跟踪轨迹查询器::查询(nullptr, 1.5), 跟踪轨迹显示状态::范围外);
    EXPECT_EQ(跟踪轨迹查询器::查询(&r, std::nan("")), 跟踪轨迹显示状态::范围外);
    EXPECT_EQ(跟踪轨迹查询器::查询(&r, 1.0 - 2 * 时间容差), 跟踪轨迹显示状态::范围外);
    // Half a tolerance before the start is still in range and returns the stored first frame
    // itself, not an interpolated one.
    const auto early = 跟踪轨迹查询器::查询(&r, 1.0 - 0.5 * 时间容差);
    ASSERT_TRUE(early.位于跟踪范围 && early.查询结果);
    EXPECT_EQ(early.查询结果->结果, r.帧结果数组()[0]);
    EXPECT_FALSE(early.查询结果->是否插值);
    // Close enough to a frame, the query snaps to it instead of blending, so the stored frame
    // comes back unchanged.
    const auto near = 跟踪轨迹查询器::查询(&r, 2.0 - 0.9 * 时间容差);
    EXPECT_EQ(near.查询结果->结果, r.帧结果数组()[1]);
    // The range comes from the start and end of the result, not from its frames. With no frames
    // the time is therefore in range but there is nothing to return.
    const auto empty = 结果({}, 0, 1);
    EXPECT_EQ(跟踪轨迹查询器::查询(&empty, 0.5), (跟踪轨迹显示状态{true, std::nullopt}));
}

TEST(TrajectoryQuery, InterpolatesBetweenNeighbours) {
    const 归一化跟踪框 a(0.1, 0.1, 0.2, 0.2), b(0.3, 0.2, 0.4, 0.2);
    const auto r = 结果({帧(1.0, 1, a, 0.8, 跟踪质量状态::warning), 帧(2.0, 2, b, std::nullopt, 跟踪质量状态::suspectedLost,
                                                                      跟踪帧状态::低置信度)},
                        1.0, 2.0);
    const auto half = 跟踪轨迹查询器::查询(&r, 1.5);
    ASSERT_TRUE(half.查询结果);
    const auto& f = half.查询结果->结果;
    EXPECT_TRUE(half.查询结果->是否插值);
    EXPECT_EQ(f.当前时间, 1.5);
    // Box and quad are blended linearly: x is (0.1 + 0.3) / 2 = 0.2, width (0.2 + 0.4) / 2 = 0.3,
    // and the right edge (0.3 + 0.7) / 2 = 0.5.
    EXPECT_NEAR(f.目标位置->x, 0.2, 1e-15);
    EXPECT_NEAR(f.目标位置->width, 0.3, 1e-15);
    EXPECT_NEAR(f.目标四边形->右下.x, 0.5, 1e-15);
    EXPECT_EQ(f.帧编号, 2);  // the later frame at exactly one half
    // Fields that cannot be blended are taken from the nearer frame, here frame 2: forward, with 2
    // * 10 features.
    EXPECT_EQ(f.方向来源, 跟踪方向来源::forward);
    EXPECT_EQ(f.特征点数量, 20);
    EXPECT_EQ(f.跟踪置信度, 0.8);  // only one side has a confidence
    // Quality and frame state take the worse of the two neighbours, whichever of them is nearer.
    EXPECT_EQ(f.质量状态, 跟踪质量状态::suspectedLost);
    EXPECT_EQ(f.质量等级, 跟踪质量等级::poor);
    EXPECT_EQ(f.帧状态, 跟踪帧状态::低置信度);
    // The reason is dropped even though both neighbours carry one, since a blended frame was not
    // measured.
    EXPECT_FALSE(f.回退原因);
    // A quarter of the way along, the earlier frame is nearer and supplies the number.
    EXPECT_EQ(跟踪轨迹查询器::查询(&r, 1.25).查询结果->结果.帧编号, 1);
}

TEST(TrajectoryQuery, FallsBackToTheNearerFrame) {
    const 归一化跟踪框 a(0.1, 0.1, 0.2, 0.2);
    // The second frame has no box or quad, so there is nothing to blend and one stored frame is
    // returned whole. At 1.6 s that is the one without a position.
    const auto r = 结果({帧(1.0, 1, a), 帧(2.0, 2, std::nullopt)}, 1.0, 2.0);
    const auto at = [&](double t) { return 跟踪轨迹查询器::查询(&r, t).查询结果.value(); };
    EXPECT_EQ(at(1.5).结果.帧编号, 1);  // equal distance: the earlier one
    EXPECT_EQ(at(1.6).结果.帧编号, 2);
    EXPECT_FALSE(at(1.6).是否插值);
}

TEST(TrajectoryQuery, MergedStates) {
    using namespace 跟踪轨迹查询器;
    // The worse state is second here and first in the next check, so a merge that simply picked
    // one side would fail.
    EXPECT_EQ(合并质量状态(跟踪质量状态::warning, 跟踪质量状态::suspectedLost), 跟踪质量状态::suspectedLost);
    EXPECT_EQ(合并质量状态(跟踪质量状态::confirmedLost, 跟踪质量状态::poor), 跟踪质量状态::confirmedLost);
    // Low confidence outranks tracking and a lost target outranks low confidence; only two
    // tracking neighbours stay tracking.
    EXPECT_EQ(合并帧状态(跟踪帧状态::低置信度, 跟踪帧状态::跟踪中), 跟踪帧状态::低置信度);
    EXPECT_EQ(合并帧状态(跟踪帧状态::低置信度, 跟踪帧状态::目标丢失), 跟踪帧状态::目标丢失);
    EXPECT_EQ(合并帧状态(跟踪帧状态::跟踪中, 跟踪帧状态::跟踪中), 跟踪帧状态::跟踪中);
}
