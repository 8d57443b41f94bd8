/*
 * Decides which files count as videos and builds material models from paths. Drops go through 处理拖放
 * and file dialog choices through 分拣选择的文件; both judge files with 是否视频文件 and return the accepted
 * paths along with what was left out, as a count for drops and as a reason per file for the
 * dialog. 创建素材 probes each path for its timing and still returns a model when the probe fails.
 */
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

// Entries are lower case without a dot: 是否视频文件 compares a lowered extension with them, and the
// filter adds its own prefix.
const std::vector<std::string>& 视频扩展名() {
    static const std::vector<std::string> list{"mov", "mp4", "m4v", "mkv", "webm", "avi", "ts", "m2ts", "mts"};
    return list;
}

// Spells out both cases of each letter so that a case-sensitive match also finds upper-case names:
// mp4 becomes *.[mM][pP]4. Patterns are separated by spaces.
std::string 视频文件筛选模式() {
    std::string out;
    for (const auto& ext : 视频扩展名()) {
        if (!out.empty()) out += ' ';
        out += "*.";
        for (char c : ext) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                out += '[';
                out += c;
                out += char(std::toupper(static_cast<unsigned char>(c)));
                out += ']';
            } else {
                out += c;
            }
        }
    }
    return out;
}

bool 是否视频文件(const std::filesystem::path& file) {
    std::error_code ec;
    // With an error code a failed lookup does not throw; a missing path is simply no directory and
    // goes on to be judged by its name.
    if (std::filesystem::is_directory(file, ec)) return false;
    std::string ext = file.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Before the type database: it knows ".ts" as a translation source.
    const auto& known = 视频扩展名();
    if (std::find(known.begin(), known.end(), ext) != known.end()) return true;
    // MatchExtension looks at the name alone, so the file's content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.filename().string()),
                                                           QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("video/"));
}

namespace {
// Turns any exception from probing into an empty result, so one unreadable file does not stop 创建素材
// from handling the rest.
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
        // Data without URLs counts as one ignored item, however many formats it offers; empty data
        // counts as none.
        if (!data.formats().isEmpty()) result.被忽略数量 = 1;
        return result;
    }
    for (const QUrl& url : data.urls()) {
        const auto path = localPathOfUrl(url);
        // A URL that gives no local path is counted as ignored, like a file of another type.
        if (path && 是否视频文件(*path)) result.视频URLs.push_back(*path);
        else ++result.被忽略数量;
    }
    return result;
}

// Tests only for URLs, so an accepted drop may still yield no video once 处理拖放 looks at each one.
bool 可接受拖放(const QMimeData& data) { return data.hasUrls(); }

namespace {
// The names of a file dialog's name field: the whole text, or each name
// between a pair of double quotes.
std::vector<std::string> 所填文件名(const std::string& text) {
    std::vector<std::string> names;
    if (text.find('"') == std::string::npos) {
        if (!text.empty()) names.push_back(text);
        return names;
    }
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find('"', at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('"', open + 1);
        // A quote without a partner ends the scan and the text after it is dropped: "a.mp4" "b.mp4
        // gives just a.mp4.
        if (close == std::string::npos) break;
        if (close > open + 1) names.push_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return names;
}
}  // namespace

选择导入结果 分拣选择的文件(const std::vector<std::filesystem::path>& 所选, const std::string& 所填,
                            const std::filesystem::path& 目录) {
    std::vector<std::filesystem::path> files = 所选;
    for (const auto& name : 所填文件名(所填)) {
        const std::filesystem::path typed = std::filesystem::path(name).is_absolute() ? std::filesystem::path(name) : 目录 / name;
        // Compares paths as text after normalizing, which also works for files that do not exist:
        // dir/./a.mp4 equals dir/a.mp4. Links are not resolved.
        const auto same = [&](const std::filesystem::path& f) { return f.lexically_normal() == typed.lexically_normal(); };
        if (std::none_of(files.begin(), files.end(), same)) files.push_back(typed);
    }
    选择导入结果 r;
    for (const auto& f : files) {
        std::error_code ec;
        const auto status = std::filesystem::status(f, ec);
        // Folders and missing files must be sorted out before the type check, since 是否视频文件 would
        // accept a missing clip.mp4 by its extension.
        if (std::filesystem::is_directory(status)) r.未导入.emplace_back(f, "是文件夹");
        else if (!std::filesystem::exists(status)) r.未导入.emplace_back(f, "文件不存在");
        else if (!是否视频文件(f)) r.未导入.emplace_back(f, "不是视频文件");
        else r.视频URLs.push_back(f);
    }
    return r;
}

// Puts each file on its own line by name, without its folder; with nothing left out, only the
// heading is returned.
std::string 未导入说明(const 选择导入结果& r) {
    std::string out = "以下文件未导入：";
    for (const auto& [file, why] : r.未导入) out += "\n" + file.filename().string() + "：" + why;
    return out;
}

}  // namespace velmora::素材导入服务
