// Gray region sampling from BGRA frames: orientation, clamping and the luma blend.
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using velmora::test::BgraFrame;

// A rectangle in display coordinates, that is, after rotation: at 90 and 270 degrees x runs over
// the stored height.
struct Region {
    double x;
    double y;
    double width;
    double height;
};

std::vector<uint8_t> sample(const BgraFrame& frame, int rotation, int outWidth, int outHeight, Region r,
                            int* result = nullptr) {
    // A refused call leaves 0xA5 throughout, so two refused calls would compare equal; tests that
    // compare two samples need the status as well.
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight, 0xA5);
    const int ok = vlm_opencv_sample_gray_roi_from_bgra(frame.bytes.data(), frame.width, frame.height,
                                                        frame.bytesPerRow, rotation, outWidth, outHeight, out.data(),
                                                        r.x, r.y, r.width, r.height);
    if (result != nullptr) *result = ok;
    return out;
}

// 8 x 6 gray frame (padded rows) whose pixel (c, r) holds 4 * (r * 8 + c) + 2: every pixel distinct.
BgraFrame numberedFrame() {
    BgraFrame frame(8, 6, 12);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            // The largest value, 4 * (5 * 8 + 7) + 2 = 190, fits in a byte. Horizontal neighbours
            // differ by 4 and vertical ones by 32.
            const auto v = static_cast<uint8_t>(4 * (r * 8 + c) + 2);
            frame.set(c, r, v, v, v);
        }
    return frame;
}

// Must stay in step with the formula in numberedFrame, because the tests use it as the expected
// gray level.
int numbered(int column, int row) { return 4 * (row * 8 + column) + 2; }

TEST(GraySampling, EachRotationReadsTheStoredPixelThatItsDisplayCornerComesFrom) {
    const BgraFrame frame = numberedFrame();
    // A 2 x 2 region at the display origin sampled into one pixel lands on display point (1, 1).
    struct Case {
        int rotation;
        int column;
        int row;
    } cases[] = {
        {0, 1, 1},
        {90, 1, 5},   // near the bottom-left corner of the stored frame
        {180, 7, 5},  // (width - 1, height - 1)
        {270, 7, 1},
    };
    // At 90 degrees display (1, 1) comes from stored column 1, row 6 - 1 = 5; at 270 degrees from
    // column 8 - 1 = 7, row 1.
    for (const Case& c : cases) {
        int ok = 0;
        const std::vector<uint8_t> out = sample(frame, c.rotation, 1, 1, {0, 0, 2, 2}, &ok);
        ASSERT_EQ(ok, 1) << c.rotation;
        // One level of slack absorbs rounding in the luma sum. The closest wrong pixel is 4 levels
        // away, so a wrong mapping still fails.
        EXPECT_LE(std::abs(out[0] - numbered(c.column, c.row)), 1) << c.rotation;
    }
}

