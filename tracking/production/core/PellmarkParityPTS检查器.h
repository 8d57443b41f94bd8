#pragma once
// Classifies every decoded sample of a parity run by its presentation time:
// the next frame, a repeat, a gap of missing frames, or a step against the
// run's direction.

#include <cstdint>
#include <optional>

#include "tracking/parity/PellmarkParity运行词汇.h"

namespace velmora {

struct PellmarkParityPTS判定 {
    enum class 种类 { 间隔过大, 接受, 重复, 乱序 };
    种类 种类值 = 种类::接受;
    int64_t 遗漏帧数 = 0;  // only for 间隔过大

    static PellmarkParityPTS判定 间隔过大(int64_t n) { return {种类::间隔过大, n}; }
    static PellmarkParityPTS判定 接受() { return {种类::接受, 0}; }
    static PellmarkParityPTS判定 重复() { return {种类::重复, 0}; }
    static PellmarkParityPTS判定 乱序() { return {种类::乱序, 0}; }

    friend bool operator==(const PellmarkParityPTS判定&, const PellmarkParityPTS判定&) = default;
};

struct PellmarkParityPTS检查器 {
    std::optional<double> 上次PTS;
    int64_t 重复数 = 0;
    int64_t 遗漏数 = 0;
    int64_t 乱序数 = 0;

    PellmarkParityPTS判定 检查(double PTS, PellmarkParity方向 方向, std::optional<double> 源帧率);
    void 记录重复() { ++重复数; }

    friend bool operator==(const PellmarkParityPTS检查器&, const PellmarkParityPTS检查器&) = default;
};

}  // namespace velmora
