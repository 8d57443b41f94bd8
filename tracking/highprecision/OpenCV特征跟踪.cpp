/*
 * Finds corner points in a working frame and follows points from one frame to the next through the
 * native library. Coordinates go in as floats, relative to a crop when a region is given, and come
 * back in full-frame coordinates. An absent result from tracking means the library was not called;
 * a call that found nothing still returns one invalid pair per point and a fallback reason. The
 * optional statistics object hears of each native call, whether or not it succeeded.
 */
#include "tracking/highprecision/OpenCV特征跟踪.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "tracking/frames/OpenCV跟踪后端.h"
#include "trackcore/velmoratrack.h"

namespace velmora {

namespace {
double nonNegative(double v) { return (std::isnan(v) || v < 0) ? 0.0 : v; }
constexpr int64_t kIntMax = std::numeric_limits<int>::max();
// The native interface takes 32-bit values; larger settings are clamped.
int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), kIntMax)); }
}  // namespace

光流处理统计::光流处理统计(double a, double b, double c, 跟踪算法后端 backend, std::optional<std::string> reason)
    : 金字塔耗时(nonNegative(a)), 光流耗时(nonNegative(b)), 前后向耗时(nonNegative(c)), 实际后端(backend),
      回退原因(std::move(reason)) {}

namespace OpenCV跟踪后端 {

std::optional<std::vector<cv::Point2d>> 检测特征点(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置,
                                                   跟踪方向来源 方向, OpenCV真实性统计器* 统计器,
                                                   const cv::Rect2d& 区域) {
    // These refusals come before the native call and are not recorded in the statistics.
    if (!是否可用() || 工作帧.像素().empty() || 工作帧.宽度() <= 7 || 工作帧.高度() <= 7) return std::nullopt;
    if (工作帧.宽度() > kIntMax || 工作帧.高度() > kIntMax) return std::nullopt;
    // Never more corners than pixels, whatever the setting.
    const int64_t c = std::min(std::max<int64_t>(1, 配置.最大特征点数), 工作帧.宽度() * 工作帧.高度());
    std::vector<VLMOpenCVPoint> output(static_cast<size_t>(c), VLMOpenCVPoint{0, 0});
    const int t = vlm_opencv_detect_features(工作帧.像素().data(), static_cast<int>(工作帧.宽度()),
                                             static_cast<int>(工作帧.高度()), static_cast<int>(c), output.data(),
                                             区域.x, 区域.y, 区域.width, 区域.height, 配置.特征最小间距);
    // Recorded before the early return below, so that detections without a result count as well.
    if (统计器) 统计器->记录特征检测(方向, t > 0);
    if (t < 1) return std::nullopt;
    std::vector<cv::Point2d> out;
    // The native count is capped by the buffer length, so a larger answer cannot cause a read past
    // the end.
    for (size_t i = 0; i < std::min(output.size(), static_cast<size_t>(t)); ++i)
        out.emplace_back(output[i].x, output[i].y);
    return out;
}

std::optional<std::pair<std::vector<跟踪特征对应>, 光流处理统计>> 跟踪特征点(
    const 跟踪工作帧& 前一帧, const 跟踪工作帧& 当前帧, const std::vector<cv::Point2d>& 点,
    const 高精度跟踪配置& 配置, std::optional<cv::Rect2d> 区域, 跟踪方向来源 方向, OpenCV真实性统计器* 统计器) {
    if (!是否可用() || 点.empty() || 前一帧.宽度() != 当前帧.宽度() || 前一帧.高度() != 当前帧.高度())
        return std::nullopt;
    if (static_cast<int64_t>(点.size()) > kIntMax) return std::nullopt;
    const 跟踪工作帧* previous = &前一帧;
    const 跟踪工作帧* current = &当前帧;
    std::optional<跟踪工作帧> previousCrop, currentCrop;
    cv::Point2d origin(0, 0);
    if (区域) {
        // Both frames have the same size, so the same region gives equal crops and equal origins,
        // and keeping one origin is enough. A region too small to crop yields both whole frames
        // and the origin (0, 0).
        auto [a, o] = 前一帧.裁剪区域(*区域);
        auto [b, o2] = 当前帧.裁剪区域(*区域);
        // The optionals outlive the branch, which keeps the pointers taken below valid through the
        // native call.
        previousCrop = std::move(a);
        currentCrop = std::move(b);
        previous = &*previousCrop;
        current = &*currentCrop;
        origin = o;
    }
    if (previous->宽度() > kIntMax || previous->高度() > kIntMax) return std::nullopt;
    const size_t n = 点.size();
    std::vector<VLMOpenCVPoint> input;
    input.reserve(n);
    // With a crop origin of (100, 50), the point (130.5, 60) is passed as (30.5, 10); the origin
    // is added back to the results.
    for (const auto& p : 点) input.push_back({static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y)});
    std::vector<VLMOpenCVPoint> output(n, VLMOpenCVPoint{0, 0});
    std::vector<uint8_t> status(n, 0);
    // Starting from infinity, an entry the library leaves unwritten cannot pass for a perfect
    // match.
    std::vector<float> errors(n, std::numeric_limits<float>::infinity());
    const auto t0 = std::chrono::steady_clock::now();
    // The setting is a level count; the library takes it as such and uses
    // levels - 1 as its top level.
    const int L = vlm_opencv_track_points(
        previous->像素().data(), current->像素().data(), static_cast<int>(previous->宽度()),
        static_cast<int>(previous->高度()), input.data(), static_cast<int>(n), clampInt(std::max<int64_t>(3, 配置.光流窗口半径)),
        clampInt(std::max<int64_t>(1, 配置.金字塔层数)), static_cast<float>(配置.前后向误差阈值),
        clampInt(std::max<int64_t>(1, 配置.光流迭代次数)), output.data(), status.data(), errors.data());
    const double R = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (统计器) 统计器->记录帧(方向, L > 0);
    std::vector<跟踪特征对应> pairs;
    pairs.reserve(n);
    // Pair i belongs to input point i, and lost points stay in the list marked invalid. A failed
    // call makes every pair invalid, whatever its status byte says.
    for (size_t i = 0; i < n; ++i)
        pairs.push_back({点[i], cv::Point2d(output[i].x + origin.x, output[i].y + origin.y), errors[i],
                         L >= 1 && status[i] != 0});
    std::optional<std::string> reason;
    if (L < 1) reason = "OpenCV无有效前后向结果";
    // Only R is measured. The first two figures are fixed shares of it: 8 ms is reported as 2 ms,
    // 6 ms and 8 ms, so adding all three would count the time twice.
    return std::pair{std::move(pairs), 光流处理统计(0.25 * R, 0.75 * R, R, 跟踪算法后端::openCV, std::move(reason))};
}

}  // namespace OpenCV跟踪后端

}  // namespace velmora
