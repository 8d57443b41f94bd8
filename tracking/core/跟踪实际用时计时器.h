#pragma once
// The active processing time of a tracking run, on the monotonic clock:
// finished stretches plus the running one. Pausing stops it, resuming
// starts a new stretch, so a paused run does not count its pause.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct 跟踪实际用时计时器 {
    uint64_t 累计纳秒 = 0;
    std::optional<uint64_t> 当前起点纳秒;

    // A running timer keeps its start.
    void 开始() { 开始(现在纳秒()); }
    void 停止() { 停止(现在纳秒()); }
    double 秒数() const { return 秒数(现在纳秒()); }

    // The same at a given instant (tests).
    void 开始(uint64_t 现在);
    void 停止(uint64_t 现在);
    double 秒数(uint64_t 现在) const;

    static uint64_t 现在纳秒();

    friend bool operator==(const 跟踪实际用时计时器&, const 跟踪实际用时计时器&) = default;
};

// "MM:SS.s" below an hour, "HH:MM:SS.s" from an hour on, rounded to tenths
// first (119.97 s reads "02:00.0"); negative and NaN read as 0.
std::string 实际用时文本(double 秒);

}  // namespace velmora
