/*
 * Pins down the user's composition offset and the pan room it leaves. An offset is applied on top
 * of a stabilizing matrix, a safe area is derived from the transforms in a trajectory cache, and
 * ranges read from that area are then checked and quantized for sliders. Shifts are fractions of
 * the canvas, so expected pixels come from multiplying by W or H.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stabilization/core/目标稳定构图计算器.h"
#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization_test_support.h"

using namespace velmora;
using velmora::test::样本;

namespace {

constexpr double W = 1920, H = 1080;

// Wraps the transforms in a cache holding one segment, with samples 0.1 s apart and the first at
// 0.1 s.
目标稳定轨迹缓存 单片段缓存(std::vector<目标稳定仿射变换> transforms, bool fill, double ratio = 1) {
    目标稳定轨迹缓存::片段 piece;
    double t = 0;
    for (const auto& m : transforms) piece.样本数组.push_back(样本(t += 0.1, m));
    return 目标稳定轨迹缓存({piece}, ratio, 目标稳定防抖模式::标准, fill);
}

}  // namespace

TEST(CompositionOffset, ZoomLimitVersionTextAndJson) {
    EXPECT_EQ(目标稳定构图偏移(0.1, -0.2, 0.5).用户缩放倍率, 1.0);
    EXPECT_EQ(目标稳定构图偏移(0.1, -0.2, 2.5).用户缩放倍率, 2.0);
    EXPECT_EQ(目标稳定构图偏移::默认.配置版本(), "composition-v2:0:0:1000000");
    // Each part is the value times one million, rounded to an integer: 0.0125 gives 12500. On the
    // next line -0.4 becomes a plain 0, while -0.5 rounds away from zero to -1.
    EXPECT_EQ(目标稳定构图偏移(0.0125, 0, 1.25).配置版本(), "composition-v2:12500:0:1250000");
    EXPECT_EQ(目标稳定构图偏移(-0.0000004, -0.0000005, 1).配置版本(), "composition-v2:0:-1:1000000");

    目标稳定构图偏移 wide;
    // Assigning the field skips the constructor's limit of 1 to 2, which is how 2.5 gets into the
    // JSON at all.
    wide.用户缩放倍率 = 2.5;
    const Json j = toJson(wide);
    EXPECT_EQ(fromJson<目标稳定构图偏移>(j).用户缩放倍率, 2.5);  // decoding keeps the stored zoom
    Json missing = j;
    missing.erase("垂直归一化偏移");
    EXPECT_THROW(fromJson<目标稳定构图偏移>(missing), JsonDecodeError);
}

TEST(CompositionOffset, AppliedAfterTheStabilization) {
    const auto M = test::相似(1.1, 0.2, 30, -5);
    EXPECT_EQ(目标稳定构图计算器::应用构图偏移(M, 目标稳定构图偏移::默认, W, H), M);
    // 0.1 of 1920 is 192 px, so x goes from 10 to 202.
    const auto shifted = 目标稳定构图计算器::应用构图偏移(目标稳定仿射变换::单位, 目标稳定构图偏移(0.1, 0, 1), W, H);
    EXPECT_EQ(shifted.变换点({10, 20}), (二维点{202, 20}));
    const auto framed = 目标稳定构图计算器::应用构图偏移(M, 目标稳定构图偏移(0.05, -0.1, 1.5), W, H);
    const auto p = M.变换点({400, 300});
    const auto q = framed.变换点({400, 300});
    EXPECT_NEAR(q.x, W / 2 + (p.x - W / 2) * 1.5 + 0.05 * W, 1e-9);
    EXPECT_NEAR(q.y, H / 2 + (p.y - H / 2) * 1.5 - 0.1 * H, 1e-9);
}

TEST(SafeArea, IdentityTrajectoryAllowsExactlyHalfTheExtraZoom) {
    const auto area = 目标稳定构图计算器::安全区域(单片段缓存({{}, {}, {}}, false), W, H);
    ASSERT_TRUE(area.是否可用);
    // Three samples with four constraints each.
    EXPECT_EQ(area.约束数组.size(), 12u);
    EXPECT_TRUE(area.是否允许(0, 0, 1));
    EXPECT_FALSE(area.是否允许(0.01, 0, 1));
    // Zoom 1.5 adds half a canvas width, a quarter on each side, so 0.25 is the last allowed shift
    // and 0.26 is refused.
    EXPECT_TRUE(area.是否允许(0.25, 0.25, 1.5));
    EXPECT_FALSE(area.是否允许(0.26, 0, 1.5));
    EXPECT_FALSE(area.是否允许(0, -0.26, 1.5));
    const auto h = area.水平偏移范围(0, 1.5);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->下限, -0.25, 1e-12);
    EXPECT_NEAR(h->上限, 0.25, 1e-12);
    const auto v = area.垂直偏移范围(0.1, 1.8);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->上限, 0.4, 1e-12);
    EXPECT_FALSE(area.水平偏移范围(0.3, 1.5));  // the vertical shift alone already uncovers an edge
    EXPECT_NEAR(area.限制水平偏移(0.9, 0, 1.5), 0.25, 1e-12);
    EXPECT_NEAR(area.限制垂直偏移(-0.9, 0, 1.2), -0.1, 1e-12);
    // A vertical shift of 0.3 leaves no horizontal range, so the limiter falls back to 0 instead
    // of keeping 0.1.
    EXPECT_EQ(area.限制水平偏移(0.1, 0.3, 1.5), 0);
    EXPECT_TRUE(area.允许居中缩放(0.5));
    EXPECT_TRUE(area.允许居中缩放(3));
}

TEST(SafeArea, EdgeFillWidensTheArea) {
    // Fill ratio 1.2 gives (1.2 - 1) / 2 = 0.1 of room even at user zoom 1.
    const auto area = 目标稳定构图计算器::安全区域(单片段缓存({{}, {}}, true, 1.2), W, H);
    EXPECT_TRUE(area.是否允许(0.1, 0, 1));
    EXPECT_FALSE(area.是否允许(0.11, 0, 1));
    // A moving trajectory: every sample adds its constraints.
    const auto moving = 目标稳定构图计算器::安全区域(单片段缓存({{}, test::平移变换(0.05 * W, 0)}, false), W, H);
    const auto range = moving.水平偏移范围(0, 1.5);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->下限, -0.25, 1e-12);   // the identity sample
    EXPECT_NEAR(range->上限, 0.175, 1e-12);   // the shifted sample: (960 - 96 * 1.5 - 960 * 1.5 + 960) / 1920
}

TEST(SafeArea, DegenerateInputMakesItUnavailable) {
    auto infinite = 目标稳定仿射变换::单位;
    infinite.m13 = -1.0 / W;  // sends the right edge to infinity
    const 目标稳定构图安全区域 cases[] = {
        目标稳定构图计算器::安全区域(目标稳定轨迹缓存({}, 1, 目标稳定防抖模式::标准, false), W, H),
        目标稳定构图计算器::安全区域(单片段缓存({{}}, false), 0, H),
        目标稳定构图计算器::安全区域(单片段缓存({{}, infinite}, false), W, H),
        目标稳定构图计算器::安全区域(单片段缓存({{}, {0, 0, 0, 0, 0, 0, 0, 0, 1}}, false), W, H),
    };
    // An unavailable area refuses even the neutral placement, gives no range, and limits every
    // requested shift here to 0.
    for (const auto& area : cases) {
        EXPECT_FALSE(area.是否可用);
        EXPECT_FALSE(area.是否允许(0, 0, 1));
        EXPECT_FALSE(area.水平偏移范围(0, 1));
        EXPECT_EQ(area.限制水平偏移(0.3, 0, 1), 0);
        EXPECT_EQ(area.限制垂直偏移(0.3, 0, 1), 0);
    }
}

TEST(CompositionSliders, RangeCheckAndQuantization) {
    using 目标稳定构图连续Slider量化器::量化;
    EXPECT_EQ(量化(0.12345, 0, 1), 0.123);
    EXPECT_EQ(量化(0.1236, 0, 1), 0.124);
    EXPECT_EQ(量化(2, 0, 1), 1);
    EXPECT_EQ(量化(-1, 0, 1), 0);
    // With reversed bounds or a NaN value the result is the lower bound argument.
    EXPECT_EQ(量化(0.5, 1, 0), 1);
    EXPECT_EQ(量化(std::nan(""), -0.25, 0.25), -0.25);
    EXPECT_NEAR(量化(0.0004, -0.2505, 0.25), 0.0005, 1e-15);  // the grid starts at the lower bound

    using 目标稳定构图Slider范围验证器::校验范围;
    // A slider needs at least one 0.001 step of travel: half a step is refused, exactly one is
    // kept.
    EXPECT_FALSE(校验范围(目标稳定构图闭区间{0, 0.0005}));
    EXPECT_EQ(校验范围(目标稳定构图闭区间{0, 0.001}), (目标稳定构图闭区间{0, 0.001}));
    EXPECT_FALSE(校验范围(std::nullopt));
    EXPECT_FALSE(校验范围(目标稳定构图闭区间{0, std::numeric_limits<double>::infinity()}));
}
