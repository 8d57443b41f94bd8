#pragma once
// Enumerations of a tracking run: the run state, the processing phase, the
// per-frame target state and what a preview frame shows.

#include <array>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

enum class 跟踪运行状态 { 空闲, 运行中, 已暂停, 已取消, 已完成, 失败 };
// The forward pass covers the part after the initialization time (the second
// half), the backward pass the part before it (the first half).
enum class 跟踪处理阶段 { preparing, initializing, forward, backward, merging, completed };
enum class 跟踪帧状态 { 跟踪中, 低置信度, 目标丢失 };
enum class 跟踪预览来源 { sourceFull, reusedSource, workingROI, none };

template <>
struct EnumRaw<跟踪运行状态> {
    static constexpr std::array table{std::pair{跟踪运行状态::空闲, std::string_view("空闲")},
                                      std::pair{跟踪运行状态::运行中, std::string_view("运行中")},
                                      std::pair{跟踪运行状态::已暂停, std::string_view("已暂停")},
                                      std::pair{跟踪运行状态::已取消, std::string_view("已取消")},
                                      std::pair{跟踪运行状态::已完成, std::string_view("已完成")},
                                      std::pair{跟踪运行状态::失败, std::string_view("失败")}};
};
template <>
struct EnumRaw<跟踪处理阶段> {
    static constexpr std::array table{std::pair{跟踪处理阶段::preparing, std::string_view("preparing")},
                                      std::pair{跟踪处理阶段::initializing, std::string_view("initializing")},
                                      std::pair{跟踪处理阶段::forward, std::string_view("forward")},
                                      std::pair{跟踪处理阶段::backward, std::string_view("backward")},
                                      std::pair{跟踪处理阶段::merging, std::string_view("merging")},
                                      std::pair{跟踪处理阶段::completed, std::string_view("completed")}};
};
template <>
struct EnumRaw<跟踪帧状态> {
    static constexpr std::array table{std::pair{跟踪帧状态::跟踪中, std::string_view("跟踪中")},
                                      std::pair{跟踪帧状态::低置信度, std::string_view("低置信度")},
                                      std::pair{跟踪帧状态::目标丢失, std::string_view("目标丢失")}};
};
template <>
struct EnumRaw<跟踪预览来源> {
    static constexpr std::array table{std::pair{跟踪预览来源::sourceFull, std::string_view("SOURCE_FULL")},
                                      std::pair{跟踪预览来源::reusedSource, std::string_view("REUSED_SOURCE")},
                                      std::pair{跟踪预览来源::workingROI, std::string_view("WORKING_ROI")},
                                      std::pair{跟踪预览来源::none, std::string_view("NONE")}};
};

std::string_view 显示文本(跟踪运行状态 v);
// A run is in progress while it is running or paused.
constexpr bool 是否进行中(跟踪运行状态 v) { return v == 跟踪运行状态::运行中 || v == 跟踪运行状态::已暂停; }

std::string_view 显示文本(跟踪处理阶段 v);

// 显示名称 serves diagnostic tables; 提示文本 is what the preview's status line shows.
std::string_view 显示名称(跟踪帧状态 v);
std::string_view 提示文本(跟踪帧状态 v);

std::string_view 显示名称(跟踪预览来源 v);

}  // namespace velmora
