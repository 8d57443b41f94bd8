/*
 * Checks the two calls that turn a BGRA frame, or a region of it, into a gray image of a given
 * size. referenceGray and referenceRoi build the expected picture from plain OpenCV steps, and
 * sameImage admits no difference, so the order of steps and the choice of interpolation are part
 * of what is tested. Because those references rely on cv::rotate, the quarter turns are also
 * checked against pixel positions worked out by hand. The remaining tests pass bad arguments or
 * make allocations fail, and expect a result of 0 with the output's fill byte still in place.
 */
#include "tests/trackcore/trackcore_fixtures.h"
#include "trackcore/velmoratrack.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using trackcore_test::BgraFrame;
using trackcore_test::texturedBgra;

namespace {

// A gray pixel may happen to have this value, so the check needs the whole buffer to hold it, not
// just some bytes.
constexpr uint8_t kUntouched = 0xA5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Anything but 90 and 180 ends up as the counterclockwise quarter turn, which equals 270 degrees
// clockwise. Rotation 0 must not get here; rotated() handles it first.
cv::RotateFlags rotateFlag(int rotation) {
    return rotation == 90 ? cv::ROTATE_90_CLOCKWISE
                          : rotation == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE;
}

cv::Mat rotated(const cv::Mat& image, int rotation) {
    // A copy, so that the result owns its pixels here just as it does after cv::rotate.
    if (rotation == 0) return image.clone();
    cv::Mat out;
    cv::rotate(image, out, rotateFlag(rotation));
    return out;
}

// Reads the bytes as tightly packed rows without padding. The clone lets the image outlive the
// vector, and the const_cast is there only because the cv::Mat constructor takes a mutable
// pointer.
cv::Mat asImage(const std::vector<uint8_t>& gray, int width, int height) {
    return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(gray.data())).clone();
}

// Size and type are compared first because cv::norm throws when they differ. NORM_INF is the
// largest absolute difference, so a single pixel off by one is enough to fail.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

bool untouched(const std::vector<uint8_t>& buffer) {
    for (uint8_t b : buffer) {
        if (b != kUntouched) return false;
    }
    return true;
}

// Whole-frame preparation done step by step with OpenCV: scale in the frame's own
// orientation by the factor that fits the oriented frame into the output, rotate,
// convert, and stretch to the output only when the sizes still differ.
cv::Mat referenceGray(const BgraFrame& frame, int rotation, int outWidth, int outHeight, bool* secondResize) {
    const bool swapped = rotation == 90 || rotation == 270;
    // Size of the frame as seen after the turn. For 1920 x 1080 at 90 degrees that is 1080 x 1920,
    // and an output of 360 x 640 gives s = min(360/1080, 640/1920) = 1/3.
    const double ow = swapped ? frame.height : frame.width;
    const double oh = swapped ? frame.width : frame.height;
    const double s = std::min(outWidth / ow, outHeight / oh);
    // The factor applies to the unturned frame: 1/3 gives 640 x 360, which the rotation makes 360
    // x 640. The max keeps a side from vanishing: 3 x 1000 at 90 degrees into 1 x 1 gives s =
    // 0.001, and round(0.003) = 0 becomes 1.
    const cv::Size pre(std::max(1, static_cast<int>(std::round(s * frame.width))),
                       std::max(1, static_cast<int>(std::round(s * frame.height))));
    cv::Mat scaled = frame.mat().clone();
    if (pre != scaled.size()) cv::resize(frame.mat(), scaled, pre, 0, 0, cv::INTER_AREA);
    cv::Mat gray;
    // Scaling has worked on the colour channels by now, and the conversion rounds afterwards.
    // Converting first would round at another point and could change gray values.
    cv::cvtColor(rotated(scaled, rotation), gray, cv::COLOR_BGRA2GRAY);
    *secondResize = gray.size() != cv::Size(outWidth, outHeight);
    // Reached when the aspect ratios differ: 1920 x 1080 into 300 x 300 has s = 0.15625, so the
    // pre-scale gives 300 x 169 and this step stretches the height to 300.
    if (*secondResize) cv::resize(gray, gray, cv::Size(outWidth, outHeight), 0, 0, cv::INTER_AREA);
    return gray;
}

// Runs the whole-frame call on a marked buffer and compares the frame's bytes, row padding
// included, with a copy taken before. The buffer is returned whatever the outcome, so callers look
// at `result` first.
std::vector<uint8_t> prepare(const BgraFrame& frame, int rotation, int outWidth, int outHeight, int* result) {
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight, kUntouched);
    const std::vector<uint8_t> before = frame.bytes;
    *result = vlm_opencv_prepare_gray_from_bgra(frame.data(), frame.width, frame.height, frame.bytesPerRow, rotation,
                                                outWidth, outHeight, out.data());
    EXPECT_EQ(frame.bytes, before) << "the caller's frame was written to";
    return out;
}

}  // namespace

