/*
 * Computes the transform that carries a tracked quadrilateral back to its reference place, and the
 * zoom that hides the borders this leaves. The corner motion is split into a similarity and a
 * projective remainder, so that rotation, scale, position and perspective can be weighted
 * separately before they are multiplied together again. The zoom is found by a search that maps
 * the content corners once and then tests whether the enlarged picture covers the frame. One zoom
 * serves a whole list of transforms, so the picture size does not change from frame to frame.
 */
#include "stabilization/core/目标稳定变换计算器.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stabilization/core/matrix3.h"
#include "tracking/core/跟踪轨迹查询器.h"

namespace velmora::目标稳定变换计算器 {

using namespace stabilization_detail;

namespace {

// Solves the 8 x 8 system by Gauss-Jordan elimination with partial pivoting.
bool 解八元方程(std::array<std::array<double, 9>, 8>& A, std::array<double, 8>& x) {
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        double best = std::fabs(A[col][col]);
        for (int r = col + 1; r < 8; ++r) {
            if (std::fabs(A[r][col]) > best) {
                best = std::fabs(A[r][col]);
                pivot = r;
            }
        }
        // The negated comparison also rejects a NaN pivot. A is overwritten by the elimination,
        // and its last column ends up holding the solution.
        if (!(best > 1e-12)) return false;
        std::swap(A[col], A[pivot]);
        const double p = A[col][col];
        for (int k = col; k < 9; ++k) A[col][k] /= p;
        for (int r = 0; r < 8; ++r) {
            if (r == col) continue;
            const double f = A[r][col];
            if (std::fabs(f) <= 1e-15) continue;
            for (int k = col; k < 9; ++k) A[r][k] -= f * A[col][k];
        }
    }
    for (int i = 0; i < 8; ++i) {
        x[i] = A[i][8];
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

// Homography with G33 = 1 that maps every src corner exactly onto dst.
std::optional<矩阵3> 拟合单应(const std::array<二维点, 4>& src, const std::array<二维点, 4>& dst) {
    std::array<std::array<double, 9>, 8> A{};
    for (int i = 0; i < 4; ++i) {
        const double x = src[i].x, y = src[i].y, X = dst[i].x, Y = dst[i].y;
        // Each corner gives two equations: X = (g0 x + g1 y + g2) / (g6 x + g7 y + 1), multiplied
        // out so that it is linear in g, and the same for Y with g3 to g5.
        A[2 * i] = {x, y, 1, 0, 0, 0, -X * x, -X * y, X};
        A[2 * i + 1] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, Y};
    }
    std::array<double, 8> g{};
    if (!解八元方程(A, g)) return std::nullopt;
    return 矩阵3{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], 1};
}

// Rotation by theta and scale s about the origin, then the translation that sends `from` to `to`.
矩阵3 相似变换(double s, double theta, 二维点 from, 二维点 to) {
    const double sc = s * std::cos(theta), ss = s * std::sin(theta);
    return {sc, -ss, to.x - sc * from.x + ss * from.y, ss, sc, to.y - ss * from.x - sc * from.y, 0, 0, 1};
}

std::optional<矩阵3> 伴随求逆(const 矩阵3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // These three cofactors serve twice, for the determinant and as the first column of the
    // adjugate.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12) return std::nullopt;
    const 矩阵3 adj{A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                   a * e - b * d};
    矩阵3 r{};
    for (int k = 0; k < 9; ++k) r[k] = adj[k] / det;
    return r;
}

二维点 均值(const std::array<二维点, 4>& p) {
    return {(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
}

矩阵3 中心缩放(double z, double W, double H) {
    // The translation keeps the centre in place: z = 1.2 and W = 1920 give 960 * (1 - 1.2) = -192,
    // and 1.2 * 960 - 192 is 960 again.
    return {z, 0, (W / 2) * (1 - z), 0, z, (H / 2) * (1 - z), 0, 0, 1};
}

double 有符号面积(const std::array<二维点, 4>& q) {
    // The sign tells the winding: the order of 内容角点 gives +W * H, and a mirrored quadrilateral
    // gives a negative value.
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& p = q[i];
        const auto& n = q[(i + 1) % 4];
        sum += p.x * n.y - n.x * p.y;
    }
    return sum / 2;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

std::array<二维点, 4> 内容角点(double W, double H) { return {二维点{0, 0}, {W, 0}, {W, H}, {0, H}}; }

目标稳定仿射变换 计算变换(const 归一化角点& 参考, const 归一化角点& 当前, const 目标稳定分量开关& 开关,
                          const 目标稳定锚点& 锚点, double W, double H, double 旋转强度, double 透视强度,
                          std::optional<double> 边缘填充比例) {
    const 目标稳定仿射变换 单位{};
    if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return 单位;

    std::array<二维点, 4> P0{}, P1{};
    for (int i = 0; i < 4; ++i) {
        P0[i] = {参考[i].x * W, 参考[i].y * H};
        P1[i] = {当前[i].x * W, 当前[i].y * H};
        if (!std::isfinite(P0[i].x) || !std::isfinite(P0[i].y) || !std::isfinite(P1[i].x) || !std::isfinite(P1[i].y))
            return 单位;
    }

    // Least-squares similarity from the current corners onto the reference corners.
    const 二维点 c1 = 均值(P1), c0 = 均值(P0);
    // After division by S, the spread of the current corners, Cdot and Ccross are s * cos(theta)
    // and s * sin(theta) of the best fit. A target that has doubled in size without turning gives
    // s = 0.5 and theta = 0. Corners that all coincide make S zero and are turned away before the
    // division.
    double S = 0, Cdot = 0, Ccross = 0;
    for (int i = 0; i < 4; ++i) {
        const double dx = P1[i].x - c1.x, dy = P1[i].y - c1.y;
        const double DX = P0[i].x - c0.x, DY = P0[i].y - c0.y;
        S += dx * dx + dy * dy;
        Cdot += dx * DX + dy * DY;
        Ccross += dx * DY - dy * DX;
    }
    if (!(S > 1e-9) || !std::isfinite(S) || !std::isfinite(Cdot) || !std::isfinite(Ccross)) return 单位;
    const double s = std::hypot(Cdot / S, Ccross / S);
    const double theta = std::atan2(Ccross / S, Cdot / S);
    if (!(s > 1e-9) || !std::isfinite(s)) return 单位;

    const auto G = 拟合单应(P1, P0);
    if (!G) return 单位;

    const 矩阵3 Sim = 相似变换(s, theta, c1, c0);
    // The determinant of Sim is s * s and the inverse needs more than 1e-12, so a scale below
    // about 1e-6 ends here although it passed the check on s.
    const auto SimInv = 伴随求逆(Sim);
    if (!SimInv) return 单位;

    // The part of the homography that the similarity does not explain, applied with weight k.
    const 矩阵3 R = 相乘(*G, *SimInv);
    double k = 0;
    if (开关.透视稳定 && std::isfinite(透视强度)) k = std::clamp(透视强度, 0.0, 1.0);
    矩阵3 P{};
    // Blends from the identity at k = 0 to the full remainder at k = 1, entry by entry.
    for (int i = 0; i < 9; ++i) P[i] = 单位矩阵[i] + k * (R[i] - 单位矩阵[i]);

    const double s2 = 开关.缩放稳定 ? s : 1.0;
    const double theta2 =
        开关.旋转稳定 && std::isfinite(旋转强度) && 旋转强度 > 0 ? theta * std::min(旋转强度, 旋转强度上限) : 0.0;
    // With translation off, the similarity turns and scales about the current centre, which
    // therefore stays where it is.
    const 二维点 T = 开关.平移稳定 ? c0 : c1;

    矩阵3 M = 相乘(P, 相似变换(s2, theta2, c1, T));

    // The shift is measured from the reference centre, so it is the same for each sample: W =
    // 1000, an anchor at 0.5 and c0.x = 400 give 100. It comes after the similarity, which has
    // moved the target centre to c0 when translation is on.
    const double shiftX = W * 锚点.归一化X - c0.x, shiftY = H * 锚点.归一化Y - c0.y;
    if (std::isfinite(shiftX) && std::isfinite(shiftY)) M = 相乘(平移(shiftX, shiftY), M);

    if (开关.填充边缘 && 边缘填充比例 && std::isfinite(*边缘填充比例)) {
        // The zoom is multiplied on last, so that it enlarges the finished picture about the frame
        // centre and not about the target.
        const double z = std::min(std::max(*边缘填充比例, 1.0), 边缘填充上限);
        if (z > 1.000000000001) M = 相乘(中心缩放(z, W, H), M);
    }
    return 从矩阵(M);
}

归一化角点 角点(const 归一化跟踪四边形& 四边形) {
    const auto p = 四边形.点数组();
    return {二维点{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}, {p[3].x, p[3].y}};
}

目标稳定仿射变换 计算变换(const 归一化跟踪四边形& 参考, const 归一化跟踪四边形& 当前, const 目标稳定分量开关& 开关,
                          const 目标稳定锚点& 锚点, double W, double H, double 旋转强度, double 透视强度,
                          std::optional<double> 边缘填充比例) {
    return 计算变换(角点(参考), 角点(当前), 开关, 锚点, W, H, 旋转强度, 透视强度, 边缘填充比例);
}

目标稳定仿射变换 实时变换(const 跟踪结果* 结果, const 目标稳定分量开关& 开关, const 目标稳定锚点& 锚点, double t,
                          double W, double H, double 旋转强度, double 透视强度, std::optional<double> 边缘填充比例) {
    if (!结果 || !std::isfinite(t) || !std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return {};
    const auto ref = 跟踪轨迹查询器::查询(结果, 结果->初始化时间());
    const auto cur = 跟踪轨迹查询器::查询(结果, t);
    // A missing quadrilateral at either time gives the default transform, because there is nothing
    // to compare.
    if (!ref.查询结果 || !ref.查询结果->结果.目标四边形 || !cur.查询结果 || !cur.查询结果->结果.目标四边形) return {};
    return 计算变换(*ref.查询结果->结果.目标四边形, *cur.查询结果->结果.目标四边形, 开关, 锚点, W, H, 旋转强度, 透视强度,
                    边缘填充比例);
}

namespace {

// Coverage of the frame by the already mapped content corners, zoomed by z about the centre.
bool 覆盖(const std::array<二维点, 4>& mapped, double W, double H, double z) {
    if (!std::isfinite(z) || z < 1) return false;
    const 二维点 centre{W / 2, H / 2};
    std::array<二维点, 4> q{};
    for (int i = 0; i < 4; ++i) {
        q[i] = {centre.x + (mapped[i].x - centre.x) * z, centre.y + (mapped[i].y - centre.y) * z};
        if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return false;
    }
    const double area = 有符号面积(q);
    if (!(std::fabs(area) > 1e-8)) return false;
    const double sigma = area >= 0 ? 1.0 : -1.0;
    const double tol = std::max(std::max(W, H) * 1e-8, 1e-6);
    // A half-plane that contains the four frame corners contains the whole frame, so testing the
    // corners is enough. sigma cancels the winding, so mirrored pictures pass the same test, and
    // tol applies to the cross product, not to a distance in pixels.
    for (const auto& F : 内容角点(W, H)) {
        for (int i = 0; i < 4; ++i) {
            const auto& a = q[i];
            const auto& b = q[(i + 1) % 4];
            const double cross = (b.x - a.x) * (F.y - a.y) - (b.y - a.y) * (F.x - a.x);
            if (sigma * cross < -tol) return false;
        }
    }
    return true;
}

std::array<二维点, 4> 映射角点(const 目标稳定仿射变换& M, double W, double H) {
    const auto corners = 内容角点(W, H);
    return {M.变换点(corners[0]), M.变换点(corners[1]), M.变换点(corners[2]), M.变换点(corners[3])};
}

}  // namespace

bool 填充后覆盖画面(const 目标稳定仿射变换& M, double W, double H, double z) {
    if (!std::isfinite(z) || z < 1) return false;
    return 覆盖(映射角点(M, W, H), W, H, z);
}

namespace {

double 所需倍率(const 目标稳定仿射变换& M, double W, double H) {
    if (!M.是否有限()) return kInf;
    // The corners do not depend on the zoom: map them once for the whole search.
    const auto mapped = 映射角点(M, W, H);
    if (覆盖(mapped, W, H, 1)) return 1;
    double hi = 0;
    // Doubling finds an upper bound for the bisection. If a zoom of 3 is needed, 2 fails and 4
    // covers, so the search runs between 1 and 4. When even 64 fails, the answer is infinity.
    for (double trial = 2; trial <= 64; trial *= 2) {
        if (覆盖(mapped, W, H, trial)) {
            hi = trial;
            break;
        }
    }
    if (hi == 0) return kInf;
    double lo = 1;
    for (int i = 0; i < 52; ++i) {
        const double mid = (lo + hi) / 2;
        if (覆盖(mapped, W, H, mid))
            hi = mid;
        else
            lo = mid;
    }
    // hi has passed the coverage test at each step while lo has failed it, so returning hi gives a
    // zoom known to cover.
    return hi;
}

}  // namespace

边缘填充结果 计算边缘填充(const std::vector<目标稳定仿射变换>& 变换数组, bool 启用, double W, double H) {
    if (!启用 || !std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return {};
    double g = 1;
    for (const auto& M : 变换数组) {
        const double n = 所需倍率(M, W, H);
        if (n > g) g = n;
    }
    边缘填充结果 r;
    // The worst transform decides: a need of 1.35 is applied as 1.2 with the limit flag set. An
    // infinite need also sets the flag, but is applied as 1, without zoom. An empty list gives 1.
    r.所需倍率 = std::isfinite(g) ? std::max(g, 1.0) : kInf;
    r.实际倍率 = std::isinf(r.所需倍率) ? 1.0 : std::min(r.所需倍率, 边缘填充上限);
    r.是否达到上限 = r.所需倍率 > 1.200000001;
    return r;
}

double 固定填充倍率(const std::vector<目标稳定仿射变换>& 变换数组, bool 启用, double W, double H) {
    return 计算边缘填充(变换数组, 启用, W, H).实际倍率;
}

目标稳定仿射变换 应用边缘填充(const 目标稳定仿射变换& M, double W, double H, double 比例) {
    const double z = std::isfinite(比例) ? std::min(std::max(比例, 1.0), 边缘填充上限) : 1.0;
    if (!(z > 1.000000000001) || !(W > 0) || !(H > 0)) return M;
    const double cx = (1 - z) * (W / 2), cy = (1 - z) * (H / 2);
    // Multiplies the centred zoom onto M from the left, with m13, m23 and m33 as the bottom row.
    // That row stays as it is, because the zoom itself has no perspective part.
    目标稳定仿射变换 r = M;
    r.a = z * M.a + cx * M.m13;
    r.b = z * M.b + cy * M.m13;
    r.c = z * M.c + cx * M.m23;
    r.d = z * M.d + cy * M.m23;
    r.tx = z * M.tx + cx * M.m33;
    r.ty = z * M.ty + cy * M.m33;
    return r;
}

}  // namespace velmora::目标稳定变换计算器
