#include "ui/library/state/素材导入服务.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>

#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include "platform/media/media_probe.h"
#include "platform/qt_file_url.h"

namespace velmora::素材导入服务 {

bool 是否视频文件(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return false;
    std::string ext = file.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "mov" || ext == "mp4" || ext == "m4v") return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.filename().string()),
                                                           QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("video/"));
}

namespace {
std::optional<ClipTimeLine> 读取时间线(const std::filesystem::path& file) {
    try {
        return clipTimeLine(probeMedia(file));
    } catch (...) {
    }
    return std::nullopt;
}
}  // namespace

std::optional<double> 读取时长(const std::filesystem::path& file) {
    if (const auto line = 读取时间线(file)) return line->lengthSeconds;
    return std::nullopt;
}

std::vector<素材模型> 创建素材(const std::vector<std::filesystem::path>& files) {
    std::vector<素材模型> out;
    out.reserve(files.size());
    for (const auto& f : files) {
        素材模型 m(f);
        if (const auto line = 读取时间线(f)) {
            m.时长 = line->lengthSeconds;
            m.起始时间 = line->startSeconds;
        }
        out.push_back(std::move(m));
    }
    return out;
}

拖放导入结果 处理拖放(const QMimeData& data) {
    拖放导入结果 result;
    if (!data.hasUrls()) {
        if (!data.formats().isEmpty()) result.被忽略数量 = 1;
        return result;
    }
    for (const QUrl& url : data.urls()) {
        const auto path = localPathOfUrl(url);
        if (path && 是否视频文件(*path)) result.视频URLs.push_back(*path);
        else ++result.被忽略数量;
    }
    return result;
}

bool 可接受拖放(const QMimeData& data) { return data.hasUrls(); }

}  // namespace velmora::素材导入服务
