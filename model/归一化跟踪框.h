#pragma once
// A target box in normalized picture coordinates (fractions of the displayed
// picture's width and height, origin top-left, y downward).

#include "model/模型异常.h"
#include "platform/core/json.h"

namespace velmora {

// The box's single failure; it carries no text of its own, callers word it.
enum class 归一化跟踪框错误 { 超出边界 };

using 归一化跟踪框异常 = 模型异常<归一化跟踪框错误>;

struct 归一化跟踪框 {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The all-zero box.
    constexpr 归一化跟踪框() = default;

    // Accepts the values only when each is finite and in [0, 1] and both
    // x + width and y + height are at most 1, compared exactly (no tolerance,
    // no clipping). Throws 归一化跟踪框异常(超出边界) otherwise. Producers that
    // reach the right or bottom edge clamp width to 1 - x and height to 1 - y
    // first, since x + (1 - x) can round above 1.
    归一化跟踪框(double x, double y, double width, double height);

    // Fields as given, without the check: for decoding stored boxes.
    static constexpr 归一化跟踪框 未校验(double x, double y, double width, double height) {
        归一化跟踪框 b;
        b.x = x;
        b.y = y;
        b.width = width;
        b.height = height;
        return b;
    }

    friend bool operator==(const 归一化跟踪框&, const 归一化跟踪框&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("x", r.x);
        f("y", r.y);
        f("width", r.width);
        f("height", r.height);
    }
};

inline constexpr 归一化跟踪框 归一化跟踪框零{};

VELMORA_RECORD_CODEC(归一化跟踪框);

}  // namespace velmora
