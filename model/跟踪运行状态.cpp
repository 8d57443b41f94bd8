/*
 * Supplies the Chinese texts for run states, phases, frame states and preview sources. Overloads
 * are chosen by argument type, and a value outside its enumeration yields an empty view.
 */
#include "model/跟踪运行状态.h"

namespace velmora {

std::string_view 显示文本(跟踪运行状态 v) {
    switch (v) {
        case 跟踪运行状态::空闲: return "待开始";
        case 跟踪运行状态::运行中: return "正在跟踪";
        case 跟踪运行状态::已暂停: return "跟踪已暂停";
        case 跟踪运行状态::已取消: return "跟踪已取消";
        case 跟踪运行状态::已完成: return "跟踪完成";
        case 跟踪运行状态::失败: return "跟踪失败";
    }
    return {};
}

std::string_view 显示文本(跟踪处理阶段 v) {
    switch (v) {
        case 跟踪处理阶段::preparing: return "正在准备视频";
        case 跟踪处理阶段::initializing: return "正在初始化目标";
        case 跟踪处理阶段::forward: return "正在分析后半段";
        case 跟踪处理阶段::backward: return "正在分析前半段";
        case 跟踪处理阶段::merging: return "正在合并跟踪结果";
        // The same text as the run state 已完成, so the text alone cannot tell a finished phase from
        // a finished run.
        case 跟踪处理阶段::completed: return "跟踪完成";
    }
    return {};
}

std::string_view 显示名称(跟踪帧状态 v) {
    switch (v) {
        case 跟踪帧状态::跟踪中: return "跟踪中";
        case 跟踪帧状态::低置信度: return "低置信度";
        case 跟踪帧状态::目标丢失: return "目标丢失";
    }
    return {};
}

// Differs from 显示名称 for two states: 低置信度 reads as falling quality, and 目标丢失 only as a possible
// loss.
std::string_view 提示文本(跟踪帧状态 v) {
    switch (v) {
        case 跟踪帧状态::跟踪中: return "跟踪中";
        case 跟踪帧状态::低置信度: return "跟踪质量下降";
        case 跟踪帧状态::目标丢失: return "目标可能丢失";
    }
    return {};
}

std::string_view 显示名称(跟踪预览来源 v) {
    switch (v) {
        case 跟踪预览来源::sourceFull: return "完整源画面";
        case 跟踪预览来源::reusedSource: return "复用上一张源画面";
        case 跟踪预览来源::workingROI: return "跟踪工作区（仅诊断）";
        case 跟踪预览来源::none: return "不更新预览";
    }
    return {};
}

}  // namespace velmora
