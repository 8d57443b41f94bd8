/*
 * Packs switches, preset and ratio into one snapshot, stored before notifying so that observers
 * read the new values.
 */
#include "stabilization/state/导出稳定配置状态.h"

namespace velmora {

void 导出稳定配置状态::更新快照(const 目标稳定分量开关& 开关, 目标稳定防抖模式 模式, double 固定边缘填充倍率) {
    快照_ = 稳定配置快照{开关.平移稳定, 开关.旋转稳定, 开关.缩放稳定, 开关.透视稳定, 开关.填充边缘,
                        固定边缘填充倍率, std::string(原始值(模式))};
    notifier_.notify(快照字段);
}

}  // namespace velmora
