/*
 * Builds the particle field and turns it into dots for a given moment. 生成粒子场 gives each particle a
 * start near an overlay edge, a target on the frame drawing and an end point further out, plus its
 * own delays and look. 计算粒子绘制 keeps no state: from the field, the overlay size and the time it
 * picks a phase (drift, gather, hold, release) and computes each dot afresh. The phase times 0.85,
 * 1.75 and 3.47 s match steps of the launch sequence and must change together with them.
 */
#include "app/state/品牌启动粒子.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

// The state must not be zero, since shifts and xors would keep it there; a nonzero state never
// becomes zero.
uint64_t 品牌启动随机源::下一个() {
    uint64_t x = 状态_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    状态_ = x;
    return x;
}

double 品牌启动随机源::单位值() { return double(下一个() >> 11) * 0x1.0p-53; }

std::vector<品牌启动粒子> 品牌启动粒子::生成粒子场() {
    品牌启动随机源 rng;
    auto u = [&rng] { return rng.单位值(); };
    std::vector<品牌启动粒子> out;
    out.reserve(数量);
    static constexpr 启动点 corners[4] = {{0.045, 0.08}, {0.955, 0.08}, {0.955, 0.92}, {0.045, 0.92}};
    // Every draw advances the one generator, so adding, dropping or reordering a u() call changes
    // all the values after it.
    for (int i = 0; i < 数量; ++i) {
        品牌启动粒子 p;
        const double a = 0.04 + 0.92 * u();
        const double b = 0.012 + 0.065 * u();
        // Goes round left, bottom, top, right as i grows, so each edge gets 18 of the 72
        // particles.
        switch ((3 * i) % 4) {
            case 0: p.起点比例 = {b, a}; break;
            case 1: p.起点比例 = {1 - b, a}; break;
            case 2: p.起点比例 = {a, b}; break;
            default: p.起点比例 = {a, 1 - b}; break;
        }
        if (i < 48) {
            // Walks the outline clockwise from the top left, in units of the frame width: 1 +
            // 0.5625 + 1 + 0.5625 = 3.125. For i = 20, s is about 1.302, which lies on the right
            // side at y = 0.302 / 0.5625, about 0.537.
            const double s = double(i) / 48.0 * 3.125;
            if (s < 1) {
                p.目标框内比例 = {s, 0};
            } else if (const double s1 = s - 1; s1 < 0.5625) {
                p.目标框内比例 = {1, s1 / 0.5625};
            } else if (const double s2 = s1 - 0.5625; s2 < 1) {
                p.目标框内比例 = {1 - s2, 1};
            } else {
                p.目标框内比例 = {0, 1 - (s2 - 1) / 0.5625};
            }
        } else if (i < 56) {
            p.目标框内比例 = {0.24 + 0.52 * (i - 48 + 0.5) / 8.0, 0.5};
        } else if (i < 64) {
            p.目标框内比例 = {0.5, 0.24 + 0.52 * (i - 56 + 0.5) / 8.0};
        } else {
            // Two particles per corner: the even one gets a negative offset, the odd one a
            // positive one, so they fall on opposite sides of the corner point.
            const 启动点 c = corners[(i - 64) / 2];
            double d = 0.009 + 0.01 * u();
            if (i % 2 == 0) d = -d;
            p.目标框内比例 = {c.x + d, c.y - 0.72 * d};
        }
        const double j = u();
        const double r = 0.57 + 0.42 * u();
        // The direction from the frame's centre to the target, with y scaled to the 16:9 shape,
        // turned by up to 0.36 rad either way.
        const double theta =
            std::atan2((p.目标框内比例.y - 0.5) * 0.5625, p.目标框内比例.x - 0.5) + (j - 0.5) * 0.72;
        p.释放终点比例 = {0.5 + r * std::cos(theta), 0.5 + r * std::sin(theta)};
        p.强调 = i % 9 == 0;
        const double o = u();
        const double z = u();
        if (p.强调) {
            p.透明度 = 0.48 + 0.22 * o;
            p.尺寸 = 2.2 + 0.7 * z;
        } else {
            p.透明度 = 0.22 + 0.34 * o;
            p.尺寸 = 1.0 + 1.7 * z;
        }
        p.颜色 = i % 19 == 0 ? 启动暖白色 : p.强调 ? 启动亮铜色 : 启动铜色;
        // The limits fit the phases: a dot is fully shown by 0.58 + 0.24 = 0.82 s, before
        // gathering starts at 0.85, and has arrived after at most 0.03 + 0.86 = 0.89 s of the 0.9
        // s gathering.
        p.出现延迟 = 0.58 * u();
        p.聚集延迟 = 0.03 * u();
        p.聚集时长 = 0.72 + 0.14 * u();
        p.弧线比例 = (u() - 0.5) * 0.052;
        p.漂移相位 = 2 * std::numbers::pi * u();
        out.push_back(p);
    }
    return out;
}

