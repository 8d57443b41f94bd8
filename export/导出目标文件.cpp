#include "export/导出目标文件.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "export/导出错误.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void 抛出文件错误(int e) { 抛出导出错误(导出错误从系统错误号(e).value_or(导出错误::写文件失败)); }

// At most `limit` bytes of `text`, cut before a UTF-8 continuation byte: the
// temporary names (and the writer's own beside them) must stay within the
// file system's name length for long target names too.
std::string 截短(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace

void 检查导出目标(const fs::path& 目标, const fs::path& 源) {
    std::error_code ec;
    if (目标.empty() || 目标.filename().empty() || fs::is_directory(目标, ec)) 抛出导出错误(导出错误::写文件失败);
    const fs::path a = fs::weakly_canonical(fs::absolute(目标, ec), ec);
    std::error_code ec2;
    const fs::path b = fs::weakly_canonical(fs::absolute(源, ec2), ec2);
    if (!ec && !ec2 && a == b) 抛出导出错误(导出错误::写文件失败);
    struct stat st {}, ss {};
    if (::stat(目标.c_str(), &st) == 0 && ::stat(源.c_str(), &ss) == 0 && st.st_dev == ss.st_dev &&
        st.st_ino == ss.st_ino)
        抛出导出错误(导出错误::写文件失败);
}

导出暂存文件::导出暂存文件(const fs::path& 目标) : 目标_(目标) {
    std::random_device rd;
    std::mt19937_64 rng((uint64_t(rd()) << 32) ^ rd());
    const fs::path dir = 目标.has_parent_path() ? 目标.parent_path() : fs::path(".");
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 16 && lastError == EEXIST; ++attempt) {
        char tag[20];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        const fs::path candidate =
            dir / ("." + 截短(目标.stem().string(), 48) + ".export-" + tag + 截短(目标.extension().string(), 16));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            路径_ = candidate;
            return;
        }
        lastError = errno;
    }
    抛出文件错误(lastError);
}

导出暂存文件::~导出暂存文件() {
    if (已提交_ || 路径_.empty()) return;
    std::error_code ec;
    fs::remove(路径_, ec);
}

void 导出暂存文件::提交() {
    if (::rename(路径_.c_str(), 目标_.c_str()) != 0) 抛出文件错误(errno);
    已提交_ = true;
}

}  // namespace velmora
