/*
 * Turns matched feature points into evidence about how a tracked target changes size and shape,
 * and decides how far to believe it. Point pairs are first reduced to a median distance ratio with
 * its spread, and the gate then weighs that against the model's scale, the confidence and the
 * trend to pass the raw area or keep the last reliable one. Separate helpers judge whether an
 * affine model earns its place over a similarity, summarise how points spread over a region, and
 * split a scale series into slow drift and fast wobble. No state is kept between calls: run
 * lengths and trends come in as arguments.
 */
#include "tracking/parity/PellmarkParity尺度门.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace velmora {

// Non-finite values must go first, since a NaN breaks the ordering nth_element relies on. The
// vector is taken by value, so the caller's order survives.
std::optional<double> PellmarkParity中位数(std::vector<double> 值) {
    std::erase_if(值, [](double v) { return !std::isfinite(v); });
    if (值.empty()) return std::nullopt;
    // The middle values without sorting the rest (the pairwise ratios run to thousands).
    const size_t n = 值.size();
    const auto middle = 值.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(值.begin(), middle, 值.end());
    if (n % 2 == 1) return *middle;
    // After nth_element nothing before the middle exceeds it, so the lower middle value is the
    // maximum of the front part: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    return (*std::max_element(值.begin(), middle) + *middle) / 2;
}

// Row-major cell 0 to 15 of a 4 x 4 grid, with points outside clamped to the border cells. In a
// 200 x 100 region (150, 60) falls in row 2, column 3, so cell 11.
int PellmarkParity网格单元(const 点& p, int64_t 宽度, int64_t 高度) {
    // In doubles, so that a coordinate far outside cannot overflow an integer conversion.
    auto index = [](double v, int64_t size) {
        const double t = std::trunc(v * 4 / static_cast<double>(size));
        // Written as a negation so that NaN lands here too and never reaches the integer cast.
        if (!(t >= 0)) return 0;
        return t > 3 ? 3 : static_cast<int>(t);
    };
    return index(p.y, 高度) * 4 + index(p.x, 宽度);
}

