#pragma once
// One sample of a stabilized trajectory.

#include <cstdint>

#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora {

struct 目标稳定轨迹样本 {
    double 时间 = 0;  // source presentation time, seconds
    目标稳定仿射变换 变换;
    bool 是否有效 = true;
    bool 是否保持 = false;
    bool 是否初始化 = false;
    int64_t 分段编号 = 0;  // trajectory piece, counted from 0 over one cache build
    double 置信度 = 1;
    double 覆盖率 = 1;
    double 残差 = 0;
    bool 是否恢复 = false;

    friend bool operator==(const 目标稳定轨迹样本&, const 目标稳定轨迹样本&) = default;
};

}  // namespace velmora
