#pragma once
// The stabilizing transform of one previewed frame, by the same rules the
// export uses, so preview and exported file place every frame identically;
// and the matrix helpers of the GPU preview. Pure functions, any thread.

#include <array>
#include <optional>
#include <string>

#include "model/稳定模式.h"
#include "platform/core/media_time.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

namespace WholeFrame预览变换提供器 {
// Exactly the render-plan transform the export applies, over content of W x H.
std::optional<目标稳定仿射变换> 变换(const WholeFrameRenderPlan& 计划, const MediaTime& PTS, double W, double H,
                                   const 目标稳定构图偏移& 构图偏移);
}  // namespace WholeFrame预览变换提供器

namespace 专业GPU预览变换提供器 {
// disabled: identity; target: the target transform as given; global: the
// plan's transform, identity when there is no plan or it gives none.
目标稳定仿射变换 变换(稳定模式 模式, const 目标稳定仿射变换& 目标变换, const WholeFrameRenderPlan* 计划,
                     const MediaTime& PTS, double W, double H, const 目标稳定构图偏移& 构图偏移);
}  // namespace 专业GPU预览变换提供器

namespace 专业GPU稳定矩阵工具 {
using 行 = std::array<float, 4>;
// The inverse's rows (fourth component 0) for sampling the source of a
// displayed point; none for a determinant that is not finite or at most
// 1e-12 in magnitude, or a row value that does not fit a float.
std::optional<std::array<行, 3>> 逆矩阵行(const 目标稳定仿射变换& T);
// "a,b,c,d,tx,ty,m13,m23,m33" with 5, 5, 5, 5, 3, 3, 6, 6, 5 decimals.
std::string 矩阵指纹(const 目标稳定仿射变换& T);
}  // namespace 专业GPU稳定矩阵工具

}  // namespace velmora
