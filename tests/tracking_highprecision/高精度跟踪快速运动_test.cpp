// The core step where the picture moves further in a frame than the flow
// of single points reaches: a camera whipping past a target that moves
// with the scene, in several headings and at up to 56 working pixels a
// frame (100 source pixels of a 1280 x 720 clip), motion-blurred.

#include "tracking/highprecision/engine/高精度跟踪核心.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tracking_parity/parity_fixtures.h"
#include "生成片段.h"

namespace velmora {
namespace {

constexpr int 宽 = 640, 高 = 360, 帧数 = 44;
const cv::Size2d 目标尺寸(90, 68);

struct 镜头平移 {
    double 方向度;
    double 最快;  // px a frame at the fastest
    double 距离;  // px out and back
};

// Out along the heading from frame 6 and back from frame 24, each a raised
// cosine whose fastest frame moves `最快` px.
cv::Point2d 镜头偏移(const 镜头平移& pan, double f) {
    const double span = CV_PI * pan.距离 / (2 * pan.最快);
    const auto part = [&](double from) { return std::clamp((f - from) / span, 0.0, 1.0); };
    const double share = (1 - std::cos(CV_PI * part(6))) / 2 - (1 - std::cos(CV_PI * part(24))) / 2;
    const double a = pan.方向度 * CV_PI / 180;
    return cv::Point2d(std::cos(a), std::sin(a)) * (pan.距离 * share);
}

// Where the target is in frame f: fixed in the scene, so it moves against
// the camera.
cv::Rect2d 目标框(const 镜头平移& pan, int f) {
    const cv::Point2d c = cv::Point2d(宽 / 2.0, 高 / 2.0) - 镜头偏移(pan, f);
    return {c.x - 目标尺寸.width / 2, c.y - 目标尺寸.height / 2, 目标尺寸.width, 目标尺寸.height};
}

// The scene: a textured background with a target of another texture in
// its middle; a frame is the window the camera sees, blurred by the
// camera's motion over an exposure of a whole frame's interval about it.
std::vector<跟踪工作帧> 平移帧(const 镜头平移& pan) {
    cv::Mat scene = test::planeTexture(宽 + 800, 高 + 800, 7);
    const cv::Point2d middle(scene.cols / 2.0, scene.rows / 2.0);
    const cv::Mat target = test::planeTexture(int(目标尺寸.width), int(目标尺寸.height), 11);
    target.copyTo(scene(cv::Rect(int(middle.x - 目标尺寸.width / 2), int(middle.y - 目标尺寸.height / 2),
                                 target.cols, target.rows)));
    std::vector<跟踪工作帧> out;
    constexpr int samples = 12;
    for (int f = 0; f < 帧数; ++f) {
        cv::Mat sum = cv::Mat::zeros(高, 宽, CV_32F);
        for (int k = 0; k < samples; ++k) {
            const cv::Point2d o = 镜头偏移(pan, f - 0.5 + (k + 0.5) / samples);
            const cv::Matx23d m(1, 0, middle.x - 宽 / 2.0 + o.x, 0, 1, middle.y - 高 / 2.0 + o.y);
            cv::Mat view;
            cv::warpAffine(scene, view, m, cv::Size(宽, 高), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
            cv::accumulate(view, sum);
        }
        cv::Mat grey;
        sum.convertTo(grey, CV_8U, 1.0 / samples);
        out.emplace_back(f, f / 30.0, 宽, 高, 字节数组(grey.datastart, grey.dataend));
    }
    return out;
}

// The camera stood still over frame f's exposure and the one before.
bool 镜头静止(const 镜头平移& pan, int f) {
    return cv::norm(镜头偏移(pan, f + 0.5) - 镜头偏移(pan, f - 1.5)) < 0.5;
}

TEST(高精度跟踪快速运动Test, ATargetIsHeldThroughWhipPansBeyondTheFlowsReach) {
    // Before, the points lost the target on the first smeared frame, the
    // box stayed behind while the target moved on, and the loss was
    // confirmed within the pan. Now the box is carried through the pan by
    // the whole picture's shift, in doubt (never reported good or warning
    // where it is off the target), and is on the target again once the
    // picture is still.
    const 镜头平移 pans[] = {{0, 45, 150}, {90, 56, 120}, {200, 50, 160}, {315, 56, 140}, {135, 30, 120}};
    for (const auto& pan : pans) {
        const auto frames = 平移帧(pan);
        const cv::Rect2d first = 目标框(pan, 0);
        const auto run = 高精度跟踪核心::跟踪方向(frames, 0, 跟踪方向来源::forward, 高精度跟踪配置{}, nullptr, nullptr,
                                                  first.x / 宽, first.y / 高, first.width / 宽, first.height / 高);
        const std::string what = "heading " + std::to_string(int(pan.方向度)) + ", " +
                                 std::to_string(int(pan.最快)) + " px a frame";
        EXPECT_TRUE(run.到达边界) << what;
        ASSERT_EQ(run.帧结果.size(), size_t(帧数 - 1)) << what;
        for (const auto& r : run.帧结果) {
            const int f = int(r.帧编号);
            ASSERT_TRUE(r.目标位置) << what << ", frame " << f;
            const auto& b = *r.目标位置;
            const double iou = test::交并比({b.x * 宽, b.y * 高, b.width * 宽, b.height * 高}, 目标框(pan, f));
            if (镜头静止(pan, f)) {
                EXPECT_GE(iou, 0.8) << what << ", frame " << f;
            } else if (iou < 0.3) {
                EXPECT_NE(r.质量状态, 跟踪质量状态::good) << what << ", frame " << f;
                EXPECT_NE(r.质量状态, 跟踪质量状态::warning) << what << ", frame " << f;
            }
        }
    }
}

}  // namespace
}  // namespace velmora
