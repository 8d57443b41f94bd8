#pragma once
// Frames a sampling run did not measure: each waits as a deferred frame
// until the next measurement, then gets a result whose accepted
// quadrilateral lies between the two measurements by presentation time, or
// that holds the last reliable box when the new measurement is not good.
// Such results take no part in recovery or scale gating.

#include <cstdint>
#include <optional>
#include <string>

#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

// One frame waiting for the next measurement.
struct PellmarkParity待插值帧 {
    std::optional<跟踪工作帧> 帧;  // its image, when kept
    int64_t 帧编号 = 0;
    double PTS = 0;
    小目标PlanarROI规划 规划;  // the region its working image shows
    int64_t 当前缓存 = 0;      // working bytes when it was deferred
    int64_t 当前分块帧数 = 0;
    PellmarkParity自适应采样状态 采样状态 = PellmarkParity自适应采样状态::fullRate;
    PellmarkParity自适应全帧原因 全帧原因 = PellmarkParity自适应全帧原因::未启用;
};

// The newest measurement the deferred frames can be placed against.
struct PellmarkParity测量端点 {
    PellmarkParity帧结果 结果;
    PellmarkParity四边形 源四边形;  // accepted, in source-frame pixels
    小目标PlanarROI规划 规划;      // the run's plan after that measurement
};

namespace PellmarkParity插值补帧 {

inline constexpr const char* 插值来源 = "相邻测量端点 Accepted Quad 按 PTS 插值";
inline constexpr const char* 保持原因 = "端点真实测量未通过，保持上一可靠框";

// The accepted source quad of a result usable as an endpoint: a valid
// result's own, else its trace's; nothing for any other result.
std::optional<PellmarkParity四边形> 端点四边形(const PellmarkParity帧结果& 结果);

// The result of a deferred frame, between the endpoint and the end quad by
// `比例` (clamped to 0...1), or on the endpoint's quad when holding or when
// no end quad is given; nothing when that quad cannot be mapped into the
// frame's working region.
std::optional<PellmarkParity帧结果> 插值帧结果(const PellmarkParity待插值帧& 帧, const PellmarkParity测量端点& 端点,
                                             const PellmarkParity帧结果* 终点结果,
                                             const std::optional<PellmarkParity四边形>& 终点四边形, double 比例,
                                             bool 保持, PellmarkParity结果状态 状态,
                                             const std::optional<std::string>& 来源说明);

// One deferred frame's result once a new measurement arrives: interpolated
// by time when that measurement is usable (valid, with an accepted source
// quad, at another time than the endpoint), else held on the endpoint; held
// as well without a new measurement (the run ended first).
std::optional<PellmarkParity帧结果> 补帧(const PellmarkParity待插值帧& 帧, const PellmarkParity测量端点& 端点,
                                       const PellmarkParity帧结果* 新测量);

}  // namespace PellmarkParity插值补帧

}  // namespace velmora
