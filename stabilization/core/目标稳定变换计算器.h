#pragma once
// Per-sample stabilizing transform and edge fill.
//
// From the target quadrilateral at the reference time and at the current time,
// builds the one projective transform that puts the target where the anchor
// says, with translation, rotation, scale and perspective switched one by one,
// plus an optional zoom about the centre that hides empty borders. Every
// degenerate input yields the identity (edge fill: the neutral result); nothing
// here throws.

#include <array>
#include <optional>
#include <vector>

#include "model/归一化跟踪四边形.h"
#include "model/跟踪结果.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/core/目标稳定锚点.h"

namespace velmora {

namespace 目标稳定变换计算器 {

// Corners 左上, 右上, 右下, 左下 as fractions of the content width and height.
using 归一化角点 = std::array<二维点, 4>;

struct 边缘填充结果 {
    double 所需倍率 = 1;  // zoom needed to hide every empty edge; may be +infinity
    double 实际倍率 = 1;  // zoom actually applied, in [1, 1.2]
    bool 是否达到上限 = false;
    friend bool operator==(const 边缘填充结果&, const 边缘填充结果&) = default;
};

inline constexpr double 旋转强度上限 = 0.15;
inline constexpr double 边缘填充上限 = 1.2;
// Every caller passes these strengths.
inline constexpr double 标准旋转强度 = 0.15;
inline constexpr double 标准透视强度 = 0.15;

// 边缘填充比例: nothing (or a non-finite value) applies no edge-fill zoom.
目标稳定仿射变换 计算变换(const 归一化角点& 参考, const 归一化角点& 当前, const 目标稳定分量开关& 开关,
                          const 目标稳定锚点& 锚点, double W, double H, double 旋转强度, double 透视强度,
                          std::optional<double> 边缘填充比例);
目标稳定仿射变换 计算变换(const 归一化跟踪四边形& 参考, const 归一化跟踪四边形& 当前, const 目标稳定分量开关& 开关,
                          const 目标稳定锚点& 锚点, double W, double H, double 旋转强度, double 透视强度,
                          std::optional<double> 边缘填充比例);

// The corners of a tracked quadrilateral in the order 左上, 右上, 右下, 左下.
归一化角点 角点(const 归一化跟踪四边形& 四边形);

// Preview without a trajectory cache: the result's quadrilaterals at its
// initialization time and at t, looked up through the trajectory query.
目标稳定仿射变换 实时变换(const 跟踪结果* 结果, const 目标稳定分量开关& 开关, const 目标稳定锚点& 锚点, double t,
                          double W, double H, double 旋转强度, double 透视强度, std::optional<double> 边缘填充比例);

// Whether the content rectangle, mapped through M and zoomed by z about the
// centre, covers the whole frame.
bool 填充后覆盖画面(const 目标稳定仿射变换& M, double W, double H, double z);

边缘填充结果 计算边缘填充(const std::vector<目标稳定仿射变换>& 变换数组, bool 启用, double W, double H);
double 固定填充倍率(const std::vector<目标稳定仿射变换>& 变换数组, bool 启用, double W, double H);

// Zoom by the ratio (clamped into [1, 1.2]) about the centre, applied after M.
目标稳定仿射变换 应用边缘填充(const 目标稳定仿射变换& M, double W, double H, double 比例);

// The content corners (0, 0), (W, 0), (W, H), (0, H).
std::array<二维点, 4> 内容角点(double W, double H);

}  // namespace 目标稳定变换计算器
}  // namespace velmora
