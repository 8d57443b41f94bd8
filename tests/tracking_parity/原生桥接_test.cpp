// The native parity bridge's handling of settings: the pyramid setting is the
// highest level, and integer settings beyond 32 bits are clamped, not fatal.

#include <gtest/gtest.h>

#include "parity_fixtures.h"
#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora {
namespace {

// A plane shifted by 24 px: beyond a 21 x 21 window on the full image, within
// reach once the pyramid has levels above it.
struct ShiftedPair {
    跟踪工作帧 before;
    跟踪工作帧 after;
    std::vector<点> points;
};

ShiftedPair shiftedPair() {
    test::PlaneSequence s;
    s.texture = test::planeTexture(1000, 800);
    s.frameToTexture = {test::translate(200, 150), test::translate(176, 150)};
    ShiftedPair p{s.frame(0), s.frame(1), {}};
    PellmarkParity配置 config;
    config.最大特征点数 = 40;
    auto detected = PellmarkParityOpenCV::检测特征(p.before, config, cv::Rect2d(150, 120, 340, 240));
    if (detected) p.points = detected->点;
    return p;
}

double shareTrackedToTruth(const ShiftedPair& p, const PellmarkParity光流输出& flow) {
    int good = 0;
    for (size_t i = 0; i < p.points.size(); ++i)
        if (flow.状态[i] && std::hypot(flow.点[i].x - (p.points[i].x + 24), flow.点[i].y - p.points[i].y) < 0.5) ++good;
    return static_cast<double>(good) / static_cast<double>(p.points.size());
}

TEST(PellmarkParityOpenCVTest, PyramidSettingIsTheHighestLevel) {
    const auto pair = shiftedPair();
    ASSERT_GE(pair.points.size(), 20u);
    PellmarkParity配置 config;
    config.LK金字塔层数 = 0;  // the full image only
    const auto flat = PellmarkParityOpenCV::跟踪特征(pair.before, pair.after, pair.points, config);
    ASSERT_TRUE(flat.has_value());
    EXPECT_LT(shareTrackedToTruth(pair, *flat), 0.2);
    config.LK金字塔层数 = 3;  // levels 0 to 3: a 24 px shift is 3 px at the top
    const auto pyramid = PellmarkParityOpenCV::跟踪特征(pair.before, pair.after, pair.points, config);
    ASSERT_TRUE(pyramid.has_value());
    EXPECT_GT(shareTrackedToTruth(pair, *pyramid), 0.9);
}

TEST(PellmarkParityOpenCVTest, SettingsBeyondThirtyTwoBitsAreClampedAndReported) {
    const auto pair = shiftedPair();
    PellmarkParity配置 config;
    config.最大特征点数 = int64_t{1} << 40;
    config.RANSAC最大迭代 = int64_t{1} << 35;
    config.LK金字塔层数 = -(int64_t{1} << 33);
    EXPECT_EQ(PellmarkParityOpenCV::超出32位的设置(config),
              (std::vector<std::string>{"最大特征点数", "LK金字塔层数", "RANSAC最大迭代"}));
    const auto detected = PellmarkParityOpenCV::检测特征(pair.before, config, cv::Rect2d(150, 120, 340, 240));
    ASSERT_TRUE(detected.has_value());
    EXPECT_GT(detected->点.size(), 50u);
    const auto flow = PellmarkParityOpenCV::跟踪特征(pair.before, pair.after, detected->点, config);
    EXPECT_TRUE(flow.has_value());
    EXPECT_TRUE(PellmarkParity配置{}.参数摘要().size() > 0);
    EXPECT_TRUE(PellmarkParityOpenCV::超出32位的设置(PellmarkParity配置{}).empty());
}

TEST(PellmarkParityOpenCVTest, FlowWithoutPointsOrWithFramesOfDifferentSizeIsAbsent) {
    const auto pair = shiftedPair();
    const PellmarkParity配置 config;
    EXPECT_FALSE(PellmarkParityOpenCV::跟踪特征(pair.before, pair.after, {}, config).has_value());
    const 跟踪工作帧 other(1, 0, 100, 100, {});
    EXPECT_FALSE(PellmarkParityOpenCV::跟踪特征(pair.before, other, pair.points, config).has_value());
    // Every status false still gives a full output with the input positions.
    const 跟踪工作帧 flat(1, 0, pair.before.宽度(), pair.before.高度(),
                          std::vector<uint8_t>(static_cast<size_t>(pair.before.宽度() * pair.before.高度()), 128));
    const auto lost = PellmarkParityOpenCV::跟踪特征(pair.before, flat, pair.points, config);
    ASSERT_TRUE(lost.has_value());
    ASSERT_EQ(lost->点.size(), pair.points.size());
    for (bool s : lost->状态) EXPECT_FALSE(s);
    PellmarkParity配置 none;
    none.最大特征点数 = 0;
    EXPECT_FALSE(PellmarkParityOpenCV::检测特征(pair.before, none, cv::Rect2d(0, 0, 640, 480)).has_value());
}

// A tracker keeps the pyramids of the frames it tracks between; whatever it
// finds cached or has to prepare again, the flow is the uncached one.
TEST(PellmarkParityOpenCVTest, CachedPreparationsGiveTheUncachedFlow) {
    test::PlaneSequence s;
    s.texture = test::planeTexture(1000, 800);
    s.frameToTexture = {test::translate(200, 150), test::translate(194, 153), test::translate(187, 149)};
    const 跟踪工作帧 frames[] = {s.frame(0), s.frame(1), s.frame(2)};
    PellmarkParity配置 config;
    config.最大特征点数 = 60;
    const auto detected = PellmarkParityOpenCV::检测特征(frames[0], config, cv::Rect2d(150, 120, 340, 240));
    ASSERT_TRUE(detected.has_value());
    PellmarkParity配置 wide = config;
    wide.LK窗口半径 = config.LK窗口半径 + 4;
    // Pairs in the order a tracker meets them: a frame is used again (hit),
    // with other settings (prepared again), and after it was dropped.
    const struct {
        int from, to;
        const PellmarkParity配置* settings;
    } steps[] = {{0, 1, &config}, {1, 2, &config}, {0, 2, &config}, {0, 2, &wide}, {0, 1, &config}, {1, 0, &config}};
    PellmarkParity光流准备缓存 cache(2);
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.from << " -> " << step.to);
        const auto& a = frames[step.from];
        const auto& b = frames[step.to];
        const auto plain = PellmarkParityOpenCV::跟踪特征(a, b, detected->点, *step.settings);
        const auto cached = PellmarkParityOpenCV::跟踪特征(a, b, detected->点, *step.settings, &cache);
        ASSERT_TRUE(plain && cached);
        EXPECT_EQ(cached->点, plain->点);
        EXPECT_EQ(cached->状态, plain->状态);
        EXPECT_EQ(cached->FB误差, plain->FB误差);
        EXPECT_EQ(cached->前向误差, plain->前向误差);
        EXPECT_EQ(cached->后向误差, plain->后向误差);
    }
}

}  // namespace
}  // namespace velmora
