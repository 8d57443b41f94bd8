/*
 * Checks vlm_opencv_track_points, which follows points from one gray image to the next and judges
 * each by tracking it back again. referenceTrack runs both Lucas-Kanade passes directly with
 * OpenCV, and expectSame compares coordinates and errors bit by bit, so window, pyramid depth and
 * stopping rule must all agree. The tests tell three kinds of output apart: tracked values, the
 * preset values left when OpenCV fails, and buffers not written at all after a bad argument.
 */
#include "tests/trackcore/trackcore_fixtures.h"
#include "trackcore/velmoratrack.h"

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using trackcore_test::texturedGray;

namespace {

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

struct Params {
    // The window side is 2 * radius + 1, so 10 means 21 x 21 pixels.
    int windowRadius = 10;
    // Counts the full-resolution image too, while OpenCV's maxLevel starts at zero: 3 here is
    // maxLevel 2.
    int levels = 3;
    // Largest accepted distance, in pixels, between a point and where the backward pass brings it.
    float threshold = 1.0f;
    int iterations = 30;
};

// The three lists run parallel to the input points, and after a successful call `result` is the
// number of entries whose status is 1.
struct Tracking {
    int result = -1;
    std::vector<VLMOpenCVPoint> tracked;
    std::vector<uint8_t> status;
    std::vector<float> error;
};

// Bytes also tell 0.0 from -0.0, which == would treat as equal.
bool samePoint(const VLMOpenCVPoint& a, const VLMOpenCVPoint& b) {
    // Bitwise, so that NaN outputs compare too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Tracking track(const cv::Mat& previous, const cv::Mat& current, const std::vector<VLMOpenCVPoint>& points,
               const Params& p) {
    Tracking t;
    t.tracked.assign(points.size(), VLMOpenCVPoint{-7, -7});
    // Neither fill value can come from tracking: a status is 0 or 1, and an error is a distance,
    // so not negative.
    t.status.assign(points.size(), 7);
    t.error.assign(points.size(), -7);
    t.result = vlm_opencv_track_points(previous.data, current.data, previous.cols, previous.rows, points.data(),
                                       static_cast<int>(points.size()), p.windowRadius, p.levels, p.threshold,
                                       p.iterations, t.tracked.data(), t.status.data(), t.error.data());
    return t;
}

// Forward and backward Lucas-Kanade run directly with OpenCV, and the verdict per
// point: both passes found it, it landed on finite coordinates, and it came back
// to within the threshold of where it started.
Tracking referenceTrack(const cv::Mat& previous, const cv::Mat& current, const std::vector<VLMOpenCVPoint>& points,
                        cv::Size window, int maxLevel, const Params& p) {
    std::vector<cv::Point2f> start;
    for (const VLMOpenCVPoint& q : points) start.emplace_back(q.x, q.y);
    std::vector<cv::Point2f> forward, backward;
    std::vector<uint8_t> fs, bs;
    std::vector<float> fe, be;
    // Each search ends after the given number of iterations or once a step is smaller than 0.01,
    // whichever comes first. The max turns zero or negative counts into one.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, std::max(p.iterations, 1), 0.01);
    cv::calcOpticalFlowPyrLK(previous, current, start, forward, fs, fe, window, maxLevel, criteria, 0, 1e-4);
    // Images swapped, starting from where the forward pass ended. Lost points are passed along as
    // well, which keeps the lists aligned by index.
    cv::calcOpticalFlowPyrLK(current, previous, forward, backward, bs, be, window, maxLevel, criteria, 0, 1e-4);
    Tracking t;
    t.result = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // A point that starts at (50, 40) and comes back to (50.3, 40.4) has an error of 0.5,
        // within a threshold of 1.
        const float e = std::hypot(backward[i].x - start[i].x, backward[i].y - start[i].y);
        // A NaN threshold makes the last comparison false for each point, while an infinite one
        // accepts any finite error.
        const bool ok = fs[i] && bs[i] && std::isfinite(forward[i].x) && std::isfinite(forward[i].y) &&
                        std::isfinite(e) && e <= p.threshold;
        // The landing place and the error are recorded for rejected points too; only the status
        // and the count show the verdict.
        t.tracked.push_back({forward[i].x, forward[i].y});
        t.status.push_back(ok ? 1 : 0);
        t.error.push_back(e);
        t.result += ok ? 1 : 0;
    }
    return t;
}

