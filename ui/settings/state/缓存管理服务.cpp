#include "ui/settings/state/缓存管理服务.h"

#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <system_error>

#include <QDir>
#include <QStandardPaths>

#include "platform/app_identity.h"
#include "platform/async_task.h"
#include "platform/core/uuid.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool 隐藏(const fs::path& p) {
    const auto name = p.filename().native();
    return !name.empty() && name[0] == '.';
}

fs::path 临时目录() { return fs::path(QDir::tempPath().toStdString()); }

bool 包标识可用(const std::optional<std::string>& id) {
    return id && !id->empty() && *id != "." && *id != ".." && id->find('/') == std::string::npos;
}

}  // namespace

const std::vector<std::string>& 缓存管理服务::缓存目录名称() {
    static const std::vector<std::string> names{"素材缩略图", "时间线缩略图", "预览临时", "跟踪临时",
                                                "工作图像临时", "解码临时", "分块临时"};
    return names;
}

std::optional<std::string> 缓存管理服务::默认包标识() { return std::string(kBundleIdentifier); }

bool 缓存管理服务::移除(const FolderDescriptor& folder, const std::string& name) {
    // Swapped for a link since the folder was listed: left, and told.
    if (folder.isLink(name)) return false;
    return removeTreeAt(folder, name);
}

缓存管理服务::缓存管理服务(std::optional<fs::path> base, std::optional<std::string> bundleId, 移除函数 remove)
    : remove_(std::move(remove)) {
    if (!base) {
        const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        base = caches.isEmpty() ? 临时目录() : fs::path(caches.toStdString());
    }
    if (包标识可用(bundleId)) 根目录_ = *base / *bundleId;
    else 根目录_ = 临时目录() / (std::string(无包标识前缀) + Uuid::generate().text());
}

std::vector<fs::path> 缓存管理服务::缓存目录列表() const {
    std::vector<fs::path> out;
    for (const auto& name : 缓存目录名称()) out.push_back(根目录_ / name);
    return out;
}

bool 缓存管理服务::是符号链接(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    return !ec && fs::is_symlink(st);
}

namespace {

int64_t 目录字节数于(const fs::path& root, const fs::path& folder) {
    if (缓存管理服务::是符号链接(root) || 缓存管理服务::是符号链接(folder)) return 0;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    int64_t total = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (隐藏(p)) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code sec;
        const auto st = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(st)) continue;  // links, folders, devices
        const auto size = it->file_size(sec);
        if (!sec) total += int64_t(size);
    }
    return total;
}

// The folder opened from the root down, no component a link or a mount
// point: the root is entered from the folder that holds it as every folder
// below it is, so a root mounted there (a bind mount of a folder elsewhere)
// is refused too. Empty (errno set) when it cannot be.
FolderDescriptor 打开缓存目录(const fs::path& root, const fs::path& folder) {
    const fs::path relative = folder.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return FolderDescriptor::open(folder);
    const fs::path holder = root.has_parent_path() ? root.parent_path() : fs::path(".");
    FolderDescriptor dir = FolderDescriptor::resolve(holder).openChildOnSameMount(root.filename().string());
    for (const auto& part : relative) {
        if (!dir || part == ".") continue;
        dir = dir.openChildOnSameMount(part.string());
    }
    return dir;
}

int 清空目录内容于(const fs::path& root, const fs::path& folder, const 缓存管理服务::移除函数& remove) {
    // A linked root or folder is never followed, so what it holds stays:
    // the clean says it could not clean everything.
    if (缓存管理服务::是符号链接(root) || 缓存管理服务::是符号链接(folder)) return 1;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return 0;
    // From here on the folder is reached only through a descriptor: a path
    // is resolved anew at every use, and a folder swapped for a link after
    // the check above would send each removal into the link's target.
    const FolderDescriptor dir = 打开缓存目录(root, folder);
    if (!dir) return errno == ENOENT ? 0 : 1;   // a link or a mount point now: refused, and told
    const auto names = dir.entries();
    if (!names) return 1;
    int failed = 0;
    for (const auto& name : *names) {
        if (隐藏(name) || dir.isLink(name)) continue;
        if (!remove(dir, name)) ++failed;
    }
    return failed;
}

