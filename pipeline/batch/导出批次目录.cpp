#include "pipeline/batch/导出批次目录.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/folder_descriptor.h"
#include "platform/core/scratch_file.h"

namespace velmora::导出批次目录 {

std::string 基础名称(日期 时间) {
    const std::time_t t = std::chrono::system_clock::to_time_t(时间);
    std::tm local{};
    localtime_r(&t, &local);
    // Digits only: strftime's numeric fields do not depend on the locale.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string("稳定导出_") + text;
}

std::filesystem::path 创建(const std::filesystem::path& 父目录, 日期 时间) {
    struct stat st {};
    if (父目录.empty() || ::stat(父目录.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw 导出批次目录异常();
    const std::string base = 基础名称(时间);
    for (int k = 1; k <= 10000; ++k) {
        const std::string name = k == 1 ? base : base + "_" + std::to_string(k);
        const std::filesystem::path candidate = 父目录 / name;
        // Listed from the instant it exists: should a kill end the run
        // before any export lands in it, the next start removes it while
        // it is empty.
        try {
            if (makeListedFolder(candidate)) return candidate;
        } catch (const std::system_error&) {
            throw 导出批次目录异常();
        }
    }
    throw 导出批次目录异常();
}

std::optional<目录身份> 身份(const std::filesystem::path& 目录) {
    struct stat st {};
    if (::lstat(目录.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return 目录身份{st.st_dev, st.st_ino};
}

bool 移除留空目录(const std::filesystem::path& 目录, const 目录身份& made) {
    const std::string name = 目录.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    // Looked at and removed through the folder that holds it, so both steps
    // see the same entry; the removal itself refuses a folder with anything in it.
    // Let go of either way: removed now, or kept for what it holds.
    forgetMadeFolder(made.设备, made.节点);
    const FolderDescriptor parent = FolderDescriptor::resolve(目录.parent_path());
    struct stat st {};
    if (!parent || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        目录身份{st.st_dev, st.st_ino} != made)
        return false;
    return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace velmora::导出批次目录
