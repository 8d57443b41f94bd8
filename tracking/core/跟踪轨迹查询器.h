#pragma once
// Where the tracked target was at a source time: the frame result recorded at
// that time, or one interpolated between its two neighbours, and whether the
// time lies in the tracked span at all. Pure; callable from any thread.

#include <optional>

#include "model/跟踪结果.h"

namespace velmora {

struct 跟踪轨迹查询结果 {
    跟踪帧结果 结果;
    bool 是否插值 = false;
    friend bool operator==(const 跟踪轨迹查询结果&, const 跟踪轨迹查询结果&) = default;
};

struct 跟踪轨迹显示状态 {
    bool 位于跟踪范围 = false;
    std::optional<跟踪轨迹查询结果> 查询结果;

    static const 跟踪轨迹显示状态 范围外;

    friend bool operator==(const 跟踪轨迹显示状态&, const 跟踪轨迹显示状态&) = default;
};

inline const 跟踪轨迹显示状态 跟踪轨迹显示状态::范围外{};

namespace 跟踪轨迹查询器 {

// Two tracking times within this many seconds denote the same instant.
inline constexpr double 时间容差 = 跟踪时间容差;

// Never fails: no result, a non-finite time or a time outside the tracked
// span (beyond the tolerance) gives 范围外.
跟踪轨迹显示状态 查询(const 跟踪结果* 结果, double t);
inline 跟踪轨迹显示状态 查询(const std::optional<跟踪结果>& 结果, double t) { return 查询(结果 ? &*结果 : nullptr, t); }

// 目标丢失 if either is, else 低置信度 if either is not 跟踪中, else 跟踪中.
跟踪帧状态 合并帧状态(跟踪帧状态 前, 跟踪帧状态 后);
// The later of the two in the order good ... confirmedLost; 前 when equal.
跟踪质量状态 合并质量状态(跟踪质量状态 前, 跟踪质量状态 后);

}  // namespace 跟踪轨迹查询器
}  // namespace velmora
