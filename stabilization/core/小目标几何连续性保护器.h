#pragma once
// For a small target the tracked quadrilateral's size and rotation are noisy:
// one frame can pop in scale or twist. Over three consecutive frames this
// detects a sudden change of scale (its second difference) or of rotation
// speed, and replaces an isolated spike by the extrapolation of the two frames
// before it, or blends a lasting change in over two frames. Centres are kept;
// only size and rotation change.

#include <map>
#include <optional>
#include <vector>

#include "model/跟踪帧结果.h"

namespace velmora::小目标几何连续性保护器 {

struct 几何 {
    归一化跟踪点 中心;
    double 尺度 = 0;  // square root of the area, normalized units
    double 角度 = 0;  // direction of the top edge, radians
};

// One frame that takes part in the detection, with its own (uncorrected) geometry.
struct 条目 {
    std::optional<Uuid> 片段ID;
    double 时间 = 0;
    归一化跟踪四边形 四边形;
    几何 几何值;
};

std::optional<几何> 计算几何(const 归一化跟踪四边形& 四边形);

// How many of the (at most two) entries after 跳变索引 continue it.
int 后续连续帧数(std::size_t 跳变索引, const std::vector<条目>& 条目数组);

std::optional<归一化跟踪四边形> 重塑四边形(const 归一化跟踪四边形& 四边形, double 目标尺度, double 目标角度);

// Frame time -> the quadrilateral to use: every usable frame's own, with the
// guarded frames replaced.
std::map<double, 归一化跟踪四边形> 保护(const std::vector<跟踪帧结果>& 帧结果数组);

}  // namespace velmora::小目标几何连续性保护器
