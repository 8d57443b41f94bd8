/*
 * Turns stored settings into usable values on reading, with a fallback preset and a limited ratio,
 * and leaves the stored fields unchanged.
 */
#include "stabilization/values/稳定配置快照.h"

#include <cmath>

#include "stabilization/values/目标稳定预览模式.h"

namespace velmora {

目标稳定防抖模式 稳定配置快照::防抖模式() const {
    return 目标稳定防抖模式从原始值(稳定质量).value_or(目标稳定预览默认项::稳定质量);
}

目标稳定分量开关 稳定配置快照::分量开关() const { return {平移稳定, 旋转稳定, 缩放稳定, 透视稳定, 填充边缘}; }

double 稳定配置快照::有效固定边缘填充倍率() const {
    // NaN needs its own test: comparisons with it are false, so it would pass both limits.
    if (std::isnan(固定边缘填充倍率) || 固定边缘填充倍率 < 1.0) return 1.0;
    return 固定边缘填充倍率 > 1.2 ? 1.2 : 固定边缘填充倍率;
}

const 稳定配置快照& 稳定配置快照::预览默认() {
    static const 稳定配置快照 value{true, false, false, false, true, 1.0,
                                    std::string(原始值(目标稳定预览默认项::稳定质量))};
    return value;
}

}  // namespace velmora
