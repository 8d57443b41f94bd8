#include "ui/settings/state/缓存管理服务.h"

#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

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

缓存管理服务::缓存管理服务(std::optional<fs::path> base, std::optional<std::string> bundleId, 移除函数 remove,
                            挂载判定函数 mounts)
    : remove_(std::move(remove)), mounts_(std::move(mounts)) {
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

// The root, opened from the folder that holds it without following a link
// at its name, and allowed only where a clean may work in it: on the
// holder's own mount, or a whole file system mounted there (a tmpfs the
// user chose for the cache); never a folder of elsewhere mounted under its
// name. `dir` empty: nothing to count or clean, refused when `拒绝原因` says
// why (or `失败` without a word).
struct 打开的根 {
    FolderDescriptor dir;
    std::optional<std::string> 拒绝原因;
    bool 失败 = false;
};

打开的根 打开根(const fs::path& root, const 缓存管理服务::挂载判定函数& mounts) {
    打开的根 out;
    const FolderDescriptor holder = FolderDescriptor::resolve(root.has_parent_path() ? root.parent_path() : ".");
    const std::string name = root.filename().string();
    if (!holder) {
        out.失败 = errno != ENOENT;
        return out;
    }
    FolderDescriptor dir = holder.openChild(name);
    if (!dir) {
        if (errno == ENOENT) return out;
        if (holder.isLink(name)) out.拒绝原因 = 缓存管理服务::根目录为链接文本;
        out.失败 = true;
        return out;
    }
    if (mounts(holder, dir) == 缓存管理服务::根挂载::挂载的文件夹) {
        out.拒绝原因 = 缓存管理服务::根目录为挂载文件夹文本;
        out.失败 = true;
        return out;
    }
    out.dir = std::move(dir);
    return out;
}

// A cache folder below the allowed root, no component a link or a mount
// point. Empty (errno set) when it cannot be.
FolderDescriptor 打开缓存目录(const FolderDescriptor& root, const fs::path& relative) {
    FolderDescriptor dir;
    const FolderDescriptor* at = &root;
    for (const auto& part : relative) {
        if (part == ".") continue;
        dir = at->openChildOnSameMount(part.string());
        if (!dir) return dir;
        at = &dir;
    }
    return dir;
}

// Bytes of the regular files a removal of the entry `name` of `folder` takes
// away: the file itself, or everything below a folder on the same mount
// (links and other items count nothing; a folder mounted there is never
// entered, as the removal never enters it).
int64_t 条目字节数(const FolderDescriptor& folder, const std::string& name, int depth) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
    if (!S_ISDIR(st.st_mode) || depth > 256) return 0;
    const FolderDescriptor child = folder.openChildOnSameMount(name);
    const auto names = child ? child.entries() : std::nullopt;
    if (!names) return 0;
    int64_t total = 0;
    for (const auto& n : *names) total += 条目字节数(child, n, depth + 1);
    return total;
}

// What a clean of the folder sees: its visible entries that are no links.
std::vector<std::string> 可清理条目(const FolderDescriptor& dir) {
    std::vector<std::string> out;
    const auto names = dir.entries();
    if (!names) return out;
    for (const auto& name : *names)
        if (!隐藏(name) && !dir.isLink(name)) out.push_back(name);
    return out;
}

fs::path 相对路径(const fs::path& root, const fs::path& folder) { return folder.lexically_relative(root); }

bool 在根下(const fs::path& relative) { return !relative.empty() && *relative.begin() != ".." && relative != "."; }

// Bytes a clean of `folder` would remove: 0 when the root or the folder is
// refused (a link, a folder mounted there) or missing.
int64_t 目录字节数于(const fs::path& root, const fs::path& folder, const 缓存管理服务::挂载判定函数& mounts) {
    const fs::path relative = 相对路径(root, folder);
    if (!在根下(relative)) return 0;
    const 打开的根 top = 打开根(root, mounts);
    if (!top.dir) return 0;
    const FolderDescriptor dir = 打开缓存目录(top.dir, relative);
    if (!dir) return 0;
    int64_t total = 0;
    for (const auto& name : 可清理条目(dir)) total += 条目字节数(dir, name, 0);
    return total;
}

