#pragma once
// The one door of the working-frame code to the companion library's gray
// preparation and the native region resampler. Every operation checks its
// arguments first and answers false instead of failing; the caller then uses
// its own conversion.

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "model/视频方向.h"

namespace velmora::OpenCV跟踪后端 {

bool 是否可用();
std::string 版本();

// The oriented frame as gray of exactly 输出宽度 x 输出高度 into 像素 (which
// must hold at least that many bytes). Sizes that do not fit the native
// interface's 32-bit fields are refused like any other invalid size.
bool 准备灰度(const uint8_t* BGRA基址, int64_t 每行字节数, int64_t 宽度, int64_t 高度, 视频方向 方向,
              int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素, int64_t 像素字节数);

// The same for a region (pixels of the oriented frame, at least 2 x 2).
bool 准备灰度ROI(const uint8_t* BGRA基址, int64_t 每行字节数, int64_t 宽度, int64_t 高度, 视频方向 方向,
                 int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素, int64_t 像素字节数, const cv::Rect2d& 区域);

}  // namespace velmora::OpenCV跟踪后端
