/*
 * Converts between quarter turns, their raw degrees, affine transforms and JSON, and maps sizes
 * and points between the encoded and the upright picture. The two point mappings are inverses of
 * each other for the same orientation and size, so a change to one needs the matching change to
 * the other. W and H mean the encoded size in both, before any exchange of sides.
 */
#include "model/视频方向.h"

#include <cmath>
#include <numbers>

namespace velmora {

int 旋转角度(视频方向 方向) { return static_cast<int>(方向); }

std::string_view 视频方向名称(视频方向 方向) {
    switch (方向) {
        case 视频方向::零度: return "零度";
        case 视频方向::九十度: return "九十度";
        case 视频方向::一百八十度: return "一百八十度";
        case 视频方向::二百七十度: return "二百七十度";
    }
    // Reached only by a value cast from outside the four cases.
    return "零度";
}

std::optional<视频方向> 视频方向从原始值(int64_t 原始值) {
    // Searching the list, where a cast would accept any number, keeps unknown angles out of the
    // enum.
    for (视频方向 v : 全部视频方向)
        if (旋转角度(v) == 原始值) return v;
    return std::nullopt;
}

视频方向 视频方向从仿射变换(double a, double b, double, double, double, double) {
    const double degrees = std::round(std::atan2(b, a) * 180.0 / std::numbers::pi);
    // Must come before the cast, since converting NaN to int is undefined.
    if (!std::isfinite(degrees)) return 视频方向::零度;
    // atan2 lies in [-180, 180], so one correction brings it into 0...359.
    int angle = static_cast<int>(degrees) % 360;
    // With a = 0 and b = -1 the angle is -90, which becomes 270 and so three quarters.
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

std::pair<double, double> 视觉点转编码点(视频方向 方向, double x, double y, double W, double H) {
    W = std::fabs(W);
    H = std::fabs(H);
    switch (方向) {
        case 视频方向::零度: return {x, y};
        // With H = 1080 the upright corner (0, 0) gives (0, 1080), the encoded bottom left;
        // 编码点转视觉点 takes that back to (0, 0).
        case 视频方向::九十度: return {y, H - x};
        case 视频方向::一百八十度: return {W - x, H - y};
        case 视频方向::二百七十度: return {W - y, x};
    }
    return {x, y};
}

std::pair<double, double> 编码点转视觉点(视频方向 方向, double x, double y, double W, double H) {
    W = std::fabs(W);
    H = std::fabs(H);
    switch (方向) {
        case 视频方向::零度: return {x, y};
        case 视频方向::九十度: return {H - y, x};
        case 视频方向::一百八十度: return {W - x, H - y};
        case 视频方向::二百七十度: return {y, W - x};
    }
    return {x, y};
}

视频方向 JsonCodec<视频方向>::decode(const Json& j) {
    if (!j.is_number_integer()) throw JsonDecodeError("orientation is not an integer");
    const auto v = 视频方向从原始值(j.get<int64_t>());
    if (!v) throw JsonDecodeError("unknown orientation: " + j.dump());
    return *v;
}

}  // namespace velmora