double 启动取景框宽度(double W) { return std::min(std::max(W * 0.39, 270.0), 520.0); }

std::vector<粒子绘制> 计算粒子绘制(const std::vector<品牌启动粒子>& field, bool reduced, double frameOpacity, double W,
                                   double H, double t) {
    std::vector<粒子绘制> out;
    const size_t n = reduced ? std::min<size_t>(12, field.size()) : field.size();
    if (n == 0) return out;
    const double fw = 启动取景框宽度(W);
    const double fh = fw * 9.0 / 16.0;
    const double x0 = W / 2 - fw / 2;
    const double y0 = H / 2 - 50 - fh / 2;
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    auto smooth = [](double x) { return x * x * (3 - 2 * x); };
    const double f = 1 - clamp01((t - 3.47) / 0.53);
    const double m = std::min(W, H);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const 品牌启动粒子& p = field[i];
        const double Tx = x0 + p.目标框内比例.x * fw;
        const double Ty = y0 + p.目标框内比例.y * fh;
        double x = Tx, y = Ty, a = 0;
        if (reduced) {
            a = p.透明度 * frameOpacity * 0.78;
        } else {
            const double Sx = W * p.起点比例.x, Sy = H * p.起点比例.y;
            if (t < 0.85) {
                const double q = clamp01((t - p.出现延迟) / 0.24);
                x = Sx + 2.4 * std::sin(1.7 * t + p.漂移相位);
                y = Sy + 1.7 * std::cos(1.4 * t + p.漂移相位);
                a = smooth(q) * p.透明度;
            } else if (t < 1.75) {
                const double q = smooth(clamp01((t - 0.85 - p.聚集延迟) / p.聚集时长));
                const double Dx = Tx - Sx, Dy = Ty - Sy;
                const double dist = std::max(std::hypot(Dx, Dy), 1.0);
                // Sideways offset at right angles to the straight path; the sine is zero at both
                // ends, so the arc still starts and lands exactly.
                const double bulge = std::sin(std::numbers::pi * q) * m * p.弧线比例;
                x = Sx + q * Dx + (-Dy) / dist * bulge;
                y = Sy + q * Dy + Dx / dist * bulge;
                a = (0.78 + 0.22 * q) * p.透明度;
            } else if (t < 3.47) {
                a = p.透明度;
            } else {
                // Half-way through the release f is 0.5 and g 0.125: the dot has covered 87.5% of
                // the way and keeps 12.5% of its opacity.
                const double g = f * f * f;
                const double Ex = W * p.释放终点比例.x, Ey = H * p.释放终点比例.y;
                x = Tx + (1 - g) * (Ex - Tx);
                y = Ty + (1 - g) * (Ey - Ty);
                a = g * p.透明度;
            }
        }
        // Skipped dots leave no gap, so an index in the result is not a particle index.
        if (a <= 0.01) continue;
        out.push_back({x, y, p.尺寸, p.颜色, a, p.强调});
    }
    return out;
}

}  // namespace velmora
