#include "model/跟踪引擎.h"

#include <cmath>

namespace velmora {

std::optional<跟踪引擎错误> 跟踪请求错误(const 跟踪请求& 请求) {
    const auto& box = 请求.初始跟踪框;
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !(box.width > 0) || !(box.height > 0) ||
        !std::isfinite(box.width) || !std::isfinite(box.height))
        return 跟踪引擎错误::目标框无效();
    const double 开始 = 请求.时间范围.开始时间, 结束 = 请求.时间范围.结束时间, 初始化 = 请求.初始化时间;
    // Times are kept in seconds, so an end taken from the time line may sit
    // a rounding step past it.
    constexpr double kEndSlack = 1e-3;
    const auto line = 请求.素材.时间线();
    const double first = line ? line->起点 : 0.0;
    if (!std::isfinite(开始) || !std::isfinite(结束) || !std::isfinite(初始化) || 开始 < first ||
        !(开始 <= 初始化 && 初始化 <= 结束))
        return 跟踪引擎错误::时间范围无效();
    if (line && (开始 >= line->终点() || 结束 > line->终点() + kEndSlack)) return 跟踪引擎错误::时间范围无效();
    return std::nullopt;
}

}  // namespace velmora
