/*
 * Compares vlm_opencv_detect_features with cv::goodFeaturesToTrack run directly on the same
 * synthetic gray image. Those comparisons go through detect, which trims the output to the
 * returned count, and expectSamePoints then demands exact equality, so both order and coordinates
 * matter. The region cases state their pixel rectangle by hand, which keeps the clipping rule
 * independent of the code under test. The refusal and allocation tests fill the output with a
 * marker first and look for it afterwards.
 */
#include "tests/trackcore/trackcore_fixtures.h"
#include "trackcore/velmoratrack.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using trackcore_test::texturedGray;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Corners inside an image have coordinates of zero or more, so a slot that was written with one
// cannot be mistaken for this marker.
constexpr float kUntouched = -99;

struct Region { double x, y, width, height; };

// Offers at least one slot, so out.data() is a real pointer even for a count of zero or less. The
// raw return value goes out through `result`, because a negative one would look like an empty list
// here.
std::vector<VLMOpenCVPoint> detect(const cv::Mat& gray, int maxCount, Region r, double minDistance, int* result) {
    std::vector<VLMOpenCVPoint> out(static_cast<size_t>(std::max(maxCount, 1)), VLMOpenCVPoint{kUntouched, kUntouched});
    *result = vlm_opencv_detect_features(gray.data, gray.cols, gray.rows, maxCount, out.data(), r.x, r.y, r.width,
                                         r.height, minDistance);
    out.resize(static_cast<size_t>(std::max(*result, 0)));
    return out;
}

// Shi-Tomasi corners found by OpenCV itself in the given pixel rectangle, moved
// into whole-image coordinates.
std::vector<VLMOpenCVPoint> referenceCorners(const cv::Mat& gray, cv::Rect rect, int maxCount, double minDistance) {
    std::vector<cv::Point2f> corners;
    // 0.01 is a fraction of the best corner's score within this rectangle, so a corner may pass in
    // one region and fail in another. Harris scoring is off, which leaves the final 0.04 without
    // effect.
    cv::goodFeaturesToTrack(gray(rect), corners, maxCount, 0.01, minDistance, cv::noArray(), 3, false, 0.04);
    std::vector<VLMOpenCVPoint> out;
    // Corners come back relative to the rectangle: with a rect starting at (70, 50), a corner at
    // (3, 4) becomes (73, 54).
    for (const cv::Point2f& c : corners) out.push_back({c.x + rect.x, c.y + rect.y});
    return out;
}

// No tolerance and no reordering. The size check is an ASSERT so that the loop cannot index past a
// shorter list; it ends this helper, while the calling test goes on.
void expectSamePoints(const std::vector<VLMOpenCVPoint>& actual, const std::vector<VLMOpenCVPoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << i;
    }
}

bool untouched(const std::vector<VLMOpenCVPoint>& out) {
    for (const VLMOpenCVPoint& p : out) {
        if (p.x != kUntouched || p.y != kUntouched) return false;
    }
    return true;
}

}  // namespace

