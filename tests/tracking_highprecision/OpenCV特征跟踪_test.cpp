// The high-precision tracker's native feature detection and flow: the pyramid
// setting is a level count, the realism statistics see every call, and bad
// input comes back absent.

#include "tracking/highprecision/OpenCV特征跟踪.h"

#include <gtest/gtest.h>

#include "tracking_parity/parity_fixtures.h"

namespace velmora {
namespace {

// Both frames must stay together, since the expected motion holds just for going from the first to
// the second.
struct Pair {
    跟踪工作帧 before;
    跟踪工作帧 after;
};

// The second frame shows the plane 24 px further right.
Pair shifted() {
    test::PlaneSequence s;
    s.texture = test::planeTexture(1000, 800);
    // The translations map frame pixels to texture pixels: texture x 300 is at x = 100 in the
    // first frame and at 124 in the second.
    s.frameToTexture = {test::translate(200, 150), test::translate(176, 150)};
    return {s.frame(0), s.frame(1)};
}

// Invalid pairs count as misses, because the divisor is the whole list. An empty list gives 0/0, a
// NaN that fails either comparison below.
double shareOnTruth(const std::vector<跟踪特征对应>& pairs) {
    int good = 0;
    for (const auto& p : pairs)
        if (p.有效 && std::hypot(p.结束点.x - (p.起始点.x + 24), p.结束点.y - p.起始点.y) < 0.5) ++good;
    return static_cast<double>(good) / static_cast<double>(pairs.size());
}

TEST(OpenCV特征跟踪Test, PyramidSettingIsALevelCount) {
    const auto pair = shifted();
    OpenCV真实性统计器 stats;
    高精度跟踪配置 config;
    config.光流窗口半径 = 10;
    config.光流迭代次数 = 30;
    const auto points = OpenCV跟踪后端::检测特征点(pair.before, config, 跟踪方向来源::forward, &stats,
                                                   cv::Rect2d(150, 120, 340, 240));
    ASSERT_TRUE(points.has_value());
    ASSERT_GE(points->size(), 30u);
    // A 24 px move is more than twice the window radius of 10, so on the full image alone few
    // points can find their way.
    config.金字塔层数 = 1;  // one level: the full image only
    const auto flat = OpenCV跟踪后端::跟踪特征点(pair.before, pair.after, *points, config, std::nullopt,
                                                 跟踪方向来源::forward, &stats);
    ASSERT_TRUE(flat.has_value());
    EXPECT_LT(shareOnTruth(flat->first), 0.2);
    // At level 3, an eighth of the size, the 24 px shrink to 3 px, within the window's reach; the
    // finer levels then refine the estimate.
    config.金字塔层数 = 4;  // levels 0 to 3
    const auto pyramid = OpenCV跟踪后端::跟踪特征点(pair.before, pair.after, *points, config, std::nullopt,
                                                    跟踪方向来源::forward, &stats);
    ASSERT_TRUE(pyramid.has_value());
    EXPECT_GT(shareOnTruth(pyramid->first), 0.9);
    EXPECT_EQ(pyramid->second.实际后端, 跟踪算法后端::openCV);
    EXPECT_FALSE(pyramid->second.回退原因.has_value());
    EXPECT_EQ(pyramid->first.front().起始点, points->front());
    // The same statistics object went through one detection and two flow calls, both forward, and
    // the expected frame count of 2 matches the flow calls.
    const auto snapshot = stats.方向快照(跟踪方向来源::forward);
    EXPECT_EQ(snapshot.OpenCV特征检测次数, 1);
    EXPECT_EQ(snapshot.OpenCV处理帧数, 2);
}

TEST(OpenCV特征跟踪Test, RegionCropKeepsImageCoordinates) {
    const auto pair = shifted();
    高精度跟踪配置 config;
    config.金字塔层数 = 4;
    config.光流窗口半径 = 10;
    const auto points =
        OpenCV跟踪后端::检测特征点(pair.before, config, 跟踪方向来源::backward, nullptr, cv::Rect2d(150, 120, 340, 240));
    ASSERT_TRUE(points.has_value());
    // The crop leaves room for the motion: detection ends at x = 490, a point there moves to 514,
    // and the crop ends at 560. End points left relative to the crop would miss by 100 and 80 px.
    const auto r = OpenCV跟踪后端::跟踪特征点(pair.before, pair.after, *points, config, cv::Rect2d(100, 80, 460, 320),
                                              跟踪方向来源::backward, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(shareOnTruth(r->first), 0.9);
}

TEST(OpenCV特征跟踪Test, RefusalsAndAllInvalidResults) {
    const auto pair = shifted();
    const 高精度跟踪配置 config;
    // The 56 bytes fill 7 x 8 exactly, so the buffer length is no reason for the refusals. In the
    // flow call the two frames also differ in size.
    const 跟踪工作帧 tiny(0, 0, 7, 8, std::vector<uint8_t>(56, 50));
    EXPECT_FALSE(OpenCV跟踪后端::检测特征点(tiny, config, 跟踪方向来源::forward, nullptr, cv::Rect2d(0, 0, 7, 8)));
    EXPECT_FALSE(OpenCV跟踪后端::跟踪特征点(pair.before, tiny, {{1, 1}}, config, std::nullopt, 跟踪方向来源::forward,
                                            nullptr));
    // An empty point list gives an absent result, not a present one without pairs.
    EXPECT_FALSE(OpenCV跟踪后端::跟踪特征点(pair.before, pair.after, {}, config, std::nullopt, 跟踪方向来源::forward,
                                            nullptr));
    // A uniform frame of the same size passes the input checks but has no texture in which a point
    // could be confirmed there and back.
    const 跟踪工作帧 flat(1, 0, pair.before.宽度(), pair.before.高度(),
                          std::vector<uint8_t>(static_cast<size_t>(pair.before.宽度() * pair.before.高度()), 128));
    const std::vector<cv::Point2d> points{{100.25, 100.5}, {300, 200}};
    const auto lost = OpenCV跟踪后端::跟踪特征点(pair.before, flat, points, config, std::nullopt, 跟踪方向来源::forward,
                                                 nullptr);
    // Losing the points is a present result with a reason, unlike a refusal. The pairs keep the
    // order and exact starting points of the input, so callers can match them by index.
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->second.回退原因, "OpenCV无有效前后向结果");
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_FALSE(lost->first[i].有效);
        EXPECT_EQ(lost->first[i].起始点, points[i]);
    }
}

TEST(模板验证调度器Test, IntervalsAndAdjustment) {
    高精度跟踪配置 config;
    // An interval of 0 is raised to 1, and the maximum is 8 unless the setting itself is larger,
    // as 12 is below.
    config.模板验证间隔 = 0;
    EXPECT_EQ(模板验证调度器(config).基线间隔, 1);
    EXPECT_EQ(模板验证调度器(config).最大间隔, 8);
    config.模板验证间隔 = 12;
    EXPECT_EQ(模板验证调度器(config).最大间隔, 12);
    模板验证调度器 s(高精度跟踪配置::默认());
    // The first question is due and starts the count at frame 10. With an interval of 3, frames 11
    // and 12 are too early and 13 is due. Frame 4 lies before 10 and is not due, though it is 6
    // frames away.
    EXPECT_TRUE(s.是否到期(10));
    EXPECT_FALSE(s.是否到期(11));
    EXPECT_FALSE(s.是否到期(12));
    EXPECT_FALSE(s.是否到期(4));
    EXPECT_TRUE(s.是否到期(13));
    // A good step with a full score stretches the interval from 3 to 4; without a score it returns
    // to 3, and a NaN in the last argument drops it to 1.
    s.调整(跟踪质量状态::good, 1.0, 高精度跟踪配置::默认(), 0.9);
    EXPECT_EQ(s.当前间隔, 4);
    s.调整(跟踪质量状态::good, std::nullopt, 高精度跟踪配置::默认(), 0.9);
    EXPECT_EQ(s.当前间隔, 3);
    s.调整(跟踪质量状态::good, 1.0, 高精度跟踪配置::默认(), std::nan(""));
    EXPECT_EQ(s.当前间隔, 1);
    // A box in doubt is judged on every frame, however well it still scores.
    s.调整(跟踪质量状态::good, 1.0, 高精度跟踪配置::默认(), 0.9);
    // Two good steps bring the interval back to 3, so the 1 expected after the doubtful state
    // comes from that state and not from the NaN before.
    s.调整(跟踪质量状态::good, 1.0, 高精度跟踪配置::默认(), 0.9);
    ASSERT_EQ(s.当前间隔, 3);
    s.调整(跟踪质量状态::suspectedLost, 1.0, 高精度跟踪配置::默认(), 0.9);
    EXPECT_EQ(s.当前间隔, 1);
}

}  // namespace
}  // namespace velmora
