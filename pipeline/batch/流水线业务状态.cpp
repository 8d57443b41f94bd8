/*
 * Maps a batch status to its card title, its badge colour and whether it counts as failed or
 * stale, each through a switch of its own.
 */
#include "pipeline/batch/流水线业务状态.h"

namespace velmora {

std::string_view 显示标题(流水线业务状态 状态) {
    switch (状态) {
    case 流水线业务状态::分析完成等待导出: return "分析完成，等待导出";
    case 流水线业务状态::全局稳定分析结果已过期: return "全局稳定分析结果已失效";
    case 流水线业务状态::未设置目标已跳过: return "未设置目标 · 已跳过";
    case 流水线业务状态::跟踪结果已过期: return "跟踪结果已失效";
    default: return enumRawValue(状态);
    }
}

流水线状态颜色 显示颜色(流水线业务状态 状态) {
    using S = 流水线业务状态;
    switch (状态) {
    case S::正在跟踪:
    case S::正在生成稳定结果:
    case S::正在全局稳定分析:
    case S::正在导出: return 流水线状态颜色::强调;
    case S::稳定完成:
    case S::已完成: return 流水线状态颜色::绿色;
    case S::全局稳定分析失败:
    case S::跟踪失败:
    case S::导出失败: return 流水线状态颜色::红色;
    case S::全局稳定分析已取消:
    case S::全局稳定分析结果已过期:
    case S::跟踪已取消:
    case S::跟踪结果已过期: return 流水线状态颜色::橙色;
    case S::等待设置:
    case S::等待稳定:
    case S::分析完成等待导出:
    case S::等待导出:
    case S::未设置目标已跳过: return 流水线状态颜色::次要;
    }
    // The switch names every status and has no default, so compilers can warn about one left out;
    // only a value outside the enum gets here.
    return 流水线状态颜色::次要;
}

bool 是否失败或失效(流水线业务状态 状态) {
    using S = 流水线业务状态;
    switch (状态) {
    case S::全局稳定分析失败:
    case S::跟踪失败:
    case S::导出失败:
    case S::全局稳定分析结果已过期:
    case S::跟踪结果已过期: return true;
    // Cancelled and skipped materials land here too: they ended, but not in a failure or stale
    // result.
    default: return false;
    }
}

}  // namespace velmora
