#pragma once
// Reads the technical description of a material's source file and keeps
// every description it has read, so that switching back to a material shows
// its information without opening the file again.
//
// Reads run one at a time on the service's own worker thread, and only that
// thread touches the cache. A read never throws and is not cancellable: the
// caller decides afterwards whether it still wants the result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <map>
#include <utility>

#include <QString>
#include <QUrl>

#include "media/源媒体探测映射.h"
#include "media/源媒体读取结果.h"
#include "platform/core/serial_executor.h"
#include "platform/core/uuid.h"
#include "platform/media/media_probe.h"

namespace velmora {

class 源媒体信息服务 {
public:
    // How a file is probed; throws MediaError like probeMedia.
    using 探测函数 = std::function<MediaProbe(const std::filesystem::path&)>;
    // How the whole file is checked after it was described; throws
    // MediaError like checkWholeRecording.
    using 整段检查函数 = std::function<void(const std::filesystem::path&)>;

    // A version of one file: a rewritten file (new size, time or inode) never
    // meets the description of its old version.
    struct 缓存键 {
        QUrl 文件URL;
        std::optional<int64_t> 文件大小;
        std::optional<日期> 修改日期;
        std::optional<std::string> 文件标识;
        friend bool operator==(const 缓存键&, const 缓存键&) = default;
    };

    // Probes with the media layer: a description to show first
    // (probeMediaToShow), the whole file checked after (checkWholeRecording).
    源媒体信息服务();
    // Without `检查`, the probe is the whole answer.
    explicit 源媒体信息服务(探测函数 探测, 整段检查函数 检查 = {});
    // Finishes the reads already asked for.
    ~源媒体信息服务();
    源媒体信息服务(const 源媒体信息服务&) = delete;
    源媒体信息服务& operator=(const 源媒体信息服务&) = delete;

    // The description of the file for the material `媒体ID`, or why there is
    // none: 文件不可访问 when the URL is not a local file, nothing readable is
    // there or it is not a regular file; 没有视频轨道 when the file holds no
    // video (a file that is not a movie at all included).
    std::future<源媒体读取结果> 读取(Uuid 媒体ID, QUrl 文件URL);
    // The same; `完成` runs on the service's thread (hop to the main thread
    // from there).
    void 读取(Uuid 媒体ID, QUrl 文件URL, std::function<void(源媒体读取结果)> 完成);
    // For a material's file path as the material record keeps it.
    std::future<源媒体读取结果> 读取(Uuid 媒体ID, const std::filesystem::path& 文件路径);

    // The second step of a read that succeeded: whether the file turns out
    // to be recordings joined end to end (多段录像拼接; its description then
    // leaves the cache), from a read of the whole file that the description
    // did not wait for. Nothing else is reported here: the description
    // stands. `完成` runs on the service's thread.
    void 检查整段录像(QUrl 文件URL, std::function<void(std::optional<源媒体信息读取错误>)> 完成);

    // Entries in the cache (diagnostics and tests).
    size_t 缓存条目数();

private:
    源媒体读取结果 执行读取(const Uuid& 媒体ID, const QUrl& 文件URL);

    struct 缓存条目 {
        缓存键 键;
        源媒体描述 描述;
    };

    探测函数 探测_;
    整段检查函数 检查_;
    // One entry per URL text; the key decides whether it is still current.
    std::map<QString, 缓存条目> 缓存_;
    // Last: destroyed first, so queued reads finish while the cache exists.
    SerialExecutor 执行器_;
};

}  // namespace velmora
