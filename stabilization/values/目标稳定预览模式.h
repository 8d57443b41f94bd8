#pragma once
// What the preview shows, and the small decisions around the stabilized view.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora {

enum class 目标稳定预览模式 { 原视频, 稳定后 };

template <>
struct EnumRaw<目标稳定预览模式> {
    static constexpr std::array table{std::pair{目标稳定预览模式::原视频, std::string_view("original")},
                                      std::pair{目标稳定预览模式::稳定后, std::string_view("stabilized")}};
};

std::optional<目标稳定预览模式> 目标稳定预览模式从原始值(std::string_view raw);
std::string_view 显示名称(目标稳定预览模式 m);

namespace 稳定后预览渲染门控 {
// True only for the stabilized view with the caller's condition met.
bool 应渲染稳定画面(目标稳定预览模式 模式, bool 条件);
}  // namespace 稳定后预览渲染门控

namespace 目标稳定预览默认项 {
// The preset used when a stored preset text is unknown. The default render
// quality belongs to the preview's own render-quality type.
inline constexpr 目标稳定防抖模式 稳定质量 = 目标稳定防抖模式::专业较强;
}  // namespace 目标稳定预览默认项

enum class 稳定预览完成自动切换 { 保持当前, 切换至稳定后 };

// 切换至稳定后 when the preview is not already stabilized and both conditions hold.
稳定预览完成自动切换 判定稳定预览完成自动切换(目标稳定预览模式 当前模式, bool 条件甲, bool 条件乙);

}  // namespace velmora
