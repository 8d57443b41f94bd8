/*
 * Turns each state or choice into the Chinese title shown for it, with one overload per
 * enumeration. The switches have no default label, so a compiler that warns about unhandled
 * enumerators can point out a missing title; a value without a case gives an empty view. The
 * titles are string literals, so the returned views stay valid for the whole run.
 */
#include "model/稳定模式.h"

namespace velmora {

std::string_view 标题(稳定模式 v) {
    switch (v) {
        case 稳定模式::disabled: return "关闭";
        case 稳定模式::target: return "目标稳定";
        case 稳定模式::global: return "全局稳定";
    }
    return {};
}

std::string_view 标题(目标稳定子模式 v) {
    switch (v) {
        case 目标稳定子模式::singleSegment: return "单段";
        case 目标稳定子模式::multipleSegments: return "多段";
    }
    return {};
}

std::string_view 标题(任务状态 v) {
    switch (v) {
        case 任务状态::notConfigured: return "待设置";
        case 任务状态::pending: return "待处理";
        case 任务状态::tracking: return "跟踪中";
        case 任务状态::trackingCompleted: return "跟踪完成";
        case 任务状态::stabilizing: return "稳定计算中";
        case 任务状态::rendering: return "渲染中";
        case 任务状态::awaitingReview: return "待检查";
        case 任务状态::completed: return "已完成";
        case 任务状态::exporting: return "导出中";
        case 任务状态::exported: return "已导出";
        case 任务状态::failed: return "失败";
    }
    return {};
}

// Some titles also occur among the task states, such as "跟踪完成" and "失败", so a title cannot
// identify a state.
std::string_view 标题(跟踪片段状态 v) {
    switch (v) {
        case 跟踪片段状态::notConfigured: return "待设置";
        case 跟踪片段状态::pending: return "待处理";
        case 跟踪片段状态::tracking: return "跟踪中";
        case 跟踪片段状态::completed: return "跟踪完成";
        case 跟踪片段状态::failed: return "失败";
    }
    return {};
}

std::string_view 标题(缩略图状态 v) {
    switch (v) {
        case 缩略图状态::notRequested: return "未请求";
        case 缩略图状态::loading: return "生成中";
        case 缩略图状态::ready: return "已就绪";
        case 缩略图状态::failed: return "失败";
    }
    return {};
}

}  // namespace velmora
