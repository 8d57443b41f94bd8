/*
 * Answers which shifts and zooms keep the frame covered, by testing them against a list of
 * half-planes. With the zoom and one shift fixed, the constraints on the other shift become simple
 * bounds, which are intersected into one interval. The clamping methods build on these intervals.
 */
#include "stabilization/core/目标稳定构图安全区域.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr double kTol = 1e-8;

// Interval of one variable (coefficient selected by `取系数`) with the other fixed.
template <class Coef, class Other>
std::optional<目标稳定构图闭区间> 求区间(const 目标稳定构图安全区域& S, double o, double z, Coef 取系数, Other 取另一系数) {
    if (!S.是否可用 || !std::isfinite(z)) return std::nullopt;
    double lo = -std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::max();
    for (const auto& c : S.约束数组) {
        const double p = 取系数(c), q = 取另一系数(c);
        // What is left is p * x <= r for the free variable x, so a positive p gives an upper bound
        // and a negative p a lower one. With a = 1000, k0 = -500, k1 = 500 and z = 1.2, r is 100
        // and h is at most 0.1.
        const double r = c.k0 + z * c.k1 - o * q;
        if (std::fabs(p) <= kTol) {
            // The free variable has no influence here, so a negative r cannot be repaired by any
            // shift.
            if (r < -kTol) return std::nullopt;
            continue;
        }
        if (p > 0)
            hi = std::min(hi, r / p);
        else
            lo = std::max(lo, r / p);
    }
    // Bounds that cross by no more than the tolerance count as one point and are put in order
    // below.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi + kTol)) return std::nullopt;
    return 目标稳定构图闭区间{std::min(lo, hi), std::max(lo, hi)};
}

double 限制(double x, const std::optional<目标稳定构图闭区间>& range) {
    if (!range) return 0;
    return std::min(std::max(x, range->下限), range->上限);
}

}  // namespace

bool 目标稳定构图安全区域::是否允许(double h, double v, double z) const {
    if (!是否可用) return false;
    for (const auto& c : 约束数组)
        if (!(c.a * h + c.b * v <= c.k0 + z * c.k1 + kTol)) return false;
    return true;
}

bool 目标稳定构图安全区域::允许居中缩放(double z) const { return 是否允许(0, 0, std::clamp(z, 1.0, 2.0)); }

std::optional<目标稳定构图闭区间> 目标稳定构图安全区域::水平偏移范围(double v, double z) const {
    return 求区间(*this, v, z, [](const 半平面& c) { return c.a; }, [](const 半平面& c) { return c.b; });
}

std::optional<目标稳定构图闭区间> 目标稳定构图安全区域::垂直偏移范围(double h, double z) const {
    return 求区间(*this, h, z, [](const 半平面& c) { return c.b; }, [](const 半平面& c) { return c.a; });
}

double 目标稳定构图安全区域::限制水平偏移(double h, double v, double z) const { return 限制(h, 水平偏移范围(v, z)); }

double 目标稳定构图安全区域::限制垂直偏移(double v, double h, double z) const { return 限制(v, 垂直偏移范围(h, z)); }

}  // namespace velmora
