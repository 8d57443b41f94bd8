/*
 * Sums the active stretches of a run in nanoseconds and formats seconds as text. An empty start
 * means the timer is stopped, and both starting twice and stopping twice are harmless.
 */
#include "tracking/core/跟踪实际用时计时器.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace velmora {

uint64_t 跟踪实际用时计时器::现在纳秒() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void 跟踪实际用时计时器::开始(uint64_t 现在) {
    if (!当前起点纳秒) 当前起点纳秒 = 现在;
}

void 跟踪实际用时计时器::停止(uint64_t 现在) {
    if (!当前起点纳秒) return;
    // The values are unsigned, so an instant before the start would wrap to a huge number; such a
    // stretch counts as nothing.
    if (现在 >= *当前起点纳秒) 累计纳秒 += 现在 - *当前起点纳秒;
    当前起点纳秒.reset();
}

double 跟踪实际用时计时器::秒数(uint64_t 现在) const {
    uint64_t total = 累计纳秒;
    // Includes the open stretch without closing it: 2 s stored, started at 5 s and read at 6.5 s
    // gives 3.5 s.
    if (当前起点纳秒 && 现在 >= *当前起点纳秒) total += 现在 - *当前起点纳秒;
    return static_cast<double>(total) / 1e9;
}

std::string 实际用时文本(double 秒) {
    // Capped far beyond any run, so the tenths stay within 64 bits.
    const double a = std::isfinite(秒) && 秒 > 0 ? std::min(秒, 1e12) : 0.0;
    // Whole tenths, so that the carry (59.96 s -> 60.0 s) reaches the minutes.
    const int64_t tenths = static_cast<int64_t>(std::llround(a * 10.0));
    const int64_t wholeSeconds = tenths / 10;
    const int64_t m = wholeSeconds / 60;
    // What remains after the full minutes, in tenths: 3725.46 s becomes 37255 tenths, 62 minutes
    // and 55 tenths, printed as "01:02:05.5".
    const int64_t secondTenths = tenths - m * 600;
    char text[64];
    if (wholeSeconds < 3600) {
        std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", static_cast<long long>(m),
                      static_cast<long long>(secondTenths / 10), static_cast<long long>(secondTenths % 10));
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(m / 60),
                      static_cast<long long>(m % 60), static_cast<long long>(secondTenths / 10),
                      static_cast<long long>(secondTenths % 10));
    }
    return text;
}

}  // namespace velmora
