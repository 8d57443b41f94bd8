#pragma once
// Which of a direction's template cells hold the target and which the
// background a drawn box holds besides it (a box drawn around a turned
// target holds some in each corner), told over the direction's first steps
// and kept in 流式方向状态::目标样本 for the look to judge the target alone.

#include "tracking/highprecision/engine/高精度跟踪核心.h"

namespace velmora::高精度跟踪核心 {

// One step's evidence: 目标 is the target as the step found it, 可信 whether
// the step follows it surely (its box not lost, most points following it);
// only such a step votes. Past the first steps the frame the template was
// cut from is let go, and the cells stay as they were told.
void 记录模板背景(const 跟踪工作帧& 帧, 流式方向状态& S, const 转动框& 目标, bool 可信);

// Whether the direction's steps still tell the template's cells apart.
bool 背景区分中(const 流式方向状态& S);

}  // namespace velmora::高精度跟踪核心
