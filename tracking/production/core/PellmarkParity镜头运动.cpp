/*
 * Measures how far the whole picture moved between two working frames, and redraws a frame shifted
 * by such an amount, both in pixels of the unreduced working frame.
 */
#include "tracking/production/core/PellmarkParity镜头运动.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace velmora::PellmarkParity镜头运动 {

namespace {

// Two unrelated textured pictures peak at about 0.07; views of one scene
// shifted by up to 260 px of 640 at 0.26 and more.
constexpr double 最低峰值 = 0.1;
constexpr int 估计边长 = 320;

cv::Mat 缩小(const 跟踪工作帧& f, double k) {
    cv::Mat small, out;
    cv::resize(f.视图(), small, cv::Size(), k, k, cv::INTER_AREA);
    small.convertTo(out, CV_32F);
    return out;
}

}  // namespace

std::optional<点> 估计平移(const 跟踪工作帧& 前帧, const 跟踪工作帧& 当前帧) {
    if (前帧.宽度() != 当前帧.宽度() || 前帧.高度() != 当前帧.高度() || 前帧.宽度() < 32 || 前帧.高度() < 32)
        return std::nullopt;
    const double k = std::min(1.0, 估计边长 / static_cast<double>(std::max(前帧.宽度(), 前帧.高度())));
    const cv::Mat a = 缩小(前帧, k), b = 缩小(当前帧, k);
    cv::Scalar mean, deviation;
    cv::meanStdDev(a, mean, deviation);
    // Negated so that a NaN deviation is refused along with a flat picture.
    if (!(deviation[0] > 2)) return std::nullopt;
    cv::meanStdDev(b, mean, deviation);
    if (!(deviation[0] > 2)) return std::nullopt;
    cv::Mat window;
    // The taper fades the borders, whose wrap-around jump in the Fourier transform would otherwise
    // disturb the peak.
    cv::createHanningWindow(window, a.size(), CV_32F);
    double response = 0;
    const cv::Point2d d = cv::phaseCorrelate(a, b, window, &response);
    if (!(response >= 最低峰值) || !std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
    // Back to unreduced pixels: with k = 0.25 a measured shift of 10 becomes 40.
    return 点{d.x / k, d.y / k};
}

跟踪工作帧 平移帧(const 跟踪工作帧& 帧, 点 位移) {
    // warpAffine inverts m itself, so m states the forward move: positive x goes right.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 位移.x, 0, 1, 位移.y);
    cv::Mat moved;
    cv::warpAffine(帧.视图(), moved, m, 帧.视图().size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return 跟踪工作帧(帧.帧编号, 帧.当前时间, 帧.宽度(), 帧.高度(), 字节数组(moved.datastart, moved.dataend));
}

}  // namespace velmora::PellmarkParity镜头运动
