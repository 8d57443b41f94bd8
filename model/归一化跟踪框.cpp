/*
 * Checks a box completely before storing its fields; the negated sums and the finiteness test mean
 * that NaN is refused rather than slipping through a comparison.
 */
#include "model/归一化跟踪框.h"

#include <cmath>

namespace velmora {

namespace {
bool inUnit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
}  // namespace

归一化跟踪框::归一化跟踪框(double x_, double y_, double width_, double height_) {
    if (!inUnit(x_) || !inUnit(y_) || !inUnit(width_) || !inUnit(height_) || !(x_ + width_ <= 1) ||
        !(y_ + height_ <= 1))
        throw 归一化跟踪框异常(归一化跟踪框错误::超出边界, "归一化跟踪框错误.超出边界");
    x = x_;
    y = y_;
    width = width_;
    height = height_;
}

}  // namespace velmora
