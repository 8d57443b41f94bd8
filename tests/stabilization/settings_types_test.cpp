/*
 * Checks the small value types of stabilization one at a time: the transform's point mapping,
 * product and JSON form, the raw texts of the enums, the identity strings of switches and anchor,
 * and the preview decisions. Nothing is shared between the tests except the two non-finite
 * constants.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/core/目标稳定锚点.h"
#include "stabilization/values/目标稳定防抖模式.h"
#include "stabilization/values/目标稳定预览模式.h"

using namespace velmora;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(StabilizationTransform, PointMappingRefusesADegenerateThirdRow) {
    目标稳定仿射变换 m;
    m.tx = 5;
    // With the rest of the third row at zero, m33 alone is the divisor. Values up to and including
    // 1e-12, and non-finite ones, map the point to the origin instead of dividing.
    for (double w : {0.0, 1e-12, kNaN, kInf}) {
        m.m33 = w;
        EXPECT_EQ(m.变换点({3, 4}), (二维点{0, 0})) << w;
    }
    // Just above the threshold the division happens: x is 1 * 1 + 5 = 6 before it is divided by
    // m33.
    m.m33 = 1.0000001e-12;
    const auto p = m.变换点({1, 0});
    EXPECT_DOUBLE_EQ(p.x, 6 / 1.0000001e-12);
    EXPECT_TRUE(目标稳定仿射变换::单位 == 目标稳定仿射变换{});
}

TEST(StabilizationTransform, ProductAppliesTheRightOperandFirst) {
    目标稳定仿射变换 shift;
    shift.tx = 10;
    目标稳定仿射变换 scale;
    scale.a = scale.d = 2;
    // The shift takes (1, 1) to (11, 1) and the scale then gives (22, 2). The opposite order would
    // give (12, 2).
    const auto p = (scale * shift).变换点({1, 1});
    EXPECT_EQ(p, (二维点{22, 2}));
}

TEST(StabilizationTransform, JsonRoundTripsAndNeedsAllNineKeys) {
    // All nine values differ, so two swapped keys would show up as a failed round trip.
    const 目标稳定仿射变换 m{1.5, -0.25, 0.125, 2, 10, -20, 1e-4, -2e-5, 1};
    const Json j = toJson(m);
    EXPECT_EQ(fromJson<目标稳定仿射变换>(j), m);
    EXPECT_EQ(j.size(), 9u);
    Json missing = j;
    missing.erase("m33");
    EXPECT_THROW(fromJson<目标稳定仿射变换>(missing), JsonDecodeError);
}

TEST(QualityPreset, RawValuesRoundTripExactly) {
    for (auto m : enumAllCases<目标稳定防抖模式>()) EXPECT_EQ(目标稳定防抖模式从原始值(原始值(m)), m);
    EXPECT_FALSE(目标稳定防抖模式从原始值("Off"));
    EXPECT_FALSE(目标稳定防抖模式从原始值(""));
    EXPECT_EQ(显示名称(目标稳定防抖模式::轻度), "轻度（120ms）");
    EXPECT_EQ(显示名称(目标稳定防抖模式::专业较强), "专业较强（全局）");
    EXPECT_EQ(平移平滑窗口(目标稳定防抖模式::标准), 0.18);
    EXPECT_EQ(缩放平滑窗口(目标稳定防抖模式::较强), 0.35);
    EXPECT_TRUE(使用全局优化(目标稳定防抖模式::专业));
    EXPECT_FALSE(使用全局优化(目标稳定防抖模式::较强));
}

TEST(ComponentSwitchesAndAnchor, IdentityTextsAndSanitizing) {
    EXPECT_EQ(目标稳定分量开关::默认.标识串(), "11100");
    EXPECT_EQ((目标稳定分量开关{false, true, false, true, true}.标识串()), "01011");

    // Each half is the bit pattern of 0.5 printed as a decimal integer, that is 1022 * 2^52.
    EXPECT_EQ(目标稳定锚点::默认.标识串(), "4602678819172646912-4602678819172646912");
    // Non-finite coordinates become the centre 0.5; finite ones are clamped to 0 through 1, so 1.7
    // gives 1.0 and -0.2 gives 0.0.
    const 目标稳定锚点 a(kNaN, 1.7);
    EXPECT_EQ(a.归一化X, 0.5);
    EXPECT_EQ(a.归一化Y, 1.0);
    const 目标稳定锚点 b(-0.2, kInf);
    EXPECT_EQ(b.归一化X, 0.0);
    EXPECT_EQ(b.归一化Y, 0.5);
    // Negative zero is a different bit pattern; the anchor must not keep it.
    EXPECT_EQ(目标稳定锚点(-0.0, 0).标识串(), 目标稳定锚点(0, 0).标识串());
    // Adding 1 to the bits gives the next double above 0.3. The identity string must tell the two
    // apart, which rounded decimal text could miss.
    const double x = 0.3;
    const double next = std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1);
    EXPECT_NE(目标稳定锚点(x, 0.5).标识串(), 目标稳定锚点(next, 0.5).标识串());
}

TEST(PreviewMode, GateAndAutomaticSwitch) {
    EXPECT_EQ(目标稳定预览模式从原始值("stabilized"), 目标稳定预览模式::稳定后);
    EXPECT_FALSE(目标稳定预览模式从原始值("Stabilized"));
    EXPECT_EQ(显示名称(目标稳定预览模式::原视频), "原视频");
    EXPECT_TRUE(稳定后预览渲染门控::应渲染稳定画面(目标稳定预览模式::稳定后, true));
    EXPECT_FALSE(稳定后预览渲染门控::应渲染稳定画面(目标稳定预览模式::原视频, true));
    // The switch happens only from the original view with both flags true; the next two checks
    // change one condition each and must leave the mode alone.
    EXPECT_EQ(判定稳定预览完成自动切换(目标稳定预览模式::原视频, true, true), 稳定预览完成自动切换::切换至稳定后);
    EXPECT_EQ(判定稳定预览完成自动切换(目标稳定预览模式::稳定后, true, true), 稳定预览完成自动切换::保持当前);
    EXPECT_EQ(判定稳定预览完成自动切换(目标稳定预览模式::原视频, true, false), 稳定预览完成自动切换::保持当前);
}
