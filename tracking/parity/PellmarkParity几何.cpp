/*
 * Does the plane geometry of the parity tracker: projective maps, four-cornered outlines and
 * interpolation between point lists. A matrix maps points with a perspective divide, a
 * quadrilateral is mapped corner by corner, and its measures describe the shape that results.
 * Operations return new values and share nothing but constant identities. Unusable input gives an
 * absent result, NaN, a neutral value or the input unchanged, depending on the operation.
 */
#include "tracking/parity/PellmarkParity几何.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {
bool allFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}
// Measures read nine values; a shorter array reads as the identity there.
double at(const std::vector<double>& v, size_t i) {
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return i < v.size() ? v[i] : identity[i];
}
}  // namespace

PellmarkParity矩阵::PellmarkParity矩阵() : 值{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

PellmarkParity矩阵::PellmarkParity矩阵(std::vector<double> v) {
    if (v.size() == 9)
        值 = std::move(v);
    else
        值 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

const PellmarkParity矩阵& PellmarkParity矩阵::单位() {
    static const PellmarkParity矩阵 identity;
    return identity;
}

std::optional<点> PellmarkParity矩阵::映射点(double x, double y) const {
    if (值.size() != 9) return std::nullopt;
    const auto& m = 值;
    // The homogeneous divisor; with a last row of 0, 0, 1 it is 1 and the division changes
    // nothing.
    const double w = m[6] * x + m[7] * y + m[8];
    // Near zero the point maps towards infinity, so there is no usable image.
    if (!std::isfinite(w) || std::fabs(w) <= 1e-10) return std::nullopt;
    const double X = (m[0] * x + m[1] * y + m[2]) / w;
    const double Y = (m[3] * x + m[4] * y + m[5]) / w;
    if (!std::isfinite(X) || !std::isfinite(Y)) return std::nullopt;
    return 点(X, Y);
}

// The right matrix acts first: if this one shifts x by 10 and 右 doubles it, x = 3 goes to 6 and
// then to 16.
PellmarkParity矩阵 PellmarkParity矩阵::乘(const PellmarkParity矩阵& 右) const {
    std::vector<double> c(9);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            double s = 0;
            for (size_t k = 0; k < 3; ++k) s += at(值, 3 * i + k) * at(右.值, 3 * k + j);
            c[3 * i + j] = s;
        }
    return PellmarkParity矩阵(std::move(c)).归一化();
}

PellmarkParity矩阵 PellmarkParity矩阵::归一化() const {
    // A matrix that cannot be divided comes back as it is, so callers cannot count on a last entry
    // of 1.
    if (值.size() != 9 || !allFinite(值) || !(std::fabs(值[8]) > 1e-10)) return *this;
    std::vector<double> v = 值;
    const double d = 值[8];
    for (double& x : v) x /= d;
    return PellmarkParity矩阵(std::move(v));
}

点 PellmarkParity矩阵::平移() const { return 点(at(值, 2), at(值, 5)); }

// The length of the mapped x axis, which rotation leaves alone: a quarter turn at scale 2 has the
// column (0, 2) and still gives 2.
double PellmarkParity矩阵::尺度X() const { return std::hypot(at(值, 0), at(值, 3)); }
double PellmarkParity矩阵::尺度Y() const { return std::hypot(at(值, 1), at(值, 4)); }

double PellmarkParity矩阵::平均尺度() const {
    const double s = (尺度X() + 尺度Y()) / 2;
    // A non-finite scale reads as no change in size, whereas 剪切量 answers NaN for one.
    return std::isfinite(s) ? s : 1.0;
}

// The direction of the mapped x axis; with y down, a positive angle turns clockwise on screen.
double PellmarkParity矩阵::旋转弧度() const { return std::atan2(at(值, 3), at(值, 0)); }

double PellmarkParity矩阵::剪切量() const {
    const double a = 尺度X(), b = 尺度Y();
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > 1e-9) || !(b > 1e-9))
        return std::numeric_limits<double>::quiet_NaN();
    // The absolute cosine between the mapped axes, 0 when they stay perpendicular. Columns (1, 0)
    // and (1, 1) give 1 / 1.414, about 0.707.
    return std::fabs((at(值, 0) * at(值, 1) + at(值, 3) * at(值, 4)) / (a * b));
}

// Zero for an affine matrix. It grows with the overall factor of the matrix, so compare normalized
// ones.
double PellmarkParity矩阵::透视强度() const { return std::hypot(at(值, 6), at(值, 7)); }

PellmarkParity四边形::PellmarkParity四边形(std::vector<点> p) : 点数组(std::move(p)) {
    if (点数组.size() > 4) 点数组.resize(4);
}

PellmarkParity四边形::PellmarkParity四边形(const cv::Rect2d& r) {
    // Width and height may be negative: x = 10 with width -4 spans 6 to 10, and the corner order
    // still holds.
    const double minX = std::min(r.x, r.x + r.width), maxX = std::max(r.x, r.x + r.width);
    const double minY = std::min(r.y, r.y + r.height), maxY = std::max(r.y, r.y + r.height);
    点数组 = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
}

