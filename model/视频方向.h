#pragma once
// Display orientation of a video: the clockwise quarter turn that its
// preferred transform applies to the encoded frames. Its raw value is that
// turn in degrees, and that is how records store it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class 视频方向 : int { 零度 = 0, 九十度 = 90, 一百八十度 = 180, 二百七十度 = 270 };

inline constexpr std::array<视频方向, 4> 全部视频方向{视频方向::零度, 视频方向::九十度, 视频方向::一百八十度,
                                                    视频方向::二百七十度};

// The case name: "零度", "九十度", "一百八十度" or "二百七十度" (for logs).
std::string_view 视频方向名称(视频方向 方向);
// 0, 90, 180 or 270: the raw value.
int 旋转角度(视频方向 方向);
// The orientation of a raw value; none for anything but 0, 90, 180 and 270.
std::optional<视频方向> 视频方向从原始值(int64_t 原始值);

// Orientation of an affine transform (a, b, c, d, tx, ty): atan2(b, a) in
// whole degrees (halves away from zero), taken into 0...359; 45...134 is a
// quarter turn, 135...224 a half turn, 225...314 three quarters, anything
// else (a non-finite angle included) no turn.
视频方向 视频方向从仿射变换(double a, double b, double c, double d, double tx, double ty);

// Displayed width and height of an encoded picture: absolute values, exchanged
// for a quarter and a three-quarter turn.
std::pair<double, double> 视觉尺寸(视频方向 方向, double 宽度, double 高度);

// A point of the upright picture in the encoded buffer of W x H pixels (taken
// as absolute values), and back.
std::pair<double, double> 视觉点转编码点(视频方向 方向, double x, double y, double W, double H);
std::pair<double, double> 编码点转视觉点(视频方向 方向, double x, double y, double W, double H);

template <>
struct JsonCodec<视频方向> {
    static Json encode(视频方向 v) { return Json(旋转角度(v)); }
    // Only the four raw values decode; text, fractions and other angles fail.
    static 视频方向 decode(const Json& j);
};

}  // namespace velmora
