#pragma once
// Turns chosen or dropped files into new materials. Only local files count:
// a dropped URL that does not name a local file is ignored, like a file that
// is not a movie. Durations are read through the media layer's guarded open
// (which blocks: the application adds materials at once and reads their
// facts in the background instead).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "model/素材模型.h"

class QMimeData;

namespace velmora {

struct 拖放导入结果 {
    std::vector<std::filesystem::path> 视频URLs;
    int64_t 被忽略数量 = 0;
};

namespace 素材导入服务 {

// A movie file by its name: "mov", "mp4", "m4v" in any case, or an extension
// the system's type database knows as a video type. A folder is never one.
bool 是否视频文件(const std::filesystem::path& file);
// The duration in seconds when the file is a readable movie with a positive,
// finite duration.
std::optional<double> 读取时长(const std::filesystem::path& file);
// One new material per file, in order, each with its duration (blocks while
// the durations are read: call it off the main thread).
std::vector<素材模型> 创建素材(const std::vector<std::filesystem::path>& files);
// The local movie files of a drop, in drop order, and how many dropped items
// were not taken. A drop without any URL counts as one ignored item.
拖放导入结果 处理拖放(const QMimeData& data);
// Whether a drag carries anything the drop would look at.
bool 可接受拖放(const QMimeData& data);

}  // namespace 素材导入服务
}  // namespace velmora
