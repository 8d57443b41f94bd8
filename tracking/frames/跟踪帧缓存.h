#pragma once
// Constants of working-frame reading and the preview JPEG of a decoded frame.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

#include "model/视频方向.h"
#include "tracking/frames/跟踪工作帧.h"

namespace velmora::跟踪帧缓存 {

inline constexpr int64_t 预览最长边 = 640;
inline constexpr int64_t 最大分块帧数 = 180;
inline constexpr int64_t 最大缓存字节数 = 67'108'864;
inline constexpr int JPEG质量 = 68;

// JPEG of the oriented BGRA frame, its longer side scaled down to
// max(最长边, 320) (never enlarged); absent when any step fails.
std::optional<字节数组> 编码预览JPEG(const cv::Mat& bgra, 视频方向 方向, int64_t 最长边);

}  // namespace velmora::跟踪帧缓存
