#pragma once
// The user's reframing of a stabilized picture: a shift as fractions of the
// content size and a zoom about the centre. One value per material, frozen
// into every export.

#include <string>

#include "platform/core/json.h"

namespace velmora {

struct 目标稳定构图偏移 {
    double 水平归一化偏移 = 0;
    double 垂直归一化偏移 = 0;
    double 用户缩放倍率 = 1;

    目标稳定构图偏移() = default;
    // Keeps both shifts as given and limits the zoom to 1.0 ... 2.0.
    目标稳定构图偏移(double 水平, double 垂直, double 缩放);

    static const 目标稳定构图偏移 默认;

    // "composition-v2:" and the three fields times 1e6, rounded half away
    // from zero, joined by ":". A non-finite field is written "nan", "inf" or "-inf".
    std::string 配置版本() const;

    friend bool operator==(const 目标稳定构图偏移&, const 目标稳定构图偏移&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("水平归一化偏移", r.水平归一化偏移);
        f("垂直归一化偏移", r.垂直归一化偏移);
        f("用户缩放倍率", r.用户缩放倍率);
    }
};

inline const 目标稳定构图偏移 目标稳定构图偏移::默认{};

// Keys "水平归一化偏移", "垂直归一化偏移", "用户缩放倍率", all required; decoding keeps the zoom as stored.
VELMORA_RECORD_CODEC(目标稳定构图偏移);

}  // namespace velmora
