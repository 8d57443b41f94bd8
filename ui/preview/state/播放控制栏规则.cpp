#include "ui/preview/state/播放控制栏规则.h"

#include <cmath>
#include <cstdio>
#include <limits>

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
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return "--%";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld%%", static_cast<long long>(v));
    return buf;
}

namespace {
// About 24 days of milliseconds: far beyond any clip, and within an int.
constexpr double kMaxMs = std::numeric_limits<int>::max() - 1;

double clampMs(double ms) {
    if (!std::isfinite(ms) || ms < 0) return 0;
    return ms > kMaxMs ? kMaxMs : ms;
}
}  // namespace

int 滑块最大值(std::optional<double> 总时长) {
    if (!总时长 || !std::isfinite(*总时长) || !(*总时长 > 0)) return 0;
    return static_cast<int>(std::round(clampMs(*总时长 * 1000.0)));
}

int 滑块位置(double 时间, std::optional<double> 总时长) {
    const int max = 滑块最大值(总时长);
    const double ms = std::round(clampMs(时间 * 1000.0));
    return ms > max ? max : static_cast<int>(ms);
}

double 滑块时间(int 位置) { return 位置 < 0 ? 0.0 : 位置 / 1000.0; }

}  // namespace velmora::播放控制栏规则
