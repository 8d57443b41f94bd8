#pragma once
// The track geometry an export needs: the decoded picture size, the stream's
// stated size and its display transform, and from them the displayed size.

#include "export/导出视频帧读取器.h"
#include "platform/media/media_probe.h"

namespace velmora {

struct 导出视频方向信息 {
    导出像素尺寸 physicalSize;   // of the decoded pictures
    导出像素尺寸 naturalSize;    // as the stream states it, non-negative
    PreferredTransform preferredTransform;

    // The size of the picture as displayed: the decoded size, with width and
    // height exchanged when the display transform turns the picture by a
    // quarter (the same rule that orients the pictures).
    导出像素尺寸 显示尺寸() const;

    static 导出视频方向信息 读取(const VideoStreamInfo& 轨道, 导出像素尺寸 physicalSize);
};

}  // namespace velmora
