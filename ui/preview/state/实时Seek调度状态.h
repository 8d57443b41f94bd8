#pragma once
// The throttle of scrubbing: at most one seek every 16 ms, and of the
// requests that have to wait only the newest is kept.

#include <cstdint>
#include <optional>

namespace velmora {

struct 实时Seek调度状态 {
    static constexpr double 节流间隔 = 0.016;

    std::optional<double> 待处理时间;
    uint64_t 世代 = 0;
    std::optional<double> 最近发起Uptime;
    bool 会话活跃 = false;

    // The time to seek to now, or none when t has to wait (it is then pending).
    std::optional<double> 请求(double t, double now);
    // The pending time when it is due, or none.
    std::optional<double> 取出到期请求(double now);
    // Seconds until the pending time is due; none when nothing waits.
    std::optional<double> 剩余等待(double now) const;
    void 结束会话();

    friend bool operator==(const 实时Seek调度状态&, const 实时Seek调度状态&) = default;
};

}  // namespace velmora
