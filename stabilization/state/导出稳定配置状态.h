#pragma once
// The application-wide stabilization settings that single exports use when a
// material has none of its own; the preview publishes into it. Lives on the
// main thread; views observe it through its notifier.

#include "platform/notifier.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

class 导出稳定配置状态 {
public:
    enum 字段 : int { 快照字段 = 0 };

    导出稳定配置状态() = default;
    导出稳定配置状态(const 导出稳定配置状态&) = delete;
    导出稳定配置状态& operator=(const 导出稳定配置状态&) = delete;

    const 稳定配置快照& 快照() const { return 快照_; }
    // Publishes a new snapshot (the ratio as given) and notifies 快照字段 on every call.
    void 更新快照(const 目标稳定分量开关& 开关, 目标稳定防抖模式 模式, double 固定边缘填充倍率);

    Notifier& notifier() { return notifier_; }

private:
    稳定配置快照 快照_;
    Notifier notifier_;
};

}  // namespace velmora
