/*
 * Places the user's shift and zoom on top of a stabilizing transform and derives which of them
 * leave no empty border. For the safe area, each cached sample is edge-filled first and its
 * picture outline turned into four inward-facing edges, which become half-planes in shift and
 * zoom. A single degenerate outline makes the whole area unavailable. The slider helpers at the
 * end check a range and snap values within it.
 */
#include "stabilization/core/目标稳定构图计算器.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "stabilization/core/目标稳定变换计算器.h"
#include "stabilization/core/目标稳定轨迹缓存.h"

namespace velmora {

namespace 目标稳定构图计算器 {

目标稳定仿射变换 应用构图偏移(const 目标稳定仿射变换& M, const 目标稳定构图偏移& 偏移, double W, double H) {
    const double z = 偏移.用户缩放倍率;
    // The second part keeps the zoom centred. W = 1000, z = 1.5 and a shift of 0.1 give Tx = 100 -
    // 250 = -150, so the centre 500 goes to 750 - 150 = 600, exactly the shift away.
    const double Tx = 偏移.水平归一化偏移 * W + (1 - z) * W / 2;
    const double Ty = 偏移.垂直归一化偏移 * H + (1 - z) * H / 2;
    目标稳定仿射变换 r = M;
    r.a = z * M.a + M.m13 * Tx;
    r.b = z * M.b + M.m13 * Ty;
    r.c = z * M.c + M.m23 * Tx;
    r.d = z * M.d + M.m23 * Ty;
    r.tx = z * M.tx + M.m33 * Tx;
    r.ty = z * M.ty + M.m33 * Ty;
    return r;
}

namespace {

using 边 = 目标稳定构图安全区域::边;

// The four edge records of one transformed content rectangle, or nothing when it is degenerate.
std::optional<std::array<边, 4>> 画面边(const 目标稳定仿射变换& T, double W, double H) {
    if (!T.是否有限()) return std::nullopt;
    const auto corners = 目标稳定变换计算器::内容角点(W, H);
    std::array<二维点, 4> Q{};
    二维点 C{0, 0};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i].x, y = corners[i].y;
        const double w = T.m33 + x * T.m13 + y * T.m23;
        if (!std::isfinite(w) || std::fabs(w) <= 1e-8) return std::nullopt;
        Q[i] = {(T.tx + x * T.a + y * T.c) / w, (T.ty + x * T.b + y * T.d) / w};
        if (!std::isfinite(Q[i].x) || !std::isfinite(Q[i].y)) return std::nullopt;
        C.x += Q[i].x;
        C.y += Q[i].y;
    }
    C = {C.x / 4, C.y / 4};

    std::array<边, 4> edges{};
    double turn0 = 0;
    for (int j = 0; j < 4; ++j) {
        const 二维点 a = Q[j], b = Q[(j + 1) % 4], c = Q[(j + 2) % 4];
        const 二维点 t{b.x - a.x, b.y - a.y}, u{c.x - b.x, c.y - b.y};
        const double L = std::hypot(t.x, t.y);
        if (!std::isfinite(L) || !(L > 1e-8)) return std::nullopt;
        const double cross = t.x * u.y - t.y * u.x;
        if (j == 0) turn0 = cross;
        // Each corner must turn the same way as the first one, which rejects concave, folded and
        // nearly straight outlines.
        if (!(std::fabs(cross) > 1e-8) || !(cross * turn0 > 1e-8)) return std::nullopt;
        const 二维点 n{-t.y / L, t.x / L};
        const double nq = n.x * a.x + n.y * a.y, nc = n.x * C.x + n.y * C.y;
        // The centroid lies inside a convex outline, so the normal is flipped wherever it points
        // away from it, whatever the winding.
        edges[j] = nq <= nc ? 边{n.x, n.y, -nq} : 边{-n.x, -n.y, nq};
    }
    double area = 0;
    for (int i = 0; i < 4; ++i) area += Q[i].x * Q[(i + 1) % 4].y - Q[(i + 1) % 4].x * Q[i].y;
    area = std::fabs(area) / 2;
    if (!std::isfinite(area) || !(area > 1e-8)) return std::nullopt;
    return edges;
}

}  // namespace

目标稳定构图安全区域 安全区域(const 目标稳定轨迹缓存& 缓存, double W, double H) {
    目标稳定构图安全区域 unavailable;
    unavailable.内容尺寸 = {W, H};
    if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return unavailable;
    if (缓存.样本总数() == 0) return unavailable;
    const double f = 缓存.是否启用填充() ? 缓存.固定边缘填充倍率() : 1.0;
    const auto corners = 目标稳定变换计算器::内容角点(W, H);

    目标稳定构图安全区域 area;
    area.内容尺寸 = {W, H};
    area.约束数组.reserve(缓存.样本总数() * 4);
    for (const auto& piece : 缓存.片段数组()) {
        for (const auto& sample : piece.样本数组) {
            const auto edges = 画面边(目标稳定变换计算器::应用边缘填充(sample.变换, W, H, f), W, H);
            if (!edges) return unavailable;
            for (const auto& e : *edges) {
                // m is the frame corner that is worst for this edge; if it is inside, the whole
                // frame is. Undoing zoom and shift in the edge equation gives W * nx * h + H * ny
                // * v <= (m - s) + z * (e.c + s), where s is the normal's product with the frame
                // centre. For an untransformed picture the left edge gives h <= (z - 1) / 2, so
                // 0.1 at z = 1.2.
                double m = e.nx * corners[0].x + e.ny * corners[0].y;
                for (int i = 1; i < 4; ++i) m = std::min(m, e.nx * corners[i].x + e.ny * corners[i].y);
                const double s = e.nx * W / 2 + e.ny * H / 2;
                area.约束数组.push_back({W * e.nx, H * e.ny, m - s, e.c + s});
            }
        }
    }
    area.是否可用 = !area.约束数组.empty();
    return area;
}

}  // namespace 目标稳定构图计算器

std::optional<目标稳定构图闭区间> 目标稳定构图Slider范围验证器::校验范围(
    const std::optional<目标稳定构图闭区间>& 区间) {
    if (!区间 || !std::isfinite(区间->下限) || !std::isfinite(区间->上限)) return std::nullopt;
    // A range narrower than 0.001 is dropped like an invalid one.
    if (!(区间->下限 <= 区间->上限) || !(区间->上限 - 区间->下限 >= 0.001)) return std::nullopt;
    return 区间;
}

double 目标稳定构图连续Slider量化器::量化(double x, double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(x) || lo > hi) return lo;
    const double xp = std::max(x, lo);
    if (xp > hi) return hi;
    if (xp == lo || xp == hi) return xp;
    // Steps are counted from lo, not from 0, and the result is limited again because rounding up
    // can pass hi when the range is not a whole number of steps.
    const double q = lo + std::round((xp - lo) / 步长) * 步长;
    return std::min(std::max(q, lo), hi);
}

}  // namespace velmora
