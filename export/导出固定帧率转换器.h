#pragma once
// Fixed-rate output timing: which source sample each output frame shows and
// at which output time. Exact media-time arithmetic throughout.

#include <cstdint>
#include <vector>

#include "export/导出产品设置.h"
#include "platform/core/media_time.h"

namespace velmora {

struct 导出固定帧率样本 {
    int64_t 源序号 = 0;   // index among the included source samples
    MediaTime 输出PTS;    // from the start of the output file
    friend bool operator==(const 导出固定帧率样本&, const 导出固定帧率样本&) = default;
};

struct 导出帧率有理数 {
    int32_t 时间刻度 = 0;   // N
    int64_t 帧时长 = 0;     // D, in units of 1/N s; the rate is N / D
    friend bool operator==(const 导出帧率有理数&, const 导出帧率有理数&) = default;
};

namespace 导出固定帧率转换器 {

// One of the eight supported rates, exactly; anything else (and 保持原帧率)
// throws 导出异常(不支持帧率).
导出帧率有理数 帧率有理数(const 导出帧率模式& 帧率);

// Output frames at k * D / N for every k with k * D / N before the end of the
// included range, each showing the source sample nearest to P[0] + k * D / N
// (the earlier one on a tie; the choice never moves back). Throws 不支持帧率,
// or 范围无效 for an empty, unordered or non-numeric list or an end not after
// the first time.
std::vector<导出固定帧率样本> 计划(const std::vector<MediaTime>& 源时间, const MediaTime& 结束时间,
                                   const 导出帧率模式& 帧率);

}  // namespace 导出固定帧率转换器

}  // namespace velmora
