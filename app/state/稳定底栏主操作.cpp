/*
 * Turns a snapshot of the application's state into the main button's action, title and enabled
 * flag, by rules tested in order. A coarser classification beside it covers four cases with titles
 * of its own. Both depend on their arguments alone, while the task list setter at the end stores
 * its list and notifies.
 */
#include "app/state/稳定底栏主操作.h"

namespace velmora {

稳定底栏主操作 稳定底栏主操作::当前操作(const 输入& in) {
    const 素材模型* m = in.当前素材;
    const bool 目标 = m && m->稳定模式 == velmora::稳定模式::target;
    const bool 全局 = m && m->稳定模式 == velmora::稳定模式::global;
    if (目标 && in.跟踪状态 == 跟踪运行状态::运行中) return {动作::暂停跟踪, "暂停跟踪", true};
    if (目标 && in.跟踪状态 == 跟踪运行状态::已暂停) return {动作::继续跟踪, "继续跟踪", true};
    if (全局 && in.分析中) return {动作::取消分析, "取消分析", true};
    if (in.导出中) return {动作::等待, "正在导出", false};
    if (in.忙碌) return {动作::等待, "正在处理", false};
    if (!m) return {动作::等待, "开始稳定", false};
    // An already stabilized material offers the batch export even with automatic export on;
    // otherwise that must be off and an export possible.
    if ((!in.自动导出 && in.可执行OFF批量导出) || in.当前素材已稳定) return {动作::批量导出, "批量导出", true};
    // The button keeps its title with no tasks counted, but is disabled.
    return {动作::开始, "开始稳定", in.流水线任务总数 > 0};
}

std::optional<std::string_view> 稳定底栏主操作::图标(动作 a) {
    switch (a) {
        case 动作::暂停跟踪: return "pause.fill";
        case 动作::继续跟踪: return "play.fill";
        case 动作::取消分析: return "xmark";
        default: return std::nullopt;
    }
}

namespace 主操作 {

主操作动作 判定(const 素材模型* 当前素材, bool 自动导出, bool 批量导出, bool 导出中) {
    if (导出中) return 主操作动作::正在导出;
    if (!当前素材) return 主操作动作::无素材;
    if (批量导出 && !自动导出) return 主操作动作::批量导出;
    return 主操作动作::开始跟踪;
}

std::string_view 标题(主操作动作 a) {
    switch (a) {
        case 主操作动作::开始跟踪: return "开始跟踪";
        case 主操作动作::批量导出: return "批量导出";
        case 主操作动作::正在导出: return "正在导出";
        case 主操作动作::无素材: return "开始稳定";
    }
    return "开始稳定";
}

bool 可执行(主操作动作 a) { return a == 主操作动作::开始跟踪 || a == 主操作动作::批量导出; }

}  // namespace 主操作

std::string_view 稳定处理入口标题::标题(主操作动作 a) {
    switch (a) {
        case 主操作动作::批量导出: return "批量导出";
        case 主操作动作::正在导出: return "正在导出";
        default: return 默认;
    }
}

void 任务状态容器::设置任务列表(std::vector<任务模型> 列表) {
    任务列表_ = std::move(列表);
    notifier_.notify(任务列表字段);
}

}  // namespace velmora