struct 清空结果 {
    int failed = 0;
    std::optional<std::string> 拒绝原因;   // the root's, when it was refused
};

清空结果 清空目录内容于(const fs::path& root, const fs::path& folder, const 缓存管理服务::移除函数& remove,
                      const 缓存管理服务::挂载判定函数& mounts) {
    const fs::path relative = 相对路径(root, folder);
    if (!在根下(relative)) return {1, std::nullopt};
    // From here on everything is reached through descriptors: a path is
    // resolved anew at every use, and a folder swapped for a link after a
    // check would send each removal into the link's target.
    const 打开的根 top = 打开根(root, mounts);
    if (!top.dir) return {top.失败 ? 1 : 0, top.拒绝原因};
    const FolderDescriptor dir = 打开缓存目录(top.dir, relative);
    if (!dir) return {errno == ENOENT ? 0 : 1, std::nullopt};   // a link or a mount point: refused, and told
    if (!dir.entries()) return {1, std::nullopt};
    清空结果 r;
    for (const auto& name : 可清理条目(dir))
        if (!remove(dir, name)) ++r.failed;
    return r;
}

int64_t 总字节数于(const fs::path& root, const std::vector<fs::path>& folders,
                  const 缓存管理服务::挂载判定函数& mounts) {
    int64_t total = 0;
    for (const auto& folder : folders) total += 目录字节数于(root, folder, mounts);
    return total;
}

}  // namespace

缓存管理服务::根挂载 缓存管理服务::判定根挂载(const FolderDescriptor& holder, const FolderDescriptor& root) {
    if (holder.onSameMountAs(root)) return 根挂载::同一挂载;
    return root.mountRoot() == std::optional<std::string>("/") ? 根挂载::文件系统根 : 根挂载::挂载的文件夹;
}

int64_t 缓存管理服务::目录字节数(const fs::path& folder) const { return 目录字节数于(根目录_, folder, mounts_); }

int 缓存管理服务::清空目录内容(const fs::path& folder) const {
    return 清空目录内容于(根目录_, folder, remove_, mounts_).failed;
}

int64_t 缓存管理服务::总字节数() const { return 总字节数于(根目录_, 缓存目录列表(), mounts_); }

void 缓存管理服务::发布使用量(int64_t bytes) {
    使用字节数_ = bytes;
    notifier_.notify(使用字节数字段);
}

void 缓存管理服务::刷新使用量() { 发布使用量(总字节数()); }

void 缓存管理服务::异步刷新使用量(std::function<void()> done) {
    // The walk holds copies only: it never touches the service, which may go first.
    runOnWorker<int64_t>(
        &notifier_, [root = 根目录_, folders = 缓存目录列表(), mounts = mounts_] { return 总字节数于(root, folders, mounts); },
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
        std::optional<std::string> 拒绝原因;
    };
    // The thumbnail cache drops its pictures at once (under its own lock);
    // the folders are emptied after it. The worker holds copies only.
    thumbnails.清空缓存();
    runOnWorker<结果>(
        &notifier_,
        [root = 根目录_, folders = 缓存目录列表(), remove = remove_, mounts = mounts_] {
            结果 r;
            r.before = 总字节数于(root, folders, mounts);
            for (const auto& folder : folders) {
                清空结果 one = 清空目录内容于(root, folder, remove, mounts);
                r.failed += one.failed;
                if (one.拒绝原因) r.拒绝原因 = one.拒绝原因;
            }
            r.after = 总字节数于(root, folders, mounts);
            return r;
        },
        [this, done = std::move(done)](AsyncOutcome<结果> outcome) {
            结果 r = outcome.ok() ? outcome.value() : 结果{使用字节数_, 使用字节数_, 1, std::nullopt};
            发布使用量(r.after);
            // A refused root says why; nothing in it was touched.
            状态文本_ = r.拒绝原因 ? *r.拒绝原因 : r.failed ? 部分清理文本 : 已清理文本;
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
