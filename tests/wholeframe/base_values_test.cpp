/*
 * These tests pin down the value types the whole-frame code builds on: errors, sample times, sizes
 * and the two resolution names. Each test feeds literal inputs to a factory, constructor or JSON
 * codec and checks either the resulting value or the kind of error raised. The tests share no
 * state and can run in any order. Sizes and times differ in one rule worth knowing: decoding a
 * time repeats its validity check, while decoding a size does not.
 */
#include <gtest/gtest.h>

#include "tests/wholeframe/wholeframe_test_support.h"

#include <cmath>

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameResolution.h"
#include "wholeframe/core/WholeFrameSize.h"
#include "wholeframe/core/WholeFrameTime.h"

using namespace velmora;
using namespace velmora::test;

TEST(WholeFrameError, MessagesAreTheFixedTextsWithTheirPayload) {
    struct Row { WholeFrameError error; const char* message; };
    const Row rows[] = {
        {WholeFrameError::nonMonotonicPTS(12), "源 PTS 未严格递增：样本 12"},
        {WholeFrameError::invalidDuration(-1), "源时长不是正数：样本 -1"},
        {WholeFrameError::sampleMismatch(9223372036854775807), "诊断解码与源时间索引不一致：样本 9223372036854775807"},
        {WholeFrameError::readerFailure("没有源样本"), "整画面诊断读取失败：没有源样本"},
        {WholeFrameError::invalidTime(), "源样本时间不是有效数值"},
        {WholeFrameError::invalidMatrix(), "整画面矩阵非有限或不可逆"},
        {WholeFrameError::invalidSize(), "整画面尺寸无效"},
        {WholeFrameError::unsupportedOrientation(), "暂不支持带缩放或剪切的源方向矩阵"},
        {WholeFrameError::invalidShotPlan(), "镜头分段计划必须从样本零开始并严格递增"},
        {WholeFrameError::sourceChanged(), "源文件或轨道身份已变化"},
        {WholeFrameError::cancelled(), "整画面诊断已取消"},
        {WholeFrameError::staleJob(), "整画面任务已过期，禁止写回"},
    };
    for (const auto& row : rows) {
        // The description and what() must carry the same text, so that a handler which knows just
        // the standard exception interface still reports the full message.
        EXPECT_EQ(row.error.localizedDescription(), row.message);
        EXPECT_STREQ(row.error.what(), row.message);
    }
    EXPECT_EQ(WholeFrameError::sampleMismatch(3), WholeFrameError::sampleMismatch(3));
    // Equality takes the kind into account as well as the payload: both errors carry sample 3 and
    // still differ.
    EXPECT_FALSE(WholeFrameError::sampleMismatch(3) == WholeFrameError::nonMonotonicPTS(3));
}

TEST(WholeFrameTime, OnlyNumericTimesWithAPositiveTimescaleExist) {
    EXPECT_EQ(caseOf([] { WholeFrameTime t(MediaTime::invalid()); }), WholeFrameError::Case::invalidTime);
    EXPECT_EQ(caseOf([] { WholeFrameTime t(MediaTime::indefinite()); }), WholeFrameError::Case::invalidTime);
    EXPECT_EQ(caseOf([] { WholeFrameTime t(MediaTime::positiveInfinity()); }), WholeFrameError::Case::invalidTime);
    EXPECT_EQ(caseOf([] { WholeFrameTime t(MediaTime::negativeInfinity()); }), WholeFrameError::Case::invalidTime);
    // The next three calls each break one field while the others stay valid: a zero timescale, a
    // negative one, and flags without the valid bit.
    EXPECT_EQ(caseOf([] { WholeFrameTime::fromFields(1, 0, MediaTime::kValid, 0); }), WholeFrameError::Case::invalidTime);
    EXPECT_EQ(caseOf([] { WholeFrameTime::fromFields(1, -30, MediaTime::kValid, 0); }), WholeFrameError::Case::invalidTime);
    EXPECT_EQ(caseOf([] { WholeFrameTime::fromFields(1, 30, 0, 0); }), WholeFrameError::Case::invalidTime);

    const auto t = WholeFrameTime::fromFields(1001, 30000, MediaTime::kValid, 0);
    EXPECT_EQ(t.value(), 1001);
    EXPECT_EQ(t.timescale(), 30000);
    EXPECT_DOUBLE_EQ(t.seconds(), 1001.0 / 30000.0);
}

