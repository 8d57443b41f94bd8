#pragma once
// Display orientation of a video: the clockwise quarter turn that its
// preferred transform applies to the encoded frames.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class 视频方向 { 零度, 九十度, 一百八十度, 二百七十度 };

template <>
struct EnumRaw<视频方向> {
    static constexpr std::array table{
        std::pair{视频方向::零度, std::string_view("零度")},
        std::pair{视频方向::九十度, std::string_view("九十度")},
        std::pair{视频方向::一百八十度, std::string_view("一百八十度")},
        std::pair{视频方向::二百七十度, std::string_view("二百七十度")},
    };
};

// Orientation of an affine transform (a, b, c, d, tx, ty): atan2(b, a) in
// whole degrees (halves away from zero), taken into 0...359; 45...134 is a
// quarter turn, 135...224 a half turn, 225...314 three quarters, anything
// else (a non-finite angle included) no turn.
视频方向 视频方向从仿射变换(double a, double b, double c, double d, double tx, double ty);

// Displayed width and height of an encoded picture: absolute values, exchanged
// for a quarter and a three-quarter turn.
std::pair<double, double> 视觉尺寸(视频方向 方向, double 宽度, double 高度);

// 0, 90, 180 or 270.
int 旋转角度(视频方向 方向);

// The point of the encoded picture (width W, height H, taken as absolute
// values) that shows at display point (x, y).
std::pair<double, double> 视觉点转编码点(视频方向 方向, double x, double y, double 编码宽度, double 编码高度);

}  // namespace velmora
