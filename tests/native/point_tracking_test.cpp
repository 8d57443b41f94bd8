// Point tracking on a texture moved by a known sub-pixel amount, for every tracking entry, and the
// validity rules at the frame edge and at the thresholds.
#include "native/vlm_native.h"
#include "trackcore/velmoratrack.h"
#include "tests/native/native_fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs point trackers on synthetic wave textures whose shift is known, so the right answer for a
// point is simply its position plus that shift. Each tracking entry sits behind an adapter that
// converts the points, hands over raw pixel pointers, checks the entry's own return value and
// gives back Tracked values; the table built by trackerRows lets the same assertions run over
// every adapter. The ParityTracking tests bypass that table and look at the raw status, round trip
// and error arrays, with prepared frames as a second route into the same tracking. One test
// changes OpenCV's process-wide thread count and sets it back after its loops.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Tracked {
    float x;
    float y;
    // Set for a status of exactly 1, so an unexpected value such as 2 counts as untracked and does
    // not slip through as success.
    bool valid;
};

using TrackFn = std::function<std::vector<Tracked>(const cv::Mat&, const cv::Mat&, const std::vector<cv::Point2f>&)>;

struct TrackerRow {
    std::string name;
    TrackFn track;
    bool validBeyondRightEdge;  // whether a point landing at x = width still counts as tracked
};

// Adapter for the entry that returns the number of points handled, not the number tracked. A lost
// point therefore shows up in its status and leaves the return value alone, unlike the parity
// entries, whose result is the count of valid points.
std::vector<Tracked> trackWholeFrame(const cv::Mat& previous, const cv::Mat& next,
                                     const std::vector<cv::Point2f>& points) {
    std::vector<WFPoint> input;
    for (const cv::Point2f& p : points) input.push_back(WFPoint{p.x, p.y, 0.0f});
    std::vector<WFFlow> flows(points.size());
    // The call passes width and height but no row step, so the rows must lie back to back in
    // memory. A Mat that is a sub-rectangle of a larger image would be read with the wrong row
    // offsets.
    const int result = wf_track_points(previous.data, next.data, previous.cols, previous.rows, input.data(),
                                       static_cast<int>(input.size()), flows.data());
    EXPECT_EQ(result, static_cast<int>(points.size()));
    std::vector<Tracked> out;
    for (const WFFlow& f : flows) {
        if (f.status == 0) {
            // An untracked point is reported as all zeros.
            EXPECT_EQ(f.x, 0.0f);
            EXPECT_EQ(f.y, 0.0f);
            EXPECT_EQ(f.error, 0.0f);
        }
        out.push_back(Tracked{f.x, f.y, f.status == 1});
    }
    return out;
}

struct ParityOutputs {
    // Starts at -1 because 0 is a legitimate result, meaning that no point was valid.
    int result = -1;
    std::vector<VLMParityPoint> tracked;
    std::vector<uint8_t> status;
    std::vector<float> roundTrip;
    std::vector<float> forward;
    std::vector<float> backward;
};

struct ParitySettings {
    // The window side is twice the radius plus one: the default 10 gives 21 x 21 pixels, and the 7
    // used in the OpenCV comparison gives 15 x 15.
    int windowRadius = 10;
    int maxLevel = 3;
    double epsilon = 0.01;
    double minEigen = 1e-4;
    double forwardBackwardThreshold = 0.5;
    // Lucas-Kanade reports a mean absolute difference of 8-bit pixels, which stays far below 1e6.
    // With the defaults this limit rejects nothing, and the round trip decides validity.
    double maxLucasKanadeError = 1e6;
    int iterations = 30;
};

// Outputs filled with values no entry writes, to see what an entry wrote.
ParityOutputs sentinelOutputs(size_t n) {
    ParityOutputs o;
    o.tracked.assign(n, VLMParityPoint{-7.0f, -7.0f});
    // A status is either 0 or 1 once written, so a 9 that survives the call fails a check for
    // either value.
    o.status.assign(n, 9);
    o.roundTrip.assign(n, -7.0f);
    o.forward.assign(n, -7.0f);
    o.backward.assign(n, -7.0f);
    return o;
}

