/*
 * Finds abrupt changes of scale or rotation speed in small tracked quadrilaterals and writes
 * replacements into a map keyed by frame time. 保护 first stores each usable frame's own shape, then
 * slides a three-frame window over the raw geometry; 后续连续帧数 decides whether a change is
 * extrapolated away or blended, and 重塑四边形 builds the new shape. Detection reads the raw entries,
 * not the map, so a later window may overwrite an earlier replacement.
 */
#include "stabilization/core/小目标几何连续性保护器.h"

#include <algorithm>
#include <cmath>

namespace velmora::小目标几何连续性保护器 {

namespace {

// Wraps across the seam at pi: a turn from 3.1 to -3.1 gives about 0.08, not -6.2.
double 包角(double d) { return std::atan2(std::sin(d), std::cos(d)); }

constexpr double 最大尺度 = 0.06;
constexpr double 窗口间隔 = 0.2;

}  // namespace

std::optional<几何> 计算几何(const 归一化跟踪四边形& q) {
    const auto p = q.点数组();
    几何 g;
    g.中心 = {(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += p[i].x * p[(i + 1) % 4].y - p[(i + 1) % 4].x * p[i].y;
    const double area = std::fabs(sum) / 2;
    g.尺度 = std::sqrt(std::max(area, 0.0));
    g.角度 = std::atan2(p[1].y - p[0].y, p[1].x - p[0].x);
    if (!std::isfinite(g.尺度) || !std::isfinite(g.角度)) return std::nullopt;
    return g;
}

int 后续连续帧数(std::size_t f, const std::vector<条目>& e) {
    int count = 0;
    // Both followers are compared with entry f itself, not with each other, and the first failure
    // ends the count. The last entry has no follower, so it gets 0.
    for (std::size_t k = f + 1; k <= f + 2 && k < e.size(); ++k) {
        const bool continuous = e[k].片段ID == e[f].片段ID && e[k].时间 - e[f].时间 <= 0.1 &&
                                std::fabs(e[k].几何值.尺度 - e[f].几何值.尺度) <= std::max(0.015 * e[f].几何值.尺度, 1.2e-4) &&
                                std::fabs(包角(e[k].几何值.角度 - e[f].几何值.角度)) <= 0.0036;
        if (!continuous) break;
        ++count;
    }
    return count;
}

std::optional<归一化跟踪四边形> 重塑四边形(const 归一化跟踪四边形& q, double S, double Theta) {
    const auto g = 计算几何(q);
    // The scale factor k divides by the current scale, so a collapsed quadrilateral is refused.
    if (!g || !(g->尺度 > 1e-12) || !std::isfinite(S) || !(S > 0) || !std::isfinite(Theta)) return std::nullopt;
    const double k = S / g->尺度, phi = Theta - g->角度;
    const double c = std::cos(phi), s = std::sin(phi);
    std::vector<归一化跟踪点> pts;
    for (const auto& p : q.点数组()) {
        const double x = k * (p.x - g->中心.x), y = k * (p.y - g->中心.y);
        pts.push_back({g->中心.x + (x * c - y * s), g->中心.y + (x * s + y * c)});
    }
    return 归一化跟踪四边形::从点数组(pts);
}

std::map<double, 归一化跟踪四边形> 保护(const std::vector<跟踪帧结果>& 帧结果数组) {
    std::vector<条目> e;
    for (const auto& f : 帧结果数组) {
        if (f.是否丢失 || f.帧状态 == 跟踪帧状态::目标丢失 || !f.目标四边形) continue;
        const auto g = 计算几何(*f.目标四边形);
        if (!g) continue;
        e.push_back({f.片段ID, f.当前时间, *f.目标四边形, *g});
    }
    std::map<double, 归一化跟踪四边形> map;
    for (const auto& x : e) map.insert_or_assign(x.时间, x.四边形);
    if (e.size() < 3) return map;

    for (std::size_t f = 2; f < e.size(); ++f) {
        const auto &P2 = e[f - 2], &P1 = e[f - 1], &C = e[f];
        if (!(P2.片段ID == P1.片段ID && P1.片段ID == C.片段ID)) continue;
        // The negated comparisons also skip the window when a time is NaN.
        if (!(C.时间 - P1.时间 <= 窗口间隔) || !(P1.时间 - P2.时间 <= 窗口间隔)) continue;
        if (!(P2.几何值.尺度 <= 最大尺度 && P1.几何值.尺度 <= 最大尺度 && C.几何值.尺度 <= 最大尺度)) continue;

        const double s2 = P2.几何值.尺度, s1 = P1.几何值.尺度, sc = C.几何值.尺度;
        const double jerk = std::fabs(sc - 2 * s1 + s2);
        const double w1 = 包角(P1.几何值.角度 - P2.几何值.角度);
        const double w2 = 包角(C.几何值.角度 - P1.几何值.角度);
        // With s1 = 0.02 the scale limit is 0.00015, so scales of 0.020, 0.020 and 0.021 (second
        // difference 0.001) trigger.
        if (!(jerk >= std::max(0.0075 * s1, 1.2e-4) || std::fabs(w2 - w1) >= 0.0018)) continue;

        const int followers = 后续连续帧数(f, e);
        if (followers == 0) {
            if (auto q = 重塑四边形(C.四边形, s1 + (s1 - s2), P1.几何值.角度 + w1)) map.insert_or_assign(C.时间, *q);
            continue;
        }
        for (int k = 1; k <= 2; ++k) {
            const std::size_t idx = f + k - 1;
            if (idx >= e.size()) break;
            if (!(e[idx].几何值.尺度 > 1e-12)) continue;
            // For that same step this aims at about 0.02033 for frame f and 0.02067 for the next,
            // each reshaped about its own centre.
            const double L = s1 + (sc - s1) * k / 3;
            const double U = P1.几何值.角度 + w2 * k / 3;
            if (!std::isfinite(L) || !(L > 0) || !std::isfinite(U)) continue;
            if (auto q = 重塑四边形(e[idx].四边形, L, U)) map.insert_or_assign(e[idx].时间, *q);
        }
    }
    return map;
}

}  // namespace velmora::小目标几何连续性保护器
