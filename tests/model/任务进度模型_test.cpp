/*
 * Pins how a progress value treats bad numbers on its write paths and on its read path.
 * Construction and 更新 pull negative or overlarge input into range, while JSON decoding keeps
 * out-of-range numbers as they stand and throws on an absent required key or an unknown stage
 * text.
 */
#include "model/任务进度模型.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(任务进度模型构造, ClampsEachFieldOnItsOwn) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double fraction;
        double expected;
    };
    // Non-finite fractions become 0, +inf included, so finiteness has to be tested before the cap
    // at 1: a plain min/max would turn +inf into 1.
    for (const Case c : {Case{1.5, 1}, Case{-0.2, 0}, Case{nan, 0}, Case{inf, 0}, Case{-inf, 0}, Case{1, 1},
                         Case{0.7 + 0.3, 1}, Case{0.25, 0.25}}) {
        EXPECT_EQ(任务进度模型(0, {}, 0, {}, c.fraction, 任务状态::tracking).百分比, c.expected) << c.fraction;
    }
    const 任务进度模型 p(-3, -1, nan, -0.5, 0.5, 任务状态::tracking, 跟踪处理阶段::forward);
    EXPECT_EQ(p.当前帧, 0);
    EXPECT_EQ(p.总帧数, 0);
    EXPECT_EQ(p.当前时间, 0);
    EXPECT_EQ(p.总时间, 0);
    EXPECT_FALSE(任务进度模型(0, std::nullopt, 0, std::nullopt, 0, 任务状态::pending).总帧数);
    // Unlike the fraction, a time of +inf passes through unchanged; negative and NaN times become
    // 0.
    EXPECT_EQ(任务进度模型(5, 3, inf, inf, 0, 任务状态::pending).当前时间, inf);
    EXPECT_EQ(任务进度模型(5, 3, 0, 0, 0, 任务状态::pending).当前帧, 5);  // may exceed the total
}

TEST(任务进度模型更新, ChangesOnlyTheGivenFields) {
    任务进度模型 p(10, 100, 1.0, 10.0, 0.1, 任务状态::tracking, 跟踪处理阶段::forward);
    auto expected = p;
    // The third argument is the fraction: 2.0 is capped to 1, and the nullopt arguments leave the
    // frame at 10 and the time at 1.0.
    p.更新(std::nullopt, std::nullopt, 2.0);
    expected.百分比 = 1;
    EXPECT_EQ(p, expected);
    p.更新(-4, -1.0, std::nullopt, 任务状态::trackingCompleted, 跟踪处理阶段::completed);
    EXPECT_EQ(p.当前帧, 0);
    EXPECT_EQ(p.当前时间, 0);
    EXPECT_EQ(p.总帧数, 100);
    EXPECT_EQ(p.当前阶段, 任务状态::trackingCompleted);
    EXPECT_EQ(p.跟踪阶段, 跟踪处理阶段::completed);
}

TEST(任务进度模型编码, OmitsAbsentOptionalsAndDoesNotClampOnRead) {
    const 任务进度模型 p(3, std::nullopt, 0.1, std::nullopt, 0.5, 任务状态::tracking);
    const Json j = toJson(p);
    // Absent totals and an absent 跟踪阶段 are left out rather than written as null.
    EXPECT_EQ(j.size(), 4u);
    EXPECT_EQ(j["当前阶段"], "tracking");
    EXPECT_EQ(fromJson<任务进度模型>(j), p);
    const auto raw = fromJson<任务进度模型>(Json::parse(
        R"({"当前帧": -2, "当前时间": -1.5, "百分比": 3, "当前阶段": "failed", "跟踪阶段": "merging"})"));
    EXPECT_EQ(raw.当前帧, -2);
    EXPECT_EQ(raw.百分比, 3);
    EXPECT_EQ(raw.跟踪阶段, 跟踪处理阶段::merging);
    EXPECT_THROW(fromJson<任务进度模型>(Json::parse(R"({"当前帧": 0, "当前时间": 0, "百分比": 0})")), JsonDecodeError);
    EXPECT_THROW(fromJson<任务进度模型>(Json::parse(
                     R"({"当前帧": 0, "当前时间": 0, "百分比": 0, "当前阶段": "tracking", "跟踪阶段": "Forward"})")),
                 JsonDecodeError);
}
