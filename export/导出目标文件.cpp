/*
 * Refuses unusable targets and wraps the scratch file an export is written to before it takes the
 * target's name. System errors from creating, measuring or committing that file leave here as
 * export errors chosen by error number.
 */
#include "export/导出目标文件.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include "export/导出错误.h"
#include "platform/core/file_name.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Numbers without an export case of their own become 写文件失败.
[[noreturn]] void 抛出文件错误(int e) { 抛出导出错误(导出错误从系统错误号(e).value_or(导出错误::写文件失败)); }

}  // namespace

bool 路径长度可用(const fs::path& 目标) {
    std::error_code ec;
    const fs::path whole = fs::absolute(目标, ec);
    // PATH_MAX counts the terminating null byte.
    return !ec && whole.native().size() < PATH_MAX;
}

void 检查导出目标(const fs::path& 目标, const fs::path& 源) {
    std::error_code ec;
    if (目标.empty() || 目标.filename().empty() || fs::is_directory(目标, ec)) 抛出导出错误(导出错误::写文件失败);
    // The finished file could never take this name, or be opened by it:
    // refused before the encode, not after it.
    if (目标.filename().native().size() > kMaxFileNameBytes || !路径长度可用(目标)) 抛出导出错误(导出错误::写文件失败);
    // The weak form accepts a target that does not exist yet, while still resolving links and dot
    // segments in the part of the path that does.
    const fs::path a = fs::weakly_canonical(fs::absolute(目标, ec), ec);
    std::error_code ec2;
    const fs::path b = fs::weakly_canonical(fs::absolute(源, ec2), ec2);
    if (!ec && !ec2 && a == b) 抛出导出错误(导出错误::写文件失败);
    struct stat st {}, ss {};
    // Catches what comparing paths cannot, such as a hard link to the source under another name. A
    // target that does not exist fails the first stat and passes.
    if (::stat(目标.c_str(), &st) == 0 && ::stat(源.c_str(), &ss) == 0 && st.st_dev == ss.st_dev &&
        st.st_ino == ss.st_ino)
        抛出导出错误(导出错误::写文件失败);
}

namespace {

// A function of its own so that the constructor's initializer list can translate the errors of
// creating the member.
ScratchFile 创建暂存文件(const fs::path& 目标) {
    try {
        return ScratchFile(目标, "export");
    } catch (const std::system_error& e) {
        抛出文件错误(e.code().value());
    }
}

}  // namespace

导出暂存文件::导出暂存文件(const fs::path& 目标) : 文件_(创建暂存文件(目标)) {}

int64_t 导出暂存文件::字节数() const {
    struct stat st {};
    if (::fstat(文件_.descriptor(), &st) != 0) 抛出文件错误(errno);
    return int64_t(st.st_size);
}

fs::path 导出暂存文件::提交(bool 可替换目标) {
    try {
        return 文件_.commit(可替换目标 ? ScratchFile::Commit::replaceTarget : ScratchFile::Commit::keepExisting);
    } catch (const std::system_error& e) {
        抛出文件错误(e.code().value());
    }
}

}  // namespace velmora
