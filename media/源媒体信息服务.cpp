#include "media/源媒体信息服务.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

#include "platform/file_stamp.h"
#include "platform/log.h"
#include "platform/media/media_error.h"
#include "platform/qt_file_url.h"

namespace velmora {

namespace {

const QLoggingCategory& logSourceMedia() { return logCategory("source-media"); }

// The file's birth time, where the file system keeps one.
std::optional<日期> creationDate(const std::filesystem::path& path) {
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    using namespace std::chrono;
    return 日期(duration_cast<日期::duration>(seconds(stx.stx_btime.tv_sec) + nanoseconds(stx.stx_btime.tv_nsec)));
}

源媒体信息读取错误 errorFor(MediaErrorCode code) {
    switch (code) {
        case MediaErrorCode::fileNotFound:
        case MediaErrorCode::fileUnreadable:
            return 源媒体信息读取错误::文件不可访问;
        case MediaErrorCode::unsupportedContainer:
        case MediaErrorCode::invalidMedia:
        case MediaErrorCode::noVideoStream:
            return 源媒体信息读取错误::没有视频轨道;
        case MediaErrorCode::joinedRecordings:
            return 源媒体信息读取错误::多段录像拼接;
        default:
            return 源媒体信息读取错误::元数据读取失败;
    }
}

}  // namespace

源媒体信息服务::源媒体信息服务() : 源媒体信息服务(&probeMediaToShow, &checkWholeRecording) {}

源媒体信息服务::源媒体信息服务(探测函数 探测, 整段检查函数 检查)
    : 探测_(std::move(探测)), 检查_(std::move(检查)), 执行器_("source-media") {}

源媒体信息服务::~源媒体信息服务() = default;

std::future<源媒体读取结果> 源媒体信息服务::读取(Uuid 媒体ID, QUrl 文件URL) {
    return 执行器_.submit([this, 媒体ID, url = std::move(文件URL)] { return 执行读取(媒体ID, url); });
}

void 源媒体信息服务::读取(Uuid 媒体ID, QUrl 文件URL, std::function<void(源媒体读取结果)> 完成) {
    执行器_.submit([this, 媒体ID, url = std::move(文件URL), done = std::move(完成)] {
        auto result = 执行读取(媒体ID, url);
        if (done) done(std::move(result));
    });
}

std::future<源媒体读取结果> 源媒体信息服务::读取(Uuid 媒体ID, const std::filesystem::path& 文件路径) {
    return 读取(媒体ID, qurlForPath(文件路径));
}

void 源媒体信息服务::检查整段录像(QUrl 文件URL, std::function<void(std::optional<源媒体信息读取错误>)> 完成) {
    执行器_.submit([this, url = std::move(文件URL), done = std::move(完成)] {
        std::optional<源媒体信息读取错误> found;
        const auto localPath = localPathOfUrl(url);
        if (localPath && 检查_) {
            try {
                检查_(*localPath);
            } catch (const MediaError& e) {
                if (e.code() == MediaErrorCode::joinedRecordings) found = 源媒体信息读取错误::多段录像拼接;
            } catch (const std::exception&) {
                // Not this step's business: the file's readers report what else is wrong.
            }
        }
        if (found && localPath) 缓存_.erase(qurlForPath(*localPath).toString(QUrl::FullyEncoded));
        if (done) done(found);
    });
}

size_t 源媒体信息服务::缓存条目数() {
    return 执行器_.submit([this] { return 缓存_.size(); }).get();
}

源媒体读取结果 源媒体信息服务::执行读取(const Uuid& 媒体ID, const QUrl& 文件URL) {
    // Only a local file URL: the file scheme on this machine. A host names
    // another machine's share, which is never read.
    const auto localPath = localPathOfUrl(文件URL);
    if (!localPath) {
        logDebug(logSourceMedia(), "源媒体信息读取：不是本地文件 URL");
        return 源媒体读取结果::失败(源媒体信息读取错误::文件不可访问);
    }
    const std::filesystem::path& path = *localPath;
    // Every spelling of the file's URL becomes its one canonical text.
    const QUrl url = qurlForPath(path);
    const std::string hashedPath = privateArg(path.string());

    // Only a regular file is a source; a directory or device at the path is
    // as unusable as no file at all.
    FileStamp stamp;
    try {
        stamp = readFileStamp(path);
    } catch (const std::exception&) {
        // Nothing there, or nothing we may look at: stamp stays "not a file".
    }
    if (!stamp.isRegularFile) {
        logDebug(logSourceMedia(), "源媒体信息读取：文件=%s 不可访问", hashedPath.c_str());
        return 源媒体读取结果::失败(源媒体信息读取错误::文件不可访问);
    }

    源媒体文件信息 fileInfo;
    fileInfo.文件大小 = stamp.byteCount;
    fileInfo.修改日期 = 日期(std::chrono::duration_cast<日期::duration>(
        std::chrono::nanoseconds(stamp.modificationNanoseconds)));
    fileInfo.文件标识 = stamp.fileIdentifier;
    fileInfo.创建日期 = creationDate(path);
    缓存键 key{url, fileInfo.文件大小, fileInfo.修改日期, fileInfo.文件标识};
    const QString cacheKey = url.toString(QUrl::FullyEncoded);
    if (auto it = 缓存_.find(cacheKey); it != 缓存_.end() && it->second.键 == key && it->second.描述.媒体ID == 媒体ID)
        return 源媒体读取结果::成功(it->second.描述);

    MediaProbe probe;
    try {
        probe = 探测_(path);
    } catch (const MediaError& e) {
        logDebug(logSourceMedia(), "源媒体信息读取：文件=%s 探测失败 %s %s", hashedPath.c_str(),
                 std::string(mediaErrorCodeName(e.code())).c_str(), e.ffmpegText().c_str());
        return 源媒体读取结果::失败(errorFor(e.code()));
    } catch (const std::exception&) {
        // Other exceptions may quote the path; their text stays out of the log.
        logDebug(logSourceMedia(), "源媒体信息读取：文件=%s 探测时出现意外错误", hashedPath.c_str());
        return 源媒体读取结果::失败(源媒体信息读取错误::元数据读取失败);
    }
    if (!probe.video) {
        logDebug(logSourceMedia(), "源媒体信息读取：文件=%s 没有视频轨道", hashedPath.c_str());
        return 源媒体读取结果::失败(源媒体信息读取错误::没有视频轨道);
    }

    源媒体描述 description = 从探测结果构建描述(probe, *probe.video, 媒体ID, url, fileInfo);
    // At most one entry per file: the new version (or material) replaces the old.
    缓存_.insert_or_assign(cacheKey, 缓存条目{key, description});
    return 源媒体读取结果::成功(std::move(description));
}

}  // namespace velmora
