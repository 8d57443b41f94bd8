/*
 * Checks how a selection in seconds becomes a range of source samples, and how that range becomes
 * a slice of the timeline and a time span. Synthetic 30 fps timelines stand in for clips, so each
 * expected index and time can be worked out by hand. The tests follow the data: the shortest
 * allowed selection, clamping to the clip, mapping to sample indexes, then slicing and finding the
 * end time. The last test covers the settings of an analysis and their JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/wholeframe/wholeframe_test_support.h"
#include "wholeframe/source/WholeFrameAnalysisConfig.h"
#include "wholeframe/source/WholeFrameAnalysisSampleRange.h"
#include "wholeframe/source/WholeFramePreparedSource.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using RangeCase = WholeFrameStabilityRangeError::Case;

// Gives the error's case, or nothing when the call finishes. Exceptions of other types pass
// through and fail the test.
std::optional<RangeCase> rangeErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WholeFrameStabilityRangeError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// `count` samples at 30 fps, the first presented at frame `startFrames`.
std::vector<WholeFrameSampleTiming> samplesAt30(int count, int64_t startFrames = 0) {
    // Sample i gets index i, time (startFrames + i)/30 and a duration of 1/30, so indexes start at
    // 0 even when the times do not.
    std::vector<WholeFrameSampleTiming> s;
    for (int i = 0; i < count; ++i)
        s.push_back({i, WholeFrameTime(MediaTime(startFrames + i, 30)), WholeFrameTime(MediaTime(1, 30))});
    return s;
}

WholeFramePreparedSource preparedWith(std::vector<WholeFrameSampleTiming> samples, MediaTime trackDuration) {
    // Only the track's start and duration are filled in, since they give the stated end: 0/30 plus
    // trackDuration. The other fingerprint fields keep their defaults.
    WholeFrameSourceFingerprint f;
    f.trackStart = WholeFrameTime(MediaTime(0, 30));
    f.trackDuration = WholeFrameTime(trackDuration);
    return {"/clip.mp4", f, std::nullopt, WholeFrameSampleTimeline(std::move(samples))};
}

}  // namespace

TEST(WholeFrameStabilityRangeService, MinimumDurationIsFourFramesButAtLeastATenth) {
    // Four frames last 0.167 s at 24 fps and 0.133 s at 30 fps. At 60 fps they would last only
    // 0.067 s, so the floor of 0.1 s applies.
    EXPECT_NEAR(WholeFrameStabilityRangeService::minimumDuration(24), 4.0 / 24, 1e-15);
    EXPECT_NEAR(WholeFrameStabilityRangeService::minimumDuration(30), 4.0 / 30, 1e-15);
    EXPECT_EQ(WholeFrameStabilityRangeService::minimumDuration(60), 0.1);
    // An unusable rate falls back to 0.15 s, the same as no rate. Infinity needs this too: 4
    // divided by it is 0, which would otherwise end up at the 0.1 floor.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(WholeFrameStabilityRangeService::minimumDuration(bad), 0.15);
    EXPECT_EQ(WholeFrameStabilityRangeService::minimumDuration(std::nullopt), 0.15);
}

TEST(WholeFrameStabilityRangeService, MakesSelectionsInsideTheClip) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Here s and e are the expected bounds after clamping. They are read only when a selection was
    // made, so the rows that expect an error leave them at 0.
    struct Row { double start, end, duration; std::optional<double> fps; std::optional<RangeCase> error; double s, e; };
    // The first row is clamped from -5..3 to 0..3, while 12..15 lies wholly past a 10 s clip and
    // is refused. At 30 fps, 2..2.1 lasts 0.1 s, less than the 0.133 s needed. A length of exactly
    // the minimum is accepted, as 0..0.15 shows.
    const Row rows[] = {
        {-5, 3, 10, std::nullopt, std::nullopt, 0, 3},
        {12, 15, 10, std::nullopt, RangeCase::invalidRange, 0, 0},
        {2, 2.1, 10, 30.0, RangeCase::tooShort, 0, 0},
        {0, 0.15, 10, std::nullopt, std::nullopt, 0, 0.15},
        {2, 2.15, 10, std::nullopt, RangeCase::tooShort, 0, 0},  // 2.15 - 2 is just below 0.15
        {nan, 3, 10, std::nullopt, RangeCase::invalidRange, 0, 0},
        {0, 3, 0, std::nullopt, RangeCase::invalidDuration, 0, 0},
        {0, 3, -0.0, std::nullopt, RangeCase::invalidDuration, 0, 0},
        {3, 1, 10, std::nullopt, RangeCase::invalidRange, 0, 0},
    };
    const Uuid revision = Uuid::generate();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << ".." << row.end);
        // Stays empty when the call throws, so the bounds are compared only for a selection that
        // exists. The error check before it catches a row that should have succeeded.
        std::optional<WholeFrameStabilityRangeSelection> made;
        const auto error = rangeErrorOf([&] {
            made = WholeFrameStabilityRangeService::makeSelection(row.start, row.end, row.duration, row.fps, revision);
        });
        EXPECT_EQ(error, row.error);
        if (made) {
            EXPECT_EQ(*made, (WholeFrameStabilityRangeSelection{row.s, row.e, revision}));
        }
    }
}

TEST(WholeFrameStabilityRangeService, MapsASelectionOntoSamplesFromTheFirstPresentedOne) {
    const auto samples = samplesAt30(120, 300);  // the first sample is presented at 10 s
    // Selection times count from the first presented sample. So 1.0..2.0 s means 11..12 s on the
    // source clock, frames 330 to 360, which are indexes 30 to 60. Both ends are included, giving
    // 31 samples.
    const auto range = WholeFrameStabilityRangeService::sampleRange({1.0, 2.0, Uuid()}, samples);
    EXPECT_EQ(range.firstSourceSampleIndex, 30);
    EXPECT_EQ(range.lastSourceSampleIndex, 60);
    EXPECT_EQ(range.firstPTS, samples[30].pts);
    EXPECT_EQ(range.sampleCount(), 31);

    // Samples near here lie at 1.0 and 1.033 s, so 1.01..1.02 falls between two of them. The next
    // case starts on the one at 1.0 and catches it alone, which is still too few.
    EXPECT_EQ(rangeErrorOf([&] { WholeFrameStabilityRangeService::sampleRange({1.01, 1.02, Uuid()}, samples); }),
              RangeCase::noSourceSamples);
    EXPECT_EQ(rangeErrorOf([&] { WholeFrameStabilityRangeService::sampleRange({1.0, 1.02, Uuid()}, samples); }),
              RangeCase::fewerThanTwoSourceSamples);
    // The last of the 120 samples lies at 119/30, about 3.97 s, so this selection starts after the
    // end.
    EXPECT_EQ(rangeErrorOf([&] { WholeFrameStabilityRangeService::sampleRange({5.0, 6.0, Uuid()}, samples); }),
              RangeCase::noSourceSamples);
    EXPECT_EQ(rangeErrorOf([&] { WholeFrameStabilityRangeService::sampleRange({1.0, 2.0, Uuid()}, {}); }),
              RangeCase::noSourceSamples);
    EXPECT_EQ(rangeErrorOf([&] { WholeFrameStabilityRangeService::sampleRange({2.0, 1.0, Uuid()}, samples); }),
              RangeCase::invalidRange);
}

TEST(WholeFrameAnalysisSampleRange, SliceIsTiedToTheExactTimeline) {
    const auto samples = samplesAt30(10);
    const WholeFrameAnalysisSampleRange range{2, 5, samples[2].pts, samples[5].pts};
    const auto slice = WholeFrameAnalysisSampleRange::timelineSlice(samples, range);
    // Both indexes belong to the slice: 2, 3, 4 and 5.
    ASSERT_EQ(slice.size(), 4u);
    EXPECT_EQ(slice.front(), samples[2]);
    EXPECT_EQ(slice.back(), samples[5]);

    struct Row { WholeFrameAnalysisSampleRange r; };
    // Each row breaks one rule: indexes inside the timeline, first not after last, and both stored
    // times identical to those of the indexed samples. The 4/60 row is the same moment as 2/30 but
    // is still refused, because times are matched by their fields and not by their value.
    const Row bad[] = {
        {{2, 10, samples[2].pts, samples[9].pts}},                       // last index equals the count
        {{-1, 5, samples[0].pts, samples[5].pts}},
        {{5, 2, samples[5].pts, samples[2].pts}},
        {{2, 5, WholeFrameTime(MediaTime(4, 60)), samples[5].pts}},      // same instant, other fields
        {{2, 5, samples[2].pts, samples[6].pts}},
    };
    for (const auto& row : bad) {
        const auto error = errorOf([&] { WholeFrameAnalysisSampleRange::timelineSlice(samples, row.r); });
        ASSERT_TRUE(error);
        // The error carries the range's first index, even where the last index or its time is what
        // fails to match.
        EXPECT_EQ(*error, WholeFrameError::sampleMismatch(row.r.firstSourceSampleIndex));
    }
    EXPECT_EQ(fromJson<WholeFrameAnalysisSampleRange>(toJson(range)), range);
}

TEST(WholeFrameAnalysisSampleRange, TimeRangeEndsAtTheNextSampleOrTheTrackEnd) {
    const auto source = preparedWith(samplesAt30(10), MediaTime(10, 30));
    const auto& s = source.timeline.samples();
    // Sample 5 has a successor, so the range ends where sample 6 begins, at 6/30. The second range
    // includes the last sample and ends at the track's end, 10/30.
    const auto inner = WholeFrameAnalysisSampleRange::timeRange(source, {2, 5, s[2].pts, s[5].pts});
    EXPECT_EQ(inner.start, MediaTime(2, 30));
    EXPECT_EQ(inner.end, MediaTime(6, 30));
    const auto toEnd = WholeFrameAnalysisSampleRange::timeRange(source, {2, 9, s[2].pts, s[9].pts});
    EXPECT_EQ(toEnd.end, MediaTime(10, 30));

    // A stated end at or before the last sample (as demuxers report for
    // many real files): the last sample still lasts its own duration, else
    // the interval before it; with neither, there is no end.
    for (const MediaTime stated : {MediaTime(9, 30), MediaTime(8, 30)}) {
        // The last sample starts at 9/30, so neither stated end lies after it. Adding its own
        // duration of 1/30 gives 10/30 in both cases.
        const auto shortTrack = preparedWith(samplesAt30(10), stated);
        const auto& t = shortTrack.timeline.samples();
        EXPECT_EQ(WholeFrameAnalysisSampleRange::timeRange(shortTrack, {2, 9, t[2].pts, t[9].pts}).end, MediaTime(10, 30));
    }
    auto noDurations = samplesAt30(10);
    for (auto& sample : noDurations) sample.duration.reset();
    // Moving the last sample to 11/30 makes its distance from sample 8 three frames. With no
    // durations left, that distance is reused: 11/30 + 3/30 = 14/30. An even spacing could not
    // show which interval was taken.
    noDurations[9].pts = WholeFrameTime(MediaTime(11, 30));
    const auto gap = preparedWith(noDurations, MediaTime(9, 30));
    const auto& g = gap.timeline.samples();
    EXPECT_EQ(WholeFrameAnalysisSampleRange::timeRange(gap, {2, 9, g[2].pts, g[9].pts}).end, MediaTime(14, 30));
    // A single sample without a duration has no earlier interval to borrow, and the stated end of
    // 0/30 is not after its start.
    const auto lone = preparedWith({noDurations[0]}, MediaTime(0, 30));
    const auto& l = lone.timeline.samples();
    EXPECT_EQ(caseOf([&] { WholeFrameAnalysisSampleRange::timeRange(lone, {0, 0, l[0].pts, l[0].pts}); }),
              WholeFrameError::Case::invalidTime);
}

TEST(WholeFrameAnalysisConfig, RefusesEmptyOrRepeatedSettings) {
    using R = WholeFrameResolution;
    const auto& single = WholeFrameShotPlan::singleShot();
    // Refused settings reuse existing error cases: a bad revision or resolution list reports
    // invalidSize, and bad motion parameters report invalidMatrix.
    EXPECT_EQ(caseOf([&] { WholeFrameAnalysisConfig::make("G1-v1", {R::main720, R::main720}, single, {}); }),
              WholeFrameError::Case::invalidSize);
    EXPECT_EQ(caseOf([&] { WholeFrameAnalysisConfig::make("", {R::main720}, single, {}); }),
              WholeFrameError::Case::invalidSize);
    EXPECT_EQ(caseOf([&] { WholeFrameAnalysisConfig::make("G1-v1", {}, single, {}); }),
              WholeFrameError::Case::invalidSize);
    WholeFrameMotionParameters bad;
    bad.maxLogScale = 2;
    EXPECT_EQ(caseOf([&] { WholeFrameAnalysisConfig::make("G1-v1", {R::main720}, single, bad); }),
              WholeFrameError::Case::invalidMatrix);

    const auto formal = WholeFrameAnalysisConfig::make("G5-Global-V1", {R::main720}, single, WholeFrameMotionParameters{});
    EXPECT_EQ(fromJson<WholeFrameAnalysisConfig>(toJson(formal)), formal);
    const WholeFrameAnalysisConfig defaults;
    EXPECT_EQ(defaults.revision, "G1-v1");
    EXPECT_EQ(defaults.resolutions, (std::vector<R>{R::main720, R::comparison480}));
    // Unset motion parameters leave their key out of the JSON altogether, rather than writing
    // null.
    EXPECT_FALSE(toJson(defaults).contains("motionParameters"));
}
