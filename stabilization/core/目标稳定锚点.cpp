/*
 * Normalizes anchor coordinates on construction and turns them into an exact text key.
 */
#include "stabilization/core/目标稳定锚点.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

double 规范坐标(double v) {
    if (!std::isfinite(v)) v = 0.5;
    // Returning a literal zero gives -0.0 and 0.0 the same bit pattern, so equal anchors also get
    // equal keys.
    if (v <= 0) return 0.0;
    return v > 1 ? 1.0 : v;
}

void 追加位模式(std::string& s, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<uint64_t>(v));
    s.append(buf, r.ptr);
}

}  // namespace

目标稳定锚点::目标稳定锚点(double x, double y) : 归一化X(规范坐标(x)), 归一化Y(规范坐标(y)) {}

std::string 目标稳定锚点::标识串() const {
    std::string s;
    追加位模式(s, 归一化X);
    s += '-';
    追加位模式(s, 归一化Y);
    return s;
}

}  // namespace velmora
