/*
 * Finds the largest gap between the video preview's time and the other times shown with it,
 * ignoring absent ones.
 */
#include "tracking/production/run/PellmarkParity显示包.h"

#include <algorithm>
#include <cmath>

namespace velmora {

double PellmarkParity显示PTS诊断::最大偏差() const {
    double d = std::fabs(显示包PTS - 视频预览PTS);
    if (跟踪结果PTS) d = std::max(d, std::fabs(*跟踪结果PTS - 视频预览PTS));
    if (OverlayPTS) d = std::max(d, std::fabs(*OverlayPTS - 视频预览PTS));
    return d;
}

}  // namespace velmora
