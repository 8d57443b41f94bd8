/*
 * Pins the defaults of the settings snapshot, the values derived from its stored fields, and its
 * JSON form. The stored text and ratio can hold unusable input; the getters turn them into a valid
 * preset and ratio at read time, so the tests set a field and read the getter.
 */
#include <gtest/gtest.h>

#include "stabilization/values/稳定配置快照.h"

using namespace velmora;

TEST(SettingsSnapshot, DefaultsDerivedValuesAndPreviewDefault) {
    const 稳定配置快照 s;
    EXPECT_EQ(s.分量开关(), (目标稳定分量开关{true, true, true, true, true}));
    EXPECT_EQ(s.防抖模式(), 目标稳定防抖模式::专业较强);
    EXPECT_EQ(s.有效固定边缘填充倍率(), 1.2);

    // Preset texts match exactly, case included; empty, unknown or miscased text falls back to the
    // strongest preset instead of failing.
    for (const char* text : {"", "ultra", "Light"}) {
        稳定配置快照 t;
        t.稳定质量 = text;
        EXPECT_EQ(t.防抖模式(), 目标稳定防抖模式::专业较强) << text;
    }
    稳定配置快照 light;
    light.稳定质量 = "light";
    EXPECT_EQ(light.防抖模式(), 目标稳定防抖模式::轻度);

    // The getter limits the ratio to 1.0 through 1.2, so 0.8 reads as 1.0 and 1.5 as 1.2, while
    // NaN reads as 1.0.
    const std::pair<double, double> ratios[] = {{0.8, 1.0}, {1.1, 1.1}, {1.5, 1.2}, {std::nan(""), 1.0}};
    for (auto [given, effective] : ratios) {
        稳定配置快照 t;
        t.固定边缘填充倍率 = given;
        EXPECT_EQ(t.有效固定边缘填充倍率(), effective) << given;
    }

    const auto& p = 稳定配置快照::预览默认();
    EXPECT_EQ(p.分量开关(), (目标稳定分量开关{true, false, false, false, true}));
    EXPECT_EQ(p.固定边缘填充倍率, 1.0);
    EXPECT_EQ(p.稳定质量, "professionalStrong");
}

TEST(SettingsSnapshot, JsonNeedsEveryKey) {
    稳定配置快照 s;
    s.旋转稳定 = false;
    s.固定边缘填充倍率 = 1.05;
    s.稳定质量 = "standard";
    const Json j = toJson(s);
    EXPECT_EQ(j.size(), 7u);
    EXPECT_EQ(fromJson<稳定配置快照>(j), s);
    for (const char* key : {"平移稳定", "透视稳定", "固定边缘填充倍率", "稳定质量"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(fromJson<稳定配置快照>(missing), JsonDecodeError) << key;
    }
}
