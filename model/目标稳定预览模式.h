#pragma once
// The two preview pictures a material can be shown with. A material keeps the
// user's choice for the target and for the whole-frame preview.

#include <array>
#include <string_view>

#include "model/编码工具.h"

namespace velmora {

enum class 目标稳定预览模式 { 原视频, 稳定后 };

template <>
struct EnumRaw<目标稳定预览模式> {
    static constexpr std::array table{std::pair{目标稳定预览模式::原视频, std::string_view("original")},
                                      std::pair{目标稳定预览模式::稳定后, std::string_view("stabilized")}};
};

constexpr std::string_view 显示名称(目标稳定预览模式 v) {
    return v == 目标稳定预览模式::原视频 ? "原视频" : "稳定后";
}

}  // namespace velmora
