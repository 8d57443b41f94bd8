#include "pipeline/batch/导出批次目录.h"

#include <cerrno>
#include <ctime>
#include <string>

#include <sys/stat.h>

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
        if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
        if (errno != EEXIST) throw 导出批次目录异常();
    }
    throw 导出批次目录异常();
}

}  // namespace velmora::导出批次目录
