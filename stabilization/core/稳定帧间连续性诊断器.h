#pragma once
// Runs the continuity measurement over a material's tracked frames through
// the formal query service, the same path an export takes.

#include <vector>

#include "model/跟踪结果.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/values/目标稳定防抖模式.h"
#include "stabilization/core/稳定帧间连续性报告.h"

namespace velmora::稳定帧间连续性诊断器 {

// One record per tracked frame of every result, in time order. Never fails.
稳定帧间连续性报告 诊断(const std::vector<跟踪结果>& 跟踪结果数组, const 目标稳定分量开关& 开关,
                        目标稳定防抖模式 模式, double 内容宽度, double 内容高度, double 重复阈值);

// "%.12g" of the nine elements a, b, c, d, tx, ty, m13, m23, m33 joined by ":", in the C locale.
std::string 矩阵摘要(const 目标稳定仿射变换& m);

}  // namespace velmora::稳定帧间连续性诊断器
