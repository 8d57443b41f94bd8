/*
 * Joins per-segment stabilization samples into one trajectory. 合成 keeps the valid samples with
 * finite times, sorts each segment by time and appends the segments in the order given, putting
 * generated samples into each positive gap. Those come from 插入桥, which decomposes the two edge
 * transforms, interpolates the parts with an eased weight and rebuilds a matrix with the
 * switched-off parts removed. With two or more segments, a last sort and a merge of equal times
 * precede the fill factor, which is computed over the bridges too.
 */
#include "stabilization/core/多段稳定轨迹合成器.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "stabilization/core/目标稳定变换计算器.h"
#include "stabilization/core/目标稳定轨迹平滑器.h"

namespace velmora::多段稳定轨迹合成器 {

namespace {

// The similarity and perspective parts that a bridge carries.
struct 桥分量 {
    // All zeros is the identity, since the scale is held as a logarithm: exp(0) = 1.
    double tx = 0, ty = 0, 角度 = 0, 对数尺度 = 0, 透视X = 0, 透视Y = 0;
};

桥分量 桥分解(const 目标稳定仿射变换& t) {
    const auto c = 目标稳定轨迹平滑器::分解(t);
    return {c.tx, c.ty, c.角度, c.对数尺度, c.透视X, c.透视Y};
}

double 包角(double d) {
    while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
    return d;
}

double 平滑阶跃(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * x * (x * (6 * x - 15) + 10);
}

桥分量 过渡(const 桥分量& from, const 桥分量& to, double u) {
    桥分量 r;
    r.tx = from.tx + u * (to.tx - from.tx);
    r.ty = from.ty + u * (to.ty - from.ty);
    r.对数尺度 = from.对数尺度 + u * (to.对数尺度 - from.对数尺度);
    r.透视X = from.透视X + u * (to.透视X - from.透视X);
    r.透视Y = from.透视Y + u * (to.透视Y - from.透视Y);
    // Angles take the short way round: from 3.0 to -3.0 the raw difference of -6.0 wraps to about
    // 0.28. Non-finite angles skip the wrap, as an infinite difference would never leave its
    // loops.
    if (std::isfinite(from.角度) && std::isfinite(to.角度))
        r.角度 = from.角度 + u * 包角(to.角度 - from.角度);
    else
        r.角度 = from.角度 + u * (to.角度 - from.角度);
    return r;
}

目标稳定仿射变换 桥变换(桥分量 c, const 目标稳定分量开关& 开关) {
    if (!开关.平移稳定) c.tx = c.ty = 0;
    if (!开关.旋转稳定) c.角度 = 0;
    if (!开关.缩放稳定) c.对数尺度 = 0;
    if (!开关.透视稳定) c.透视X = c.透视Y = 0;
    const double s = std::exp(c.对数尺度);
    const double cs = std::cos(c.角度), sn = std::sin(c.角度);
    return {s * cs, s * sn, -s * sn, s * cs, c.tx, c.ty, c.透视X, c.透视Y, 1};
}

void 插入桥(std::vector<目标稳定轨迹样本>& out, const 目标稳定轨迹样本& L, const 目标稳定轨迹样本& F, double g,
            bool 渐出渐入, const 目标稳定分量开关& 开关) {
    // Between 2 and 24 steps, of which only the n - 1 inner points are written, because L and F
    // are samples of their own segments: a gap of 0.5 gives 30, capped to 24, hence 23 samples.
    const int n = static_cast<int>(std::clamp(std::ceil(60 * g), 2.0, 24.0));
    const 桥分量 a = 桥分解(L.变换), b = 桥分解(F.变换), 单位{};
    const double 置信度 = std::isnan(L.置信度) || std::isnan(F.置信度) ? L.置信度 : std::min(L.置信度, F.置信度);
    for (int i = 1; i < n; ++i) {
        const double t = L.时间 + g * i / n;
        const double K = (t - L.时间) / (g < 1e-9 ? 1e-9 : g);
        桥分量 c;
        if (!渐出渐入) {
            c = 过渡(a, b, 平滑阶跃(K));
        } else if (K < 0.25) {
            // The first quarter eases L's correction out and the last quarter eases F's in, so K =
            // 0.125 is halfway out.
            c = 过渡(a, 单位, 平滑阶跃(4 * K));
        } else if (K > 0.75) {
            c = 过渡(单位, b, 平滑阶跃(4 * (K - 0.75)));
        } else {
            c = 单位;
        }
        目标稳定轨迹样本 s;
        s.时间 = t;
        s.变换 = 桥变换(c, 开关);
        s.是否有效 = true;
        s.是否保持 = false;
        s.是否初始化 = false;
        s.分段编号 = 0;
        s.置信度 = 置信度;
        s.覆盖率 = 1;
        s.残差 = 0;
        s.是否恢复 = false;
        out.push_back(s);
    }
}

void 按时间排序(std::vector<目标稳定轨迹样本>& v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const 目标稳定轨迹样本& l, const 目标稳定轨迹样本& r) { return l.时间 < r.时间; });
}

