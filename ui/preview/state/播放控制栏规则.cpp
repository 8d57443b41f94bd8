/*
 * Stateless rules for the playback controls: when buttons are enabled, which status item takes
 * precedence, and how hint and percentage texts read.
 */
#include "ui/preview/state/播放控制栏规则.h"

#include <cmath>
#include <cstdio>

namespace velmora::播放控制栏规则 {

bool 按钮可用(const 输入& in) {
    return in.是否有素材 && !in.跟踪进行中 && in.有播放器 && !in.正在加载 && !in.有播放错误;
}

状态项 选择状态项(bool 正在加载, bool 有播放错误, bool 有跟踪错误) {
    if (正在加载) return 状态项::加载中;
    if (有播放错误) return 状态项::播放错误;
    if (有跟踪错误) return 状态项::跟踪错误;
    return 状态项::提示;
}

std::string 提示文本(bool 跟踪进行中) {
    return 跟踪进行中 ? "跟踪阶段由后台帧读取器驱动" : "拖动时间线可实时预览";
}

std::string 百分比文本(double 比例) {
    const double v = std::round(比例 * 100.0);   // halves away from zero
    // Must precede the cast, which is undefined for NaN or values beyond long long; 0.126 gives
    // 13%.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return "--%";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld%%", static_cast<long long>(v));
    return buf;
}

}  // namespace velmora::播放控制栏规则