void expectSame(const Tracking& actual, const Tracking& expected) {
    ASSERT_EQ(actual.tracked.size(), expected.tracked.size());
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_EQ(actual.status, expected.status);
    for (size_t i = 0; i < actual.tracked.size(); ++i) {
        EXPECT_TRUE(samePoint(actual.tracked[i], expected.tracked[i])) << "point " << i;
        EXPECT_EQ(std::memcmp(&actual.error[i], &expected.error[i], sizeof(float)), 0) << "error " << i;
    }
}

// Outputs as they are before any tracking happens: each point where it was, lost.
void expectPreset(const Tracking& t, const std::vector<VLMOpenCVPoint>& points) {
    EXPECT_EQ(t.result, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(samePoint(t.tracked[i], points[i])) << i;
        EXPECT_EQ(t.status[i], 0) << i;
        EXPECT_EQ(t.error[i], kInfF) << i;
    }
}

std::vector<VLMOpenCVPoint> grid(float x0, float y0, float step, int columns, int rows) {
    std::vector<VLMOpenCVPoint> points;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) points.push_back({x0 + step * c, y0 + step * r});
    }
    return points;
}

class PointTracking : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    // Together with kDy, moves the pattern 0.37 pixels right and 0.62 up, less than a pixel each
    // way.
    static constexpr double kDx = 0.37;
    static constexpr double kDy = -0.62;
    // GoogleTest creates a new fixture object for each TEST_F, so no test sees images handled by
    // another.
    const cv::Mat previous = texturedGray(kWidth, kHeight);
    const cv::Mat current = texturedGray(kWidth, kHeight, kDx, kDy);
    // The 192 points reach x = 6.5 + 9.5 * 15 = 149 and y = 5.25 + 9.5 * 11 = 109.75, so they all
    // start inside the 160 x 120 image.
    const std::vector<VLMOpenCVPoint> points = grid(6.5f, 5.25f, 9.5f, 16, 12);
};

}  // namespace

TEST_F(PointTracking, FollowsASubPixelShiftOfATexturedImage) {
    const Tracking t = track(previous, current, points, Params{});
    // At least 96 of the 192 points must be accepted, or the share of close ones below would rest
    // on too few.
    ASSERT_GE(t.result, static_cast<int>(points.size() / 2));
    int valid = 0, close = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (t.status[i] != 1) continue;
        ++valid;
        const double miss = std::hypot(t.tracked[i].x - (points[i].x + kDx), t.tracked[i].y - (points[i].y + kDy));
        if (miss <= 0.05) ++close;
        EXPECT_LE(t.error[i], 1.0f);
    }
    EXPECT_EQ(valid, t.result);
    // The share is taken over accepted points only: with 190 of them, 0.95 * 190 = 180.5, so 181
    // must land within 0.05 pixels of the true shift.
    EXPECT_GE(close, std::ceil(0.95 * valid)) << close << " of " << valid;
}

