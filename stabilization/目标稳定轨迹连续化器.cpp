/*
 * Blends each run of held samples between its two neighbours, working on a copy. A run that
 * touches either end lacks a neighbour and keeps its transforms.
 */
#include "stabilization/目标稳定轨迹连续化器.h"

#include "stabilization/稳定变换连续插值器.h"

namespace velmora::目标稳定轨迹连续化器 {

std::vector<目标稳定轨迹样本> 连续化(const std::vector<目标稳定轨迹样本>& 样本数组) {
    std::vector<目标稳定轨迹样本> out = 样本数组;
    const std::size_t n = out.size();
    if (n < 3) return out;
    std::size_t j = 0;
    while (j < n) {
        if (!out[j].是否保持) {
            ++j;
            continue;
        }
        std::size_t i = j;
        while (i < n && out[i].是否保持) ++i;
        if (j > 0 && i < n) {
            const auto& before = 样本数组[j - 1];
            const auto& after = 样本数组[i];
            const double t0 = before.时间, t1 = after.时间;
            // Neighbours with equal times would divide by zero, so such a run stays as it is.
            // Neighbours at 1.0 and 2.0 give a sample at 1.25 the weight 0.25.
            if (t1 > t0) {
                for (std::size_t k = j; k < i; ++k)
                    out[k].变换 = 稳定变换连续插值器::插值(before.变换, after.变换, (out[k].时间 - t0) / (t1 - t0));
            }
        }
        j = i;
    }
    return out;
}

}  // namespace velmora::目标稳定轨迹连续化器
