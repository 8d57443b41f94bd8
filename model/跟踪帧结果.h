#pragma once
// One tracked frame. Construction never refuses: out-of-range numbers are
// clamped and a missing quality level or state is derived. The values of the
// diagnostic fields (from 特征点数量 on) are the engine's own measurements.

#include <cstdint>
#include <optional>
#include <string>

#include "model/任务进度模型.h"
#include "model/归一化跟踪四边形.h"
#include "model/归一化跟踪框.h"
#include "model/跟踪位置诊断.h"
#include "model/跟踪帧耗时统计.h"
#include "model/跟踪算法后端.h"
#include "model/跟踪质量状态.h"
#include "model/跟踪运行状态.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

// The fields of a frame result in order. The record stores a quality level
// and state; the input of 跟踪帧结果::创建 may leave them out (then derived).
template <class 等级类型, class 状态类型>
struct 跟踪帧结果字段 {
    std::optional<Uuid> 片段ID;
    int64_t 帧编号 = 0;                       // never negative
    double 当前时间 = 0;                       // seconds on the source timeline, never negative
    std::optional<归一化跟踪框> 目标位置;
    std::optional<归一化跟踪四边形> 目标四边形;
    std::optional<double> 跟踪置信度;          // in [0, 1] when present
    跟踪帧状态 帧状态 = 跟踪帧状态::跟踪中;
    任务进度模型 处理进度;
    bool 是否丢失 = false;
    跟踪方向来源 方向来源 = 跟踪方向来源::forward;
    int64_t 特征点数量 = 0;
    int64_t 有效特征点数量 = 0;
    int64_t 内点数量 = 0;
    std::optional<double> 前后向误差;
    std::optional<double> 模板分数;
    std::optional<double> 运动残差;
    std::optional<double> 跟踪质量;            // in [0, 1] when present
    等级类型 质量等级{};
    状态类型 质量状态{};
    std::optional<跟踪帧耗时统计> 性能统计;
    跟踪算法后端 实际后端 = 跟踪算法后端::未知;
    std::optional<double> 原始尺度;
    std::optional<double> 估计尺度;
    std::optional<double> 应用尺度;
    std::optional<double> 尺度置信度;
    std::optional<int64_t> 尺度内点数量;
    std::optional<double> 尺度残差;
    std::optional<跟踪位置诊断> 位置诊断;
    std::optional<double> 旋转置信度;
    std::optional<double> 模板局部校正得分;
    std::optional<std::string> 回退原因;

    friend bool operator==(const 跟踪帧结果字段&, const 跟踪帧结果字段&) = default;
};

using 跟踪帧结果参数 = 跟踪帧结果字段<std::optional<跟踪质量等级>, std::optional<跟踪质量状态>>;

struct 跟踪帧结果 : 跟踪帧结果字段<跟踪质量等级, 跟踪质量状态> {
    // Applies the clamps and derives a missing 质量等级 (lost when 是否丢失,
    // else good) and 质量状态 (confirmedLost when lost, else the level's name).
    static 跟踪帧结果 创建(const 跟踪帧结果参数& 参数);

    friend bool operator==(const 跟踪帧结果&, const 跟踪帧结果&) = default;
};

template <>
struct JsonCodec<跟踪帧结果> {
    static Json encode(const 跟踪帧结果& r);
    // Applies the same rules as 创建 (clamps included).
    static 跟踪帧结果 decode(const Json& j);
};

}  // namespace velmora
