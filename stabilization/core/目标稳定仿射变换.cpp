#include "stabilization/core/目标稳定仿射变换.h"

#include <cmath>

#include "stabilization/core/matrix3.h"

namespace velmora {

bool 目标稳定仿射变换::是否有限() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
           std::isfinite(ty) && std::isfinite(m13) && std::isfinite(m23) && std::isfinite(m33);
}

二维点 目标稳定仿射变换::变换点(二维点 p) const {
    const double w = m13 * p.x + m23 * p.y + m33;
    if (!std::isfinite(w) || std::fabs(w) <= 1e-12) return {0, 0};
    return {(a * p.x + c * p.y + tx) / w, (b * p.x + d * p.y + ty) / w};
}

目标稳定仿射变换 operator*(const 目标稳定仿射变换& lhs, const 目标稳定仿射变换& rhs) {
    using namespace stabilization_detail;
    return 从矩阵(相乘(到矩阵(lhs), 到矩阵(rhs)));
}

Json JsonCodec<目标稳定仿射变换>::encode(const 目标稳定仿射变换& t) {
    Json j = Json::object();
    putField(j, "a", t.a);
    putField(j, "b", t.b);
    putField(j, "c", t.c);
    putField(j, "d", t.d);
    putField(j, "tx", t.tx);
    putField(j, "ty", t.ty);
    putField(j, "m13", t.m13);
    putField(j, "m23", t.m23);
    putField(j, "m33", t.m33);
    return j;
}

目标稳定仿射变换 JsonCodec<目标稳定仿射变换>::decode(const Json& j) {
    return {getField<double>(j, "a"),   getField<double>(j, "b"),   getField<double>(j, "c"),
            getField<double>(j, "d"),   getField<double>(j, "tx"),  getField<double>(j, "ty"),
            getField<double>(j, "m13"), getField<double>(j, "m23"), getField<double>(j, "m33")};
}

}  // namespace velmora
