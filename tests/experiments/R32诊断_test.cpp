// The small-target bench's refinement and scale diagnostics, as tables of their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "experiments/state/R32A前后向尺度诊断.h"
#include "experiments/state/R32小目标亚像素诊断.h"

namespace velmora {
namespace {

namespace 诊断 = R32小目标亚像素诊断;
namespace 尺度 = R32A前后向尺度诊断;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(R32小目标亚像素诊断Test, GradientsMaskAndAnchors) {
    // Row-major 3 x 3 picture. A gradient needs neighbours on both sides, so only the centre
    // qualifies: 60 - 40 = 20 across and 80 - 20 = 60 down.
    const std::vector<uint8_t> three{10, 20, 30, 40, 50, 60, 70, 80, 90};
    const auto one = 诊断::梯度样本(three, 3, 3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 1);
    EXPECT_EQ(one[0].x分量, 20.0);  // plain differences, not halved
    EXPECT_EQ(one[0].y分量, 60.0);
    // Two rows leave no interior pixel. The next call claims 3 x 4 = 12 pixels for 9 bytes, and a
    // length that does not fit gives an empty result.
    EXPECT_TRUE(诊断::梯度样本(std::vector<uint8_t>(8, 0), 4, 2).empty());
    EXPECT_TRUE(诊断::梯度样本(three, 3, 4).empty());

    // A 5 x 5 picture has 3 x 3 interior pixels, hence 9 samples. On flat ground both strength and
    // direction are plain zeros.
    const std::vector<uint8_t> flat(25, 100);
    const auto flatSamples = 诊断::梯度样本(flat, 5, 5);
    ASSERT_EQ(flatSamples.size(), 9u);
    EXPECT_EQ(flatSamples[0].强度, 0.0);
    EXPECT_EQ(flatSamples[0].方向, 0.0);
    // A strength of 0 meets a threshold of 0, so the 9 interior pixels pass while the 16 border
    // pixels stay false.
    const auto zeroThreshold = 诊断::稳定纹理掩码(flat, 5, 5, 50, 248, 0.0);
    EXPECT_EQ(std::count(zeroThreshold.begin(), zeroThreshold.end(), true), 9);
    const auto negative = 诊断::稳定纹理掩码(flat, 5, 5, 101, 248, -3.0);
    EXPECT_EQ(std::count(negative.begin(), negative.end(), true), 0);  // outside the brightness window
    // A picture too low for interior pixels still gets a mask of full length, whereas a size that
    // contradicts the data gets an empty one.
    EXPECT_EQ(诊断::稳定纹理掩码(std::vector<uint8_t>(10, 9), 5, 2, 0).size(), 10u);
    EXPECT_TRUE(诊断::稳定纹理掩码(flat, 5, 4, 0).empty());

    // Equal strengths closer than the spacing: the earlier in row-major order wins; a spacing
    // below 0.5 still rejects a second anchor on the same pixel.
    const std::vector<R32梯度样本> samples{{2, 1, 3, 4, 20, 0}, {3, 1, 0, 20, 20, 1.0}, {2, 1, 0, 0, 20, 0}, {9, 9, 1, 1, 5, 0}};
    // The fourth sample's strength of 5 is under 18. Of the other three, the one at (3, 1) is 1 px
    // from (2, 1), less than the spacing of 2, and one repeats (2, 1), so a single anchor remains.
    // With a spacing of 0.1 the neighbour at 1 px is kept as well.
    const auto anchors = 诊断::选择边缘锚点(samples, 10, 18.0, 2.0);
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0].x, 2.0);
    EXPECT_EQ(anchors[0].方向一致性, 1.0);
    EXPECT_EQ(诊断::选择边缘锚点(samples, 10, 18.0, 0.1).size(), 2u);
    EXPECT_TRUE(诊断::选择边缘锚点(samples, 0).empty());
}