ParityOutputs trackParity(const cv::Mat& previous, const cv::Mat& next, const std::vector<cv::Point2f>& points,
                          const ParitySettings& s = {}) {
    std::vector<VLMParityPoint> input;
    for (const cv::Point2f& p : points) input.push_back(VLMParityPoint{p.x, p.y});
    const size_t n = points.size();
    // The arrays are sized to the point count before the call because the entry writes through raw
    // pointers and cannot grow them.
    ParityOutputs o = sentinelOutputs(n);
    o.result = vlm_parity_track_points(previous.data, next.data, previous.cols, previous.rows, input.data(),
                                       static_cast<int>(n), s.windowRadius, s.maxLevel, s.epsilon, s.minEigen,
                                       s.forwardBackwardThreshold, s.maxLucasKanadeError, s.iterations,
                                       o.tracked.data(), o.status.data(), o.roundTrip.data(), o.forward.data(),
                                       o.backward.data());
    return o;
}

using Prepared = std::unique_ptr<VLMParityPreparedFrame, void (*)(VLMParityPreparedFrame*)>;

// Window radius and pyramid depth are fixed here, while epsilon, iterations and the thresholds are
// given at tracking time. Two frames meant to be tracked together must therefore be prepared with
// the same settings. A refused frame comes back as an empty pointer, for which unique_ptr does not
// call the release function.
Prepared prepare(const cv::Mat& gray, const ParitySettings& s = {}) {
    return {vlm_parity_prepare_frame(gray.data, gray.cols, gray.rows, s.windowRadius, s.maxLevel),
            vlm_parity_release_prepared_frame};
}

// The same tracking between two frames prepared once.
ParityOutputs trackPreparedParity(const cv::Mat& previous, const cv::Mat& next,
                                  const std::vector<cv::Point2f>& points, const ParitySettings& s = {}) {
    std::vector<VLMParityPoint> input;
    for (const cv::Point2f& p : points) input.push_back(VLMParityPoint{p.x, p.y});
    // Both handles live until the function returns, which covers the tracking call. The results
    // are held in the vectors of o, so they outlive the frames.
    const Prepared from = prepare(previous, s), to = prepare(next, s);
    // EXPECT is used because the fatal ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_TRUE(from && to);
    const size_t n = points.size();
    ParityOutputs o = sentinelOutputs(n);
    o.result = vlm_parity_track_prepared_points(from.get(), to.get(), input.data(), static_cast<int>(n), s.epsilon,
                                                s.minEigen, s.forwardBackwardThreshold, s.maxLucasKanadeError,
                                                s.iterations, o.tracked.data(), o.status.data(), o.roundTrip.data(),
                                                o.forward.data(), o.backward.data());
    return o;
}

// Reduces the raw arrays to the common form and cross-checks them: the count the entry returned
// has to equal the number of statuses that are 1.
std::vector<Tracked> paritySummary(const ParityOutputs& o) {
    std::vector<Tracked> out;
    int valid = 0;
    for (size_t i = 0; i < o.tracked.size(); ++i) {
        out.push_back(Tracked{o.tracked[i].x, o.tracked[i].y, o.status[i] == 1});
        valid += o.status[i] == 1 ? 1 : 0;
    }
    EXPECT_EQ(o.result, valid);
    return out;
}

// The table's function type has no settings parameter, so this wrapper pins the default
// ParitySettings.
std::vector<Tracked> trackPreparedParityRow(const cv::Mat& previous, const cv::Mat& next,
                                            const std::vector<cv::Point2f>& points) {
    return paritySummary(trackPreparedParity(previous, next, points));
}

std::vector<Tracked> trackParityRow(const cv::Mat& previous, const cv::Mat& next,
                                    const std::vector<cv::Point2f>& points) {
    return paritySummary(trackParity(previous, next, points));
}

// The companion library's tracker: forward-backward like the parity entry, but without a frame test.
std::vector<Tracked> trackCompanion(const cv::Mat& previous, const cv::Mat& next,
                                    const std::vector<cv::Point2f>& points) {
    std::vector<VLMOpenCVPoint> input;
    for (const cv::Point2f& p : points) input.push_back(VLMOpenCVPoint{p.x, p.y});
    std::vector<VLMOpenCVPoint> tracked(points.size());
    std::vector<uint8_t> status(points.size());
    std::vector<float> roundTrip(points.size());
    // Like the parity entries, this one returns how many points are valid, which the loop below
    // recounts from the status array.
    const int valid = vlm_opencv_track_points(previous.data, next.data, previous.cols, previous.rows, input.data(),
                                              static_cast<int>(input.size()), 10, 4, 0.5f, 30, tracked.data(),
                                              status.data(), roundTrip.data());
    std::vector<Tracked> out;
    int counted = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        out.push_back(Tracked{tracked[i].x, tracked[i].y, status[i] == 1});
        counted += status[i] == 1 ? 1 : 0;
    }
    EXPECT_EQ(valid, counted);
    return out;
}

