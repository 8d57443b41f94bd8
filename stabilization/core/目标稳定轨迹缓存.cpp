/*
 * Holds finished trajectory pieces and answers which transform applies at a given time. 变换 first
 * holds the end samples for times outside the trajectory, then finds the piece containing the
 * time, interpolates between the two neighbouring samples and applies the fixed edge-fill zoom
 * last. 记录首尾 must run after the pieces are final, because it stores indexes into them.
 */
#include "stabilization/core/目标稳定轨迹缓存.h"

#include <algorithm>
#include <cmath>

#include "stabilization/core/稳定变换连续插值器.h"

namespace velmora {

目标稳定轨迹缓存::目标稳定轨迹缓存(std::vector<片段> 片段数组, double 固定边缘填充倍率, 目标稳定防抖模式 模式,
                                   bool 是否启用填充, std::optional<目标稳定变换计算器::边缘填充结果> 边缘填充结果)
    : 片段数组_(std::move(片段数组)),
      固定边缘填充倍率_(固定边缘填充倍率),
      边缘填充结果_(边缘填充结果.value_or(目标稳定变换计算器::边缘填充结果{固定边缘填充倍率, 固定边缘填充倍率, false})),
      模式_(模式),
      是否启用填充_(是否启用填充) {
    记录首尾();
}

void 目标稳定轨迹缓存::记录首尾() {
    最早_.reset();
    最晚_.reset();
    for (std::size_t p = 0; p < 片段数组_.size(); ++p) {
        const auto& samples = 片段数组_[p].样本数组;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = samples[i].时间;
            // Strict comparisons keep the first of several samples with equal times.
            if (!最早_ || t < 取(*最早_).时间) 最早_ = 位置{p, i};
            if (!最晚_ || t > 取(*最晚_).时间) 最晚_ = 位置{p, i};
        }
    }
}

std::size_t 目标稳定轨迹缓存::样本总数() const {
    std::size_t n = 0;
    for (const auto& p : 片段数组_) n += p.样本数组.size();
    return n;
}

std::optional<目标稳定仿射变换> 目标稳定轨迹缓存::变换(double t, double W, double H) const {
    if (!std::isfinite(t) || !最早_ || !最晚_) return std::nullopt;
    const double ratio = 是否启用填充_ ? 固定边缘填充倍率_ : 1.0;
    const auto fill = [&](const 目标稳定仿射变换& m) { return 目标稳定变换计算器::应用边缘填充(m, W, H, ratio); };

    if (t < 取(*最早_).时间) return fill(取(*最早_).变换);
    if (t > 取(*最晚_).时间) return fill(取(*最晚_).变换);

    for (const auto& piece : 片段数组_) {
        const auto& s = piece.样本数组;
        if (s.empty()) continue;
        const double first = s.front().时间, last = s.back().时间;
        if (!(first - 1e-6 <= t && t <= last + 1e-6)) continue;
        // A time within the 1e-6 slack outside the piece is pulled onto its end sample, so it is
        // never extrapolated.
        const double v = std::clamp(t, first, last);
        const auto it = std::lower_bound(s.begin(), s.end(), v,
                                         [](const 目标稳定轨迹样本& x, double value) { return x.时间 < value; });
        if (it == s.begin()) return fill(it->变换);
        if (it == s.end()) return fill(s.back().变换);
        const auto& prev = *(it - 1);
        const double t0 = prev.时间, t1 = it->时间;
        if (!(t0 < t1)) return fill(prev.变换);
        // With samples at 1.00 and 1.04, a lookup at 1.01 gives f = 0.25.
        const double f = std::clamp((v - t0) / (t1 - t0), 0.0, 1.0);
        return fill(稳定变换连续插值器::插值(prev.变换, it->变换, f));
    }
    return std::nullopt;
}

}  // namespace velmora
