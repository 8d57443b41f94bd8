/*
 * Reduces the scale values of a planar run to a few comparable numbers and offers checks on them.
 * 方向摘要 is where most of it meets: it copies the trace into samples, splits them into an area
 * series and an edge-evidence series, and measures each. The other functions compare two series or
 * two scales, send a point through a pair of affine maps, or build synthetic series. Nothing is
 * kept between calls.
 */
#include "experiments/state/R32A前后向尺度诊断.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "tracking/parity/小目标Planar模型.h"

namespace velmora {

R32A尺度诊断样本 R32A尺度诊断样本::从Trace(const R3PlanarTrace记录& t) {
    R32A尺度诊断样本 s;
    s.帧编号 = t.帧编号;
    s.时间 = t.时间;
    s.方向 = t.方向标签;
    s.局部尺度X = t.局部尺度X;
    s.局部尺度Y = t.局部尺度Y;
    s.局部面积尺度 = t.局部面积尺度;
    s.局部行列式 = t.局部行列式;
    s.视觉边缘尺度证据 = t.视觉边缘尺度证据;
    s.视觉边缘面积尺度证据 = t.视觉边缘面积尺度证据;
    // A missing ratio becomes 0 and cannot be told from a measured 0 afterwards.
    s.面积比 = t.面积比.value_or(0.0);
    s.粗估计面积 = t.粗估计面积;
    s.直接对齐面积 = t.直接对齐面积;
    s.边缘精修面积 = t.边缘精修面积;
    s.原始特征数 = t.原始特征数;
    s.补充候选数 = t.补充候选数;
    s.补充循环拒绝数 = t.补充循环拒绝数;
    s.补充时序拒绝数 = t.补充时序拒绝数;
    s.创建关键帧 = t.创建关键帧;
    s.直接对齐接受 = t.直接对齐接受;
    s.选定运动模型 = t.选定运动模型;
    return s;
}

namespace R32A前后向尺度诊断 {

std::vector<R32A尺度诊断样本> 样本数组(const std::vector<R3PlanarTrace记录>& 记录) {
    std::vector<R32A尺度诊断样本> out;
    out.reserve(记录.size());
    for (const auto& r : 记录) out.push_back(R32A尺度诊断样本::从Trace(r));
    return out;
}

double 高频呼吸(const std::vector<double>& 值) { return 小目标Planar指标::二阶差分RMS(值); }

// Least-squares slope against the sample index, so the unit is change per sample, not per second.
// For 1, 2, 4 the centre index is 1, the numerator 3 and the denominator 2, giving 1.5. Fewer than
// two values give 0.
double 低频斜率(const std::vector<double>& 值) {
    const size_t n = 值.size();
    if (n < 2) return 0;
    const double m = (static_cast<double>(n) - 1) / 2;
    double mean = 0;
    for (double v : 值) mean += v;
    mean /= static_cast<double>(n);
    double numerator = 0, denominator = 0;
    for (size_t i = 0; i < n; ++i) {
        const double di = static_cast<double>(i) - m;
        numerator += di * (值[i] - mean);
        denominator += di * di;
    }
    return denominator > 0 ? numerator / denominator : 0;
}

R32A尺度方向摘要 方向摘要(const std::vector<R3PlanarTrace记录>& 记录) {
    R32A尺度方向摘要 s;
    const auto samples = 样本数组(记录);
    s.样本数 = static_cast<int64_t>(samples.size());
    s.方向 = 记录.empty() ? "unknown" : 记录.front().方向标签;
    std::vector<double> area, evidence;
    double logSum = 0;
    for (const auto& sample : samples) {
        area.push_back(sample.局部面积尺度);
        const double a = sample.局部面积尺度, e = sample.视觉边缘面积尺度证据;
        // The logarithm needs both values finite and positive. Skipped frames leave no gap in the
        // evidence series, so its slope is per kept sample, while the area series keeps every
        // frame.
        if (std::isfinite(a) && a > 0 && std::isfinite(e) && e > 0) {
            evidence.push_back(e);
            logSum += std::fabs(std::log(a / e));
        }
    }
    if (!area.empty()) {
        s.局部面积首值 = area.front();
        s.局部面积末值 = area.back();
    }
    s.高频呼吸 = 高频呼吸(area);
    s.低频斜率 = 低频斜率(area);
    s.视觉证据斜率 = 低频斜率(evidence);
    s.估计与视觉证据平均对数差 = evidence.empty() ? 0 : logSum / static_cast<double>(evidence.size());
    // The small margin keeps rounding noise on a flat series from counting as growth.
    s.仍在增长 = s.低频斜率 > 1e-6;
    return s;
}

std::pair<double, double> 呼吸与漂移(const std::vector<double>& 值) {
    return {高频呼吸(值), std::fabs(低频斜率(值))};
}

double 斜率差(const std::vector<double>& 第一, const std::vector<double>& 第二) {
    if (第一.empty() || 第二.empty()) return 0;
    return std::fabs(低频斜率(第一) - 低频斜率(第二));
}

// Symmetric in its arguments: 2 against 1 and 1 against 2 both give about 0.693. The infinity for
// unusable input makes 一致性通过 fail, as that requires finite values.
double 对数比距离(double a, double b) {
    if (!(std::isfinite(a) && a > 0 && std::isfinite(b) && b > 0)) return std::numeric_limits<double>::infinity();
    return std::fabs(std::log(a / b));
}

bool 是否增长(const std::vector<double>& 值, double 阈值) { return 阈值 < 低频斜率(值); }

// Applies f first, then b, and measures from 参考点, so pass the same point twice for a pure
// round-trip error. With shifts of 3 and then -2.5 along x, the origin returns to (0.5, 0) and the
// error is 0.5.
double 往返误差(const R32A仿射变换& f, const R32A仿射变换& b, std::pair<double, double> 参考点,
               std::pair<double, double> 点) {
    const auto apply = [](const R32A仿射变换& t, std::pair<double, double> p) {
        return std::pair{t.a * p.first + t.c * p.second + t.tx, t.b * p.first + t.d * p.second + t.ty};
    };
    const auto back = apply(b, apply(f, 点));
    return std::hypot(back.first - 参考点.first, back.second - 参考点.second);
}

bool 一致性通过(double 点误差, double 尺度差, double 误差容差, double 尺度容差) {
    // Tolerances have a floor: asking for 0.05 still accepts an error of 0.08. Written this way
    // round, a NaN tolerance also falls back to the floor.
    const double errorTolerance = 误差容差 >= 0.1 ? 误差容差 : 0.1;
    const double scaleTolerance = 尺度容差 >= 0.25 ? 尺度容差 : 0.25;
    return std::isfinite(点误差) && std::isfinite(尺度差) && 点误差 <= errorTolerance && 尺度差 <= scaleTolerance;
}

std::vector<double> 线性序列(int64_t 数量, double 起点, double 终点) {
    if (数量 < 1) return {};
    if (数量 == 1) return {起点};
    std::vector<double> out;
    out.reserve(static_cast<size_t>(数量));
    for (int64_t i = 0; i < 数量; ++i) {
        // Dividing by count minus one makes both ends part of the series: five values from 0 to 1
        // are 0, 0.25, 0.5, 0.75 and 1. A count of one returned earlier, as it would divide by
        // zero.
        out.push_back(起点 + (终点 - 起点) * static_cast<double>(i) / static_cast<double>(数量 - 1));
    }
    return out;
}

std::vector<double> 合成面积尺度序列(int64_t 数量, double 参考值, double 增长, double 呼吸幅度) {
    if (数量 < 1 || !(参考值 > 0)) return {};
    std::vector<double> out;
    out.reserve(static_cast<size_t>(数量));
    for (int64_t i = 0; i < 数量; ++i) {
        const double t = 数量 == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(数量 - 1);
        const double g = 1 + 增长 * t;
        // g is a linear scale, squared to give an area, so a growth of 0.1 ends near 1.21. The
        // sine vanishes at both ends, so breathing only bends the middle. The lower bound keeps
        // values positive, as the log-ratio measures need.
        out.push_back(std::max(g * g * (1 + 呼吸幅度 * std::sin(std::numbers::pi * t)), 1e-6));
    }
    return out;
}

bool 无强制尺度标记(const std::set<std::string>& 标记) {
    if (标记.count("scaleClamp") || 标记.count("fixedTargetSize")) return false;
    return !标记.count("reverseForcedShrink");
}

}  // namespace R32A前后向尺度诊断

}  // namespace velmora