int64_t 总字节数于(const fs::path& root, const std::vector<fs::path>& folders) {
    int64_t total = 0;
    for (const auto& folder : folders) total += 目录字节数于(root, folder);
    return total;
}

}  // namespace

int64_t 缓存管理服务::目录字节数(const fs::path& folder) const { return 目录字节数于(根目录_, folder); }

int 缓存管理服务::清空目录内容(const fs::path& folder) const { return 清空目录内容于(根目录_, folder, remove_); }

int64_t 缓存管理服务::总字节数() const { return 总字节数于(根目录_, 缓存目录列表()); }

void 缓存管理服务::发布使用量(int64_t bytes) {
    使用字节数_ = bytes;
    notifier_.notify(使用字节数字段);
}

void 缓存管理服务::刷新使用量() { 发布使用量(总字节数()); }

void 缓存管理服务::异步刷新使用量(std::function<void()> done) {
    // The walk holds copies only: it never touches the service, which may go first.
    runOnWorker<int64_t>(
        &notifier_, [root = 根目录_, folders = 缓存目录列表()] { return 总字节数于(root, folders); },
        [this, done = std::move(done)](AsyncOutcome<int64_t> outcome) {
            if (outcome.ok()) 发布使用量(outcome.value());
            if (done) done();
        });
}

void 缓存管理服务::清理缓存(视频缩略图缓存服务& thumbnails, bool trackingRuns,
                            std::function<void(缓存清理结果)> done) {
    if (trackingRuns) {
        状态文本_ = 跟踪中文本;
        notifier_.notify(状态文本字段);
        if (done) done(缓存清理结果::跟踪进行中());
        return;
    }
    struct 结果 {
        int64_t before = 0, after = 0;
        int failed = 0;
    };
    // The thumbnail cache drops its pictures at once (under its own lock);
    // the folders are emptied after it. The worker holds copies only.
    thumbnails.清空缓存();
    runOnWorker<结果>(
        &notifier_,
        [root = 根目录_, folders = 缓存目录列表(), remove = remove_] {
            结果 r;
            r.before = 总字节数于(root, folders);
            for (const auto& folder : folders) r.failed += 清空目录内容于(root, folder, remove);
            r.after = 总字节数于(root, folders);
            return r;
        },
        [this, done = std::move(done)](AsyncOutcome<结果> outcome) {
            结果 r = outcome.ok() ? outcome.value() : 结果{使用字节数_, 使用字节数_, 1};
            发布使用量(r.after);
            状态文本_ = r.failed ? 部分清理文本 : 已清理文本;
            notifier_.notify(状态文本字段);
            缓存清理结果 result = 缓存清理结果::已清理(r.before, r.after);
            if (r.failed) result.结果 = 缓存清理结果::种类::部分清理;
            if (done) done(result);
        });
}

void 缓存管理服务::清除状态文本() {
    状态文本_.reset();
    notifier_.notify(状态文本字段);
}

std::string 缓存管理服务::字节数文本(int64_t bytes) {
    if (bytes <= 0) return "0 KB";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = double(bytes) / 1000.0;
    int u = 0;
    while (v >= 999.95 && u < 4) {
        v /= 1000.0;
        ++u;
    }
    char buf[32];
    // Whole kilobytes; one decimal above (the C library's "%.1f" is locale-free
    // only under the C locale, so build the decimal by hand).
    if (u == 0) {
        std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(v < 1 ? 1 : v + 0.5), units[u]);
    } else {
        const long long tenths = static_cast<long long>(v * 10 + 0.5);
        std::snprintf(buf, sizeof buf, "%lld.%lld %s", tenths / 10, tenths % 10, units[u]);
    }
    return buf;
}

std::string 缓存管理服务::使用量文本() const { return 字节数文本(使用字节数_); }

}  // namespace velmora
