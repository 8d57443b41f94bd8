#pragma once
// The framing sliders count whole steps of 0.001 from the lower end of their
// range (a slider holds integers): a value becomes a step and a step becomes
// the quantized value that is written into the framing.

#include "stabilization/core/目标稳定构图安全区域.h"

namespace velmora::构图滑块刻度 {

// Steps in the range (its upper end rounded to the nearest step).
int 刻度数(const 目标稳定构图闭区间& 范围);
// The step nearest to a value, within the range.
int 刻度(double 值, const 目标稳定构图闭区间& 范围);
// The framing value of a step: on the 0.001 grid from the lower end, within the range.
double 值(int 刻度, const 目标稳定构图闭区间& 范围);

}  // namespace velmora::构图滑块刻度