// An entry added here is picked up by both TrackingEntries tests, so its last value must state
// what it does with a point at x = width.
std::vector<TrackerRow> trackerRows() {
    return {
        {"wf_track_points", trackWholeFrame, false},
        {"vlm_parity_track_points", trackParityRow, false},
        {"vlm_parity_track_prepared_points", trackPreparedParityRow, false},
        {"vlm_opencv_track_points", trackCompanion, true},
    };
}

std::vector<cv::Point2f> texturePoints(const cv::Mat& image) {
    // The 400 slots match the 400 handed to the detector below; change the two together, since the
    // detector writes into this buffer through a raw pointer.
    std::vector<VLMParityPoint> found(400);
    const int n = vlm_parity_detect_features(image.data, image.cols, image.rows, 400, 4, 4, 3, 20, 0, 0, image.cols,
                                             image.rows, 0.01, 8.0, 24.0, 0.01, found.data(), nullptr, nullptr,
                                             nullptr);
    std::vector<cv::Point2f> points;
    // A result of zero or less leaves the list empty, so a caller that needs a minimum number of
    // points has to check for it.
    for (int i = 0; i < n; ++i) points.emplace_back(found[i].x, found[i].y);
    return points;
}

TEST(TrackingEntries, EveryTrackerFollowsAKnownSubPixelShiftWithinFiveHundredthsOfAPixel) {
    const cv::Mat previous = velmora::test::waveTexture(kWidth, kHeight);
    const std::vector<cv::Point2f> points = texturePoints(previous);
    // The later limits are fractions, so they need enough points to mean something. With 200
    // points at least 180 must be valid, and if exactly 180 are, at least 171 of them must be
    // accurate.
    ASSERT_GE(points.size(), 200u);
    // Every shift has a fractional part in x and in y, with both signs present. A tracker that
    // rounds to whole pixels would miss the first one by 0.25 in x, five times the tolerance.
    const cv::Point2d shifts[] = {{0.25, -0.4}, {1.3, 0.7}, {-2.6, 1.15}, {0.5, 0.5}, {4.75, -3.2}};
    for (const cv::Point2d shift : shifts) {
        const cv::Mat next = velmora::test::waveTexture(kWidth, kHeight, shift.x, shift.y);
        for (const TrackerRow& row : trackerRows()) {
            SCOPED_TRACE(::testing::Message() << row.name << " shift " << shift.x << "," << shift.y);
            const std::vector<Tracked> tracked = row.track(previous, next, points);
            ASSERT_EQ(tracked.size(), points.size());
            int valid = 0;
            int accurate = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                // Accuracy is judged among the valid points alone. The floor on the valid count
                // below keeps a tracker from passing by rejecting whatever it finds difficult.
                if (!tracked[i].valid) continue;
                ++valid;
                const double error =
                    std::hypot(tracked[i].x - (points[i].x + shift.x), tracked[i].y - (points[i].y + shift.y));
                accurate += error <= 0.05 ? 1 : 0;
            }
            // The remaining tenth leaves room for points near the border that the shift carries
            // out of the frame.
            EXPECT_GE(valid, static_cast<int>(0.9 * points.size()));
            EXPECT_GE(accurate, static_cast<int>(std::ceil(0.95 * valid)));
        }
    }
}

// With two identical frames Lucas-Kanade finds no motion at all, so a point stays exactly where it
// was: that puts a tracked point exactly on x = width and a round trip exactly at zero.
TEST(TrackingEntries, APointThatStaysOnTheRightEdgeIsValidOnlyWhereTheEntryAcceptsIt) {
    const cv::Mat frame = velmora::test::waveTexture(kWidth, kHeight);
    // With a width of 640 the last pixel column is 639. The first point lies one step past it and
    // the second exactly on it, so the pair brackets the limit.
    const std::vector<cv::Point2f> points = {{static_cast<float>(kWidth), 200.0f},
                                             {static_cast<float>(kWidth - 1), 200.0f}};
    for (const TrackerRow& row : trackerRows()) {
        SCOPED_TRACE(row.name);
        const std::vector<Tracked> tracked = row.track(frame, frame, points);
        EXPECT_EQ(tracked[0].valid, row.validBeyondRightEdge);
        EXPECT_TRUE(tracked[1].valid);
        EXPECT_EQ(tracked[1].x, static_cast<float>(kWidth - 1));
    }
}

