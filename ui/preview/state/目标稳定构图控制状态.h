#pragma once
// The framing being edited for the current material, the safe area that
// limits it, and the framing last committed; answers which slider ranges
// are allowed now. A framing reaches the material only through a commit.

#include <optional>

#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/core/目标稳定构图安全区域.h"

namespace velmora {

class 目标稳定构图控制状态 {
public:
    enum 字段 { 偏移字段, 安全区域字段 };
    Notifier& notifier() { return notifier_; }

    const 目标稳定构图偏移& 偏移() const { return 偏移_; }
    void 设置偏移(const 目标稳定构图偏移& 偏移);
    const std::optional<目标稳定构图安全区域>& 安全区域() const { return 安全区域_; }
    void 设置安全区域(std::optional<目标稳定构图安全区域> 区域);
    const std::optional<Uuid>& 当前素材ID() const { return 当前素材ID_; }

    void 载入素材偏移(const std::optional<Uuid>& 素材ID, const 目标稳定构图偏移& 偏移);
    // The edited framing when it belongs to that material and differs from the committed one.
    std::optional<目标稳定构图偏移> 待提交偏移(const Uuid& 素材ID) const;
    void 标记已提交(const Uuid& 素材ID);

    bool 可调整位置() const;
    std::optional<目标稳定构图闭区间> 水平位置范围() const;
    std::optional<目标稳定构图闭区间> 垂直位置范围() const;

private:
    目标稳定构图偏移 偏移_;
    std::optional<目标稳定构图安全区域> 安全区域_;
    std::optional<Uuid> 当前素材ID_;
    目标稳定构图偏移 已提交偏移_;
    Notifier notifier_;
};

}  // namespace velmora
