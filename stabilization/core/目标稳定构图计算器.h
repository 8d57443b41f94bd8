#pragma once
// Applying the user's framing to a stabilization transform, deriving the safe
// area from a stabilized trajectory, and the arithmetic of the framing sliders.

#include <optional>

#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/core/目标稳定构图安全区域.h"

namespace velmora {

class 目标稳定轨迹缓存;

namespace 目标稳定构图计算器 {

// First M, then a zoom by z about the content centre and a shift of (h*W, v*H); z used as given.
目标稳定仿射变换 应用构图偏移(const 目标稳定仿射变换& M, const 目标稳定构图偏移& 偏移, double W, double H);

// Four half-planes per sample of the cache; one degenerate sample makes the whole area unavailable.
目标稳定构图安全区域 安全区域(const 目标稳定轨迹缓存& 缓存, double W, double H);

}  // namespace 目标稳定构图计算器

namespace 目标稳定构图Slider范围验证器 {
// The interval when both ends are finite, lower <= upper and it spans at least 0.001.
std::optional<目标稳定构图闭区间> 校验范围(const std::optional<目标稳定构图闭区间>& 区间);
}  // namespace 目标稳定构图Slider范围验证器

namespace 目标稳定构图连续Slider量化器 {
inline constexpr double 步长 = 0.001;
// Snaps to the 0.001 grid from the lower bound; invalid bounds give the lower bound.
double 量化(double x, double lo, double hi);
}  // namespace 目标稳定构图连续Slider量化器

}  // namespace velmora
