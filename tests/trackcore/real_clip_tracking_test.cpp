#include "trackcore/velmoratrack.h"

#include "tests/support/common/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Where a point of the static scene seen at p in frame i appears in frame j.
cv::Point2d carry(cv::Point2d p, const velmora::test::CameraPathRow& i, const velmora::test::CameraPathRow& j, cv::Point2d centre) {
    auto turn = [](cv::Point2d v, double a) {
        return cv::Point2d(std::cos(a) * v.x + std::sin(a) * v.y, -std::sin(a) * v.x + std::cos(a) * v.y);
    };
    const cv::Point2d source = turn(p - centre, -i.radians()) + cv::Point2d(i.dx - j.dx, i.dy - j.dy);
    return turn(source, j.radians()) + centre;
}

std::vector<uint8_t> grayOf(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    std::vector<uint8_t> gray(static_cast<size_t>(bgra.cols) * bgra.rows);
    EXPECT_EQ(vlm_opencv_prepare_gray_from_bgra(bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step), 0,
                                                bgra.cols, bgra.rows, gray.data()),
              1);
    return gray;
}

}  // namespace

// End to end on a real clip with a known hand-held camera path: corners found in
// one decoded frame are tracked into the next, and the points the tracker keeps
// land where the camera motion puts the static scene. People walking through the
// view move on their own, so the check is on the bulk of the points.
TEST(RealClipTracking, KeptPointsFollowTheKnownCameraMotion) {
    const std::string dir = VELMORA_TEST_DATA_DIR;
    const auto poses = velmora::test::readCameraPath(dir + "/shaky_walkway_path.csv");
    ASSERT_GE(poses.size(), 40u);
    cv::VideoCapture clip(dir + "/shaky_walkway.mp4");
    ASSERT_TRUE(clip.isOpened());
    std::vector<cv::Mat> frames;
    for (cv::Mat f; frames.size() < 40 && clip.read(f);) frames.push_back(f.clone());
    ASSERT_EQ(frames.size(), 40u);
    const int w = frames[0].cols, h = frames[0].rows;
    const cv::Point2d centre(w / 2.0, h / 2.0);

    std::vector<double> misses;
    int tracked = 0, offered = 0;
    for (int i = 0; i + 1 < 40; i += 3) {
        const std::vector<uint8_t> a = grayOf(frames[i]);
        const std::vector<uint8_t> b = grayOf(frames[i + 1]);
        std::vector<VLMOpenCVPoint> corners(300);
        const int n = vlm_opencv_detect_features(a.data(), w, h, 300, corners.data(), 16, 16, w - 32, h - 32, 8);
        ASSERT_GT(n, 50) << "frame " << i;
        corners.resize(static_cast<size_t>(n));
        std::vector<VLMOpenCVPoint> moved(corners.size());
        std::vector<uint8_t> status(corners.size());
        std::vector<float> error(corners.size());
        const int kept = vlm_opencv_track_points(a.data(), b.data(), w, h, corners.data(), n, 10, 3, 1.0f, 30,
                                                 moved.data(), status.data(), error.data());
        offered += n;
        tracked += kept;
        for (int k = 0; k < n; ++k) {
            if (!status[k]) continue;
            const cv::Point2d truth = carry({corners[k].x, corners[k].y}, poses[i], poses[i + 1], centre);
            misses.push_back(std::hypot(moved[k].x - truth.x, moved[k].y - truth.y));
        }
    }
    ASSERT_GT(tracked, offered / 2);
    std::sort(misses.begin(), misses.end());
    const double median = misses[misses.size() / 2];
    const double p80 = misses[misses.size() * 8 / 10];
    EXPECT_LT(median, 0.25);
    EXPECT_LT(p80, 0.5);
}