double 填充倍率(const std::vector<目标稳定轨迹样本>& v, const 目标稳定分量开关& 开关, double W, double H) {
    std::vector<目标稳定仿射变换> ts;
    ts.reserve(v.size());
    for (const auto& s : v) ts.push_back(s.变换);
    return 目标稳定变换计算器::固定填充倍率(ts, 开关.填充边缘, W, H);
}

}  // namespace

多段稳定轨迹合成结果 合成(const std::vector<std::vector<目标稳定轨迹样本>>& 片段数组, const 目标稳定分量开关& 开关,
                         double W, double H) {
    std::vector<std::vector<目标稳定轨迹样本>> segs;
    for (const auto& seg : 片段数组) {
        std::vector<目标稳定轨迹样本> kept;
        for (const auto& s : seg)
            if (s.是否有效 && std::isfinite(s.时间)) kept.push_back(s);
        if (kept.empty()) continue;
        按时间排序(kept);
        segs.push_back(std::move(kept));
    }
    多段稳定轨迹合成结果 result;
    if (segs.empty()) return result;
    if (segs.size() == 1) {
        result.样本数组 = std::move(segs.front());
        result.固定填充倍率 = 填充倍率(result.样本数组, 开关, W, H);
        return result;
    }

    std::vector<目标稳定轨迹样本> out = segs.front();
    for (std::size_t k = 1; k < segs.size(); ++k) {
        // A copy, because 插入桥 appends to out and a reallocation would leave a reference to its
        // last element dangling.
        const 目标稳定轨迹样本 L = out.back();
        const auto& seg = segs[k];
        const 目标稳定轨迹样本& F = seg.front();
        const double gap = F.时间 - L.时间;
        const double 间隔 = std::max(gap, 0.0);
        std::string 策略 = 间隔 > 1      ? "rampOutIn"
                           : 间隔 > 0.25 ? "mediumGapBridge"
                           : 间隔 > 0    ? "shortGapBridge"
                                         : "touchingBridge";
        double R = 间隔;
        if (!(间隔 > 0)) {
            const double own = seg.back().时间 - F.时间;
            R = std::isnan(own) ? 0.15 : std::clamp(own, 0.15, 0.3);
        }
        // Goes only into the diagnostics; the bridge itself spans the whole gap, so a gap of 2
        // reports 0.5 here.
        const double 过渡时长 = std::clamp(R, 0.15, 0.5);
        const 桥分量 a = 桥分解(L.变换), b = 桥分解(F.变换);
        const double 位置跳变 = std::hypot(b.tx - a.tx, b.ty - a.ty);
        if (L.时间 < F.时间) 插入桥(out, L, F, 间隔, 策略 == "rampOutIn", 开关);
        result.接缝诊断数组.push_back({L.时间, F.时间, 间隔, 策略, 过渡时长, 位置跳变, 0, 0});
        out.insert(out.end(), seg.begin(), seg.end());
    }
    按时间排序(out);
    std::vector<目标稳定轨迹样本> dedup;
    dedup.reserve(out.size());
    for (auto& s : out) {
        // Samples within 1e-9 of each other collapse to the last one; at equal times the stable
        // sort makes that the one from the later segment.
        if (!dedup.empty() && std::fabs(s.时间 - dedup.back().时间) <= 1e-9)
            dedup.back() = std::move(s);
        else
            dedup.push_back(std::move(s));
    }
    result.样本数组 = std::move(dedup);
    result.固定填充倍率 = 填充倍率(result.样本数组, 开关, W, H);
    return result;
}

}  // namespace velmora::多段稳定轨迹合成器