TEST_F(PointTracking, MatchesForwardBackwardLucasKanadeRunDirectlyWithOpenCV) {
    struct Case { const char* name; Params params; int side; int maxLevel; };
    // side is 2 * radius + 1 with the radius raised to at least 3, and maxLevel is levels - 1 but
    // not below 0. Radius 7 with 3 levels gives 15 and 2; radius -5 with 2 levels gives 7 and 1.
    const Case cases[] = {
        {"defaults", {10, 3, 1.0f, 30}, 21, 2},
        {"radius 1 widens to a 7 x 7 window", {1, 3, 1.0f, 30}, 7, 2},
        {"radius 3", {3, 2, 1.0f, 30}, 7, 1},
        {"levels 1: full resolution only", {7, 1, 1.0f, 30}, 15, 0},
        {"levels 0: full resolution only", {7, 0, 1.0f, 30}, 15, 0},
        {"zero iterations still make one", {7, 3, 1.0f, 0}, 15, 2},
        {"negative radius", {-5, 2, 1.0f, 10}, 7, 1},
        {"tight threshold", {10, 3, 0.01f, 30}, 21, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tracking expected = referenceTrack(previous, current, points, cv::Size(c.side, c.side), c.maxLevel,
                                                 c.params);
        expectSame(track(previous, current, points, c.params), expected);
    }
    // The window really is widened: a 3 x 3 window tracks differently.
    const Params small{1, 3, 1.0f, 30};
    const Tracking narrow = referenceTrack(previous, current, points, cv::Size(3, 3), 2, small);
    const Tracking actual = track(previous, current, points, small);
    bool differs = false;
    for (size_t i = 0; i < points.size(); ++i) differs |= !samePoint(actual.tracked[i], narrow.tracked[i]);
    EXPECT_TRUE(differs);
}

TEST_F(PointTracking, AcceptsAnErrorExactlyAtTheThresholdAndNothingUnderANaNThreshold) {
    // The infinite threshold lets through each point with a finite round trip, which leaves the
    // widest choice for the probe.
    const Tracking open = track(previous, current, points, Params{10, 3, kInfF, 30});
    ASSERT_GT(open.result, 0);
    // A point with a non-zero error, so that the next float below it is a real test.
    size_t probe = points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        if (open.status[i] == 1 && open.error[i] > 0) probe = i;
    }
    // probe still equals points.size() if no accepted point had a non-zero error.
    ASSERT_LT(probe, points.size());
    const float e = open.error[probe];

    // Using a measured error as the threshold relies on a repeated call producing the same bits.
    const Tracking atThreshold = track(previous, current, points, Params{10, 3, e, 30});
    EXPECT_EQ(atThreshold.status[probe], 1);
    EXPECT_EQ(atThreshold.error[probe], e);
    // nextafter gives the largest float below e, so together with the check above this pins the
    // comparison to "less than or equal", with no tolerance.
    const Tracking justBelow = track(previous, current, points, Params{10, 3, std::nextafter(e, 0.0f), 30});
    EXPECT_EQ(justBelow.status[probe], 0);

    // A NaN threshold accepts nothing, but still reports where every point went.
    const Tracking nan = track(previous, current, points, Params{10, 3, kNaNF, 30});
    EXPECT_EQ(nan.result, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(nan.status[i], 0);
        EXPECT_TRUE(samePoint(nan.tracked[i], open.tracked[i]));
        EXPECT_EQ(nan.error[i], open.error[i]);
    }
}

TEST(PointTrackingBounds, APointCarriedPastTheRightEdgeStillCountsWhenOpenCVFollowsIt) {
    // The picture moves 2.5 pixels right; points in the last columns end up at or
    // beyond x = width, where only OpenCV's own checks decide.
    const int width = 96, height = 64;
    const cv::Mat previous = texturedGray(width, height);
    const cv::Mat current = texturedGray(width, height, 2.5, 0);
    std::vector<VLMOpenCVPoint> points;
    // Twelve points at x = 93.5, which the shift of 2.5 carries to exactly 96, the image width.
    for (float y = 10; y < 55; y += 4) points.push_back({width - 2.5f, y});
    const Params p{10, 2, 1.0f, 30};
    const Tracking actual = track(previous, current, points, p);
    expectSame(actual, referenceTrack(previous, current, points, cv::Size(21, 21), 1, p));
    int outside = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // The allowance of 0.1 covers tracking error, so a landing at 95.9 or beyond counts as the
        // edge.
        if (actual.status[i] == 1 && actual.tracked[i].x >= width - 0.1f) ++outside;
    }
    EXPECT_GT(outside, 0);
}

