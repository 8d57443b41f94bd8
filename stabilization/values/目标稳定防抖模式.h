#pragma once
// Quality presets of target stabilization and their smoothing windows.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class 目标稳定防抖模式 { 关闭, 轻度, 标准, 较强, 专业, 专业较强 };

template <>
struct EnumRaw<目标稳定防抖模式> {
    static constexpr std::array table{
        std::pair{目标稳定防抖模式::关闭, std::string_view("off")},
        std::pair{目标稳定防抖模式::轻度, std::string_view("light")},
        std::pair{目标稳定防抖模式::标准, std::string_view("standard")},
        std::pair{目标稳定防抖模式::较强, std::string_view("strong")},
        std::pair{目标稳定防抖模式::专业, std::string_view("professional")},
        std::pair{目标稳定防抖模式::专业较强, std::string_view("professionalStrong")},
    };
};

// Exact raw value only ("Off" or "" give nothing).
std::optional<目标稳定防抖模式> 目标稳定防抖模式从原始值(std::string_view raw);
std::string_view 原始值(目标稳定防抖模式 m);
std::string_view 显示名称(目标稳定防抖模式 m);

// Full window widths in seconds; the temporal smoother uses half of each as its kernel half-width.
double 平移平滑窗口(目标稳定防抖模式 m);
double 旋转平滑窗口(目标稳定防抖模式 m);
double 缩放平滑窗口(目标稳定防抖模式 m);
double 透视平滑窗口(目标稳定防抖模式 m);

// True for the two presets that run the global trajectory optimizer instead of the temporal smoother.
bool 使用全局优化(目标稳定防抖模式 m);

}  // namespace velmora
