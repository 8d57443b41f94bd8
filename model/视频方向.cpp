#include "model/视频方向.h"

#include <cmath>
#include <numbers>

namespace velmora {

视频方向 视频方向从仿射变换(double a, double b, double, double, double, double) {
    const double degrees = std::round(std::atan2(b, a) * 180.0 / std::numbers::pi);
    if (!std::isfinite(degrees)) return 视频方向::零度;
    // atan2 lies in [-180, 180], so one correction brings it into 0...359.
    int angle = static_cast<int>(degrees) % 360;
    if (angle < 0) angle += 360;
    if (angle >= 45 && angle <= 134) return 视频方向::九十度;
    if (angle >= 135 && angle <= 224) return 视频方向::一百八十度;
    if (angle >= 225 && angle <= 314) return 视频方向::二百七十度;
    return 视频方向::零度;
}

std::pair<double, double> 视觉尺寸(视频方向 方向, double 宽度, double 高度) {
    switch (方向) {
        case 视频方向::九十度:
        case 视频方向::二百七十度:
            return {std::fabs(高度), std::fabs(宽度)};
        case 视频方向::零度:
        case 视频方向::一百八十度:
            break;
    }
    return {std::fabs(宽度), std::fabs(高度)};
}

int 旋转角度(视频方向 方向) { return static_cast<int>(方向) * 90; }

std::pair<double, double> 视觉点转编码点(视频方向 方向, double x, double y, double 编码宽度, double 编码高度) {
    const double W = std::fabs(编码宽度);
    const double H = std::fabs(编码高度);
    switch (方向) {
        case 视频方向::零度: return {x, y};
        case 视频方向::九十度: return {y, H - x};
        case 视频方向::一百八十度: return {W - x, H - y};
        case 视频方向::二百七十度: return {W - y, x};
    }
    return {x, y};
}

}  // namespace velmora
