/*
 * Numeric helpers for refining a small target below pixel precision on 8-bit, single-channel
 * images. Gradient samples taken from the pixels feed the choice of edge anchors, while peak
 * interpolation and candidate scoring work on plain numbers. A second group weighs residuals into
 * one objective, damps parameter steps by confidence and decides whether a refinement is kept. The
 * functions share no state, and bad input mostly yields a neutral value or a refusal.
 */
#include "experiments/state/R32小目标亚像素诊断.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::string_view 显示名称(R32亚像素Cue cue) {
    switch (cue) {
        case R32亚像素Cue::intensity: return "Intensity";
        case R32亚像素Cue::gradient: return "Gradient";
        case R32亚像素Cue::edge: return "Edge";
        case R32亚像素Cue::stableTexture: return "Stable Texture";
    }
    // Reached by a value that no case names. Without a default label, compilers can warn when an
    // enumerator is left out.
    return "";
}

namespace R32小目标亚像素诊断 {

namespace {
// Pixels are row-major without padding. The sign tests come first so that the unsigned casts
// cannot wrap, and at() does no bounds check, so callers run this before reading.
bool sizeMatches(const std::vector<uint8_t>& p, int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && static_cast<uint64_t>(p.size()) == static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}
double at(const std::vector<uint8_t>& p, int64_t w, int64_t x, int64_t y) {
    return p[static_cast<size_t>(y * w + x)];
}
// Infinity gives 0 as well, not 1: a non-finite confidence counts as none.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

// Central differences are not halved, so a ramp of 10 per pixel gives a gradient of 20. Border
// pixels lack a neighbour and are skipped: a 5 by 4 image yields 6 samples.
std::vector<R32梯度样本> 梯度样本(const std::vector<uint8_t>& 像素, int64_t 宽度, int64_t 高度) {
    std::vector<R32梯度样本> out;
    if (宽度 < 3 || 高度 < 3 || !sizeMatches(像素, 宽度, 高度)) return out;
    out.reserve(static_cast<size_t>((宽度 - 2) * (高度 - 2)));
    for (int64_t y = 1; y <= 高度 - 2; ++y) {
        for (int64_t x = 1; x <= 宽度 - 2; ++x) {
            const double gx = at(像素, 宽度, x + 1, y) - at(像素, 宽度, x - 1, y);
            const double gy = at(像素, 宽度, x, y + 1) - at(像素, 宽度, x, y - 1);
            out.push_back({x, y, gx, gy, std::hypot(gx, gy), std::atan2(gy, gx)});
        }
    }
    return out;
}

// A size mismatch gives an empty mask. An image too small for inner pixels gives a full-size mask
// that is all false, and border pixels are false in any mask.
std::vector<bool> 稳定纹理掩码(const std::vector<uint8_t>& 像素, int64_t 宽度, int64_t 高度, uint8_t 亮度下限,
                               uint8_t 亮度上限, double 梯度阈值) {
    if (!sizeMatches(像素, 宽度, 高度)) return {};
    std::vector<bool> mask(static_cast<size_t>(宽度 * 高度), false);
    if (宽度 < 3 || 高度 < 3) return mask;
    // A negative or NaN threshold becomes 0, leaving brightness as the only test.
    const double threshold = 梯度阈值 > 0 ? 梯度阈值 : 0.0;
    for (int64_t y = 1; y <= 高度 - 2; ++y) {
        for (int64_t x = 1; x <= 宽度 - 2; ++x) {
            const double v = at(像素, 宽度, x, y);
            if (v < 亮度下限 || v > 亮度上限) continue;
            const double gx = at(像素, 宽度, x + 1, y) - at(像素, 宽度, x - 1, y);
            const double gy = at(像素, 宽度, x, y + 1) - at(像素, 宽度, x, y - 1);
            mask[static_cast<size_t>(y * 宽度 + x)] = std::hypot(gx, gy) >= threshold;
        }
    }
    return mask;
}

std::vector<R32边缘锚点> 选择边缘锚点(const std::vector<R32梯度样本>& 样本, int64_t 最大数量, double 最小强度,
                                      double 最小间距) {
    std::vector<R32边缘锚点> anchors;
    if (最大数量 < 1) return anchors;
    std::vector<R32梯度样本> ordered = 样本;
    // Strongest first, so a weaker sample can never displace a stronger neighbour. The stable sort
    // keeps ties in input order, which makes the choice repeatable.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const R32梯度样本& a, const R32梯度样本& b) { return a.强度 > b.强度; });
    // Sample coordinates are whole pixels, so at the floor of 0.5 only a repeat of the same pixel
    // is too close.
    const double spacing = std::max(最小间距, 0.5);
    for (const auto& s : ordered) {
        if (static_cast<int64_t>(anchors.size()) >= 最大数量) break;
        if (s.强度 < 最小强度) continue;
        const bool close = std::any_of(anchors.begin(), anchors.end(), [&](const R32边缘锚点& a) {
            return std::hypot(a.x - static_cast<double>(s.x), a.y - static_cast<double>(s.y)) < spacing;
        });
        if (close) continue;
        anchors.push_back({static_cast<double>(s.x), static_cast<double>(s.y), std::cos(s.方向), std::sin(s.方向), s.强度, 1.0});
    }
    return anchors;
}

// Vertex of the parabola through samples at -1, 0 and 1, as an offset from the middle one. For 1,
// 3, 2 the curvature is -3 and the offset about 0.17, towards the larger neighbour. A nearly
// straight line has no usable vertex and gives 0.
double 抛物线峰值偏移(double a, double b, double c) {
    const double d = a - 2 * b + c;
    if (!std::isfinite(d) || std::fabs(d) <= 1e-10) return 0;
    const double offset = 0.5 * (a - c) / d;
    if (!std::isfinite(offset)) return 0;
    return std::clamp(offset, -0.5, 0.5);
}

R32边缘候选 评估边缘候选(double 偏移, double 响应, double 方向一致性, double 最小分数, double 最小方向一致性,
                         double 搜索半径) {
    R32边缘候选 c;
    const double score = 0.65 * 响应 + 0.35 * 方向一致性;
    c.分数 = std::isfinite(score) ? std::clamp(score, 0.0, 1.0) : 0.0;
    c.方向一致性 = 方向一致性;
    // An out-of-range offset still reports its score and direction agreement, but is neither
    // stored nor accepted. The search radius counts as at least 0.5.
    if (!std::isfinite(偏移) || std::fabs(偏移) > std::max(搜索半径, 0.5)) return c;
    c.偏移 = 偏移;
    c.是否接受 = c.分数 >= 最小分数 && 方向一致性 >= 最小方向一致性;
    return c;
}

// Full confidence within the tolerance, then falling inversely: a step of 2 at tolerance 0.5 gives
// 0.25.
double 增量置信度(double 增量, double 容差) {
    const double t = 容差 >= 1e-6 ? 容差 : 1e-6;
    const double a = std::fabs(增量);
    return a <= t ? 1.0 : t / a;
}

double 联合目标(double 梯度残差, double 边缘残差, double 参数步长, double 边缘权重, double 参数权重) {
    const auto nonNegative = [](double v) { return std::isnan(v) ? v : std::max(v, 0.0); };
    const double g = nonNegative(梯度残差), e = nonNegative(边缘残差), p = nonNegative(参数步长);
    const double ew = nonNegative(边缘权重), pw = nonNegative(参数权重);
    // A non-finite residual costs a fixed penalty instead of spoiling the sum: 4.5 here equals a
    // gradient residual of 10. Residuals 2 and 1 with step 0.5 and weights 0.35 and 0.02 give 0.9
    // + 0.35 + 0.01 = 1.26.
    const double gradientTerm = std::isfinite(g) ? 0.45 * g : 4.5;
    return gradientTerm + ew * (std::isfinite(e) ? e : 2.0) + pw * (std::isfinite(p) ? p : 2.0);
}

double 夹取置信度(double 值) { return clamp01(值); }

R32参数门控证据 门控证据(double 平移, double 旋转, double 尺度, double 仿射, double 透视) {
    return {clamp01(平移), clamp01(旋转), clamp01(尺度), clamp01(仿射), clamp01(透视)};
}

// Doubtful scale steps are damped, not dropped: 0.2 becomes 0.03 at confidence 0.3 and 0.1 at 0.5.
// A confidence of exactly 0.35 or 0.7 falls in the higher band.
double 门控尺度增量(double 增量, double 尺度置信度) {
    if (!std::isfinite(增量)) return 0;
    if (尺度置信度 < 0.35) return 增量 * 0.15;
    if (尺度置信度 < 0.7) return 增量 * 0.5;
    return 增量;
}

double 门控透视增量(double 增量, double 透视置信度) {
    if (!std::isfinite(增量)) return 0;
    return 透视置信度 < 0.65 ? 增量 * 0.05 : 增量;
}

// The first failing check decides the reason, so broken geometry is reported before a bad
// objective or an area change above 0.2.
R32精修验收结果 验收精修(bool 几何有效, double 之前目标, double 之后目标, double 面积变化) {
    if (!几何有效) return {false, true, "几何无效"};
    if (!std::isfinite(之前目标) || !std::isfinite(之后目标)) return {false, true, "联合目标非有限"};
    if (std::isnan(面积变化) || std::fabs(面积变化) > 0.2) return {false, true, "面积变化过大"};
    // The objective must fall by more than 1e-6, so a tie or mere rounding gain does not count as
    // improvement.
    if (之后目标 < 之前目标 - 1e-6) return {true, false, "联合目标改善"};
    return {false, false, "目标未改善"};
}

int 模型自由度(小目标Planar运动模型 模型) { return 自由度(模型); }

bool 是否透视模型(小目标Planar运动模型 模型) { return 模型 == 小目标Planar运动模型::homography; }

double 二阶差分RMS(const std::vector<double>& v) { return 小目标Planar指标::二阶差分RMS(v); }

double 序列抖动(const std::vector<double>& 值) { return 小目标Planar指标::二阶差分RMS(值); }

// Jitter is measured per axis and then combined as a vector length.
double 中心抖动(const std::vector<std::pair<double, double>>& 点) {
    std::vector<double> xs, ys;
    for (const auto& [x, y] : 点) {
        xs.push_back(x);
        ys.push_back(y);
    }
    return std::hypot(二阶差分RMS(xs), 二阶差分RMS(ys));
}

double 首分量抖动(const std::vector<std::pair<double, double>>& 对) {
    std::vector<double> first;
    for (const auto& p : 对) first.push_back(p.first);
    return 二阶差分RMS(first);
}

double 按像素归一化(double 值, double 像素数) { return 小目标Planar指标::按像素归一化(值, 像素数); }

}  // namespace R32小目标亚像素诊断

}  // namespace velmora
