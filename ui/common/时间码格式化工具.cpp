/*
 * Turns seconds into clock texts by rounding down to a whole count and splitting it with integer
 * division, so no minutes or seconds field can round up to 60.
 */
#include "ui/common/时间码格式化工具.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace velmora::时间码格式化工具 {

namespace {
// Whole units below `value`, saturated where a 64-bit count ends (such times
// are far outside any video).
int64_t floorToInt64(double value) {
    const double f = std::floor(value);
    // Converting a double beyond the int64_t range is undefined, so large values stop just below
    // its limit of about 9.22e18.
    if (f >= 9.2e18) return INT64_C(9200000000000000000);
    return static_cast<int64_t>(f);
}
}  // namespace

std::string 时分秒(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "00:00:00";
    const int64_t s = floorToInt64(*seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

std::string 含毫秒(double seconds) {
    int64_t t = 0;
    if (std::isfinite(seconds)) t = floorToInt64((seconds < 0 ? 0.0 : seconds) * 1000.0);
    char text[80];
    // For example, 3661.5 seconds give 3661500, printed as 01:01:01.500.
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, t / 3600000,
                  (t % 3600000) / 60000, (t % 60000) / 1000, t % 1000);
    return text;
}

}  // namespace velmora::时间码格式化工具
