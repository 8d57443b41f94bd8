/*
 * Decides from per-frame outcomes how far a track can be relied on, which views are kept, and how
 * well two runs agree. The state machine's four calls share consecutive-frame counters: a valid
 * frame clears the failure counts, a failed one clears the good count. The library measures a
 * candidate against its stored views before keeping it. The two-run comparison only reads its
 * inputs.
 */
#include "tracking/planar/R3Planar质量.h"

#include <cmath>
#include <map>

#include "tracking/planar/R3Planar指标.h"

namespace velmora {

R3Planar状态 R3Planar质量状态机::记录有效帧(bool 质量好) {
    连续坏帧数 = 0;
    连续恢复失败数 = 0;
    // Counts valid frames whatever their quality; the threshold below is tested only when the
    // current one is good.
    连续好帧数 += 1;
    if (状态 == R3Planar状态::lost) return 状态;
    if (质量好) {
        if ((状态 == R3Planar状态::degraded || 状态 == R3Planar状态::recovering) && 连续好帧数 >= 配置.恢复后稳定所需好帧数) {
            状态 = R3Planar状态::stable;
        }
    } else {
        状态 = R3Planar状态::degraded;
    }
    return 状态;
}

R3Planar状态 R3Planar质量状态机::记录失败帧() {
    连续好帧数 = 0;
    连续坏帧数 += 1;
    if (状态 == R3Planar状态::lost) return 状态;
    状态 = 连续坏帧数 >= 配置.进入Recovering连续失败帧数 ? R3Planar状态::recovering : R3Planar状态::degraded;
    return 状态;
}

R3Planar状态 R3Planar质量状态机::记录恢复失败() {
    连续恢复失败数 += 1;
    状态 = 连续恢复失败数 >= 配置.进入Lost连续恢复失败帧数 ? R3Planar状态::lost : R3Planar状态::recovering;
    return 状态;
}

R3Planar状态 R3Planar质量状态机::记录恢复成功(bool 质量好) {
    连续坏帧数 = 0;
    连续恢复失败数 = 0;
    if (质量好) {
        // Preset to the threshold, so a good recovery is stable at once without waiting for
        // further frames.
        连续好帧数 = 配置.恢复后稳定所需好帧数;
        状态 = R3Planar状态::stable;
    } else {
        连续好帧数 = 0;
        状态 = R3Planar状态::degraded;
    }
    return 状态;
}

// Example: corners 20 pixels apart on a 200-pixel diagonal give 0.1, and an area ratio of 1.2 adds
// about 0.18, so 0.28 in all.
double R3Planar视角差异(const 平面四边形& k, const 平面四边形& c) {
    const double d = R3Planar指标::最大角点误差(k, c);
    double diag = std::hypot(k.右下.x - k.左上.x, k.右下.y - k.左上.y);
    if (std::isnan(diag)) diag = 1.0;
    double ratio = R3Planar指标::面积(c) / std::max(R3Planar指标::面积(k), 0.001);
    ratio = std::isnan(ratio) ? 0.001 : std::max(ratio, 0.001);
    return d / std::max(diag, 1.0) + std::abs(std::log(ratio));
}

R3Planar关键帧库::R3Planar关键帧库(R3Planar关键帧 初始关键帧, const R3Planar配置& 配置) : 配置(配置) {
    关键帧数组.push_back(std::move(初始关键帧));
}

size_t R3Planar关键帧库::容量() const { return static_cast<size_t>(std::max<int64_t>(配置.最大关键帧数, 2)); }

bool R3Planar关键帧库::插入(const R3Planar关键帧& 候选) {
    if (候选.id == 0) return false;
    if (!(候选.质量分数 >= 0.6)) return false;
    if (!(候选.空间覆盖 >= 配置.稳定最小覆盖)) return false;
    for (const auto& k : 关键帧数组) {
        // The negated >= also refuses a NaN difference. The candidate has to differ enough from
        // each stored view, not just from one.
        if (!(R3Planar视角差异(k.四边形, 候选.四边形) >= 配置.关键帧最小视角差异)) return false;
    }
    if (关键帧数组.size() < 容量()) {
        关键帧数组.push_back(候选);
        return true;
    }
    size_t weakest = 0;
    for (size_t i = 1; i < 关键帧数组.size(); ++i) {
        // 0 stands for none chosen yet, because index 0 is the anchor; among equal scores the
        // earliest stays weakest.
        if (weakest == 0 || 关键帧数组[i].质量分数 < 关键帧数组[weakest].质量分数) weakest = i;
    }
    if (weakest == 0 || !(候选.质量分数 > 关键帧数组[weakest].质量分数)) return false;
    关键帧数组[weakest] = 候选;
    return true;
}

R3Planar双向一致性结果 R3Planar双向一致性分析::分析(const std::vector<R3Planar帧结果>& 运行A,
                                                   const std::vector<R3Planar帧结果>& 运行B) {
    // A repeated frame number keeps its first quad.
    const auto quads = [](const std::vector<R3Planar帧结果>& run) {
        std::map<int64_t, 平面四边形> m;
        for (const auto& r : run) {
            if (r.当前四边形) m.emplace(r.帧.帧编号, *r.当前四边形);
        }
        return m;
    };
    const auto a = quads(运行A);
    const auto b = quads(运行B);
    R3Planar双向一致性结果 out;
    double sum = 0;
    for (const auto& [frame, qa] : a) {
        const auto it = b.find(frame);
        if (it == b.end()) continue;
        const double e = R3Planar指标::最大角点误差(qa, it->second);
        out.帧误差[frame] = e;
        sum += e;
        if (out.帧误差.size() == 1 || e > out.最大角点误差) out.最大角点误差 = e;
    }
    out.共同帧数 = static_cast<int64_t>(out.帧误差.size());
    if (out.共同帧数 > 0) out.平均角点误差 = sum / static_cast<double>(out.共同帧数);
    return out;
}

}  // namespace velmora
