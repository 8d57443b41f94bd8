/*
 * Applies and combines 3 x 3 homographies and measures the quadrilaterals and gray frames they act
 * on. Mapping a quadrilateral goes through 变换点 corner by corner, while 局部尺度 differentiates the
 * same mapping at one point. Overlap and visibility are computed on the axis-aligned boxes from
 * 外接矩形, not on the exact quadrilateral shapes. Apart from the constant identity matrix, the
 * functions share no state.
 */
#include "tracking/planar/R3Planar指标.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora {

namespace R3Planar矩阵 {

const std::vector<double>& 单位矩阵() {
    static const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    return identity;
}

std::vector<double> 乘(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != 9 || b.size() != 9) return 单位矩阵();
    std::vector<double> c(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[3 * i + j] = ((0 + a[3 * i] * b[j]) + a[3 * i + 1] * b[3 + j]) + a[3 * i + 2] * b[6 + j];
    return c;
}

std::optional<平面像素点> 变换点(const std::vector<double>& m, double x, double y) {
    if (m.size() != 9) return std::nullopt;
    const double w = m[8] + (x * m[6] + y * m[7]);
    // A w near 0 means the point maps towards infinity, where the division would give a
    // meaningless position.
    if (!std::isfinite(w) || std::fabs(w) <= 1e-10) return std::nullopt;
    const double X = (m[2] + (x * m[0] + y * m[1])) / w;
    const double Y = (m[5] + (x * m[3] + y * m[4])) / w;
    if (!std::isfinite(X) || !std::isfinite(Y)) return std::nullopt;
    return 平面像素点{X, Y};
}

std::optional<平面四边形> 变换四边形(const std::vector<double>& m, const 平面四边形& q) {
    std::array<平面像素点, 4> out;
    const auto corners = q.角点数组();
    for (int i = 0; i < 4; ++i) {
        auto p = 变换点(m, corners[i].x, corners[i].y);
        // One unmappable corner discards the whole quadrilateral, so callers never get a partly
        // transformed one.
        if (!p) return std::nullopt;
        out[i] = *p;
    }
    return 平面四边形::从角点数组(out);
}

// Builds the Jacobian of the mapping at (x, y) and takes its column lengths as the scales along x
// and y. A matrix that stretches x by 2 and y by 3 gives 2, 3 and area 6; mirroring x keeps those
// but makes the determinant -6.
std::optional<局部尺度结果> 局部尺度(const std::vector<double>& m, double x, double y) {
    if (m.size() != 9) return std::nullopt;
    const double w = m[8] + (x * m[6] + y * m[7]);
    if (!std::isfinite(w) || std::fabs(w) <= 1e-10) return std::nullopt;
    const double u = m[2] + (m[0] * x + m[1] * y);
    const double v = m[5] + (m[3] * x + m[4] * y);
    const double w2 = w * w;
    // Quotient rule on u / w and v / w. For an affine matrix m[6] and m[7] are 0, so the scale is
    // the same at every point.
    const double dXdx = (m[0] * w - u * m[6]) / w2, dYdx = (m[3] * w - v * m[6]) / w2;
    const double dXdy = (m[1] * w - u * m[7]) / w2, dYdy = (m[4] * w - v * m[7]) / w2;
    if (!std::isfinite(dXdx) || !std::isfinite(dYdx) || !std::isfinite(dXdy) || !std::isfinite(dYdy))
        return std::nullopt;
    const double sx = std::hypot(dXdx, dYdx), sy = std::hypot(dXdy, dYdy);
    const double det = dXdx * dYdy - dXdy * dYdx;
    if (!std::isfinite(det) || !std::isfinite(sx) || !std::isfinite(sy)) return std::nullopt;
    if (sx > 1e-8 && sy > 1e-8) return 局部尺度结果{sx, sy, std::fabs(det), det, true};
    return std::nullopt;
}

}  // namespace R3Planar矩阵

namespace R3Planar指标 {

double 面积(const 平面四边形& q) { return q.面积(); }

cv::Rect2d 外接矩形(const 平面四边形& q) {
    const auto c = q.角点数组();
    double minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < 4; ++i) {
        if (c[i].x < minX) minX = c[i].x;
        if (c[i].x > maxX) maxX = c[i].x;
        if (c[i].y < minY) minY = c[i].y;
        if (c[i].y > maxY) maxY = c[i].y;
    }
    double w = maxX - minX, h = maxY - minY;
    // Written as a negation so that a NaN extent also becomes 0.
    if (!(w >= 0)) w = 0;
    if (!(h >= 0)) h = 0;
    return {minX, minY, w, h};
}

