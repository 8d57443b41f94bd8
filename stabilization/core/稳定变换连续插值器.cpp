/*
 * Decomposes two transforms with the smoother's functions, then either blends the components and
 * recomposes them or finds their largest difference.
 */
#include "stabilization/core/稳定变换连续插值器.h"

#include <algorithm>
#include <cmath>

#include "stabilization/core/目标稳定轨迹平滑器.h"

namespace velmora::稳定变换连续插值器 {

namespace {
constexpr 目标稳定轨迹平滑器::分解选项 kOptions{.归一需有限 = true, .尺度下限 = true};
}

目标稳定仿射变换 插值(const 目标稳定仿射变换& 甲, const 目标稳定仿射变换& 乙, double 因子) {
    const double f = std::isfinite(因子) && 因子 > 0 ? std::min(因子, 1.0) : 0.0;
    const auto c0 = 目标稳定轨迹平滑器::分解(甲, kOptions);
    const auto c1 = 目标稳定轨迹平滑器::分解(乙, kOptions);
    目标稳定轨迹平滑器::分量 c;
    // The angle is blended here too, but the shorter-arc value below overwrites it.
    for (std::size_t k = 0; k < 目标稳定轨迹平滑器::分量::数量; ++k) c[k] = c0[k] + f * (c1[k] - c0[k]);
    const double theta1 = 目标稳定轨迹平滑器::展开角度(c1.角度, c0.角度);
    // From 170 to -170 degrees the target unwraps to 190, so f = 0.5 gives 180 instead of 0.
    c.角度 = c0.角度 + f * (theta1 - c0.角度);
    return 目标稳定轨迹平滑器::重组(c);
}

double 最大分量差(const 目标稳定仿射变换& 甲, const 目标稳定仿射变换& 乙) {
    const auto c0 = 目标稳定轨迹平滑器::分解(甲, kOptions);
    const auto c1 = 目标稳定轨迹平滑器::分解(乙, kOptions);
    double m = 0;
    for (std::size_t k = 0; k < 目标稳定轨迹平滑器::分量::数量; ++k) {
        double d = c1[k] - c0[k];
        if (k == 2) d = 目标稳定轨迹平滑器::展开角度(c1.角度, c0.角度) - c0.角度;
        // std::max(m, NaN) would return m and hide the broken component.
        if (std::isnan(d)) return d;  // a broken transform is never "close" to anything
        m = std::max(m, std::fabs(d));
    }
    // Decomposition divides the normalizer out, so it needs its own comparison.
    const double dh = 目标稳定轨迹平滑器::归一化因子(乙, kOptions) - 目标稳定轨迹平滑器::归一化因子(甲, kOptions);
    return std::max(m, std::fabs(dh));
}

}  // namespace velmora::稳定变换连续插值器
