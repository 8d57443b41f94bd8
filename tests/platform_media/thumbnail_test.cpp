#include <gtest/gtest.h>

#include "media_test_support.h"
#include "platform/media/media_orientation.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

#include <opencv2/core.hpp>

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

// A strip picture comes from the key frame at or before its time: the same
// picture as the exact one of that key frame, whatever lies between.
TEST(Thumbnail, KeyFramePicturesShowTheKeyFrameAtOrBeforeTheTime) {
    test::ScratchDir dir;
    // Key frames every 30 frames; the moving pattern makes every frame differ.
    const auto clip =
        test::encodeTestPattern(dir, "gop30.mp4", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p",
                                120, 30);
    ASSERT_FALSE(clip.empty());
    const std::vector<FrameTiming> frames = readFrameTimings(clip);
    ASSERT_EQ(frames.size(), 120u);
    auto samePicture = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
    };
    for (const size_t i : {0u, 1u, 29u, 30u, 31u, 59u, 75u, 119u}) {
        SCOPED_TRACE(i);
        const size_t key = i / 30 * 30;
        const cv::Mat picture =
            makeThumbnail(clip, frames[i].time, 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore);
        EXPECT_TRUE(samePicture(picture, makeThumbnail(clip, frames[key].time, 0, 0)));
        if (key != i) {
            EXPECT_FALSE(samePicture(picture, makeThumbnail(clip, frames[i].time, 0, 0)));
        }
    }
    // Times outside the clip: its first and its last key frame.
    EXPECT_TRUE(samePicture(makeThumbnail(clip, MediaTime(-1, 1), 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore),
                            makeThumbnail(clip, frames[0].time, 0, 0)));
    EXPECT_TRUE(samePicture(makeThumbnail(clip, MediaTime(60, 1), 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore),
                            makeThumbnail(clip, frames[90].time, 0, 0)));
}

// A key-frame picture decodes that one picture wherever the packets tell
// which key frame it is: in the containers with an index and in a transport
// stream, which has none. The exact picture of a time decodes its GOP up to
// it, which the same count shows.
TEST(Thumbnail, AKeyFramePictureDecodesOnlyThatPicture) {
    test::ScratchDir dir;
    const std::string gop30 = "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p";
    for (const char* name : {"gop30.mp4", "gop30.mkv", "gop30.ts"}) {
        SCOPED_TRACE(name);
        const auto clip = test::encodeTestPattern(dir, name, gop30, 120, 30);
        ASSERT_FALSE(clip.empty());
        const std::vector<FrameTiming> frames = readFrameTimings(clip);
        ASSERT_EQ(frames.size(), 120u);
        for (const size_t i : {0u, 1u, 29u, 30u, 31u, 59u, 75u, 119u}) {
            SCOPED_TRACE(i);
            ThumbnailStats stats;
            makeThumbnail(clip, frames[i].time, 0, 0, {}, ThumbnailFrame::keyFrameAtOrBefore, &stats);
            EXPECT_EQ(stats.decodedPictures, 1);
        }
        ThumbnailStats exact;
        makeThumbnail(clip, frames[75].time, 0, 0, {}, ThumbnailFrame::exact, &exact);
        EXPECT_GE(exact.decodedPictures, 75 - 60 + 1);
    }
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