// Distances between points ignore shift and rotation, so their ratio measures scale alone. The
// median withstands a few bad points: one among ten touches only 9 of the 45 pairs.
PellmarkParity尺度证据 PellmarkParity尺度证据::从特征对(const std::vector<点>& 参考点, const std::vector<点>& 当前点,
                                                         const std::vector<bool>& 内点掩码, double 模型尺度,
                                                         double 四边形尺度) {
    if (参考点.size() != 当前点.size()) return 无();
    auto finite = [](const 点& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    std::vector<size_t> support;
    // A mask shorter than the point lists counts the points beyond its end as outliers.
    for (size_t i = 0; i < 参考点.size(); ++i)
        if (i < 内点掩码.size() && 内点掩码[i] && finite(参考点[i]) && finite(当前点[i])) support.push_back(i);
    PellmarkParity尺度证据 e;
    e.支持点数 = static_cast<int64_t>(support.size());
    e.模型尺度 = 模型尺度;
    e.四边形尺度 = 四边形尺度;
    if (support.size() < 2) return e;
    std::vector<double> ratios;
    for (size_t a = 0; a < support.size(); ++a) {
        for (size_t b = a + 1; b < support.size(); ++b) {
            const 点 r = 参考点[support[a]] - 参考点[support[b]];
            const double d = std::hypot(r.x, r.y);
            // Coincident reference points have no usable distance to divide by.
            if (!(d > 1e-6)) continue;
            const 点 c = 当前点[support[a]] - 当前点[support[b]];
            const double ratio = std::hypot(c.x, c.y) / d;
            // The bounds also keep out a ratio of zero, from points that collapsed together, so
            // the gate's logarithm of the median stays finite.
            if (std::isfinite(ratio) && ratio > 0.01 && ratio < 100) ratios.push_back(ratio);
        }
    }
    e.支持对数 = static_cast<int64_t>(ratios.size());
    const auto median = PellmarkParity中位数(ratios);
    if (!median) return e;
    e.中位尺度 = *median;
    std::vector<double> deviations;
    deviations.reserve(ratios.size());
    for (double r : ratios) deviations.push_back(std::fabs(r - *median));
    // The spread is in ratio units, not logs: ratios 1.0, 1.1 and 1.5 have median 1.1, deviations
    // 0.1, 0 and 0.4, and so a MAD of 0.1.
    e.MAD = PellmarkParity中位数(std::move(deviations)).value_or(无效值());
    return e;
}

// Says only that the numbers are usable; the gate asks for more, such as four support points.
bool PellmarkParity尺度证据::是否有效() const {
    return 中位尺度 > 0 && std::isfinite(中位尺度) && std::isfinite(MAD) && 支持点数 > 0;
}

// The checks run in order and the first to fail supplies the reason. A held result carries the
// last reliable area, any other the raw one.
PellmarkParity尺度门控决策 PellmarkParity尺度门控决策::决定(
    PellmarkParity尺度门模式 默认模式, const PellmarkParity尺度证据& e, int64_t 连续同向帧数, int64_t 要求连续证据帧数,
    std::optional<PellmarkParity尺度门模式> 模式, int64_t 趋势帧数, int64_t 趋势方向, int64_t 趋势最小帧数,
    double 原始面积, double 上一可靠面积, double 整体置信度, double MAD上限, double 模型一致性对数阈值,
    double 弱证据对数阈值, double 趋势累计对数变化, double 趋势方向一致率, double 趋势最小累计对数变化,
    double 趋势最小单帧对数变化, double 趋势最小方向一致率) {
    using R = PellmarkParity尺度门结果;
    using M = PellmarkParity尺度门模式;
    const M mode = 模式.value_or(默认模式);
    auto make = [&](R result, std::string reason) {
        return PellmarkParity尺度门控决策{result, std::move(reason), result == R::held ? 上一可靠面积 : 原始面积,
                                          趋势累计对数变化, 趋势方向一致率, 趋势帧数};
    };
    // Comes before the area checks, so in this mode the raw area passes whatever its value.
    if (mode == M::关闭) return make(R::off, "接受 Raw 尺度（仅诊断）");
    auto positiveFinite = [](double v) { return v > 0 && std::isfinite(v); };
    if (!positiveFinite(原始面积) || !positiveFinite(上一可靠面积)) return make(R::held, "面积无效，保持上一可靠尺度");
    if (!positiveFinite(e.中位尺度) || !std::isfinite(e.MAD) || e.支持点数 < 1)
        return make(R::held, "没有足够的特征对尺度证据");
    if (e.支持点数 < 4) return make(R::held, "尺度内点少于 4 点");
    if (e.MAD > MAD上限) return make(R::held, "特征对尺度 MAD 过大");
    // In logs growth and shrinkage weigh alike: doubling is +0.693, halving -0.693.
    const double s = std::log(e.中位尺度);
    if (std::fabs(s - std::log(std::max(e.模型尺度, 1e-9))) > 模型一致性对数阈值)
        return make(R::held, "特征对与模型尺度不一致");
    if (整体置信度 < 0.6) return make(R::held, "整体置信度不足以接受尺度");
    const bool strong = std::fabs(s) >= 弱证据对数阈值 && 连续同向帧数 >= std::max<int64_t>(要求连续证据帧数, 1);
    // A negative threshold switches this test off.
    const bool singleFrameEnough = 趋势最小单帧对数变化 < 0 || std::fabs(s) >= 趋势最小单帧对数变化;
    if (mode == M::D趋势) {
        // With a negative threshold any accumulated change will do, as long as it is known (not
        // NaN).
        const bool accumulated = 趋势最小累计对数变化 >= 0 ? std::fabs(趋势累计对数变化) >= 趋势最小累计对数变化
                                                            : !std::isnan(趋势累计对数变化);
        const bool trend = singleFrameEnough && 趋势帧数 >= std::max<int64_t>(趋势最小帧数, 1) && accumulated &&
                           趋势方向一致率 >= std::clamp(趋势最小方向一致率, 0.0, 1.0) && 趋势方向 != 0;
        if (trend) {
            // A trend cannot carry a frame that moves against it: with direction 1 and s = -0.02
            // only strong evidence accepts, otherwise the step falls through to the hold below.
            const bool agree = 趋势方向 == (s > 0 ? 1 : -1);
            if (agree) return make(R::accepted, "特征对、模型与累计同向尺度趋势证据一致");
            if (strong) return make(R::accepted, "特征对、模型与四边形尺度证据一致");
        } else if (strong) {
            return make(R::accepted, "特征对、模型与四边形尺度证据一致");
        }
        return make(R::held, singleFrameEnough ? "等待累计同向尺度趋势证据" : "尺度变化低于弱证据阈值");
    }
    if (strong) return make(R::accepted, "特征对、模型与四边形尺度证据一致");
    return make(R::held, "尺度变化低于弱证据阈值");
}

// Passing takes a lower residual, a sign of real shear or uneven scale, and enough support with
// confidence; a better residual alone is not enough, since an affine model has more freedom to fit
// noise. The measures are filled in even on refusal.
PellmarkParityAffine几何证据 PellmarkParityAffine几何证据::评估(
    const PellmarkParity模型证据& a, const std::optional<PellmarkParity模型证据>& similarity, const PellmarkParity配置& c) {
    PellmarkParityAffine几何证据 g;
    // The absolute log makes the axes interchangeable: 1.2 to 1 and 1 to 1.2 both give 0.182.
    g.各向异性 = std::fabs(std::log(std::max(a.矩阵.尺度X(), 1e-9) / std::max(a.矩阵.尺度Y(), 1e-9)));
    const double shear = a.矩阵.剪切量();
    g.剪切量 = (std::isnan(shear) || shear < 0) ? 0 : shear;
    g.内点数 = a.内点数;
    g.内点比例 = a.内点比例;
    g.覆盖率 = a.覆盖率;
    g.置信度 = a.整体置信度;
    const std::string notImproved = "Affine相对Similarity的残差改善不足";
    g.残差改善 = std::numeric_limits<double>::quiet_NaN();
    if (!similarity) {
        g.原因 = notImproved;
        return g;
    }
    g.残差改善 = similarity->重投影误差 - a.重投影误差;
    if (!std::isfinite(g.残差改善)) {
        g.原因 = notImproved;
        return g;
    }
    // The stricter of the two limits applies. With an absolute limit of 0.2 and a relative one of
    // 0.1, a similarity error of 4 demands a gain above 0.4, an error of 1 one above 0.2.
    const double threshold = std::max(c.模型升级绝对改善, c.模型升级相对改善 * similarity->重投影误差);
    const bool improved = g.残差改善 > threshold;
    const bool evidence = g.剪切量 >= c.Stage44B最小Affine剪切证据 || g.各向异性 >= c.Stage44B最小Affine各向异性证据;
    const bool support = g.内点数 >= c.Stage44B最小Affine内点数 && g.内点比例 >= c.Stage44B最小Affine内点比例 &&
                         g.覆盖率 >= c.Stage44B最小Affine覆盖率;
    if (!improved) {
        g.原因 = notImproved;
    } else if (!evidence) {
        g.原因 = "Affine缺少独立非均匀尺度或剪切证据";
    } else if (!support || g.置信度 < c.Stage44B最小Affine置信度) {
        g.原因 = "Affine内点/覆盖率/置信度证据不足";
    } else {
        g.通过 = true;
        g.原因 = "Affine残差改善且有非均匀尺度/剪切证据";
    }
    return g;
}

namespace {

// Twice the signed area of triangle o, a, b; zero when they are collinear, and the sign tells the
// turn's direction.
double cross(const 点& o, const 点& a, const 点& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

}  // namespace

PellmarkParity特征几何摘要 PellmarkParity特征几何摘要::从点(const std::vector<点>& points, int64_t 宽度, int64_t 高度) {
    if (points.empty() || 宽度 <= 0 || 高度 <= 0) return 空();
    std::vector<点> p;
    for (const auto& q : points)
        if (std::isfinite(q.x) && std::isfinite(q.y)) p.push_back(q);
    if (p.empty()) return 空();
    PellmarkParity特征几何摘要 s;
    std::set<int> cells;
    double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y, sx = 0, sy = 0;
    for (const auto& q : p) {
        cells.insert(PellmarkParity网格单元(q, 宽度, 高度));
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
        sx += q.x;
        sy += q.y;
    }
    // Each of the 16 cells counts 1/16, so five occupied cells give 0.3125.
    s.网格占用率 = static_cast<double>(cells.size()) * 0.0625;
    s.外接框 = {minX, minY, maxX - minX, maxY - minY};
    // Monotone chain hull.
    std::vector<点> sorted = p;
    // The hull passes need this order, with y breaking ties in x.
    std::sort(sorted.begin(), sorted.end(), [](const 点& a, const 点& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<点> hull(2 * sorted.size());
    size_t k = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
        hull[k++] = sorted[i];
    }
    // The second chain runs back from the last but one point, the last being on the hull already.
    // The floor t keeps its pops from eating into the first chain.
    for (size_t i = sorted.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], sorted[i - 1]) <= 0) --k;
        hull[k++] = sorted[i - 1];
    }
    // The second chain ends on the starting point again, so that duplicate is dropped; a single
    // point is kept.
    hull.resize(k > 1 ? k - 1 : k);
    if (hull.size() >= 3) {
        double area = 0;
        for (size_t i = 0; i < hull.size(); ++i) {
            const 点& a = hull[i];
            const 点& b = hull[(i + 1) % hull.size()];
            area += a.x * b.y - b.x * a.y;
        }
        s.凸包面积 = std::fabs(area) / 2;
    }
    const double n = static_cast<double>(p.size());
    const double mx = sx / n, my = sy / n;
    double vx = 0, vy = 0;
    for (const auto& q : p) {
        vx += (q.x - mx) * (q.x - mx);
        vy += (q.y - my) * (q.y - my);
    }
    // Divides by n, so a lone point has a spread of 0 rather than an undefined one.
    s.横向离散 = std::sqrt(vx / n);
    s.纵向离散 = std::sqrt(vy / n);
    return s;
}

