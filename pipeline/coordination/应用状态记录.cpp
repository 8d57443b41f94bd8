/*
 * Keeps the session's export folder path paired with the identity taken when it was made; both are
 * set together and dropped together.
 */
#include "pipeline/coordination/应用状态记录.h"

#include <system_error>

#include "pipeline/batch/导出批次目录.h"
#include "pipeline/global/全局稳定分析任务快照.h"

namespace velmora {

namespace fs = std::filesystem;

fs::path 应用状态记录::准备项目导出目录(const fs::path& 位置) {
    if (当前项目导出目录) {
        std::error_code ec;
        const fs::path current = 标准化文件路径(*当前项目导出目录);
        const fs::path location = 标准化文件路径(位置);
        if ((current == location || current.parent_path() == location) && fs::is_directory(current, ec))
            return *当前项目导出目录;
    }
    // Created before the old folder is let go, so a throw here leaves the session's path and
    // identity as they were.
    fs::path made = 导出批次目录::创建(位置, 当前日期());
    放下项目导出目录();
    当前项目导出目录 = made;
    已创建项目导出目录_ = 导出批次目录::身份(made);
    return made;
}

void 应用状态记录::放下项目导出目录() {
    if (当前项目导出目录 && 已创建项目导出目录_) 导出批次目录::移除留空目录(*当前项目导出目录, *已创建项目导出目录_);
    当前项目导出目录.reset();
    已创建项目导出目录_.reset();
}

}  // namespace velmora
