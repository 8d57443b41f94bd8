/*
 * Builds, measures and blends four-corner targets. Pixel input and blending both end in the same
 * point-list factory, which makes the final check for four finite corners. The free function at
 * the end blends lists of other lengths without that check.
 */
#include "model/归一化跟踪四边形.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::optional<归一化跟踪点> 归一化跟踪点::从坐标(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return 归一化跟踪点{x, y};
}

std::optional<归一化跟踪四边形> 归一化跟踪四边形::从点数组(const std::vector<归一化跟踪点>& 点) {
    if (点.size() != 4) return std::nullopt;
    for (const auto& p : 点)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return 归一化跟踪四边形{点[0], 点[1], 点[2], 点[3]};
}

std::optional<归一化跟踪四边形> 归一化跟踪四边形::从像素点(const std::vector<跟踪像素点>& 点, double 宽度,
                                                          double 高度) {
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(宽度 > 0) || !(高度 > 0) || 点.size() != 4) return std::nullopt;
    std::vector<归一化跟踪点> normalized;
    normalized.reserve(4);
    // For example, x 960 in a frame 1920 wide becomes 0.5, and x 2400 becomes 1.25 and is kept.
    for (const auto& p : 点) normalized.push_back({p.x / 宽度, p.y / 高度});
    return 从点数组(normalized);
}

std::array<归一化跟踪点, 4> 归一化跟踪四边形::点数组() const { return {左上, 右上, 右下, 左下}; }

归一化矩形 归一化跟踪四边形::外接矩形() const {
    const auto pts = 点数组();
    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (const auto& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, std::max(0.0, maxX - minX), std::max(0.0, maxY - minY)};
}

std::optional<归一化跟踪四边形> 归一化跟踪四边形::插值(const 归一化跟踪四边形& 其他, double t) const {
    // Has to precede the clamp, which would let NaN through.
    if (!std::isfinite(t)) return std::nullopt;
    t = std::clamp(t, 0.0, 1.0);
    const auto a = 点数组();
    const auto b = 其他.点数组();
    std::vector<归一化跟踪点> blended;
    blended.reserve(4);
    // With t 0.25, a corner moving from x 0.2 to 0.6 lands at 0.3.
    for (int i = 0; i < 4; ++i)
        blended.push_back({a[i].x + (b[i].x - a[i].x) * t, a[i].y + (b[i].y - a[i].y) * t});
    return 从点数组(blended);
}

std::vector<归一化跟踪点> 插值跟踪点数组(const std::vector<归一化跟踪点>& a, const std::vector<归一化跟踪点>& b,
                                      double t) {
    // Surplus points of the longer list are dropped; an empty list gives an empty result.
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<归一化跟踪点> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({a[i].x + (b[i].x - a[i].x) * t, a[i].y + (b[i].y - a[i].y) * t});
    return out;
}

}  // namespace velmora
