#pragma once
// Dates in records (creation and change stamps). Coded as UTC text with
// nanoseconds, "2025-03-01T08:30:05.123456789Z", so that a round trip gives
// the same instant exactly and the text never depends on the locale.

#include <chrono>

#include "platform/core/json.h"

namespace velmora {

using 日期 = std::chrono::system_clock::time_point;

inline 日期 当前日期() { return std::chrono::system_clock::now(); }

template <>
struct JsonCodec<日期> {
    static Json encode(const 日期& d);
    static 日期 decode(const Json& j);
};

}  // namespace velmora