// Works in logs, so equal relative changes count equally. The output series are indexed by valid
// sample, not by position in 样本.
PellmarkParity尺度诊断结果 PellmarkParity尺度诊断结果::分析(const std::vector<double>& 样本, double 采样间隔) {
    PellmarkParity尺度诊断结果 r;
    for (double s : 样本)
        if (s > 0 && std::isfinite(s)) r.对数尺度.push_back(std::log(s));
    const size_t n = r.对数尺度.size();
    r.有效样本数 = static_cast<int64_t>(n);
    if (n == 0) return r;
    const auto& L = r.对数尺度;
    const double dt = std::max(采样间隔, 1e-6);
    // Entry 0 has no predecessor and stays 0, which keeps the series aligned with the log scales.
    r.一阶差分.assign(n, 0);
    for (size_t i = 1; i < n; ++i) r.一阶差分[i] = L[i] - L[i - 1];
    for (double d : r.一阶差分) r.速度.push_back(d / dt);
    r.加速度.assign(n, 0);
    for (size_t i = 1; i < n; ++i) r.加速度[i] = (r.速度[i] - r.速度[i - 1]) / dt;
    for (size_t i = 0; i < n; ++i) {
        // The slow part is a centred mean of up to nine samples, cut short at the ends: the first
        // of twenty averages only samples 0 to 4. Slow and fast parts add back up to the log
        // scale.
        const size_t lo = i >= 4 ? i - 4 : 0;
        const size_t hi = std::min(n - 1, i + 4);
        double sum = 0;
        for (size_t j = lo; j <= hi; ++j) sum += L[j];
        r.低频分量.push_back(sum / static_cast<double>(hi - lo + 1));
        r.高频呼吸.push_back(L[i] - r.低频分量.back());
    }
    const auto [lo, hi] = std::minmax_element(r.低频分量.begin(), r.低频分量.end());
    r.低频幅度 = *hi - *lo;
    double squares = 0, peak = 0;
    for (double h : r.高频呼吸) {
        squares += h * h;
        peak = std::max(peak, std::fabs(h));
    }
    r.高频呼吸RMS = std::sqrt(squares / static_cast<double>(n));
    r.高频呼吸峰值 = peak;
    // Per sample, not per unit of time, and from the end points alone: logs 0, 0.5, 0.3 give 0.15.
    r.长期斜率 = n < 2 ? 0 : (L[n - 1] - L[0]) / static_cast<double>(n - 1);
    return r;
}

}  // namespace velmora
