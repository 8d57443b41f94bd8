#pragma once
// The track geometry an export needs: the decoded picture size, the stream's
// stated size and its display transform, and from them the displayed size.

#include "export/导出视频帧读取器.h"
#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/media/media_probe.h"

namespace velmora {

struct 导出视频方向信息 {
    导出像素尺寸 physicalSize;   // of the decoded pictures
    导出像素尺寸 naturalSize;    // as the stream states it, non-negative
    PreferredTransform preferredTransform;
    // Width : height of one stored pixel (64:45 for a 16:9 picture stored in
    // 720 x 576); the displayed picture is stretched by it horizontally.
    double 像素宽高比 = 1;

    // The size of the picture as displayed: the absolute width and height of
    // the rectangle (0, 0, physicalSize), its width stretched by the pixel
    // aspect ratio, mapped through the display transform
    // (the decoded size, exchanged for a quarter turn; the bounding box of
    // the turned picture for other angles).
    导出像素尺寸 显示尺寸() const;
    // The same with square pixels (the size the whole-frame analysis works in).
    导出像素尺寸 方形像素显示尺寸() const;

    static 导出视频方向信息 读取(const VideoStreamInfo& 轨道, 导出像素尺寸 physicalSize);
};

// The picture orientation an export applies: the display transform's angle
// atan2(b, a) in whole degrees (halves away from zero) taken into 0...359;
// 45...134 turns the picture a quarter clockwise (6), 135...224 a half (3),
// 225...314 three quarters (8), anything else not at all (1). Mirrors are
// never applied. The values are the usual image orientation numbers.
namespace 导出CoreImage方向 {
uint32_t 从变换(double a, double b);
// The decoded picture turned by that orientation (no resampling).
cv::Mat 应用(const cv::Mat& 画面, uint32_t 方向);
}  // namespace 导出CoreImage方向

}  // namespace velmora
