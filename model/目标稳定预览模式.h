#pragma once
// The two preview pictures a material can be shown with. A material keeps the
// user's choice for the target and for the whole-frame preview.

#include <array>
#include <optional>
#include <string_view>

#include "model/编码工具.h"

namespace velmora {

enum class 目标稳定预览模式 { 原视频, 稳定后 };

template <>
struct EnumRaw<目标稳定预览模式> {
    static constexpr std::array table{std::pair{目标稳定预览模式::原视频, std::string_view("original")},
                                      std::pair{目标稳定预览模式::稳定后, std::string_view("stabilized")}};
};

inline constexpr std::array 目标稳定预览模式所有情形{目标稳定预览模式::原视频, 目标稳定预览模式::稳定后};

inline std::optional<目标稳定预览模式> 目标稳定预览模式从原始值(std::string_view raw) {
    return enumFromRaw<目标稳定预览模式>(raw);
}

constexpr std::string_view 显示名称(目标稳定预览模式 v) {
    return v == 目标稳定预览模式::原视频 ? "原视频" : "稳定后";
}

}  // namespace velmora
