/*
 * Checks the per-frame timings, the start-up timings and the mean and maximum helpers. Both timing
 * types clamp in their constructors but decode differently: the per-frame one forgives bad JSON,
 * the start-up one demands its keys and keeps the numbers as stored.
 */
#include "model/跟踪帧耗时统计.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

TEST(跟踪帧耗时统计, ConstructionClampsAndLenientDecoding) {
    const 跟踪帧耗时统计 t(0.001, 0, 0, -0.003, 0, 0, 0, 0, 0, 0, 0, std::nan(""));
    EXPECT_EQ(t.光流耗时, 0);
    EXPECT_EQ(t.总耗时, 0);
    EXPECT_EQ(t.解码耗时, 0.001);

    // The negative number, the text and the absent keys must all read as 0, leaving 0.05 as the
    // only difference from a default object.
    const auto decoded = fromJson<跟踪帧耗时统计>(Json::parse(R"({"总耗时": 0.05, "光流耗时": -1, "模板耗时": "x"})"));
    跟踪帧耗时统计 expected;
    expected.总耗时 = 0.05;
    EXPECT_EQ(decoded, expected);
    const 跟踪帧耗时统计 full(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    EXPECT_EQ(toJson(full).size(), 12u);
    EXPECT_EQ(fromJson<跟踪帧耗时统计>(toJson(full)), full);
}

TEST(跟踪启动阶段耗时, StrictDecodingKeepsStoredValues) {
    const 跟踪启动阶段耗时 t(0.1, 0.2, 0.3, -1, 0.5, 0.6, 0.7, 0.8, std::nullopt);
    EXPECT_EQ(t.金字塔, 0);
    Json j = toJson(t);
    EXPECT_FALSE(j.contains("首个预览"));
    EXPECT_EQ(fromJson<跟踪启动阶段耗时>(j), t);
    j["金字塔"] = -1;
    EXPECT_EQ(fromJson<跟踪启动阶段耗时>(j).金字塔, -1);
    j.erase("金字塔");
    EXPECT_THROW(fromJson<跟踪启动阶段耗时>(j), JsonDecodeError);
    EXPECT_EQ(跟踪启动阶段耗时(0, 0, 0, 0, 0, 0, 0, 0, -2.0).首个预览, 0.0);
}

TEST(跟踪性能统计工具, MeanAndMaximumOfOneField) {
    auto total = [](const 跟踪帧耗时统计& t) { return t.总耗时; };
    // An empty list gives no value instead of 0, which would look like a measured time.
    EXPECT_FALSE(跟踪性能统计工具::平均值({}, total));
    EXPECT_FALSE(跟踪性能统计工具::最大值({}, total));
    跟踪帧耗时统计 a, b;
    a.总耗时 = 0.01;
    b.总耗时 = 0.03;
    EXPECT_EQ(跟踪性能统计工具::平均值({a}, total), 0.01);
    EXPECT_EQ(跟踪性能统计工具::最大值({a}, total), 0.01);
    EXPECT_DOUBLE_EQ(*跟踪性能统计工具::平均值({a, b}, total), 0.02);
    EXPECT_EQ(跟踪性能统计工具::最大值({a, b}, total), 0.03);
}
