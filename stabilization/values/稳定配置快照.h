#pragma once
// The frozen target-stabilization settings that a preview, an export or a
// batch run uses: five switches, the fixed edge-fill ratio and the preset text.

#include <string>

#include "platform/core/json.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora {

struct 稳定配置快照 {
    bool 平移稳定 = true;
    bool 旋转稳定 = true;
    bool 缩放稳定 = true;
    bool 透视稳定 = true;
    bool 填充边缘 = true;
    double 固定边缘填充倍率 = 1.2;  // stored as given; limited where it is applied
    std::string 稳定质量 = "professionalStrong";

    // The preset of 稳定质量; an unknown text gives the preview default 专业较强.
    目标稳定防抖模式 防抖模式() const;
    目标稳定分量开关 分量开关() const;
    // The ratio limited to 1.0 ... 1.2 (a NaN ratio counts as 1.0).
    double 有效固定边缘填充倍率() const;

    // Translation and edge fill only, ratio 1.0, 专业较强.
    static const 稳定配置快照& 预览默认();

    friend bool operator==(const 稳定配置快照&, const 稳定配置快照&) = default;
};

// The seven keys, all required when reading.
template <>
struct JsonCodec<稳定配置快照> {
    static Json encode(const 稳定配置快照& s);
    static 稳定配置快照 decode(const Json& j);
};

}  // namespace velmora
