#pragma once
// The monotonic clock of elapsed times and progress throttling.

#include <chrono>

namespace velmora {

using WholeFrameClock = std::chrono::steady_clock;

inline double secondsBetween(WholeFrameClock::time_point start, WholeFrameClock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

inline double secondsSince(WholeFrameClock::time_point start) { return secondsBetween(start, WholeFrameClock::now()); }

}  // namespace velmora
