/*
 * Limits the zoom on construction and writes the three fields as whole millionths, so that
 * differences far below a millionth seldom change the version text.
 */
#include "stabilization/values/目标稳定构图偏移.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

void 追加微单位(std::string& s, double v) {
    const double scaled = std::round(v * 1'000'000.0) + 0.0;  // + 0.0 turns -0 into 0
    if (!std::isfinite(scaled)) {
        s += std::isnan(scaled) ? "nan" : (scaled > 0 ? "inf" : "-inf");
        return;
    }
    // The largest double has 309 digits before the point, so 400 characters hold any finite value
    // with its sign.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::fixed, 0);
    s.append(buf, r.ptr);
}

}  // namespace

目标稳定构图偏移::目标稳定构图偏移(double 水平, double 垂直, double 缩放)
    : 水平归一化偏移(水平), 垂直归一化偏移(垂直), 用户缩放倍率(std::clamp(缩放, 1.0, 2.0)) {}

std::string 目标稳定构图偏移::配置版本() const {
    std::string s = "composition-v2:";
    追加微单位(s, 水平归一化偏移);
    s += ':';
    追加微单位(s, 垂直归一化偏移);
    s += ':';
    追加微单位(s, 用户缩放倍率);
    return s;
}

}  // namespace velmora
