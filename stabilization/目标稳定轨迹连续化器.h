#pragma once
// Replaces the frozen transforms of a stretch of held samples by a blend in
// time between the good transforms around it, so that a hold does not end
// with a jump; and decides which tracked frames only hold the target.

#include <vector>

#include "stabilization/目标稳定轨迹样本.h"

namespace velmora {

namespace 目标稳定轨迹连续化器 {

std::vector<目标稳定轨迹样本> 连续化(const std::vector<目标稳定轨迹样本>& 样本数组);

}  // namespace 目标稳定轨迹连续化器
}  // namespace velmora