namespace {
double intersectionArea(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (!(w > 0) || !(h > 0)) return 0;
    return w * h;
}
}  // namespace

double 可见覆盖(const 平面四边形& q, double 宽度, double 高度) {
    if (!(面积(q) > 0) || !(宽度 > 0) || !(高度 > 0)) return 0;
    const cv::Rect2d r = 外接矩形(q);
    // A 100 x 50 box starting at x = -25 in a 200 x 200 frame shows 75 x 50, giving 0.75. The
    // floor of 1 keeps boxes below one pixel of area from dividing by almost nothing.
    double v = intersectionArea(r, cv::Rect2d(0, 0, 宽度, 高度)) / std::max(r.width * r.height, 1.0);
    if (!(v >= 0)) v = 0;
    return v < 1 ? v : 1;
}

平面像素点 中心(const 平面四边形& q) {
    // The mean of the corners, which under perspective differs from the point where the diagonals
    // cross.
    return {((((0 + q.左上.x) + q.右上.x) + q.右下.x) + q.左下.x) * 0.25,
            ((((0 + q.左上.y) + q.右上.y) + q.右下.y) + q.左下.y) * 0.25};
}

std::vector<double> 角点距离(const std::vector<平面像素点>& a, const std::vector<平面像素点>& b) {
    const size_t n = std::min(a.size(), b.size());
    std::vector<double> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) out.push_back(std::hypot(a[k].x - b[k].x, a[k].y - b[k].y));
    return out;
}

double 最大角点误差(const 平面四边形& a, const 平面四边形& b) {
    const auto ca = a.角点数组(), cb = b.角点数组();
    // Corners are paired by position, so the same shape listed from another starting corner shows
    // a large error.
    const auto d = 角点距离({ca.begin(), ca.end()}, {cb.begin(), cb.end()});
    if (d.empty()) return std::numeric_limits<double>::infinity();
    double best = d[0];
    for (size_t i = 1; i < d.size(); ++i)
        if (d[i] > best) best = d[i];
    return best;
}

double IoU(const 平面四边形& a, const 平面四边形& b) {
    const cv::Rect2d ra = 外接矩形(a), rb = 外接矩形(b);
    const double inter = intersectionArea(ra, rb);
    const double u = ra.width * ra.height + rb.width * rb.height - inter;
    // Two boxes without area have no union, and this returns 0 instead of dividing by it.
    if (!(u > 0)) return 0;
    return inter / u;
}

// A flat image gives 0, and so does an even ramp, since the variance measures how unequal the
// gradient energies are, not how large.
double 模糊指标(const 跟踪工作帧& 帧) {
    const int64_t W = 帧.宽度(), H = 帧.高度();
    if (W < 3 || H < 3) return 0;
    const auto& p = 帧.像素();
    std::vector<double> energies;
    // Starting at 1 and stopping before the last row and column keeps all four neighbours inside
    // the image. The size guard above ensures at least one sample, so n is not 0.
    for (int64_t y = 1; y < H - 1; y += 4) {
        for (int64_t x = 1; x < W - 1; x += 4) {
            const int64_t k = y * W + x;
            const double gx = static_cast<double>(p[k + 1]) - static_cast<double>(p[k - 1]);
            const double gy = static_cast<double>(p[k + W]) - static_cast<double>(p[k - W]);
            energies.push_back(gx * gx + gy * gy);
        }
    }
    double sum = 0;
    for (double e : energies) sum += e;
    const double n = static_cast<double>(energies.size());
    const double mean = sum / n;
    double var = 0;
    for (double e : energies) var += (e - mean) * (e - mean);
    return var / n;
}

std::string 参考哈希(const std::vector<uint8_t>& 像素) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (uint8_t b : 像素) {
        // FNV-1a needs the XOR before the multiplication; swapping them changes every stored hash.
        // The unsigned product wraps modulo 2^64 by definition.
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace R3Planar指标

}  // namespace velmora
