#pragma once
// One snapshot of how far a piece of work has come. The constructor keeps
// every value in range so that consumers can show it without checking again;
// decoding takes the stored values as they are.

#include <cstdint>
#include <optional>

#include "model/稳定模式.h"
#include "model/跟踪运行状态.h"
#include "platform/core/json.h"

namespace velmora {

struct 任务进度模型 {
    int64_t 当前帧 = 0;
    std::optional<int64_t> 总帧数;
    double 当前时间 = 0;
    std::optional<double> 总时间;
    // A fraction in [0, 1], not a percentage despite the name.
    double 百分比 = 0;
    任务状态 当前阶段 = 任务状态::notConfigured;
    std::optional<跟踪处理阶段> 跟踪阶段;

    // The blank snapshot: nothing done, stage notConfigured.
    任务进度模型() = default;
    // Stores the fields after clamping: negative counts and times become 0 (a
    // NaN time too; +inf stays), a non-finite fraction becomes 0, others are
    // clamped to [0, 1]. Never fails.
    任务进度模型(int64_t 当前帧, std::optional<int64_t> 总帧数, double 当前时间, std::optional<double> 总时间,
                 double 百分比, 任务状态 当前阶段, std::optional<跟踪处理阶段> 跟踪阶段 = std::nullopt);

    // Replaces each given value after the same clamping; the totals stay.
    void 更新(std::optional<int64_t> 当前帧 = std::nullopt, std::optional<double> 当前时间 = std::nullopt,
              std::optional<double> 百分比 = std::nullopt, std::optional<任务状态> 当前阶段 = std::nullopt,
              std::optional<跟踪处理阶段> 跟踪阶段 = std::nullopt);

    friend bool operator==(const 任务进度模型&, const 任务进度模型&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("当前帧", r.当前帧);
        f("总帧数", r.总帧数);
        f("当前时间", r.当前时间);
        f("总时间", r.总时间);
        f("百分比", r.百分比);
        f("当前阶段", r.当前阶段);
        f("跟踪阶段", r.跟踪阶段);
    }
};

VELMORA_RECORD_CODEC(任务进度模型);

}  // namespace velmora
