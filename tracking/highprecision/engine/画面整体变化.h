#pragma once
// Whether the whole picture changed for a moment (a flash, the exposure
// jumping) rather than the target: the flow and the look compare grey
// levels, and after a flash the target is where it was, not lost.

#include <cstdint>

#include "tracking/frames/跟踪工作帧.h"

namespace velmora::高精度跟踪核心 {

// The mean grey level of a frame, from every fourth pixel of every fourth row.
double 画面亮度(const 跟踪工作帧& 帧);

// The same scene in another light (a flash, the exposure jumping): the
// whole picture brighter or darker by more than 15 % than the frame before,
// while its coarse structure (the 16 px blocks' means, which a shake of a
// few pixels hardly moves) still correlates with that frame's. A target
// moving or the camera panning changes the mean of the whole picture by a
// few per cent at most, an exposure ramp over a second by one or two a
// frame; a picture turned flat or cut to another scene keeps no structure.
bool 画面整体变化(const 跟踪工作帧& 前帧, double 前帧亮度, const 跟踪工作帧& 当前帧, double 当前帧亮度);

// The longest such change held as a moment, in steps; a longer one is the
// picture's new light, and the steps go on as usual.
inline constexpr int64_t 最长画面变化帧数 = 8;

}  // namespace velmora::高精度跟踪核心
