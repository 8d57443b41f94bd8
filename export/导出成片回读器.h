#pragma once
// Reads a finished export back from disk with the same reader that read the
// source, and counts the frames that really arrived in the file.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "export/导出视频帧读取器.h"
#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"

namespace velmora {

struct 导出回读结果 {
    int64_t 帧数 = 0;
    MediaTime 首PTS;
    MediaTime 尾PTS;
    导出像素尺寸 尺寸;   // of the first frame
    std::optional<double> PTS间隔中位数, PTS间隔P95, PTS间隔最大值;
};

namespace 导出成片回读器 {

// Decodes every frame of the file's first video track (times only, no pixel
// conversion). A file without frames: 导出异常(读取失败).
导出回读结果 回读(const std::filesystem::path& url, const CancelToken& 取消 = {});

}  // namespace 导出成片回读器

}  // namespace velmora
