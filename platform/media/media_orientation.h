#pragma once
// Turning a stored picture into the displayed one.

#include <opencv2/core.hpp>

#include "platform/media/media_probe.h"

namespace velmora {

// The picture as displayed under `transform`: quarter turns and mirrors are
// applied exactly (no resampling); the translation is ignored, since it only
// moves the picture into the positive quadrant. A transform that is not a
// quarter turn or mirror is taken as its nearest quarter turn.
cv::Mat applyPreferredTransform(const cv::Mat& stored, const PreferredTransform& transform);

}  // namespace velmora
