#pragma once
// Joins the stabilized runs of several tracking segments into one
// time-ordered trajectory, bridging each gap smoothly (or, for long gaps,
// easing out to no correction and back in).

#include <string>
#include <vector>

#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/core/目标稳定轨迹样本.h"

namespace velmora {

struct 多段稳定轨迹合成结果 {
    struct 接缝诊断 {
        double 左端时间 = 0;
        double 右端时间 = 0;
        double 间隔 = 0;
        std::string 策略;  // "touchingBridge", "shortGapBridge", "mediumGapBridge" or "rampOutIn"
        double 过渡时长 = 0;
        double 位置跳变 = 0;
        double 速度跳变 = 0;
        double 加速度跳变 = 0;
        friend bool operator==(const 接缝诊断&, const 接缝诊断&) = default;
    };

    std::vector<目标稳定轨迹样本> 样本数组;
    std::vector<接缝诊断> 接缝诊断数组;
    double 固定填充倍率 = 1;
};

namespace 多段稳定轨迹合成器 {

多段稳定轨迹合成结果 合成(const std::vector<std::vector<目标稳定轨迹样本>>& 片段数组, const 目标稳定分量开关& 开关,
                         double W, double H);

}  // namespace 多段稳定轨迹合成器
}  // namespace velmora
