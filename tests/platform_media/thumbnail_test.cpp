#include <gtest/gtest.h>

#include "media_test_support.h"
#include "platform/media/media_orientation.h"
#include "platform/media/thumbnail.h"

namespace velmora {
namespace {

using test::dataFile;

TEST(Thumbnail, ShowsTheFrameAtTheTimeWithinTheBox) {
    test::ScratchDir dir;
    const auto clip = dir / "clip.mp4";
    test::ClipSpec spec;
    spec.frames = 30;
    const auto times = test::writeIndexClip(clip, spec);

    const cv::Mat at12 = makeThumbnail(clip, times[12], 0, 0);
    EXPECT_EQ(at12.cols, 320);
    EXPECT_EQ(test::readIndexFrame(at12), 12);
    EXPECT_EQ(test::readIndexFrame(makeThumbnail(clip, times[12] + MediaTime(1, 100), 0, 0)), 12);
    EXPECT_EQ(test::readIndexFrame(makeThumbnail(clip, MediaTime(-1, 1), 0, 0)), 0);
    EXPECT_EQ(test::readIndexFrame(makeThumbnail(clip, MediaTime(60, 1), 0, 0)), 29);

    const cv::Mat small = makeThumbnail(clip, times[3], 160, 90);
    EXPECT_EQ(small.rows, 90);
    EXPECT_EQ(small.cols, 120);
    EXPECT_EQ(small.type(), CV_8UC4);
}

TEST(Thumbnail, IsTurnedAsDisplayed) {
    const cv::Mat t = makeThumbnail(dataFile("box_rot90.mov"), MediaTime(1, 1), 160, 160);
    EXPECT_EQ(t.cols, 120);
    EXPECT_EQ(t.rows, 160);
}

TEST(MediaOrientation, AppliesEveryQuarterTurnAndMirror) {
    // A 3 x 2 picture with distinct pixels; the displayed position of stored
    // pixel (x, y) is (a x + c y, b x + d y) shifted into view.
    cv::Mat stored(2, 3, CV_8UC4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) stored.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(10 * y + x), 0, 0, 255);
    const PreferredTransform transforms[] = {
        {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0},
        {-1, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 0}, {0, 1, 1, 0, 0, 0},   {0, -1, -1, 0, 0, 0},
    };
    for (const PreferredTransform& t : transforms) {
        const cv::Mat shown = applyPreferredTransform(stored, t);
        const bool swaps = t.a == 0;
        ASSERT_EQ(shown.cols, swaps ? 2 : 3);
        ASSERT_EQ(shown.rows, swaps ? 3 : 2);
        // Where the corners go decides the shift into view.
        double minX = 1e9, minY = 1e9;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                minX = std::min(minX, t.a * x + t.c * y);
                minY = std::min(minY, t.b * x + t.d * y);
            }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const int sx = int(t.a * x + t.c * y - minX), sy = int(t.b * x + t.d * y - minY);
                EXPECT_EQ(shown.at<cv::Vec4b>(sy, sx)[0], 10 * y + x);
            }
    }
}

}  // namespace
}  // namespace velmora
