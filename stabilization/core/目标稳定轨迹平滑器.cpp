/*
 * Splits a transform into translation, rotation, log scale, four residuals and two perspective
 * terms, rebuilds it, and smooths trajectories in that component space. 平滑 cuts the samples into
 * runs of valid samples with one piece number, decomposes each run, unwraps its angles, averages
 * the enabled components over time and recomposes them. The residuals hold what rotation and
 * uniform scale cannot express, so 分解 followed by 重组 gives the same mapping, divided by its
 * normalizer, up to rounding.
 */
#include "stabilization/core/目标稳定轨迹平滑器.h"

#include <cmath>
#include <numbers>

namespace velmora::目标稳定轨迹平滑器 {

namespace {

// This order is the component index: the 开 and 宽 tables in 平滑 follow it, and 最大分量差 relies on index
// 2 being the angle.
constexpr double 分量::*成员[分量::数量] = {&分量::tx,    &分量::ty,    &分量::角度,  &分量::对数尺度, &分量::残差A,
                                          &分量::残差B, &分量::残差C, &分量::残差D, &分量::透视X,   &分量::透视Y};

constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace

double& 分量::operator[](std::size_t i) { return this->*成员[i]; }
double 分量::operator[](std::size_t i) const { return this->*成员[i]; }

double 归一化因子(const 目标稳定仿射变换& t, 分解选项 选项) {
    // NaN already fails the magnitude test below, so this option only changes the result for an
    // infinite m33, which would otherwise divide finite entries down to 0.
    if (选项.归一需有限 && !std::isfinite(t.m33)) return 1;
    return std::fabs(t.m33) > 1e-12 ? t.m33 : 1;
}

分量 分解(const 目标稳定仿射变换& t, 分解选项 选项) {
    const double h = 归一化因子(t, 选项);
    const double A = t.a / h, B = t.b / h;
    double s = std::hypot(A, B);
    // The negated comparison also catches a NaN scale, which s < 1e-12 would let through.
    if (选项.尺度下限 && !(s >= 1e-12)) s = 1e-12;
    const double theta = std::atan2(B, A);
    分量 c;
    c.tx = t.tx / h;
    c.ty = t.ty / h;
    c.角度 = theta;
    c.对数尺度 = std::log(s);
    // Scale and angle come from a and b alone. With a = 2, b = c = 0 and d = 3, s is 2, the angle
    // is 0 and only 残差D is non-zero, at 1.
    c.残差A = A - s * std::cos(theta);
    c.残差B = B - s * std::sin(theta);
    c.残差C = t.c / h + s * std::sin(theta);
    c.残差D = t.d / h - s * std::cos(theta);
    c.透视X = t.m13 / h;
    c.透视Y = t.m23 / h;
    return c;
}

目标稳定仿射变换 重组(const 分量& c, bool 限制尺度) {
    double s = std::exp(c.对数尺度);
    if (限制尺度) s = s < 1e-6 ? 1e-6 : (s > 1e6 ? 1e6 : s);
    const double cs = std::cos(c.角度), sn = std::sin(c.角度);
    return {c.残差A + s * cs, c.残差B + s * sn, c.残差C - s * sn, c.残差D + s * cs, c.tx, c.ty, c.透视X, c.透视Y, 1};
}

double 展开角度(double angle, double reference) {
    // An infinite angle would stay infinite after each turn, so the loops below would never end.
    if (!std::isfinite(angle) || !std::isfinite(reference)) return angle;
    while (angle - reference > std::numbers::pi) angle -= kTwoPi;
    while (angle - reference < -std::numbers::pi) angle += kTwoPi;
    return angle;
}

namespace {

struct 半宽 {
    double 平移, 旋转, 缩放, 透视;
};

// Triangular-kernel mean of component k around sample i of the run [begin, end).
double 核均值(const std::vector<目标稳定轨迹样本>& 样本, const std::vector<分量>& 值, std::size_t begin, std::size_t end,
              std::size_t i, std::size_t k, double h, bool 时间有序) {
    const double t = 样本[i].时间;
    if (!std::isfinite(t)) return 值[0][k];
    // With finite ascending times only the samples within the half-width can carry weight;
    // the others would add exact zeros.
    std::size_t lo = begin, hi = end;
    // The outward walk stops at the first sample out of reach, which is only correct for ordered
    // times; otherwise the whole run is scanned.
    if (时间有序) {
        lo = i;
        while (lo > begin && std::fabs(样本[lo - 1].时间 - t) <= h + 1e-12) --lo;
        hi = i + 1;
        while (hi < end && std::fabs(样本[hi].时间 - t) <= h + 1e-12) ++hi;
    }
    double sw = 0, sv = 0;
    for (std::size_t j = lo; j < hi; ++j) {
        const double dt = std::fabs(样本[j].时间 - t);
        if (!(dt <= h + 1e-12)) continue;
        // With h = 0.5 a sample 0.1 s away weighs 0.8 and one 0.5 s away weighs 0. The max removes
        // the tiny negative weight that the 1e-12 slack admits.
        const double w = std::max(0.0, 1 - dt / h);
        sw += w;
        sv += w * 值[j - begin][k];
    }
    if (!(sw > 1e-12)) return 值[0][k];
    return sv / sw;
}

}  // namespace

std::vector<目标稳定轨迹样本> 平滑(const std::vector<目标稳定轨迹样本>& 样本数组, 目标稳定防抖模式 模式,
                                   bool 平移稳定, bool 旋转稳定, bool 缩放稳定, bool 透视稳定) {
    // The global presets have no smoothing windows (a zero half-width would turn every weight into 0/0):
    // they belong to the global optimizer and, like 关闭, pass through unchanged.
    if (模式 == 目标稳定防抖模式::关闭 || 使用全局优化(模式) || 样本数组.size() < 2) return 样本数组;
    const 半宽 hw{平移平滑窗口(模式) / 2, 旋转平滑窗口(模式) / 2, 缩放平滑窗口(模式) / 2, 透视平滑窗口(模式) / 2};

    std::vector<目标稳定轨迹样本> out = 样本数组;
    const std::size_t n = 样本数组.size();
    std::size_t i = 0;
    while (i < n) {
        if (!样本数组[i].是否有效) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::size_t end = i + 1;
        while (end < n && 样本数组[end].是否有效 && 样本数组[end].分段编号 == 样本数组[begin].分段编号) ++end;

        std::vector<分量> 值(end - begin);
        bool 时间有序 = true;
        for (std::size_t j = begin; j < end; ++j) {
            值[j - begin] = 分解(样本数组[j].变换);
            // Unwrapping against the already unwrapped predecessor keeps the whole run continuous;
            // otherwise 179 and -179 degrees would average to 0.
            if (j > begin) 值[j - begin].角度 = 展开角度(值[j - begin].角度, 值[j - begin - 1].角度);
            时间有序 = 时间有序 && std::isfinite(样本数组[j].时间) && (j == begin || 样本数组[j - 1].时间 <= 样本数组[j].时间);
        }

        // The four residuals are smoothed whatever the switches say, over the scale window.
        const bool 开[分量::数量] = {平移稳定, 平移稳定, 旋转稳定, 缩放稳定, true, true, true, true, 透视稳定, 透视稳定};
        const double 宽[分量::数量] = {hw.平移, hw.平移, hw.旋转, hw.缩放, hw.缩放,
                                      hw.缩放, hw.缩放, hw.缩放, hw.透视, hw.透视};
        bool 有前输出 = false;
        分量 前输出;
        for (std::size_t j = begin; j < end; ++j) {
            const auto& s = 样本数组[j];
            分量 输出;
            if (s.是否初始化) {
                输出 = 值[j - begin];
            } else if (s.是否保持) {
                // A held sample repeats the last output that was not held, yet its own components
                // still carry weight in its neighbours' means.
                输出 = 有前输出 ? 前输出 : 值[j - begin];
            } else {
                for (std::size_t k = 0; k < 分量::数量; ++k)
                    输出[k] = 开[k] ? 核均值(样本数组, 值, begin, end, j, k, 宽[k], 时间有序) : 值[j - begin][k];
            }
            if (!s.是否保持) {
                前输出 = 输出;
                有前输出 = true;
            }
            out[j].变换 = 重组(输出);
        }
        i = end;
    }
    return out;
}

}  // namespace velmora::目标稳定轨迹平滑器
