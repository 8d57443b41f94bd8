#pragma once
// The camera's motion between two working frames of one size, as a shift of
// the whole picture. The flow of single points reaches a few tens of pixels;
// after a fast camera move the target can be hundreds of pixels from where it
// was last seen, and a search that starts from the shifted picture only has
// the rest of the motion left to bridge.

#include <optional>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParity几何.h"

namespace velmora::PellmarkParity镜头运动 {

// Shifts under this many pixels are left to the flow.
inline constexpr double 最小跟随位移 = 12;

// Where the content of 前帧 lies in 当前帧 (当前 ≈ 前 moved by the result),
// by phase correlation of the frames brought to at most 320 px; nothing for
// frames of different sizes, frames under 32 px, a flat picture or a peak
// too weak to tell a shift from noise.
std::optional<点> 估计平移(const 跟踪工作帧& 前帧, const 跟踪工作帧& 当前帧);

// 帧 moved by 位移 (the uncovered border repeats the edge), same number,
// time and size.
跟踪工作帧 平移帧(const 跟踪工作帧& 帧, 点 位移);

}  // namespace velmora::PellmarkParity镜头运动