TEST(R32小目标亚像素诊断Test, PeaksCandidatesGatesAndAcceptance) {
    EXPECT_EQ(诊断::抛物线峰值偏移(1, 2, 1), 0.0);
    // The parabola through 0, 1, 1 peaks halfway between the last two: 0.5 * (0 - 1) / (0 - 2 + 1)
    // = 0.5. Equal values have no peak and a NaN has no usable one; both give 0.
    EXPECT_EQ(诊断::抛物线峰值偏移(0, 1, 1), 0.5);
    EXPECT_EQ(诊断::抛物线峰值偏移(3, 3, 3), 0.0);
    EXPECT_EQ(诊断::抛物线峰值偏移(NAN, 1, 1), 0.0);

    // An offset equal to the radius is still accepted. The score matches 0.65 * 0.8 + 0.35 * 0.9 =
    // 0.835.
    const auto atEdge = 诊断::评估边缘候选(2.0, 0.8, 0.9, 0.55, 0.5, 2.0);
    EXPECT_TRUE(atEdge.是否接受);
    EXPECT_NEAR(atEdge.分数, 0.835, 1e-12);
    // A rejected candidate has its offset cleared, so 2.01 cannot leak into a later sum.
    const auto beyond = 诊断::评估边缘候选(2.01, 0.8, 0.9, 0.55, 0.5, 2.0);
    EXPECT_FALSE(beyond.是否接受);
    EXPECT_EQ(beyond.偏移, 0.0);
    EXPECT_TRUE(诊断::评估边缘候选(0.5, 0.8, 0.9, 0.55, 0.5, 0.1).是否接受);  // radius counts as at least 0.5
    EXPECT_FALSE(诊断::评估边缘候选(0.1, 0.8, 0.2, 0.55, 0.5, 2.0).是否接受);

    EXPECT_EQ(诊断::增量置信度(0.01, 0.02), 1.0);
    // Twice the tolerance halves the confidence: 0.02 / 0.04 = 0.5. Within the tolerance it stays
    // at 1.
    EXPECT_EQ(诊断::增量置信度(0.04, 0.02), 0.5);
    EXPECT_EQ(诊断::联合目标(1.0, kInf, NAN, 0.5, 0.25), 0.45 + 0.5 * 2 + 0.25 * 2);
    EXPECT_EQ(诊断::联合目标(kInf, -1, 0, 1, 1), 4.5);

    // Confidences are held to 0..1, with NaN as 0. The gates are independent: perspective may be
    // open at 0.65 while affine is closed at 0.49.
    const auto gates = 诊断::门控证据(NAN, 1.5, 0.35, 0.49, 0.65);
    EXPECT_EQ(gates.平移置信度, 0.0);
    EXPECT_EQ(gates.旋转置信度, 1.0);
    EXPECT_TRUE(gates.允许尺度());
    EXPECT_FALSE(gates.允许仿射());
    EXPECT_TRUE(gates.允许透视());
    // Low confidence damps the increment rather than removing it: 0.2 leaves 0.15 of it and 0.5
    // leaves half. NaN removes it.
    EXPECT_EQ(诊断::门控尺度增量(1.0, 0.2), 0.15);
    EXPECT_EQ(诊断::门控尺度增量(1.0, 0.5), 0.5);
    EXPECT_EQ(诊断::门控尺度增量(NAN, 0.9), 0.0);
    EXPECT_EQ(诊断::门控透视增量(1.0, 0.6), 0.05);

    // The area limit is inclusive at 0.2, and a NaN change counts as too large. A gain of just
    // 1e-6 is not an improvement, yet it does not raise the second flag as the invalid cases do.
    const struct {
        bool valid;
        double before, after, area;
        R32精修验收结果 expected;
    } cases[] = {
        {false, 1, 0.5, 0, {false, true, "几何无效"}},
        {true, kInf, 0.5, 0, {false, true, "联合目标非有限"}},
        {true, 1, 0.5, 0.21, {false, true, "面积变化过大"}},
        {true, 1, 0.5, NAN, {false, true, "面积变化过大"}},
        {true, 1, 0.5, 0.2, {true, false, "联合目标改善"}},
        {true, 1, 1 - 1e-6, 0, {false, false, "目标未改善"}},
    };
    for (const auto& c : cases) EXPECT_EQ(诊断::验收精修(c.valid, c.before, c.after, c.area), c.expected) << c.expected.原因;
    EXPECT_EQ(诊断::模型自由度(小目标Planar运动模型::affine), 6);
    EXPECT_TRUE(诊断::是否透视模型(小目标Planar运动模型::homography));
    EXPECT_FALSE(诊断::是否透视模型(小目标Planar运动模型::affine));
    EXPECT_EQ(诊断::二阶差分RMS({1, 2}), 0.0);
    // The second difference is 0 - 2 * 1 + 0 = -2, so the RMS is 2. Two values have no second
    // difference and give 0.
    EXPECT_EQ(诊断::二阶差分RMS({0, 1, 0}), 2.0);
    EXPECT_EQ(诊断::中心抖动({{0, 0}, {1, 1}, {0, 0}}), std::hypot(2.0, 2.0));
    EXPECT_EQ(诊断::首分量抖动({{0, 5}, {1, 5}, {0, 5}}), 2.0);
    // A size of 0 is treated as 1, so the value comes back undivided.
    EXPECT_EQ(诊断::按像素归一化(6, 0), 6.0);
    // Parsing accepts the raw name and not the display name.
    EXPECT_EQ(enumFromRaw<R32亚像素Cue>("stableTexture"), R32亚像素Cue::stableTexture);
    EXPECT_FALSE(enumFromRaw<R32亚像素Cue>("Stable Texture"));
    EXPECT_EQ(显示名称(R32亚像素Cue::stableTexture), "Stable Texture");
}

