#pragma once
// Small builders shared by the stabilization tests.

#include <cmath>
#include <numbers>
#include <vector>

#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/core/目标稳定轨迹样本.h"

namespace velmora::test {

inline double 度(double degrees) { return degrees * std::numbers::pi / 180; }

// Rotation by theta and scale s about the origin, then a translation.
inline 目标稳定仿射变换 相似(double s, double theta, double tx, double ty) {
    return {s * std::cos(theta), s * std::sin(theta), -s * std::sin(theta), s * std::cos(theta), tx, ty, 0, 0, 1};
}

inline 目标稳定仿射变换 平移变换(double tx, double ty) { return 相似(1, 0, tx, ty); }

inline 目标稳定轨迹样本 样本(double t, const 目标稳定仿射变换& m, int64_t piece = 0) {
    目标稳定轨迹样本 s;
    s.时间 = t;
    s.变换 = m;
    s.分段编号 = piece;
    return s;
}

inline double 角度(const 目标稳定仿射变换& m) { return std::atan2(m.b / m.m33, m.a / m.m33); }

// Same mapping: compares the transforms after dividing by m33.
inline bool 同一映射(const 目标稳定仿射变换& x, const 目标稳定仿射变换& y, double tol) {
    const double p[9] = {x.a, x.b, x.c, x.d, x.tx, x.ty, x.m13, x.m23, x.m33};
    const double q[9] = {y.a, y.b, y.c, y.d, y.tx, y.ty, y.m13, y.m23, y.m33};
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(p[i] / x.m33 - q[i] / y.m33) <= tol)) return false;
    return true;
}

}  // namespace velmora::test
