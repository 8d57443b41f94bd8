// The elapsed-time timer and its text.

#include <cmath>

#include <gtest/gtest.h>

#include "tracking/core/跟踪实际用时计时器.h"

namespace velmora {
namespace {

TEST(跟踪实际用时, TextRoundsToTenthsAndCarries) {
    const std::vector<std::pair<double, const char*>> cases{
        {0.0, "00:00.0"},         {-3.0, "00:00.0"},        {std::nan(""), "00:00.0"},
        {59.9, "00:59.9"},        {59.96, "01:00.0"},       {61.5, "01:01.5"},
        {119.97, "02:00.0"},      {3599.9, "59:59.9"},      {3599.96, "01:00:00.0"},
        {3725.5, "01:02:05.5"},   {36000.0, "10:00:00.0"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(实际用时文本(seconds), text) << seconds;
}

TEST(跟踪实际用时, CountsOnlyActiveStretches) {
    跟踪实际用时计时器 t;
    EXPECT_EQ(t.秒数(5'000'000'000), 0.0);
    t.开始(1'000'000'000);
    t.开始(2'000'000'000);  // a running timer keeps its start
    EXPECT_DOUBLE_EQ(t.秒数(3'000'000'000), 2.0);
    t.停止(3'000'000'000);
    EXPECT_DOUBLE_EQ(t.秒数(9'000'000'000), 2.0);  // the pause does not count
    t.开始(10'000'000'000);
    t.停止(9'000'000'000);  // a clock that went back adds nothing
    EXPECT_DOUBLE_EQ(t.秒数(20'000'000'000), 2.0);
    EXPECT_EQ(t, (跟踪实际用时计时器{2'000'000'000, std::nullopt}));
}

}  // namespace
}  // namespace velmora