TEST(PrepareGray, MatchesOpenCVStepByStepAcrossScalingAndRotation) {
    struct Case { int width, height, rotation, outWidth, outHeight; bool secondResize; };
    const Case cases[] = {
        {1920, 1080, 90, 360, 640, false},   // portrait phone clip at a third of its size
        {1920, 1080, 0, 300, 300, true},     // aspect not kept: stretched after the pre-scale
        {641, 479, 270, 100, 200, true},
        {33, 17, 180, 66, 34, false},        // enlarged
        {320, 240, 0, 320, 240, false},      // already the right size: no resize at all
        {3, 1000, 90, 1, 1, false},          // pre-scale would round to zero pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rot " + std::to_string(c.rotation));
        const BgraFrame frame = texturedBgra(c.width, c.height);
        bool secondResize = false;
        const cv::Mat expected = referenceGray(frame, c.rotation, c.outWidth, c.outHeight, &secondResize);
        // Guards the table itself: a row meant to need the final stretch, or to do without it,
        // must really do so.
        EXPECT_EQ(secondResize, c.secondResize);
        int result = -1;
        const std::vector<uint8_t> out = prepare(frame, c.rotation, c.outWidth, c.outHeight, &result);
        ASSERT_EQ(result, 1);
        EXPECT_TRUE(sameImage(asImage(out, c.outWidth, c.outHeight), expected));
    }
}

TEST(PrepareGray, QuarterTurnsPutEveryPixelWhereTheRotationSays) {
    // Equal B, G and R make the gray value the channel value itself.
    const int w = 5, h = 3;
    // Each row holds 4 * 5 = 20 bytes of pixels and 12 of padding. The padding stays zero, which
    // no pixel value below equals, so reading rows without regard to bytesPerRow shows up.
    BgraFrame frame{w, h, 4 * w + 12, {}};
    frame.bytes.assign(static_cast<size_t>(frame.bytesPerRow) * h, 0);
    // A different value for each pixel: x adds 0 to 4 and y adds 0, 20 or 40, so the values run
    // from 10 to 54 and each one names its source position.
    auto value = [](int x, int y) { return static_cast<uint8_t>(10 + 20 * y + x); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = frame.bytes.data() + static_cast<size_t>(y) * frame.bytesPerRow + 4 * x;
            px[0] = px[1] = px[2] = value(x, y);
            px[3] = 255;
        }
    }
    struct Case { int rotation, outWidth, outHeight; };
    // The output has the size of the turned frame, so no scaling mixes neighbouring values.
    for (const Case c : {Case{0, w, h}, Case{90, h, w}, Case{180, w, h}, Case{270, h, w}}) {
        SCOPED_TRACE(c.rotation);
        int result = -1;
        const std::vector<uint8_t> out = prepare(frame, c.rotation, c.outWidth, c.outHeight, &result);
        ASSERT_EQ(result, 1);
        for (int yr = 0; yr < c.outHeight; ++yr) {
            for (int xr = 0; xr < c.outWidth; ++xr) {
                // Source pixel of output pixel (xr, yr) for a clockwise turn of the picture.
                int x = xr, y = yr;
                // For a clockwise quarter turn, output (0, 0) comes from source (0, 2), the bottom
                // left pixel with value 50. At 270 degrees it comes from (4, 0), the top right one
                // with value 14.
                if (c.rotation == 90) x = yr, y = h - 1 - xr;
                if (c.rotation == 180) x = w - 1 - xr, y = h - 1 - yr;
                if (c.rotation == 270) x = w - 1 - yr, y = xr;
                EXPECT_EQ(out[static_cast<size_t>(yr) * c.outWidth + xr], value(x, y)) << xr << "," << yr;
            }
        }
    }
}

