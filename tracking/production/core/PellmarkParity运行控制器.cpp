#include "tracking/production/core/PellmarkParity运行控制器.h"

namespace velmora {

void PellmarkParity运行控制器::暂停() {
    std::lock_guard lock(锁_);
    if (!取消_) 暂停_ = true;
}

void PellmarkParity运行控制器::继续() {
    bool 已取消;
    {
        std::lock_guard lock(锁_);
        暂停_ = false;
        已取消 = 取消_;
    }
    if (!已取消) 唤醒_.notify_all();
}

void PellmarkParity运行控制器::取消() {
    {
        std::lock_guard lock(锁_);
        暂停_ = false;
        取消_ = true;
    }
    唤醒_.notify_all();
}

bool PellmarkParity运行控制器::等待继续() {
    std::unique_lock lock(锁_);
    // Every waiter re-reads both flags after each wake-up, so a resume that a
    // new pause follows, or a spurious wake-up, simply waits again.
    唤醒_.wait(lock, [&] { return 取消_ || !暂停_; });
    return !取消_;
}

bool PellmarkParity运行控制器::是否暂停() const {
    std::lock_guard lock(锁_);
    return 暂停_;
}

bool PellmarkParity运行控制器::是否取消() const {
    std::lock_guard lock(锁_);
    return 取消_;
}

}  // namespace velmora