std::optional<PellmarkParity四边形> PellmarkParity四边形::变换(const PellmarkParity矩阵& m) const {
    if (m.值.size() != 9) return std::nullopt;
    std::vector<点> out;
    for (const auto& p : 点数组)
        if (auto q = m.映射点(p.x, p.y)) out.push_back(*q);
    // One unmappable corner rejects the whole shape, since the remaining ones would shift
    // position.
    if (out.size() != 4) return std::nullopt;
    return PellmarkParity四边形(std::move(out));
}

bool PellmarkParity四边形::有效() const {
    if (点数组.size() != 4) return false;
    return std::all_of(点数组.begin(), 点数组.end(),
                       [](const 点& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// The mean of the corners, which need not be the centroid of the area.
点 PellmarkParity四边形::中心() const {
    if (点数组.empty()) return 点(0, 0);
    double sx = 0, sy = 0;
    for (const auto& p : 点数组) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(点数组.size());
    return 点(sx / n, sy / n);
}

double PellmarkParity四边形::面积() const {
    if (点数组.size() != 4) return 0;
    const auto& p = 点数组;
    // The shoelace sum needs corners in order round the outline, in either direction. A 4 x 3
    // rectangle at the origin sums to 24 and gives 12; a crossed outline partly cancels.
    return std::fabs(p[0].x * p[1].y - p[1].x * p[0].y + p[1].x * p[2].y - p[2].x * p[1].y + p[2].x * p[3].y -
                     p[3].x * p[2].y + p[3].x * p[0].y - p[0].x * p[3].y) /
           2;
}

cv::Rect2d PellmarkParity四边形::外接矩形() const {
    if (点数组.empty()) return cv::Rect2d(0, 0, 0, 0);
    double minX = 点数组[0].x, maxX = minX, minY = 点数组[0].y, maxY = minY;
    for (const auto& p : 点数组) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return cv::Rect2d(minX, minY, std::max(maxX - minX, 0.0), std::max(maxY - minY, 0.0));
}

double PellmarkParity四边形::最大直角偏差() const {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (点数组.size() != 4) return nan;
    double worst = 0;
    for (size_t i = 0; i < 4; ++i) {
        const 点& c = 点数组[i];
        // Adding 3 modulo 4 steps back one corner without an unsigned underflow.
        const 点 a = 点数组[(i + 3) % 4] - c;
        const 点 b = 点数组[(i + 1) % 4] - c;
        const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
        // Written negated so that NaN lengths are caught along with sides too short to have a
        // direction.
        if (!(la > 1e-9) || !(lb > 1e-9)) return nan;
        // Rounding can carry the cosine just past 1, where acos would give NaN.
        const double cosine = std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0);
        worst = std::max(worst, std::fabs(std::acos(cosine) - std::numbers::pi / 2));
    }
    return worst;
}

double PellmarkParity四边形::对边平行误差() const {
    if (点数组.size() != 4) return std::numeric_limits<double>::quiet_NaN();
    auto direction = [&](size_t i) {
        const 点 d = 点数组[(i + 1) % 4] - 点数组[i];
        return std::atan2(d.y, d.x);
    };
    // Opposite sides are walked in opposite directions, so in a rectangle they differ by pi, which
    // folds to 0. A difference of 3.0 folds to about 0.14.
    auto fold = [](double x) {
        x = std::fmod(std::fabs(x), std::numbers::pi);
        return std::min(x, std::numbers::pi - x);
    };
    return std::max(fold(direction(0) - direction(2)), fold(direction(1) - direction(3)));
}

std::optional<PellmarkParity四边形> PellmarkParity四边形::插值(const PellmarkParity四边形& 到, double 比例) const {
    if (点数组.size() != 4 || 到.点数组.size() != 4) return std::nullopt;
    const double t = std::clamp(比例, 0.0, 1.0);
    // A NaN ratio is passed through, giving NaN corners that 有效 rejects.
    return PellmarkParity四边形(插值跟踪点数组(点数组, 到.点数组, std::isnan(比例) ? 比例 : t));
}

PellmarkParity四边形 PellmarkParity四边形::缩放到面积(double target) const {
    const double own = 面积();
    if (!(target > 0) || !std::isfinite(target) || !std::isfinite(own) || !(own > 1e-9)) return *this;
    const 点 c = 中心();
    // Area goes with the square of length: from 100 to 400 the corners move out by a factor of 2.
    const double k = std::sqrt(target / own);
    std::vector<点> out;
    for (const auto& p : 点数组) out.push_back(c + (p - c) * k);
    return PellmarkParity四边形(std::move(out));
}

// A ratio outside 0 to 1 extrapolates: from 0 to 10 at 1.5 gives 15.
std::vector<点> 插值跟踪点数组(const std::vector<点>& 起点, const std::vector<点>& 终点, double 比例) {
    const size_t n = std::min(起点.size(), 终点.size());
    std::vector<点> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.emplace_back(起点[i].x + (终点[i].x - 起点[i].x) * 比例, 起点[i].y + (终点[i].y - 起点[i].y) * 比例);
    return out;
}

}  // namespace velmora