TEST(DetectFeatures, SearchesTheRegionClippedToTheImage) {
    const cv::Mat gray = texturedGray(96, 72);
    struct Case { const char* name; Region region; cv::Rect pixels; };
    // The expected span runs from floor(origin) to ceil(origin + size), cut to the image. For x =
    // 10.5 and width 40.2 that is 10 to ceil(50.7) = 51, so 41 columns; for x = -12 and width 40
    // it is 0 to 28.
    const Case cases[] = {
        {"inside, fractional edges widen to whole pixels", {10.5, 8.25, 40.2, 30.1}, {10, 8, 41, 31}},
        {"partly left of and above the image", {-12, -20, 40, 50}, {0, 0, 28, 30}},
        {"partly right of and below the image", {70, 50, 100, 100}, {70, 50, 26, 22}},
        {"zero width still searches one column", {40, 5, 0, 60}, {40, 5, 1, 60}},
        {"negative height still searches one row", {5, 30, 80, -10}, {5, 30, 80, 1}},
        {"entirely beyond the image: its last pixel", {500, 500, 20, 20}, {95, 71, 1, 1}},
        {"larger than the image", {-1e12, -1e300, kInf, 1e301}, {0, 0, 96, 72}},
        {"starting at minus infinity: ends there too, one row", {5, -kInf, 80, 1e300}, {5, 0, 80, 1}},
        {"NaN size counts as one pixel", {20, 20, kNaN, kNaN}, {20, 20, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const std::vector<VLMOpenCVPoint> found = detect(gray, 500, c.region, 3, &result);
        expectSamePoints(found, referenceCorners(gray, c.pixels, 500, 3));
        for (const VLMOpenCVPoint& p : found) {
            // Upper bounds are exclusive: for the region clipped to 28 columns from 0, a corner at
            // x = 28 fails.
            EXPECT_TRUE(p.x >= c.pixels.x && p.x < c.pixels.x + c.pixels.width);
            EXPECT_TRUE(p.y >= c.pixels.y && p.y < c.pixels.y + c.pixels.height);
        }
    }
    // Clipping only shows where the clipped region holds corners. (A one-pixel
    // strip never does: corners are not taken from a search area's own border.)
    int result = -1;
    EXPECT_GT(detect(gray, 500, {-12, -20, 40, 50}, 3, &result).size(), 0u);
    EXPECT_GT(detect(gray, 500, {70, 50, 100, 100}, 3, &result).size(), 0u);
}

TEST(DetectFeatures, MinimumDistanceAndCountLimitTheStrongestCornersFirst) {
    const cv::Mat gray = texturedGray(96, 72);
    const Region all{0, 0, 96, 72};
    const cv::Rect whole(0, 0, 96, 72);
    int result = -1;
    const std::vector<VLMOpenCVPoint> many = detect(gray, 1000, all, 1, &result);
    // The first five corners of this list are used below, so a shorter one has to stop the test
    // here.
    ASSERT_GT(result, 10);
    expectSamePoints(many, referenceCorners(gray, whole, 1000, 1));

    // Distances below 1 and NaN count as 1.
    for (double d : {0.0, -5.0, 0.5, kNaN}) {
        SCOPED_TRACE(d);
        expectSamePoints(detect(gray, 1000, all, d, &result), many);
    }
    // A smaller count keeps the strongest ones, in order.
    const std::vector<VLMOpenCVPoint> five = detect(gray, 5, all, 1, &result);
    EXPECT_EQ(result, 5);
    expectSamePoints(five, std::vector<VLMOpenCVPoint>(many.begin(), many.begin() + 5));

    const std::vector<VLMOpenCVPoint> spaced = detect(gray, 1000, all, 12, &result);
    expectSamePoints(spaced, referenceCorners(gray, whole, 1000, 12));
    // The wider spacing must really drop corners, or the match above would not show that the
    // distance counts.
    EXPECT_LT(spaced.size(), many.size());

    // A distance beyond the image's diagonal leaves room for one corner: the strongest.
    for (double d : {121.0, 1e9, 1e300, kInf}) {
        // The diagonal of 96 x 72 is exactly 120, so 121 already rules out a second corner. The
        // square of 1e300 is infinite even in a double.
        SCOPED_TRACE(d);
        expectSamePoints(detect(gray, 1000, all, d, &result), std::vector<VLMOpenCVPoint>(many.begin(), many.begin() + 1));
    }
}

TEST(DetectFeatures, RefusesBadArgumentsWithoutWritingAnything) {
    const cv::Mat gray = texturedGray(64, 48);
    const cv::Mat tiny = texturedGray(7, 7);
    const cv::Mat eight = texturedGray(8, 8);
    struct Case { const char* name; const uint8_t* pixels; int width, height, maxCount; Region region; bool nullOut; };
    // In the 7 pixels wide row the data is really the 64 x 48 image, so only the stated width is
    // too small.
    const Case cases[] = {
        {"7 x 7 image", tiny.data, 7, 7, 10, {0, 0, 7, 7}, false},
        {"7 pixels wide", gray.data, 7, 48, 10, {0, 0, 7, 48}, false},
        {"zero count", gray.data, 64, 48, 0, {0, 0, 64, 48}, false},
        {"null pixels", nullptr, 64, 48, 10, {0, 0, 64, 48}, false},
        {"null output", gray.data, 64, 48, 10, {0, 0, 64, 48}, true},
        {"NaN region x", gray.data, 64, 48, 10, {kNaN, 0, 64, 48}, false},
        {"NaN region y", gray.data, 64, 48, 10, {0, kNaN, 64, 48}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VLMOpenCVPoint> out(10, VLMOpenCVPoint{kUntouched, kUntouched});
        EXPECT_EQ(vlm_opencv_detect_features(c.pixels, c.width, c.height, c.maxCount, c.nullOut ? nullptr : out.data(),
                                             c.region.x, c.region.y, c.region.width, c.region.height, 3),
                  0);
        EXPECT_TRUE(untouched(out));
    }
    int result = -1;
    detect(eight, 10, {0, 0, 8, 8}, 1, &result);
    EXPECT_GE(result, 0) << "8 x 8 is large enough to search";
}

TEST(DetectFeatures, OpenCVFailuresReturnZeroAndLeaveTheOutputAlone) {
    const cv::Mat gray = texturedGray(96, 72);
    int result = -1;
    const std::vector<VLMOpenCVPoint> expected = detect(gray, 50, {5, 5, 80, 60}, 4, &result);
    // Below, 0 means failure, so the normal call has to find at least one corner for the two
    // outcomes to differ.
    ASSERT_GT(result, 0);
    std::vector<VLMOpenCVPoint> out;
    const int failures = trackcore_test::failEachAllocationInTurn(
        [&] {
            // Refilled for each attempt, since the previous one may have written to the list or
            // shortened it.
            out.assign(50, VLMOpenCVPoint{kUntouched, kUntouched});
            const int n = vlm_opencv_detect_features(gray.data, 96, 72, 50, out.data(), 5, 5, 80, 60, 4);
            // After a failure all 50 slots stay, so the marker check sees the whole buffer; after
            // success only the n corners remain for the comparison.
            out.resize(static_cast<size_t>(n > 0 ? n : 50));
            return n;
        },
        [&](int n, bool hitFailure) {
            if (n == 0) {
                EXPECT_TRUE(hitFailure);
                EXPECT_TRUE(untouched(out));
            } else {
                expectSamePoints(out, expected);
            }
        });
    // Without at least one failure, the checks above would have seen nothing but normal calls.
    EXPECT_GE(failures, 1);
}
