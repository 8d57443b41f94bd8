/*
 * These tests check how a stored BGRA picture becomes the 8-bit gray analysis picture, including
 * turning, mirroring and shrinking. A helper builds the orientation and geometry for a given size
 * and transform, and the conversion gets them together with the pixels. Expected values come from
 * a luma and bilinear formula written out here or from OpenCV's own rotate and flip. Random noise
 * is used so that a wrong position shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include "tests/wholeframe/wholeframe_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameGrayFrame.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Fills in just the orientation and the geometry derived from it; ids, time and shot keep their
// defaults, as these tests do not depend on them.
WholeFrameAnalysisFrame frameFor(int width, int height, const WholeFrameAffineTransform& t = {},
                                 WholeFrameResolution r = WholeFrameResolution::main720) {
    WholeFrameAnalysisFrame f;
    f.orientation = WholeFrameOrientation::make(width, height, t);
    f.geometry = WholeFrameAnalysisGeometry::make(f.orientation, r);
    return f;
}

cv::Mat noise(int width, int height, int seed) {
    cv::Mat m(height, width, CV_8UC4);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The luma formula written out once more, independently of the production loop.
double lumaAt(const cv::Mat& bgra, int x, int y) {
    // OpenCV addresses pixels by row and then column, hence (y, x). The channels are blue, green,
    // red and alpha, and alpha plays no part.
    const auto& p = bgra.at<cv::Vec4b>(y, x);
    return p[0] * 0.114 + p[1] * 0.587 + p[2] * 0.299;
}

}  // namespace

TEST(WholeFrameGrayFrame, PrimaryColoursGiveTheirLuma) {
    // The scalars are in BGRA order. Pure red gives 255 * 0.299 = 76.2, so 76; green gives 149.7,
    // so 150; blue gives 29.1, so 29. Blue has alpha 0 to show that alpha does not darken the
    // result.
    const std::pair<cv::Scalar, int> colours[] = {
        {cv::Scalar(0, 0, 255, 255), 76}, {cv::Scalar(0, 255, 0, 255), 150}, {cv::Scalar(255, 0, 0, 0), 29}};
    const auto f = frameFor(64, 48);
    for (const auto& [colour, luma] : colours) {
        const cv::Mat bgra(48, 64, CV_8UC4, colour);
        const auto gray = WholeFrameGrayFrame::make(bgra, f);
        ASSERT_EQ(gray.pixels.size(), 64u * 48u);
        for (uint8_t v : gray.pixels) ASSERT_EQ(v, luma);
    }
}

TEST(WholeFrameGrayFrame, RefusesPicturesThatAreNotThePreparedSource) {
    const auto f = frameFor(64, 48);
    // In turn: three channels instead of four, one column too few, and an empty picture.
    for (const cv::Mat& m : {cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0)), cv::Mat(48, 63, CV_8UC4, cv::Scalar::all(0)),
                             cv::Mat()})
        EXPECT_EQ(caseOf([&] { WholeFrameGrayFrame::make(m, f); }), WholeFrameError::Case::sourceChanged);
}

TEST(WholeFrameGrayFrame, QuarterTurnSamplesThePictureAsDisplayed) {
    // A padded (non-contiguous) stored picture, turned clockwise for display.
    const cv::Mat big = noise(80, 40, 7);
    // A row has 64 * 4 = 256 bytes of picture but starts 320 bytes after the one before. A loop
    // that ignored the row step would drift into the unused columns.
    const cv::Mat stored = big(cv::Rect(0, 0, 64, 40));
    ASSERT_FALSE(stored.isContinuous());
    // The transform sends (x, y) to (40 - y, x): the stored top-left corner lands at the top
    // right, and 64 x 40 becomes 40 x 64.
    const auto f = frameFor(64, 40, {0, 1, -1, 0, 40, 0});
    const auto gray = WholeFrameGrayFrame::make(stored, f);
    ASSERT_EQ(gray.width(), 40);
    ASSERT_EQ(gray.height(), 64);
    cv::Mat displayed;
    cv::rotate(stored, displayed, cv::ROTATE_90_CLOCKWISE);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(gray.pixels[y * 40 + x], std::round(lumaAt(displayed, x, y))) << x << "," << y;
}

TEST(WholeFrameGrayFrame, MirroredPictureIsTheFlippedPicture) {
    for (auto [w, h] : {std::pair{1280, 720}, {1920, 1080}}) {
        const cv::Mat stored = noise(w, h, 13);
        cv::Mat flipped;
        cv::flip(stored, flipped, 1);
        // x becomes w - x; without the shift by w the mirrored picture would lie at negative
        // positions.
        const auto mirrored = WholeFrameGrayFrame::make(stored, frameFor(w, h, {-1, 0, 0, 1, static_cast<double>(w), 0}));
        const auto plain = WholeFrameGrayFrame::make(flipped, frameFor(w, h));
        // 1280 x 720 needs no scaling, so the results match exactly. From 1920 x 1080 each pixel
        // blends neighbours.
        if (w == 1280) {
            EXPECT_EQ(mirrored.pixels, plain.pixels);  // no resampling at scale 1
        } else {
            // The same blend with the weights the other way round: equal up to
            // the rounding of the last bit.
            const cv::Mat a(720, 1280, CV_8UC1, const_cast<uint8_t*>(mirrored.pixels.data()));
            const cv::Mat b(720, 1280, CV_8UC1, const_cast<uint8_t*>(plain.pixels.data()));
            EXPECT_LE(cv::norm(a, b, cv::NORM_INF), 1);
        }
    }
}

TEST(WholeFrameGrayFrame, DownscalesBilinearlyAndIsTheSameOnOneThreadOrMany) {
    const cv::Mat stored = noise(1920, 1080, 11);
    const auto f = frameFor(1920, 1080);
    const auto many = WholeFrameGrayFrame::make(stored, f);
    ASSERT_EQ(many.pixels.size(), 1280u * 720u);

    // Analysis pixel (x, y) samples the stored point 1.5 (x, y) + 0.25; every
    // pixel must equal the bilinear formula written out here.
    int mismatches = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // Pixel centres line up: 1.5 (x + 0.5) - 0.5 = 1.5 x + 0.25. The last column samples
            // 1918.75, between columns 1918 and 1919.
            const double sx = std::min(1.5 * x + 0.25, 1919.0), sy = std::min(1.5 * y + 0.25, 1079.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, 1919), y1 = std::min(y0 + 1, 1079);
            const double fx = sx - x0, fy = sy - y0;
            const double v = (1 - fy) * ((1 - fx) * lumaAt(stored, x0, y0) + fx * lumaAt(stored, x1, y0)) +
                             fy * ((1 - fx) * lumaAt(stored, x0, y1) + fx * lumaAt(stored, x1, y1));
            // Mismatches are counted, so a broken formula gives one failure rather than up to
            // 921600.
            if (many.pixels[y * 1280 + x] != std::round(v)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // Passing true selects the single-threaded path, whose output must be identical byte for byte.
    const auto one = WholeFrameGrayFrame::make(stored, f, true);
    EXPECT_EQ(one.pixels, many.pixels);
}
