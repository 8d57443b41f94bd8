/*
 * Compares each presentation time with the last one taken as reference and keeps running counts of
 * repeats, missing frames and disorder. Repeats, backward steps and non-finite times leave that
 * reference where it was.
 */
#include "tracking/production/core/PellmarkParityPTS检查器.h"

#include <algorithm>
#include <cmath>

namespace velmora {

PellmarkParityPTS判定 PellmarkParityPTS检查器::检查(double PTS, PellmarkParity方向 方向, std::optional<double> 源帧率) {
    if (!std::isfinite(PTS)) {
        ++乱序数;
        return PellmarkParityPTS判定::乱序();
    }
    if (!上次PTS) {
        上次PTS = PTS;
        return PellmarkParityPTS判定::接受();
    }
    // Positive along the run's direction, so backward runs share the tests below.
    const double delta = 方向 == PellmarkParity方向::forward ? PTS - *上次PTS : *上次PTS - PTS;
    if (std::fabs(delta) <= 1e-6) {
        ++重复数;
        return PellmarkParityPTS判定::重复();
    }
    if (delta < 0) {
        ++乱序数;
        return PellmarkParityPTS判定::乱序();
    }
    上次PTS = PTS;
    const double rate = 源帧率 && std::isfinite(*源帧率) ? std::max(*源帧率, 1.0) : 30.0;
    // Steps beyond any realistic gap are capped so the count stays an integer.
    const double n = std::min(std::round(delta / (1.0 / rate)), 1e12);
    // At 30 frames per second a step of 0.1 s is 3 intervals, so 2 frames are missing.
    const auto missing = static_cast<int64_t>(n) - 1;
    if (missing >= 1) {
        遗漏数 += missing;
        return PellmarkParityPTS判定::间隔过大(missing);
    }
    return PellmarkParityPTS判定::接受();
}

}  // namespace velmora
