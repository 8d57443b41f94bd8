#pragma once
// The target-stabilization settings frozen for a preview, an export or a batch
// run: the five component switches, the fixed edge-fill ratio and the quality
// preset's raw text. The material holds it, so its home is the data model;
// reading the preset text as a stabilization preset and the switches as a
// component set belongs to stabilization.

#include <cmath>
#include <string>

#include "platform/core/json.h"

namespace velmora {

struct 稳定配置快照 {
    bool 平移稳定 = true;
    bool 旋转稳定 = true;
    bool 缩放稳定 = true;
    bool 透视稳定 = true;
    bool 填充边缘 = true;
    double 固定边缘填充倍率 = 1.2;
    std::string 稳定质量 = "professionalStrong";

    // The ratio limited to 1.0 ... 1.2 (a NaN ratio counts as 1.0).
    double 有效固定边缘填充倍率() const {
        if (std::isnan(固定边缘填充倍率) || 固定边缘填充倍率 < 1.0) return 1.0;
        return 固定边缘填充倍率 > 1.2 ? 1.2 : 固定边缘填充倍率;
    }

    // What the preview starts from: translation and edge fill only, ratio 1.0,
    // the strongest professional preset.
    static const 稳定配置快照& 预览默认() {
        static const 稳定配置快照 value{true, false, false, false, true, 1.0, "professionalStrong"};
        return value;
    }

    friend bool operator==(const 稳定配置快照&, const 稳定配置快照&) = default;
};

// All seven keys are required; nothing is filled in from the defaults.
template <>
struct JsonCodec<稳定配置快照> {
    static Json encode(const 稳定配置快照& v) {
        Json j = Json::object();
        putField(j, "平移稳定", v.平移稳定);
        putField(j, "旋转稳定", v.旋转稳定);
        putField(j, "缩放稳定", v.缩放稳定);
        putField(j, "透视稳定", v.透视稳定);
        putField(j, "填充边缘", v.填充边缘);
        putField(j, "固定边缘填充倍率", v.固定边缘填充倍率);
        putField(j, "稳定质量", v.稳定质量);
        return j;
    }
    static 稳定配置快照 decode(const Json& j) {
        稳定配置快照 v;
        v.平移稳定 = getField<bool>(j, "平移稳定");
        v.旋转稳定 = getField<bool>(j, "旋转稳定");
        v.缩放稳定 = getField<bool>(j, "缩放稳定");
        v.透视稳定 = getField<bool>(j, "透视稳定");
        v.填充边缘 = getField<bool>(j, "填充边缘");
        v.固定边缘填充倍率 = getField<double>(j, "固定边缘填充倍率");
        v.稳定质量 = getField<std::string>(j, "稳定质量");
        return v;
    }
};

}  // namespace velmora
