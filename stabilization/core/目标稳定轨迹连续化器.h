#pragma once
// Replaces the frozen transforms of a stretch of held samples by a blend in
// time between the good transforms around it, so that a hold does not end
// with a jump; and decides which tracked frames only hold the target.

#include <vector>

#include "model/跟踪帧结果.h"
#include "stabilization/core/目标稳定轨迹样本.h"

namespace velmora {

namespace 目标稳定轨迹连续化器 {

std::vector<目标稳定轨迹样本> 连续化(const std::vector<目标稳定轨迹样本>& 样本数组);

// A low-confidence, not lost frame whose fallback reason says the tracker
// only held or recovered the target ("held", "recovery" in any letter case,
// "保持", "恢复", "无有效").
bool 是否保持帧(const 跟踪帧结果& 帧);

// The fallback reason mentions a recovery ("recover" in any letter case, or "恢复").
bool 是否恢复帧(const 跟踪帧结果& 帧);

}  // namespace 目标稳定轨迹连续化器
}  // namespace velmora