TEST(ParityTracking, ThresholdsAreInclusiveAndBothLucasKanadeErrorsAreChecked) {
    const cv::Mat frame = velmora::test::waveTexture(kWidth, kHeight);
    // The fractional coordinates 321.5 and 240.25 are exact in binary floating point, so the
    // equality checks below need no tolerance.
    const std::vector<cv::Point2f> points = {{100.0f, 120.0f}, {321.5f, 240.25f}, {600.0f, 400.0f}};
    struct Case {
        const char* name;
        // The measured round trip and errors are exactly 0 here, which puts each limit right at
        // its boundary: 0 <= 0 passes, 0 <= -1 fails, and a comparison with NaN is false, so the
        // point is rejected.
        double forwardBackwardThreshold;
        double maxLucasKanadeError;
        bool valid;
    } cases[] = {
        {"round trip exactly at a zero threshold", 0.0, 1e6, true},
        {"error exactly at a zero maximum", 0.5, 0.0, true},
        {"error above a negative maximum despite a perfect round trip", 0.5, -1.0, false},
        {"NaN threshold", std::numeric_limits<double>::quiet_NaN(), 1e6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParitySettings settings;
        settings.forwardBackwardThreshold = c.forwardBackwardThreshold;
        settings.maxLucasKanadeError = c.maxLucasKanadeError;
        const ParityOutputs o = trackParity(frame, frame, points, settings);
        EXPECT_EQ(o.result, c.valid ? 3 : 0);
        // The position, the round trip and both errors are reported even when the thresholds
        // reject the point. Only the status and the count differ between the cases.
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(o.status[i], c.valid ? 1 : 0);
            EXPECT_EQ(o.roundTrip[i], 0.0f);
            EXPECT_EQ(o.forward[i], 0.0f);
            EXPECT_EQ(o.backward[i], 0.0f);
            EXPECT_EQ(o.tracked[i].x, points[i].x);
            EXPECT_EQ(o.tracked[i].y, points[i].y);
        }
    }
}

TEST(ParityTracking, ReportsRoundTripAndBothErrorsForAPointTrackedOutOfTheFrame) {
    const cv::Mat previous = velmora::test::waveTexture(kWidth, kHeight);
    const cv::Mat next = velmora::test::waveTexture(kWidth, kHeight, 3.0, 0.0);
    // The first point starts at 638.5 and moves 3 pixels to about 641.5, past the width of 640.
    // The second stays well inside and should land at 323, which shows that the shift itself was
    // followed.
    const std::vector<cv::Point2f> points = {{kWidth - 1.5f, 240.0f}, {320.0f, 240.0f}};
    const ParityOutputs o = trackParity(previous, next, points);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.status[0], 0);
    // The position is reported where the point was found and is not clamped to the frame, so a
    // caller has to look at the status before using it.
    EXPECT_GE(o.tracked[0].x, static_cast<float>(kWidth));
    // A finite value shows that the backward pass ran for this point as well; a refused call
    // reports infinite errors instead.
    EXPECT_TRUE(std::isfinite(o.roundTrip[0]));
    EXPECT_TRUE(std::isfinite(o.forward[0]));
    EXPECT_EQ(o.status[1], 1);
    EXPECT_NEAR(o.tracked[1].x, 323.0f, 0.05f);
}