TEST(GraySampling, ClampsRegionsIntoTheOrientedFrame) {
    const BgraFrame frame = numberedFrame();
    struct Case {
        const char* name;
        int rotation;
        Region region;
        // The same region already clamped by hand. For x = 20, width 5 on 8 columns, the start is
        // pulled back to 8 - 2 = 6 and the end cut to 8, which leaves 2 columns.
        Region equivalent;
    } cases[] = {
        {"starting beyond the right edge becomes a 2-pixel strip", 0, {20, 1, 5, 3}, {6, 1, 2, 3}},
        {"negative origin starts at 0", 0, {-3, -2, 6, 5}, {0, 0, 3, 3}},
        {"overhanging end stops at the edge", 0, {4, 2, 50, 50}, {4, 2, 4, 4}},
        {"oriented width of a quarter turn is the stored height", 90, {10, 0, 3, 3}, {4, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        int ok = 0;
        const std::vector<uint8_t> got = sample(frame, c.rotation, 3, 4, c.region, &ok);
        EXPECT_EQ(ok, 1) << c.name;
        EXPECT_EQ(got, sample(frame, c.rotation, 3, 4, c.equivalent)) << c.name;
    }
}

TEST(GraySampling, BlendsLumaBilinearly) {
    BgraFrame uniform(16, 10, 4);
    for (const auto& [bgr, gray] : std::vector<std::pair<std::array<uint8_t, 3>, int>>{
             {{255, 255, 255}, 255}, {{0, 0, 0}, 0}, {{0, 0, 200}, 59}, {{0, 200, 0}, 117}, {{200, 0, 0}, 22}}) {
        // Each position in a uniform frame blends to the same luma, so the fractional region and
        // the quarter turn must not matter. The result is truncated, not rounded: red 200 gives
        // 0.299 * 200 = 59.8, stored as 59.
        uniform.fill(bgr[0], bgr[1], bgr[2]);
        const std::vector<uint8_t> out = sample(uniform, 90, 7, 5, {1.3, 2.6, 5.1, 9.7});
        for (uint8_t v : out) ASSERT_EQ(v, gray);
    }

    // Two columns 0 and 100: a sample a quarter of the way between them reads 25.
    BgraFrame ramp(2, 2);
    ramp.set(0, 0, 0, 0, 0);
    ramp.set(0, 1, 0, 0, 0);
    ramp.set(1, 0, 100, 100, 100);
    ramp.set(1, 1, 100, 100, 100);
    // The single output row samples y = 1, and both stored rows are equal, so only the horizontal
    // blend shows.
    const std::vector<uint8_t> out = sample(ramp, 0, 4, 1, {0, 0, 2, 2});
    // Samples at x = 0.25, 0.75, 1.25 and 1.75; beyond the last column the value holds.
    EXPECT_EQ(out, (std::vector<uint8_t>{25, 75, 100, 100}));
}

TEST(GraySampling, OneOutputPixelTakesTheCentreOfTheSpan) {
    const BgraFrame frame = numberedFrame();
    // The centre is (2 + 4 / 2, 3 + 2 / 2) = (4, 4), which holds 4 * (4 * 8 + 4) + 2 = 146.
    const std::vector<uint8_t> out = sample(frame, 0, 1, 1, {2, 3, 4, 2});
    EXPECT_LE(std::abs(out[0] - numbered(4, 4)), 1);
}

// The pixel-by-pixel evaluation the sampler must match to the last bit: each output pixel's stored
// position, clamped, and the bilinear blend of its four neighbours' luma.
std::vector<uint8_t> samplePixelByPixel(const BgraFrame& frame, int rotation, int outWidth, int outHeight,
                                        Region r) {
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const double ow = quarterTurn ? frame.height : frame.width, oh = quarterTurn ? frame.width : frame.height;
    // The start is held at least 2 pixels before the far edge, which keeps a region lying outside
    // the frame usable. On 67 columns, x = 66.5 with width 5 starts at 65 and ends at 67.
    const double x0 = std::fmax(0.0, std::fmin(ow - 2.0, r.x)), x1 = std::fmin(r.x + r.width, ow);
    const double y0 = std::fmax(0.0, std::fmin(oh - 2.0, r.y)), y1 = std::fmin(r.y + r.height, oh);
    const double sw = std::fmax(x1, x0 + 2.0) - x0, sh = std::fmax(y1, y0 + 2.0) - y0;
    const auto luma = [&](int c, int row) {
        // Rows are stepped by bytesPerRow to skip the padding; the bytes are in B, G, R order, so
        // p[2] is red.
        const uint8_t* p = frame.bytes.data() + static_cast<size_t>(row) * frame.bytesPerRow + c * 4;
        return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
    };
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
    for (int i = 0; i < outHeight; ++i)
        for (int j = 0; j < outWidth; ++j) {
            // The half offset samples at output pixel centres.
            const double ox = x0 + sw * (j + 0.5) / outWidth, oy = y0 + sh * (i + 0.5) / outHeight;
            double sx = ox, sy = oy;
            if (rotation == 90) sx = oy, sy = frame.height - ox;
            if (rotation == 180) sx = frame.width - ox, sy = frame.height - oy;
            if (rotation == 270) sx = frame.width - oy, sy = ox;
            const double cx = std::fmin(std::fmax(sx, 0.0), frame.width - 1.0);
            const double cy = std::fmin(std::fmax(sy, 0.0), frame.height - 1.0);
            const int c = static_cast<int>(std::floor(cx)), row = static_cast<int>(std::floor(cy));
            // On the last column or row the neighbour index repeats, which avoids reading past the
            // frame; the fraction is 0 there, so the value is unaffected.
            const int c1 = std::min(c + 1, frame.width - 1), r1 = std::min(row + 1, frame.height - 1);
            const double fx = cx - c, fy = cy - row;
            const double top = (1.0 - fx) * luma(c, row) + fx * luma(c1, row);
            const double bottom = (1.0 - fx) * luma(c, r1) + fx * luma(c1, r1);
            out[static_cast<size_t>(i) * outWidth + j] =
                static_cast<uint8_t>(std::fmin(std::fmax((1.0 - fy) * top + fy * bottom, 0.0), 255.0));
        }
    return out;
}

TEST(GraySampling, MatchesThePixelByPixelBlendToTheLastBit) {
    // The fixed seed repeats the same number sequence on each run.
    std::mt19937 rng(11);
    BgraFrame frame(67, 43, 12);
    for (int row = 0; row < frame.height; ++row)
        for (int c = 0; c < frame.width; ++c)
            frame.set(c, row, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    struct Case {
        const char* name;
        Region region;
        int outWidth;
        int outHeight;
    } cases[] = {
        {"enlarged fractional region", {10.3, 5.7, 12.9, 8.1}, 50, 31},
        {"reduced whole frame (sparse reads)", {0, 0, 67, 43}, 9, 7},
        {"region hanging over every edge", {-6.5, -3.2, 90, 70}, 33, 29},
        {"narrow strip at the far edge", {66.5, 42.5, 5, 5}, 4, 6},
        {"one pixel out", {20, 10, 3.5, 2.5}, 1, 1},
        {"stretched one way, squeezed the other", {4.25, 1.5, 40, 6}, 13, 40},
    };
    for (const Case& c : cases)
        for (int rotation : {0, 90, 180, 270}) {
            // Regions are not adapted to the rotation. At 90 and 270 degrees the display is 43
            // wide and 67 high, so the whole-frame region also exercises clamping.
            const auto got = sample(frame, rotation, c.outWidth, c.outHeight, c.region);
            EXPECT_EQ(got, samplePixelByPixel(frame, rotation, c.outWidth, c.outHeight, c.region))
                << c.name << " at " << rotation;
        }
}

}  // namespace
