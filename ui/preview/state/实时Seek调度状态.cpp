/*
 * Limits how often scrubbing seeks: the first request of a session goes out at once, later ones
 * may wait in 待处理时间. The caller has to come back through 取出到期请求 once 剩余等待 has run out, or the last
 * position is not reached.
 */
#include "ui/preview/state/实时Seek调度状态.h"

#include <algorithm>

namespace velmora {

std::optional<double> 实时Seek调度状态::请求(double t, double now) {
    if (会话活跃) {
        待处理时间 = t;
        // After a seek at 0 ms, requests at 5 and 10 ms both wait; the second replaces the first
        // and is due at 16 ms.
        if (最近发起Uptime && now - *最近发起Uptime < 节流间隔) return std::nullopt;
    } else {
        会话活跃 = true;
        ++世代;
    }
    待处理时间.reset();
    最近发起Uptime = now;
    return t;
}

std::optional<double> 实时Seek调度状态::取出到期请求(double now) {
    if (!会话活跃 || !待处理时间) return std::nullopt;
    if (最近发起Uptime && now - *最近发起Uptime < 节流间隔) return std::nullopt;
    const double t = *待处理时间;
    待处理时间.reset();
    最近发起Uptime = now;
    return t;
}

std::optional<double> 实时Seek调度状态::剩余等待(double now) const {
    if (!会话活跃 || !待处理时间) return std::nullopt;
    if (!最近发起Uptime) return 0.0;
    return std::max(0.0, *最近发起Uptime + 节流间隔 - now);
}

void 实时Seek调度状态::结束会话() {
    待处理时间.reset();
    最近发起Uptime.reset();
    会话活跃 = false;
    ++世代;
}

}  // namespace velmora
