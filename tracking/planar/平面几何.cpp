/*
 * Builds quadrilaterals from rectangles, measures them and tests their shape. Area and convexity
 * walk the corner array as a closed ring, so the result depends on the corners being stored in
 * outline order.
 */
#include "tracking/planar/平面几何.h"

#include <algorithm>
#include <cmath>

namespace velmora {

平面四边形 平面四边形::从矩形(double x, double y, double 宽度, double 高度) {
    // A width of -4 at x = 10 gives minX 6 and maxX 10, so the named corners keep their sides.
    const double minX = std::min(x, x + 宽度), maxX = std::max(x, x + 宽度);
    const double minY = std::min(y, y + 高度), maxY = std::max(y, y + 高度);
    return {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
}

double 平面四边形::面积() const {
    const auto p = 角点数组();
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % 4];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) / 2;
}

bool 平面四边形::坐标有限() const {
    for (const auto& c : 角点数组())
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
    return true;
}

bool 平面四边形::是否凸() const {
    const auto p = 角点数组();
    int positive = 0, negative = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % 4];
        const auto& c = p[(i + 2) % 4];
        const double t = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // A corner that is almost straight counts as not convex.
        if (!(std::fabs(t) > 1e-8)) return false;  // NaN fails here too
        (t > 0 ? positive : negative) += 1;
    }
    // Either winding is accepted; mixed signs mean a dent or a crossing.
    return positive == 4 || negative == 4;
}

bool 平面四边形::上下边相交() const {
    auto cross = [](const 平面像素点& P, const 平面像素点& Q, const 平面像素点& R) {
        return (Q.x - P.x) * (R.y - P.y) - (Q.y - P.y) * (R.x - P.x);
    };
    const auto &A = 左上, &B = 右上, &C = 右下, &D = 左下;
    // A negative product puts C and D on opposite sides of the line through A and B. The second
    // half is needed because the first says nothing about where along that line the crossing lies.
    return cross(A, B, C) * cross(A, B, D) < 0 && cross(C, D, A) * cross(C, D, B) < 0;
}

cv::Rect2d 标准化矩形(const cv::Rect2d& r) {
    cv::Rect2d out = r;
    if (out.width < 0) {
        out.x += out.width;
        out.width = -out.width;
    }
    if (out.height < 0) {
        out.y += out.height;
        out.height = -out.height;
    }
    return out;
}

}  // namespace velmora
