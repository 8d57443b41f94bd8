#pragma once
// The long side of a run's gray working images, chosen from the source size
// and the size of the target box: a small target gets a larger working
// image so that it keeps enough pixels. Never larger than the source (unless
// the source's long side is below 320) and never below 320. Shared by the
// high-precision engine and the planar test benches.

#include <cstdint>
#include <optional>

#include <opencv2/core/types.hpp>

#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora {

struct 跟踪工作分辨率选择 {
    cv::Size2d 源视觉尺寸;
    cv::Size2d 目标源像素尺寸;
    double 目标源最长边 = 0;
    int64_t 工作分辨率 = 720;

    跟踪工作分辨率选择(cv::Size2d 源视觉尺寸, cv::Size2d 目标源像素尺寸, double 目标源最长边, int64_t 工作分辨率)
        : 源视觉尺寸(源视觉尺寸), 目标源像素尺寸(目标源像素尺寸), 目标源最长边(目标源最长边), 工作分辨率(工作分辨率) {}
    // The choice for an oriented source size (1920 x 1080 when unknown) and the
    // initial box's normalized width and height (clamped to [0, 1]).
    跟踪工作分辨率选择(std::optional<cv::Size2d> 源视觉尺寸, const 高精度跟踪配置& 配置, double 目标框宽,
                       double 目标框高);

    friend bool operator==(const 跟踪工作分辨率选择&, const 跟踪工作分辨率选择&) = default;
};

}  // namespace velmora
