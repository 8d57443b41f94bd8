/*
 * Implements the transform's finiteness test, the mapping of a point with its perspective divide,
 * and composition through row-major matrices.
 */
#include "stabilization/core/目标稳定仿射变换.h"

#include <cmath>

#include "stabilization/core/matrix3.h"

namespace velmora {

bool 目标稳定仿射变换::是否有限() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
           std::isfinite(ty) && std::isfinite(m13) && std::isfinite(m23) && std::isfinite(m33);
}

二维点 目标稳定仿射变换::变换点(二维点 p) const {
    // With m13 = 0.001, x = 100 and the other fields at identity, w is 1.1 and x maps to about
    // 90.9.
    const double w = m13 * p.x + m23 * p.y + m33;
    if (!std::isfinite(w) || std::fabs(w) <= 1e-12) return {0, 0};
    return {(a * p.x + c * p.y + tx) / w, (b * p.x + d * p.y + ty) / w};
}

目标稳定仿射变换 operator*(const 目标稳定仿射变换& lhs, const 目标稳定仿射变换& rhs) {
    using namespace stabilization_detail;
    return 从矩阵(相乘(到矩阵(lhs), 到矩阵(rhs)));
}

}  // namespace velmora
