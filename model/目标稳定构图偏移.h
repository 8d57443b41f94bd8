#pragma once
// The user's framing of the stabilized picture: a shift as fractions of the
// content width and height and a zoom about the content centre. One value per
// material, frozen into every export. The material holds it, so its home is
// the data model; applying it to a transform belongs to stabilization.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/core/json.h"

namespace velmora {

struct 目标稳定构图偏移 {
    double 水平归一化偏移 = 0;
    double 垂直归一化偏移 = 0;
    double 用户缩放倍率 = 1.0;

    // The neutral framing (0, 0, 1.0).
    constexpr 目标稳定构图偏移() = default;
    // Keeps the shifts as given and limits the zoom to 1.0 ... 2.0; a NaN zoom
    // becomes the neutral 1.0 rather than reaching a transform.
    目标稳定构图偏移(double 水平, double 垂直, double 缩放)
        : 水平归一化偏移(水平), 垂直归一化偏移(垂直), 用户缩放倍率(std::isnan(缩放) ? 1.0 : std::clamp(缩放, 1.0, 2.0)) {}

    // The neutral value that new materials get and a reset restores.
    static const 目标稳定构图偏移 默认;

    // "composition-v2:" and the three fields times 1e6, rounded half away from
    // zero, joined by ":" (composition-v2:0:0:1000000 for the neutral value).
    // A non-finite field is written "nan", "inf" or "-inf".
    std::string 配置版本() const {
        std::string s = "composition-v2:";
        appendMicroUnits(s, 水平归一化偏移);
        s += ':';
        appendMicroUnits(s, 垂直归一化偏移);
        s += ':';
        appendMicroUnits(s, 用户缩放倍率);
        return s;
    }

    friend bool operator==(const 目标稳定构图偏移&, const 目标稳定构图偏移&) = default;

private:
    static void appendMicroUnits(std::string& s, double v) {
        const double scaled = std::round(v * 1'000'000.0) + 0.0;  // + 0.0 turns -0 into 0
        if (!std::isfinite(scaled)) {
            s += std::isnan(scaled) ? "nan" : (scaled > 0 ? "inf" : "-inf");
            return;
        }
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::fixed, 0);
        s.append(buf, r.ptr);
    }
};

inline const 目标稳定构图偏移 目标稳定构图偏移::默认{};

// All three keys are required; reading does not limit the zoom.
template <>
struct JsonCodec<目标稳定构图偏移> {
    static Json encode(const 目标稳定构图偏移& v) {
        Json j = Json::object();
        putField(j, "水平归一化偏移", v.水平归一化偏移);
        putField(j, "垂直归一化偏移", v.垂直归一化偏移);
        putField(j, "用户缩放倍率", v.用户缩放倍率);
        return j;
    }
    static 目标稳定构图偏移 decode(const Json& j) {
        目标稳定构图偏移 v;
        v.水平归一化偏移 = getField<double>(j, "水平归一化偏移");
        v.垂直归一化偏移 = getField<double>(j, "垂直归一化偏移");
        v.用户缩放倍率 = getField<double>(j, "用户缩放倍率");
        return v;
    }
};

}  // namespace velmora
