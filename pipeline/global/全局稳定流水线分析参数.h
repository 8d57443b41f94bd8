#pragma once
// The fixed settings of the global (whole-frame) pipeline. The analysis
// session runs every analysis with them and refuses a job frozen with another
// configuration version.

#include <string_view>

namespace velmora::全局稳定流水线分析参数 {

inline constexpr std::string_view 分析配置版本 = "G5-Global-V1";
// Weights the trajectory stage must have used, compared exactly.
inline constexpr double 加速度权重 = 8e-05;
inline constexpr double 急动度权重 = 3.2e-07;
// The crop policy of the render-plan stage.
inline constexpr double 最大自动缩放 = 1.08;
inline constexpr double 采样保护像素 = 2.0;

}  // namespace velmora::全局稳定流水线分析参数