TEST(PrepareGray, RefusesBadArgumentsWithoutWritingAnything) {
    const BgraFrame frame = texturedBgra(64, 48);
    struct Case { const char* name; const uint8_t* pixels; int width, height, bytesPerRow, rotation, outWidth, outHeight; bool nullOut; };
    const uint8_t* p = frame.data();
    const int bpr = frame.bytesPerRow;
    // Each row breaks one rule and keeps the other arguments valid, so a result of 0 can be put
    // down to that rule.
    const Case cases[] = {
        {"rotation 45", p, 64, 48, bpr, 45, 32, 24, false},
        {"rotation -90", p, 64, 48, bpr, -90, 32, 24, false},
        {"rotation 360", p, 64, 48, bpr, 360, 32, 24, false},
        {"stride short by one byte", p, 64, 48, 4 * 64 - 1, 0, 32, 24, false},
        // 4 x width wraps to 0 in 32 bits and would let a 4-byte stride through.
        {"stride check wrapping in 32 bits", p, 1 << 30, 1, 4, 0, 32, 24, false},
        {"zero width", p, 0, 48, bpr, 0, 32, 24, false},
        {"zero height", p, 64, 0, bpr, 0, 32, 24, false},
        {"zero output width", p, 64, 48, bpr, 0, 0, 24, false},
        {"negative output height", p, 64, 48, bpr, 0, 32, -1, false},
        {"null pixels", nullptr, 64, 48, bpr, 0, 32, 24, false},
        {"null output", p, 64, 48, bpr, 0, 32, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(32 * 24, kUntouched);
        EXPECT_EQ(vlm_opencv_prepare_gray_from_bgra(c.pixels, c.width, c.height, c.bytesPerRow, c.rotation,
                                                    c.outWidth, c.outHeight, c.nullOut ? nullptr : out.data()),
                  0);
        EXPECT_TRUE(untouched(out));
    }
}

namespace {

struct Region { double x, y, width, height; };

// Region preparation done with OpenCV on the whole rotated frame: clip the region
// to a crop of at least 2 x 2 pixels, convert it and resize it to the output.
cv::Mat referenceRoi(const BgraFrame& frame, int rotation, int outWidth, int outHeight, Region r, cv::Rect* cropOut) {
    // The whole frame is turned first, so region coordinates refer to the picture as seen after
    // rotation, not to the stored rows.
    const cv::Mat turned = rotated(frame.mat(), rotation);
    // Works out one axis of the crop. The start is floor(origin), held between 0 and extent - 2 so
    // that two pixels fit, which needs an extent of at least 2. Origin 10.3 with size 40.2 gives
    // start 10 and end ceil(50.5) = 51, so a length of 41.
    auto span = [](double origin, double size, int extent, int* start, int* length) {
        double first = std::floor(origin);
        first = std::min(std::max(first, 0.0), extent - 2.0);
        // Regions outside the frame still yield two pixels. Origin -10 with size 3 ends at -7,
        // before the start at 0, and gets the minimum length; origin 500 in 97 columns starts at
        // 95 and is cut at 97.
        const double last = std::ceil(origin + size);
        *start = static_cast<int>(first);
        *length = last < first + 2 ? 2 : static_cast<int>(std::min<double>(extent, last)) - *start;
    };
    cv::Rect crop;
    span(r.x, r.width, turned.cols, &crop.x, &crop.width);
    span(r.y, r.height, turned.rows, &crop.y, &crop.height);
    *cropOut = crop;
    cv::Mat gray;
    // Conversion comes before resizing here, the reverse of the whole-frame order, and swapping
    // the two could change the rounding.
    cv::cvtColor(turned(crop), gray, cv::COLOR_BGRA2GRAY);
    // Both sides must get strictly smaller for area averaging. A crop of 25 x 22 going to 24 x 24
    // shrinks in width but grows in height, so it is resized with cubic interpolation.
    const bool shrinking = outWidth < crop.width && outHeight < crop.height;
    cv::resize(gray, gray, cv::Size(outWidth, outHeight), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    return gray;
}

}  // namespace

TEST(PrepareGrayRoi, ClipsTheRegionToTheRotatedFrameAndMatchesOpenCV) {
    const BgraFrame frame = texturedBgra(97, 61);
    const std::vector<uint8_t> before = frame.bytes;
    struct Case { const char* name; Region region; int outWidth, outHeight; };
    const Case cases[] = {
        {"inside, shrunk", {10.3, 5.7, 40.2, 30.9}, 20, 15},
        {"inside, enlarged", {10.3, 5.7, 40.2, 30.9}, 80, 60},
        {"same size as the crop", {8, 4, 16, 12}, 16, 12},
        {"partly left of and above the frame", {-15.5, -8.2, 40, 30}, 24, 24},
        {"partly right of and below the frame", {80.5, 50.5, 50, 50}, 24, 24},
        {"entirely left of the frame", {-10, -10, 3, 3}, 6, 6},
        {"entirely beyond the frame", {500, 400, 5, 5}, 6, 6},
        {"larger than the frame", {-1e9, -1e9, 3e9, 3e9}, 30, 20},
    };
    // The same regions meet a picture 61 wide and 97 high at 90 and 270 degrees. The one starting
    // at x = 80.5 then lies wholly past the right edge, and its crop starts at 61 - 2 = 59.
    for (int rotation : {0, 90, 180, 270}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " rot " + std::to_string(rotation));
            cv::Rect crop;
            const cv::Mat expected = referenceRoi(frame, rotation, c.outWidth, c.outHeight, c.region, &crop);
            // The remainder is non-zero for 90 and 270, the turns that swap the sides.
            const int frameW = rotation % 180 ? frame.height : frame.width;
            const int frameH = rotation % 180 ? frame.width : frame.height;
            ASSERT_TRUE(crop.x >= 0 && crop.y >= 0 && crop.br().x <= frameW && crop.br().y <= frameH);
            std::vector<uint8_t> out(static_cast<size_t>(c.outWidth) * c.outHeight, kUntouched);
            ASSERT_EQ(vlm_opencv_prepare_gray_roi_from_bgra(frame.data(), frame.width, frame.height,
                                                            frame.bytesPerRow, rotation, c.outWidth, c.outHeight,
                                                            out.data(), c.region.x, c.region.y, c.region.width,
                                                            c.region.height),
                      1);
            EXPECT_TRUE(sameImage(asImage(out, c.outWidth, c.outHeight), expected));
            // An ASSERT, because the cases that follow share this frame and would be judged
            // against changed pixels.
            ASSERT_EQ(frame.bytes, before) << "the caller's frame was written to";
        }
    }
}

