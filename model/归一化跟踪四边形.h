#pragma once
// The tracked target as four corners in normalized frame coordinates
// (fractions of the frame width and height, origin top-left). Coordinates are
// not restricted to [0, 1]: a corner may lie outside the frame.

#include <array>
#include <optional>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

struct 归一化跟踪点 {
    double x = 0;
    double y = 0;

    // Absent unless both coordinates are finite.
    static std::optional<归一化跟踪点> 从坐标(double x, double y);

    friend bool operator==(const 归一化跟踪点&, const 归一化跟踪点&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("x", r.x);
        f("y", r.y);
    }
};

// A position in frame pixels, the input of 归一化跟踪四边形::从像素点.
struct 跟踪像素点 {
    double x = 0;
    double y = 0;
};

// An axis-aligned rectangle in normalized units (not validated like a box).
struct 归一化矩形 {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const 归一化矩形&, const 归一化矩形&) = default;
};

struct 归一化跟踪四边形 {
    归一化跟踪点 左上;
    归一化跟踪点 右上;
    归一化跟踪点 右下;
    归一化跟踪点 左下;

    // Exactly four points with eight finite coordinates, taken as 左上, 右上,
    // 右下, 左下 in list order; otherwise absent.
    static std::optional<归一化跟踪四边形> 从点数组(const std::vector<归一化跟踪点>& 点);
    // Four pixel positions divided by the frame size; absent unless the size is
    // positive and the result is finite. No clamping to the frame.
    static std::optional<归一化跟踪四边形> 从像素点(const std::vector<跟踪像素点>& 点, double 宽度, double 高度);

    // 左上, 右上, 右下, 左下.
    std::array<归一化跟踪点, 4> 点数组() const;
    // Minima of the corners and their extents (never below 0).
    归一化矩形 外接矩形() const;
    // Corner-wise blend towards `其他` with t clamped to [0, 1]; absent when t
    // is not finite or the blend is not.
    std::optional<归一化跟踪四边形> 插值(const 归一化跟踪四边形& 其他, double t) const;

    friend bool operator==(const 归一化跟踪四边形&, const 归一化跟踪四边形&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("左上", r.左上);
        f("右上", r.右上);
        f("右下", r.右下);
        f("左下", r.左下);
    }
};

// a[i] + (b[i] - a[i]) * t for each index below the shorter length; t as given.
std::vector<归一化跟踪点> 插值跟踪点数组(const std::vector<归一化跟踪点>& a, const std::vector<归一化跟踪点>& b,
                                      double t);

VELMORA_RECORD_CODEC(归一化跟踪点);

VELMORA_RECORD_CODEC(归一化跟踪四边形);

}  // namespace velmora
