#pragma once
// The long-term tracker's memory: the quality state machine over per-frame outcomes, the key-frame
// library with its admission and replacement rules, and the comparison of a forward and a backward
// run over the same frames. Plain values mutated in place by their one owner.

#include <vector>

#include "tracking/planar/R3Planar记录.h"

namespace velmora {

class R3Planar质量状态机 {
public:
    explicit R3Planar质量状态机(const R3Planar配置& 配置 = R3Planar配置::默认()) : 配置(配置) {}

    R3Planar状态 记录有效帧(bool 质量好);
    R3Planar状态 记录失败帧();
    R3Planar状态 记录恢复失败();
    R3Planar状态 记录恢复成功(bool 质量好);

    R3Planar状态 状态 = R3Planar状态::stable;
    int64_t 连续坏帧数 = 0;
    int64_t 连续好帧数 = 0;
    int64_t 连续恢复失败数 = 0;
    R3Planar配置 配置;
    friend bool operator==(const R3Planar质量状态机&, const R3Planar质量状态机&) = default;
};

// How far a candidate's view lies from a stored key frame's: the largest corner distance over the
// stored quad's diagonal, plus the log of their area ratio.
double R3Planar视角差异(const 平面四边形& 已存, const 平面四边形& 候选);

class R3Planar关键帧库 {
public:
    R3Planar关键帧库(R3Planar关键帧 初始关键帧, const R3Planar配置& 配置);

    const R3Planar关键帧& 原始关键帧() const { return 关键帧数组.front(); }
    // Appends while there is room, else replaces the weakest later key frame when the candidate
    // scores strictly higher; the anchor at index 0 is never replaced.
    bool 插入(const R3Planar关键帧& 候选);
    // max(最大关键帧数, 2).
    size_t 容量() const;

    std::vector<R3Planar关键帧> 关键帧数组;
    R3Planar配置 配置;
    friend bool operator==(const R3Planar关键帧库&, const R3Planar关键帧库&) = default;
};

namespace R3Planar双向一致性分析 {
R3Planar双向一致性结果 分析(const std::vector<R3Planar帧结果>& 运行A, const std::vector<R3Planar帧结果>& 运行B);
}

}  // namespace velmora
