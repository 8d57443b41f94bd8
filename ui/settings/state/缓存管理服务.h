#pragma once
// The processing-cache folders: where they live, how many bytes they hold,
// and emptying them on request (refused while tracking runs). The service
// never creates the root or the folders and never writes into them; a
// folder that does not exist counts as empty. Symbolic links are never
// followed: a linked root or folder measures 0 and is left alone (the clean
// says it could not remove everything), a link inside a folder is neither
// counted nor removed (its target is untouched), and hidden entries are
// neither counted nor removed. A clean removes through descriptors opened
// on the folders, never by paths, and never enters a folder mounted in the
// cache (a bind mount of a folder elsewhere included), the root itself
// among them: a folder swapped for
// a link while the clean runs, or a mount point, is refused (and the clean
// says it could not remove everything), and nothing outside the folders is
// touched.
//
// Lives on the main thread; a clean walks and removes on a worker and
// answers there. Published values notify through notifier().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/folder_descriptor.h"
#include "platform/notifier.h"

namespace velmora {

class 视频缩略图缓存服务;

struct 缓存清理结果 {
    enum class 种类 {
        已清理,      // every removal went through
        部分清理,    // the clean ran but some entries could not be removed
        跟踪进行中,  // refused: nothing measured or removed
    };
    种类 结果 = 种类::跟踪进行中;
    int64_t 清理前字节数 = 0;
    int64_t 清理后字节数 = 0;

    static 缓存清理结果 已清理(int64_t before, int64_t after) { return {种类::已清理, before, after}; }
    static 缓存清理结果 跟踪进行中() { return {}; }
    friend bool operator==(const 缓存清理结果& a, const 缓存清理结果& b) {
        return a.结果 == b.结果 && (a.结果 == 种类::跟踪进行中 || (a.清理前字节数 == b.清理前字节数 &&
                                                                     a.清理后字节数 == b.清理后字节数));
    }
};

class 缓存管理服务 {
public:
    enum 字段 { 使用字节数字段 = 0, 状态文本字段 = 1 };

    static constexpr const char* 跟踪中文本 = "请在跟踪完成或取消后清理处理缓存。";
    static constexpr const char* 已清理文本 = "缓存已清理。";
    static constexpr const char* 部分清理文本 = "部分缓存无法删除，已清理其余内容。";
    // Why a root was refused (its size counts as 0).
    static constexpr const char* 根目录为链接文本 = "缓存位置是一个链接，其中的内容未清理。";
    static constexpr const char* 根目录为挂载文件夹文本 = "缓存位置是挂载到此处的其他文件夹，其中的内容未清理。";
    static constexpr const char* 无包标识前缀 = "Velmora-无BundleID-";

    // The seven folder names, in this order.
    static const std::vector<std::string>& 缓存目录名称();
    // The application's identifier, or none.
    static std::optional<std::string> 默认包标识();

    // `base`: the folder the root goes under; none takes the user's cache
    // folder (the temporary folder when there is none). An identifier that
    // is missing, empty, ".", ".." or holds "/" gives a fresh root in the
    // temporary folder instead, different on every launch.
    // Removes the entry `name` of the open cache folder with everything in
    // it (links inside it removed, never followed); false when anything is
    // left, or when the entry is itself a link (it stays).
    using 移除函数 = std::function<bool(const FolderDescriptor& folder, const std::string& name)>;
    static bool 移除(const FolderDescriptor& folder, const std::string& name);

    // How the root stands to the folder that holds it: on its mount, a whole
    // file system mounted there (a tmpfs chosen for the cache: cleaned
    // inside like any root), or a folder of elsewhere mounted there (a bind
    // mount: refused, what it shows is not the cache's).
    enum class 根挂载 { 同一挂载, 文件系统根, 挂载的文件夹 };
    using 挂载判定函数 = std::function<根挂载(const FolderDescriptor& holder, const FolderDescriptor& root)>;
    // From the mount ids and the system's mount table.
    static 根挂载 判定根挂载(const FolderDescriptor& holder, const FolderDescriptor& root);

    explicit 缓存管理服务(std::optional<std::filesystem::path> base = std::nullopt,
                          std::optional<std::string> bundleId = 默认包标识(), 移除函数 remove = 移除,
                          挂载判定函数 mounts = 判定根挂载);
    缓存管理服务(const 缓存管理服务&) = delete;
    缓存管理服务& operator=(const 缓存管理服务&) = delete;

    const std::filesystem::path& 根目录() const { return 根目录_; }
    std::vector<std::filesystem::path> 缓存目录列表() const;

    int64_t 使用字节数() const { return 使用字节数_; }
    const std::optional<std::string>& 状态文本() const { return 状态文本_; }
    // "0 B", "12.3 KB", "4.6 MB", ...: decimal units, locale-free.
    std::string 使用量文本() const;
    static std::string 字节数文本(int64_t bytes);

    // Measures the seven folders on the calling thread and publishes the sum once.
    void 刷新使用量();
    // The same walk on a worker; `done` (optional) runs on the main thread
    // after the new sum is published.
    void 异步刷新使用量(std::function<void()> done = {});
    // Refused at once (status text, result 跟踪进行中) when `trackingRuns`;
    // otherwise drops the thumbnail cache's pictures, empties the folders on
    // a worker and answers on the main thread with the totals before and
    // after; a clean that could not remove everything says so.
    void 清理缓存(视频缩略图缓存服务& thumbnails, bool trackingRuns, std::function<void(缓存清理结果)> done);
    void 清除状态文本();

    static bool 是符号链接(const std::filesystem::path& p);
    // Bytes of the regular files under `folder` (hidden entries and links
    // left out); 0 when the root or the folder is a link or missing.
    int64_t 目录字节数(const std::filesystem::path& folder) const;
    // Removes the folder's visible, non-link children; returns how many
    // could not be removed (a linked root or folder, or one that became a
    // link or a mount point, counts as one).
    int 清空目录内容(const std::filesystem::path& folder) const;

    Notifier& notifier() { return notifier_; }

private:
    int64_t 总字节数() const;
    void 发布使用量(int64_t bytes);

    std::filesystem::path 根目录_;
    移除函数 remove_;
    挂载判定函数 mounts_;
    int64_t 使用字节数_ = 0;
    std::optional<std::string> 状态文本_;
    Notifier notifier_;
};

}  // namespace velmora
