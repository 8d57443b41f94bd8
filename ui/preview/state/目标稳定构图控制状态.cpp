/*
 * Keeps the framing offset being edited beside the last committed one and derives the position
 * ranges from the safe area. 载入素材偏移 makes both offsets equal, so 待提交偏移 returns nothing until they
 * differ, and 标记已提交 makes them equal again.
 */
#include "ui/preview/state/目标稳定构图控制状态.h"

#include "stabilization/core/目标稳定构图计算器.h"

namespace velmora {

void 目标稳定构图控制状态::设置偏移(const 目标稳定构图偏移& 偏移) {
    偏移_ = 偏移;
    notifier_.notify(偏移字段);
}

void 目标稳定构图控制状态::设置安全区域(std::optional<目标稳定构图安全区域> 区域) {
    安全区域_ = std::move(区域);
    notifier_.notify(安全区域字段);
}

void 目标稳定构图控制状态::载入素材偏移(const std::optional<Uuid>& 素材ID, const 目标稳定构图偏移& 偏移) {
    当前素材ID_ = 素材ID;
    设置偏移(偏移);
    已提交偏移_ = 偏移;
}

std::optional<目标稳定构图偏移> 目标稳定构图控制状态::待提交偏移(const Uuid& 素材ID) const {
    // The id test keeps one material's edit from being committed to another.
    if (!当前素材ID_ || *当前素材ID_ != 素材ID || 偏移_ == 已提交偏移_) return std::nullopt;
    return 偏移_;
}

void 目标稳定构图控制状态::标记已提交(const Uuid& 素材ID) {
    if (当前素材ID_ && *当前素材ID_ == 素材ID) 已提交偏移_ = 偏移_;
}

bool 目标稳定构图控制状态::可调整位置() const {
    return 安全区域_ && 安全区域_->允许居中缩放(偏移_.用户缩放倍率);
}

std::optional<目标稳定构图闭区间> 目标稳定构图控制状态::水平位置范围() const {
    if (!可调整位置()) return std::nullopt;
    // Depends on the vertical offset and the zoom, so it must be asked for again after either
    // changes.
    return 目标稳定构图Slider范围验证器::校验范围(安全区域_->水平偏移范围(偏移_.垂直归一化偏移, 偏移_.用户缩放倍率));
}

std::optional<目标稳定构图闭区间> 目标稳定构图控制状态::垂直位置范围() const {
    if (!可调整位置()) return std::nullopt;
    return 目标稳定构图Slider范围验证器::校验范围(安全区域_->垂直偏移范围(偏移_.水平归一化偏移, 偏移_.用户缩放倍率));
}

}  // namespace velmora
