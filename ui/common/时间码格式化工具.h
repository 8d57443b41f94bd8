#pragma once
// The time texts every view shows. Pure; any thread.

#include <optional>
#include <string>

namespace velmora::时间码格式化工具 {

// "HH:MM:SS" of the whole seconds below the time; "00:00:00" for an absent,
// negative or non-finite time. Hours are not capped.
std::string 时分秒(std::optional<double> seconds);
// "HH:MM:SS.mmm" of the whole milliseconds below the time (a negative time
// counts as 0, a non-finite one as 0).
std::string 含毫秒(double seconds);

}  // namespace velmora::时间码格式化工具
