#pragma once
// From a tracked quadrilateral in source pixels to the normalized box the
// tracking records store.

#include <optional>

#include <opencv2/core/types.hpp>

#include "model/归一化跟踪框.h"
#include "tracking/parity/PellmarkParity几何.h"

namespace velmora {

// The quadrilateral's bounding rectangle over the source frame size, through
// the target-box service's clamp, so that a box touching the right or bottom
// edge is not lost to rounding. Absent for a size that is not positive or a
// quadrilateral that is not valid.
std::optional<归一化跟踪框> PellmarkParity归一化目标框(const PellmarkParity四边形& 源四边形, const cv::Size2d& 源帧尺寸);

}  // namespace velmora
