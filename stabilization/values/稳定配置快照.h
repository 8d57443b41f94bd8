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
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("平移稳定", r.平移稳定);
        f("旋转稳定", r.旋转稳定);
        f("缩放稳定", r.缩放稳定);
        f("透视稳定", r.透视稳定);
        f("填充边缘", r.填充边缘);
        f("固定边缘填充倍率", r.固定边缘填充倍率);
        f("稳定质量", r.稳定质量);
    }
};

// The seven keys, all required when reading.
VELMORA_RECORD_CODEC(稳定配置快照);

}  // namespace velmora
