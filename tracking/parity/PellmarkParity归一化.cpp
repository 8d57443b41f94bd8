/*
 * Turns a pixel quadrilateral into fractions of the frame through its bounding rectangle.
 */
#include "tracking/parity/PellmarkParity归一化.h"

#include "model/目标框管理服务.h"

namespace velmora {

std::optional<归一化跟踪框> PellmarkParity归一化目标框(const PellmarkParity四边形& q, const cv::Size2d& size) {
    // The negated comparisons reject a NaN size too, before it is divided by.
    if (!q.有效() || !(size.width > 0) || !(size.height > 0)) return std::nullopt;
    const cv::Rect2d r = q.外接矩形();
    return 目标框管理服务::由矩形构建目标框(r.x / size.width, r.y / size.height, r.width / size.width,
                                            r.height / size.height);
}

}  // namespace velmora