// The entry shares one pyramid per frame between its two passes, and prepared frames keep theirs
// across calls; that must change nothing against two plain OpenCV calls, on one thread or many.
TEST(ParityTracking, MatchesTwoPlainOpenCvPassesBitForBitOnAnyThreadCount) {
    const cv::Mat previous = velmora::test::waveTexture(kWidth, kHeight);
    const cv::Mat next = velmora::test::waveTexture(kWidth, kHeight, -1.7, 0.9);
    const std::vector<cv::Point2f> points = texturePoints(previous);
    ParitySettings settings;
    // These three differ from the defaults, so an entry that ignored its arguments would not match
    // the reference. The window, iteration count and epsilon below repeat them by hand, and depth
    // 3 and 1e-4 repeat the defaults; change both sides together.
    settings.windowRadius = 7;
    settings.epsilon = 0.003;
    settings.iterations = 12;

    const cv::Size window(15, 15);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 12, 0.003);
    std::vector<cv::Point2f> forward, backward;
    std::vector<uint8_t> forwardStatus, backwardStatus;
    std::vector<float> forwardError, backwardError;
    cv::calcOpticalFlowPyrLK(previous, next, points, forward, forwardStatus, forwardError, window, 3, criteria, 0,
                             1e-4);
    // The second pass starts from the forward results of every point, lost ones included, since
    // the comparison below covers all of them whatever their status.
    cv::calcOpticalFlowPyrLK(next, previous, forward, backward, backwardStatus, backwardError, window, 3, criteria,
                             0, 1e-4);

    // Frames prepared once (pyramids with their derivatives) give the same results.
    const std::pair<const char*, std::function<ParityOutputs()>> entries[] = {
        {"plain", [&] { return trackParity(previous, next, points, settings); }},
        {"prepared", [&] { return trackPreparedParity(previous, next, points, settings); }},
    };
    // The thread count is global to OpenCV, so it is read before the loops change it and put back
    // at the end.
    const int threads = cv::getNumThreads();
    for (const auto& [entry, track] : entries) {
        for (int threadCount : {1, threads}) {
            SCOPED_TRACE(::testing::Message() << entry << " on " << threadCount);
            cv::setNumThreads(threadCount);
            const ParityOutputs o = track();
            for (size_t i = 0; i < points.size(); ++i) {
                // ASSERT stops at the first difference, and the streamed index names the point, so
                // one mismatch does not turn into hundreds of messages.
                ASSERT_EQ(o.tracked[i].x, forward[i].x) << i;
                ASSERT_EQ(o.tracked[i].y, forward[i].y) << i;
                ASSERT_EQ(o.forward[i], forwardError[i]) << i;
                ASSERT_EQ(o.backward[i], backwardError[i]) << i;
                // The distance is taken in double and narrowed to float once, at the comparison.
                // Rounding earlier could change the last bit and break the exact match.
                const double roundTrip = std::hypot(static_cast<double>(backward[i].x) - points[i].x,
                                                    static_cast<double>(backward[i].y) - points[i].y);
                ASSERT_EQ(o.roundTrip[i], static_cast<float>(roundTrip)) << i;
            }
        }
    }
    cv::setNumThreads(threads);
}

TEST(ParityTracking, PreparedFramesOfDifferentSizesOrSettingsAreRefused) {
    const cv::Mat frame = velmora::test::waveTexture(kWidth, kHeight);
    const cv::Mat half = velmora::test::waveTexture(kWidth / 2, kHeight);
    ParitySettings wide;
    wide.windowRadius = 12;
    ParitySettings deep;
    deep.maxLevel = 4;
    struct Case {
        const char* name;
        // The handles cannot be copied, so they are moved into the array, which keeps the frames
        // alive until the test ends.
        Prepared previous;
        Prepared current;
    };
    // Each pair differs in one property: width 640 against 320, window radius 10 against 12, or
    // pyramid depth 3 against 4. A refusal can thus be traced to that property.
    Case cases[] = {
        {"sizes", prepare(frame), prepare(half)},
        {"windows", prepare(frame), prepare(frame, wide)},
        {"pyramid depths", prepare(frame), prepare(frame, deep)},
    };
    const VLMParityPoint points[] = {{100, 120}, {200, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.previous && c.current);
        VLMParityPoint tracked[2];
        uint8_t status[2] = {9, 9};
        float roundTrip[2], forward[2], backward[2];
        // A refusal returns 0 and still fills the outputs: status 0, the input position as the
        // tracked one, and an infinite forward error. The 9 set above shows that the status really
        // was written.
        EXPECT_EQ(vlm_parity_track_prepared_points(c.previous.get(), c.current.get(), points, 2, 0.01, 1e-4, 0.5, 1e6,
                                                   30, tracked, status, roundTrip, forward, backward),
                  0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(status[i], 0);
            EXPECT_EQ(tracked[i].x, points[i].x);
            EXPECT_EQ(forward[i], std::numeric_limits<float>::infinity());
        }
    }
    EXPECT_FALSE(prepare(cv::Mat(8, 8, CV_8UC1, cv::Scalar(0))));
    // Calls the entry directly because the prepare helper takes its pixel pointer from a Mat.
    EXPECT_EQ(vlm_parity_prepare_frame(nullptr, kWidth, kHeight, 10, 3), nullptr);
}

TEST(ParityTracking, TracksAtAnyPyramidLevelUpToAnAbsurdRequest) {
    const cv::Mat previous = velmora::test::waveTexture(kWidth, kHeight);
    const cv::Mat next = velmora::test::waveTexture(kWidth, kHeight, 0.6, -0.3);
    const std::vector<cv::Point2f> points = texturePoints(previous);
    // Halving 480 rows gives 240, 120, 60, 30 and 15, so a fifth level would already be smaller
    // than the 21-pixel window. The last two requests ask for more than the frame can offer and
    // must still track.
    for (int level : {0, 1, 5, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(level);
        ParitySettings settings;
        settings.maxLevel = level;
        const ParityOutputs o = trackParity(previous, next, points, settings);
        EXPECT_GE(o.result, static_cast<int>(0.9 * points.size()));
    }
}

}  // namespace