TEST(WholeFrameTime, EqualityIsFieldWiseWhileOrderIsByInstant) {
    const WholeFrameTime a(MediaTime(1, 30)), b(MediaTime(2, 60));
    // 1/30 and 2/60 are the same instant with different fields, so == is false while compare says
    // equal. Code that orders or matches instants has to use compare, not ==.
    EXPECT_FALSE(a == b);
    EXPECT_EQ(WholeFrameTime::compare(a, b), std::strong_ordering::equal);
    // The value and timescale match those of a; the extra rounding flag alone makes the two
    // unequal.
    const auto rounded = WholeFrameTime::fromFields(1, 30, MediaTime::kValid | MediaTime::kHasBeenRounded, 0);
    EXPECT_FALSE(rounded == a);
    EXPECT_EQ(WholeFrameTime::fromFields(1, 30, MediaTime::kValid, 0), a);
    // 1/40 s is 0.025 and 1/30 s is about 0.033. The smaller timescale does not mean the earlier
    // time.
    EXPECT_TRUE(WholeFrameTime::compare(WholeFrameTime(MediaTime(1, 40)), a) < 0);
}

TEST(WholeFrameTime, JsonKeepsAllFourFieldsAndRechecksOnDecode) {
    const Json good = Json::parse(R"({"value": 1001, "timescale": 30000, "flags": 1, "epoch": 0})");
    const auto t = JsonCodec<WholeFrameTime>::decode(good);
    EXPECT_EQ(t.mediaTime(), MediaTime(1001, 30000));
    // Encoding must give back the same four fields, so the fraction is neither reduced nor turned
    // into seconds.
    EXPECT_EQ(toJson(t), good);
    const Json bad = Json::parse(R"({"value": 1, "timescale": 0, "flags": 1, "epoch": 0})");
    EXPECT_EQ(caseOf([&] { JsonCodec<WholeFrameTime>::decode(bad); }), WholeFrameError::Case::invalidTime);
    const Json indefinite = Json::parse(R"({"value": 0, "timescale": 0, "flags": 17, "epoch": 0})");
    EXPECT_EQ(caseOf([&] { JsonCodec<WholeFrameTime>::decode(indefinite); }), WholeFrameError::Case::invalidTime);
}

TEST(WholeFrameSize, RefusesSidesBelowOnePixelButDecodesUnchecked) {
    for (auto [w, h] : {std::pair{0, 720}, {1280, 0}, {-1, 5}})
        EXPECT_EQ(caseOf([&] { WholeFrameSize::make(w, h); }), WholeFrameError::Case::invalidSize) << w << "x" << h;
    EXPECT_EQ(WholeFrameSize::make(1, 1), (WholeFrameSize{1, 1}));
    // Decoding bypasses the check in make, so a size that came from JSON may have zero or negative
    // sides, and its user cannot assume otherwise.
    const auto decoded = fromJson<WholeFrameSize>(Json::parse(R"({"width": 0, "height": -3})"));
    EXPECT_EQ(decoded, (WholeFrameSize{0, -3}));
}

TEST(WholeFrameResolution, KnowsExactlyTwoTexts) {
    EXPECT_FALSE(wholeFrameResolutionFromText(""));
    // Matching is case-sensitive, and an unknown text gives an empty result rather than an error.
    EXPECT_FALSE(wholeFrameResolutionFromText("Main720"));
    EXPECT_EQ(wholeFrameResolutionFromText("comparison480"), WholeFrameResolution::comparison480);
    EXPECT_EQ(toJson(WholeFrameResolution::main720), "main720");
    // The order of the cases is part of the contract: main720 comes first.
    EXPECT_EQ(enumAllCases<WholeFrameResolution>()[0], WholeFrameResolution::main720);
}
