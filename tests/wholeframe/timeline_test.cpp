/*
 * Holds the sample timeline and the shot plan to their ordering rules, with good and bad input.
 * Constructors run inside errorOf, which turns a thrown WholeFrameError into an optional, so
 * passing and failing input go through one comparison. The timeline is judged again when it is
 * decoded from JSON; the shot plan is judged when constructed but taken as stored when decoded.
 */
#include <gtest/gtest.h>

#include "tests/wholeframe/wholeframe_test_support.h"

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"
#include "wholeframe/core/WholeFrameShotPlan.h"

using namespace velmora;
using namespace velmora::test;

namespace {

WholeFrameTime at(int64_t value, int32_t timescale) { return WholeFrameTime(MediaTime(value, timescale)); }

WholeFrameSampleTiming sample(int64_t index, WholeFrameTime pts, std::optional<WholeFrameTime> duration = {}) {
    return {index, pts, duration};
}


}  // namespace

// Each row: the samples, and the error (with its sample index) that the check
// must report first, or none.
TEST(WholeFrameSampleTimeline, ReportsTheFirstBrokenRuleWithItsSampleIndex) {
    using E = WholeFrameError;
    struct Row {
        const char* name;
        std::vector<WholeFrameSampleTiming> samples;
        std::optional<WholeFrameError> expected;
    };
    const auto d0 = at(0, 600);
    const auto d20 = at(20, 600);
    // Some rows break two rules at once to pin the order of the checks: in one, sample 1 has a
    // zero duration and also lies before sample 0, and the duration is what gets reported. The
    // error carries the position in the list, not the stored index: index 5 in second place gives
    // sampleMismatch(1).
    const Row rows[] = {
        {"one sample without a duration", {sample(0, at(0, 600))}, std::nullopt},
        {"no samples", {}, E::readerFailure("没有源样本")},
        {"first index is not 0", {sample(1, at(0, 600))}, E::sampleMismatch(0)},
        {"equal times", {sample(0, at(0, 600)), sample(1, at(20, 600)), sample(2, at(20, 600))}, E::nonMonotonicPTS(2)},
        {"equal instants at other timescales",
         {sample(0, at(0, 600)), sample(1, at(1, 30)), sample(2, at(1, 40))}, E::nonMonotonicPTS(2)},
        {"zero duration is found before the time order", {sample(0, at(10, 600)), sample(1, at(5, 600), d0)},
         E::invalidDuration(1)},
        {"negative duration", {sample(0, at(0, 600)), sample(1, at(20, 600), at(-20, 600))}, E::invalidDuration(1)},
        {"index is checked before time", {sample(0, at(10, 600)), sample(5, at(5, 600))}, E::sampleMismatch(1)},
        {"earlier time", {sample(0, at(10, 600)), sample(1, at(5, 600), d20)}, E::nonMonotonicPTS(1)},
        {"durations present and absent", {sample(0, at(0, 600), d20), sample(1, at(20, 600)), sample(2, at(40, 600), d20)},
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = errorOf([&] { WholeFrameSampleTimeline t(row.samples); });
        // Stopping here on a mismatch also guards the dereference below: past this line, a caught
        // error means row.expected holds a value.
        ASSERT_EQ(error.has_value(), row.expected.has_value());
        if (error) {
            EXPECT_EQ(*error, *row.expected);
            EXPECT_EQ(error->localizedDescription(), row.expected->localizedDescription());
        }
    }
}

TEST(WholeFrameSampleTimeline, DecodingAppliesTheSameCheck) {
    const auto empty = errorOf([] { JsonCodec<WholeFrameSampleTimeline>::decode(Json::parse(R"({"samples": []})")); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->localizedDescription(), "整画面诊断读取失败：没有源样本");

    const WholeFrameSampleTimeline t({sample(0, at(0, 600), at(20, 600)), sample(1, at(20, 600))});
    const Json j = toJson(t);
    EXPECT_FALSE(j["samples"][1].contains("duration"));
    EXPECT_EQ(fromJson<WholeFrameSampleTimeline>(j), t);

    Json reordered = j;
    // Swapping just the times leaves the indices and the duration intact, so sample 1 at 0 after
    // sample 0 at 20/600 is the one broken rule.
    std::swap(reordered["samples"][0]["pts"], reordered["samples"][1]["pts"]);
    const auto error = errorOf([&] { JsonCodec<WholeFrameSampleTimeline>::decode(reordered); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WholeFrameError::nonMonotonicPTS(1));
}

TEST(WholeFrameShotPlan, StartsAtZeroAndStrictlyIncreases) {
    for (const auto& bad : {std::vector<int64_t>{}, {1, 5}, {0, 5, 5}, {0, 5, 3}}) {
        const auto error = errorOf([&] { WholeFrameShotPlan p(bad); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), WholeFrameError::Case::invalidShotPlan);
    }
    EXPECT_EQ(WholeFrameShotPlan::singleShot().startSampleIndices(), std::vector<int64_t>{0});

    const WholeFrameShotPlan plan({0, 3, 9});
    // A sample belongs to the last shot that starts at or before it: with starts 0, 3 and 9,
    // sample 8 is in shot 1 and sample 9 opens shot 2. Sample -1, before the first start, falls to
    // shot 0, and 500 stays in the last shot.
    const std::pair<int64_t, int64_t> expected[] = {{-1, 0}, {0, 0}, {2, 0}, {3, 1}, {8, 1}, {9, 2}, {500, 2}};
    for (auto [sampleIndex, shot] : expected) EXPECT_EQ(plan.shotIndex(sampleIndex), shot) << sampleIndex;

    // Decoding takes the list as stored, so a stored plan is not re-judged.
    const auto decoded = fromJson<WholeFrameShotPlan>(Json::parse(R"({"startSampleIndices": [2, 1]})"));
    EXPECT_EQ(decoded.startSampleIndices(), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(decoded.shotIndex(0), 0);
}