TEST_F(PointTracking, RefusesBadArgumentsWithoutWritingAnything) {
    // Its 600 pixels also serve as the 40 x 15 image in the table below.
    const cv::Mat small = texturedGray(15, 40);
    // nullOutput picks the pointer replaced by null: 0 is the list of points, which is an input, 1
    // to 3 are the outputs in call order, and -1 replaces none.
    struct Case { const char* name; const uint8_t* prev; const uint8_t* cur; int width, height, count; int nullOutput; };
    const Case cases[] = {
        {"no points", previous.data, current.data, kWidth, kHeight, 0, -1},
        {"negative count", previous.data, current.data, kWidth, kHeight, -3, -1},
        {"narrower than 16", small.data, small.data, 15, 40, 4, -1},
        {"lower than 16", small.data, small.data, 40, 15, 4, -1},
        {"null previous image", nullptr, current.data, kWidth, kHeight, 4, -1},
        {"null current image", previous.data, nullptr, kWidth, kHeight, 4, -1},
        {"null points", previous.data, current.data, kWidth, kHeight, 4, 0},
        {"null tracked points", previous.data, current.data, kWidth, kHeight, 4, 1},
        {"null status", previous.data, current.data, kWidth, kHeight, 4, 2},
        {"null error", previous.data, current.data, kWidth, kHeight, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VLMOpenCVPoint> tracked(4, VLMOpenCVPoint{-7, -7});
        std::vector<uint8_t> status(4, 7);
        std::vector<float> error(4, -7);
        EXPECT_EQ(vlm_opencv_track_points(c.prev, c.cur, c.width, c.height, c.nullOutput == 0 ? nullptr : points.data(),
                                          c.count, 10, 3, 1.0f, 30, c.nullOutput == 1 ? nullptr : tracked.data(),
                                          c.nullOutput == 2 ? nullptr : status.data(),
                                          c.nullOutput == 3 ? nullptr : error.data()),
                  0);
        // Stricter than expectPreset: after a refused argument not even the preset may have been
        // written.
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(samePoint(tracked[i], VLMOpenCVPoint{-7, -7}));
            EXPECT_EQ(status[i], 7);
            EXPECT_EQ(error[i], -7);
        }
    }
}

TEST_F(PointTracking, WindowsTooLargeForOpenCVFailWithTheOutputsPreset) {
    // For the first two radii 2 * radius + 1 does not fit in an int: 2^30 doubled is already one
    // more than the maximum. The others fit, with sides of 2097153 and 40001, and must fail as
    // well.
    for (int radius : {std::numeric_limits<int>::max(), 1 << 30, 1 << 20, 20000}) {
        SCOPED_TRACE(radius);
        expectPreset(track(previous, current, points, Params{radius, 3, 1.0f, 30}), points);
    }
}

TEST_F(PointTracking, AHugePyramidLevelCountTracksLikeTheDeepestPossiblePyramid) {
    // Seven halvings take 120 rows down to one, so twelve levels already ask for more than the
    // images can give.
    const Tracking deep = track(previous, current, points, Params{10, 12, 1.0f, 30});
    ASSERT_GT(deep.result, 0);
    expectSame(track(previous, current, points, Params{10, std::numeric_limits<int>::max(), 1.0f, 30}), deep);
}

// Every OpenCV allocation of a tracking call is made to fail in turn, in the
// forward pass and in the backward pass alike: each such call reports 0 and leaves
// the outputs preset, and the call that gets all its memory tracks normally.
TEST_F(PointTracking, OpenCVFailuresLeaveThePresetOutputs) {
    const Params p{};
    const Tracking expected = track(previous, current, points, p);
    // Kept outside the lambdas because the check needs all the outputs, not just the returned
    // count.
    Tracking t;
    const int failures = trackcore_test::failEachAllocationInTurn(
        [&] {
            t = track(previous, current, points, p);
            return t.result;
        },
        [&](int, bool hitFailure) {
            // A failed allocation need not fail the call, as OpenCV may recover from it; a
            // non-zero count then has to match the normal result in full.
            if (hitFailure && t.result == 0) {
                expectPreset(t, points);
            } else {
                expectSame(t, expected);
            }
        });
    EXPECT_GE(failures, 4) << "both passes allocate pyramids";
}

TEST_F(PointTracking, ConcurrentCallsGiveTheSameResultsAsOneAtATime) {
    const Params p{};
    const Tracking expected = track(previous, current, points, p);
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread writes only its own element, so neither a
    // lock nor a reallocation is involved.
    std::vector<Tracking> results(kThreads);
    {
        // This inner scope is what waits for the threads: std::jthread joins in its destructor, so
        // the results are complete before they are read below.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // i is captured by value, since the loop changes it while earlier threads are running.
            threads.emplace_back([&, i] {
                for (int round = 0; round < 5; ++round) results[i] = track(previous, current, points, p);
            });
        }
    }
    for (const Tracking& r : results) expectSame(r, expected);
    // The comparison images are generated anew, which relies on texturedGray giving the same
    // picture for the same arguments.
    EXPECT_EQ(cv::norm(previous, texturedGray(kWidth, kHeight), cv::NORM_INF), 0) << "an input image was written to";
    EXPECT_EQ(cv::norm(current, texturedGray(kWidth, kHeight, kDx, kDy), cv::NORM_INF), 0);
}