R3PlanarTrace记录 trace(double area, double evidence, const char* direction = "forward") {
    R3PlanarTrace记录 t;
    t.方向标签 = direction;
    t.局部面积尺度 = area;
    t.视觉边缘面积尺度证据 = evidence;
    return t;
}

TEST(R32A前后向尺度诊断Test, DirectionSummariesAndComparisons) {
    const auto empty = 尺度::方向摘要({});
    EXPECT_EQ(empty.方向, "unknown");
    EXPECT_EQ(empty.样本数, 0);
    EXPECT_FALSE(empty.仍在增长);

    // Two samples give a slope of 1.5 - 1.0 = 0.5 per step but are too few for the high-frequency
    // measure, which stays 0.
    const auto two = 尺度::方向摘要({trace(1.0, 1.0), trace(1.5, 2.0)});
    EXPECT_EQ(two.高频呼吸, 0.0);
    EXPECT_EQ(two.低频斜率, 0.5);
    EXPECT_TRUE(two.仍在增长);
    // Samples without a usable evidence value still count everywhere but in the evidence measures.
    const auto mixed = 尺度::方向摘要({trace(1.0, 0.0), trace(1.0, NAN, "x"), trace(1.0, std::exp(1.0))});
    EXPECT_EQ(mixed.样本数, 3);
    EXPECT_EQ(mixed.局部面积末值, 1.0);
    // Zero and NaN evidence have no logarithm to compare. One sample is left, with |ln(1 / e)| =
    // 1.
    EXPECT_NEAR(mixed.估计与视觉证据平均对数差, 1.0, 1e-12);
    EXPECT_FALSE(mixed.仍在增长);
    // A rise per step equal to the tolerance does not count as growth.
    EXPECT_FALSE(尺度::是否增长({0, 1e-6, 2e-6}, 1e-6));
    // The helper sets no area ratio, and the missing value becomes 0.
    EXPECT_EQ(R32A尺度诊断样本::从Trace(trace(1, 1)).面积比, 0.0);

    EXPECT_EQ(尺度::对数比距离(2, 0), kInf);
    EXPECT_EQ(尺度::对数比距离(2, 2), 0.0);
    // The first limit is inclusive: 0.1 passes and 0.11 fails. NaN in the last two arguments does
    // not block the result.
    EXPECT_TRUE(尺度::一致性通过(0.1, 0.25, 0, 0));
    EXPECT_FALSE(尺度::一致性通过(0.11, 0.25, 0, 0));
    EXPECT_TRUE(尺度::一致性通过(0.1, 0.25, NAN, NAN));
    const R32A仿射变换 forward{1, 0, 0, 1, 3, 0}, backward{1, 0, 0, 1, -3, 0.5};
    // The shifts of 3 and -3 cancel, which leaves the backward 0.5 in y as the error.
    EXPECT_EQ(尺度::往返误差(forward, backward, {2, 2}, {2, 2}), 0.5);

    // Both ends are included. A single value is the start, and a count of 0 gives an empty list.
    EXPECT_EQ(尺度::线性序列(3, 0, 1), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(尺度::线性序列(1, 4, 9), (std::vector<double>{4}));
    EXPECT_TRUE(尺度::线性序列(0, 4, 9).empty());
    EXPECT_EQ(尺度::合成面积尺度序列(4, 2, 0, 0), (std::vector<double>(4, 1.0)));
    // A synthetic scale that would drop to zero or below is held at 1e-6, so area scales stay
    // positive.
    EXPECT_EQ(尺度::合成面积尺度序列(5, 1, 0, -1)[2], 1e-6);
    EXPECT_TRUE(尺度::合成面积尺度序列(5, 0, 0, 0).empty());
    EXPECT_TRUE(尺度::无强制尺度标记({}));
    EXPECT_FALSE(尺度::无强制尺度标记({"reverseForcedShrink"}));
    EXPECT_FALSE(尺度::无强制尺度标记({"scaleClamp"}));
    EXPECT_EQ(尺度::斜率差({1, 2}, {}), 0.0);
    // The slopes are 1 and 0. An empty sequence, as in the line above, gives a difference of 0.
    EXPECT_EQ(尺度::斜率差({1, 2}, {1, 1}), 1.0);
}

}  // namespace
}  // namespace velmora
