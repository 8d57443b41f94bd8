#pragma once
// Interpolation between stabilizing transforms in component space (rotation
// along the shorter arc, scale geometrically), and the largest component
// difference between two transforms.

#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora::稳定变换连续插值器 {

// 因子 is clamped to [0, 1]; zero, negative and non-finite factors give 甲
// (divided by its normalizer, the same mapping).
目标稳定仿射变换 插值(const 目标稳定仿射变换& 甲, const 目标稳定仿射变换& 乙, double 因子);

// Largest absolute difference over the ten components and the normalizer,
// the angle difference taken within [-pi, pi].
double 最大分量差(const 目标稳定仿射变换& 甲, const 目标稳定仿射变换& 乙);

}  // namespace velmora::稳定变换连续插值器
