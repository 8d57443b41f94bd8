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
#include <string>
#include <utility>
#include <vector>

#include "model/素材模型.h"

class QMimeData;

namespace velmora {

struct 拖放导入结果 {
    std::vector<std::filesystem::path> 视频URLs;
    int64_t 被忽略数量 = 0;
};

namespace 素材导入服务 {

// The extensions of the movie files the media layer reads (its containers:
// QuickTime/MPEG-4, Matroska/WebM, AVI, MPEG-TS and its camcorder forms), in
// lower case. MPEG program streams (.mpg) are not read.
const std::vector<std::string>& 视频扩展名();
// The import dialog's filter patterns for those extensions in any case
// ("*.[mM][oO][vV]" ...), one per extension, separated by spaces.
std::string 视频文件筛选模式();
// A movie file by its name: one of 视频扩展名 in any case, or an extension
// the system's type database knows as a video type. A folder is never one.
bool 是否视频文件(const std::filesystem::path& file);

// The names chosen in the import dialog that are not taken, each with why,
// in the system's words ("不是视频文件", "是文件夹", "文件不存在"); the rest
// in the order chosen.
struct 选择导入结果 {
    std::vector<std::filesystem::path> 视频URLs;
    std::vector<std::pair<std::filesystem::path, std::string>> 未导入;
};
// `所选`: what the dialog gave; `所填`: the text of its name field, one name
// or several in double quotes, each relative to `目录` unless absolute. The
// dialog gives only the typed names it lists, so a typed name it left out is
// sorted too, after the ones it gave.
选择导入结果 分拣选择的文件(const std::vector<std::filesystem::path>& 所选, const std::string& 所填 = {},
                            const std::filesystem::path& 目录 = {});
// The notice for names that were not taken: one line per name,
// "<file name>：<why>", after "以下文件未导入：".
std::string 未导入说明(const 选择导入结果& r);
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
