/*
 * Gives each backend two independent strings, the raw text in the EnumRaw table and the label from
 * 显示名称, so a label can change without touching the raw text.
 */
#pragma once
// Which algorithm path really did a piece of tracking work.

#include <array>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

enum class 跟踪算法后端 { openCV, builtinFallback, 混合, 未知 };

template <>
struct EnumRaw<跟踪算法后端> {
    static constexpr std::array table{std::pair{跟踪算法后端::openCV, std::string_view("openCV")},
                                      std::pair{跟踪算法后端::builtinFallback, std::string_view("builtinFallback")},
                                      std::pair{跟踪算法后端::混合, std::string_view("混合")},
                                      std::pair{跟踪算法后端::未知, std::string_view("未知")}};
};

constexpr std::string_view 显示名称(跟踪算法后端 v) {
    switch (v) {
        case 跟踪算法后端::openCV: return "OpenCV";
        case 跟踪算法后端::builtinFallback: return "Builtin fallback";
        case 跟踪算法后端::混合: return "OpenCV + Builtin fallback";
        case 跟踪算法后端::未知: return "未知";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return {};
}

}  // namespace velmora