TEST(PrepareGrayRoi, RefusesBadRegionsAndFramesWithoutWritingAnything) {
    const BgraFrame frame = texturedBgra(64, 48);
    const BgraFrame column = texturedBgra(1, 48);
    struct Case { const char* name; const BgraFrame* frame; int rotation; Region region; };
    // The minimum of 2 applies to the region as given, before it is widened to whole pixels: x = 4
    // with width 1.5 would cover columns 4 and 5, yet it is refused. The 1 x 48 frame lacks a
    // second column as stored and a second row once turned.
    const Case cases[] = {
        {"region narrower than 2", &frame, 0, {4, 4, 1.5, 10}},
        {"region lower than 2", &frame, 0, {4, 4, 10, 1.999}},
        {"NaN x", &frame, 0, {kNaN, 4, 10, 10}},
        {"NaN y", &frame, 0, {4, kNaN, 10, 10}},
        {"infinite width", &frame, 0, {4, 4, kInf, 10}},
        {"infinite height", &frame, 0, {4, 4, 10, kInf}},
        {"negative infinite x", &frame, 0, {-kInf, 4, 10, 10}},
        {"rotation 45", &frame, 45, {4, 4, 10, 10}},
        {"one-pixel-wide frame has no room for a crop", &column, 0, {0, 0, 10, 10}},
        {"one-pixel-high frame after a quarter turn", &column, 90, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(16 * 16, kUntouched);
        EXPECT_EQ(vlm_opencv_prepare_gray_roi_from_bgra(c.frame->data(), c.frame->width, c.frame->height,
                                                        c.frame->bytesPerRow, c.rotation, 16, 16, out.data(),
                                                        c.region.x, c.region.y, c.region.width, c.region.height),
                  0);
        EXPECT_TRUE(untouched(out));
    }
}

// Every OpenCV allocation of both preparations is made to fail in turn: each such
// call reports 0 and leaves the output as it was, and the first call that gets all
// the memory it needs gives the normal result.
TEST(PrepareGray, OpenCVFailuresAtAnyStepReturnZeroAndLeaveTheOutputAlone) {
    const BgraFrame frame = texturedBgra(128, 72);
    struct Entry { const char* name; std::function<int(uint8_t*)> call; };
    // Going by the steps of referenceGray, the whole-frame entry needs all of them: 128 x 72 is
    // scaled to 30 x 17, turned to 17 x 30, converted, and then stretched to 20 x 30.
    const Entry entries[] = {
        {"whole frame",
         [&](uint8_t* out) {
             return vlm_opencv_prepare_gray_from_bgra(frame.data(), 128, 72, frame.bytesPerRow, 90, 20, 30, out);
         }},
        {"region",
         [&](uint8_t* out) {
             return vlm_opencv_prepare_gray_roi_from_bgra(frame.data(), 128, 72, frame.bytesPerRow, 270, 20, 30, out,
                                                          5, 7, 40, 50);
         }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> expected(20 * 30, kUntouched);
        ASSERT_EQ(e.call(expected.data()), 1);
        std::vector<uint8_t> out;
        const int failures = trackcore_test::failEachAllocationInTurn(
            [&] {
                // The marker is put back before each attempt, so that bytes from an earlier
                // successful call cannot hide or imitate a write.
                out.assign(20 * 30, kUntouched);
                return e.call(out.data());
            },
            [&](int result, bool hitFailure) {
                // OpenCV may recover from a failed allocation by itself; the call
                // must then still give the normal result.
                if (result == 1) {
                    EXPECT_EQ(out, expected);
                } else {
                    // A result other than 1 is acceptable only when an allocation was really made
                    // to fail during this attempt.
                    EXPECT_TRUE(hitFailure);
                    EXPECT_EQ(result, 0);
                    EXPECT_TRUE(untouched(out));
                }
            });
        // Two or more, so that for each entry the failures reach past the first allocation.
        EXPECT_GE(failures, 2);
    }
}
