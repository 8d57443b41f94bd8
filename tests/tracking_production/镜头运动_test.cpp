// The camera's shift between two working frames, which the recovery
// searches follow after a fast camera move.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "tracking/production/core/PellmarkParity镜头运动.h"

namespace velmora {
namespace {

跟踪工作帧 帧(const cv::Mat& gray, int64_t index) {
    return 跟踪工作帧(index, static_cast<double>(index) / 30, gray.cols, gray.rows, 字节数组(gray.datastart, gray.dataend));
}

// A wide textured scene seen through a 640 x 360 window at an offset.
cv::Mat 视野(const cv::Mat& scene, cv::Point offset) { return scene(cv::Rect(cv::Point(300, 150) + offset, cv::Size(640, 360))).clone(); }

TEST(PellmarkParity镜头运动Test, FindsTheShiftOfTheWholePictureFarBeyondThePointFlow) {
    cv::Mat scene(720, 1280, CV_8UC1);
    cv::RNG(7).fill(scene, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(scene, scene, {0, 0}, 3);
    const auto first = 帧(视野(scene, {0, 0}), 0);
    struct Case {
        cv::Point camera;
    };
    for (const Case c : {Case{{-180, 0}}, Case{{150, -60}}, Case{{5, 3}}, Case{{-260, 90}}}) {
        // The camera moving right shows the scene moved left.
        const auto d = PellmarkParity镜头运动::估计平移(first, 帧(视野(scene, c.camera), 1));
        ASSERT_TRUE(d) << c.camera;
        EXPECT_NEAR(d->x, -c.camera.x, 3) << c.camera;
        EXPECT_NEAR(d->y, -c.camera.y, 3) << c.camera;
    }
    // Moved by the shift found, the first view lies on the second.
    const auto second = 帧(视野(scene, {-180, 0}), 1);
    const auto moved = PellmarkParity镜头运动::平移帧(first, *PellmarkParity镜头运动::估计平移(first, second));
    cv::Mat difference;
    cv::absdiff(moved.视图()(cv::Rect(200, 0, 440, 360)), second.视图()(cv::Rect(200, 0, 440, 360)), difference);
    EXPECT_LT(cv::mean(difference)[0], 6);
}

TEST(PellmarkParity镜头运动Test, GivesNothingWhereThePicturesCannotTell) {
    cv::Mat scene(720, 1280, CV_8UC1);
    cv::RNG(7).fill(scene, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(scene, scene, {0, 0}, 3);
    const auto view = 帧(视野(scene, {0, 0}), 0);
    const cv::Mat flat(360, 640, CV_8UC1, cv::Scalar(90));
    cv::Mat other(360, 640, CV_8UC1);
    cv::RNG(99).fill(other, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(other, other, {0, 0}, 3);
    EXPECT_FALSE(PellmarkParity镜头运动::估计平移(view, 帧(flat, 1)));
    EXPECT_FALSE(PellmarkParity镜头运动::估计平移(view, 帧(other, 1)));
    // Frames of another size.
    EXPECT_FALSE(PellmarkParity镜头运动::估计平移(view, 帧(视野(scene, {0, 0})(cv::Rect(0, 0, 320, 180)).clone(), 1)));
}

}  // namespace
}  // namespace velmora
