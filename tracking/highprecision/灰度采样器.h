#pragma once
// Bilinear samples of a working frame, shared by the high-precision tools'
// sources (not part of their interface).

#include <cmath>
#include <cstdint>

#include "tracking/frames/跟踪工作帧.h"

namespace velmora::高精度跟踪采样 {

// Bilinear samples of a working frame's bytes with the frame's own rule:
// absent outside [0, w - 1] x [0, h - 1] and for NaN.
struct 采样器 {
    const uint8_t* p;
    int64_t w, h;
    explicit 采样器(const 跟踪工作帧& f) : p(f.像素().data()), w(f.宽度()), h(f.高度()) {}

    bool 可采样(double x, double y) const {
        return !(std::isnan(x) || std::isnan(y)) && x >= 0 && y >= 0 && x <= double(w - 1) && y <= double(h - 1);
    }
    // Only for points where 可采样 holds.
    double 值(double x, double y) const {
        const int64_t x0 = static_cast<int64_t>(x), y0 = static_cast<int64_t>(y);
        const int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = x - double(x0), fy = y - double(y0);
        const uint8_t* r0 = p + y0 * w;
        const uint8_t* r1 = p + y1 * w;
        return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]);
    }
};

}  // namespace velmora::高精度跟踪采样
