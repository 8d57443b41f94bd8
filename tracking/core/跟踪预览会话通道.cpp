/*
 * Admits engine events to the merger only while the run is open and only if they belong to it. The
 * active flag and the consumer marks share one mutex, and each consumer mark reaches the
 * diagnostics at most once.
 */
#include "tracking/core/跟踪预览会话通道.h"

namespace velmora {

跟踪预览会话通道::跟踪预览会话通道(跟踪预览会话身份 身份, std::shared_ptr<跟踪预览链路诊断> 诊断)
    : 身份_(身份), 诊断_(诊断 ? std::move(诊断) : std::make_shared<跟踪预览链路诊断>()) {}

bool 跟踪预览会话通道::提交(const 跟踪事件& e) {
    std::unique_lock lock(锁_);
    if (!是否活跃_) {
        lock.unlock();
        诊断_->记录通道终止();
        return false;
    }
    if (const 跟踪帧事件* fe = e.帧事件()) {
        // An identity field the event does not carry is not compared, and events other than frames
        // skip this test altogether.
        const bool 另一运行 = (fe->会话ID && *fe->会话ID != 身份_.会话ID) ||
                              (fe->媒体ID && *fe->媒体ID != 身份_.媒体ID) ||
                              (fe->媒体代 && *fe->媒体代 != 身份_.媒体代);
        if (另一运行) {
            lock.unlock();
            诊断_->记录合并丢弃();
            return false;
        }
        if (fe->预览帧) 诊断_->记录入队();
    }
    // Submitted with the channel's lock still held: otherwise a close could reset the merger after
    // the active check, and this event would stay behind in a closed channel.
    return 合并器_.提交(e);
}

void 跟踪预览会话通道::标记消费者启动() {
    {
        std::lock_guard lock(锁_);
        if (消费者已启动_) return;
        消费者已启动_ = true;
    }
    诊断_->标记消费者已启动();
}

void 跟踪预览会话通道::标记消费者取消() {
    {
        std::lock_guard lock(锁_);
        if (消费者已结束_) return;
        消费者已结束_ = true;
    }
    诊断_->标记消费者已取消();
}

void 跟踪预览会话通道::标记消费者完成() {
    {
        std::lock_guard lock(锁_);
        if (消费者已结束_) return;
        消费者已结束_ = true;
    }
    诊断_->标记消费者已完成();
}

void 跟踪预览会话通道::关闭() {
    std::lock_guard lock(锁_);
    if (!是否活跃_) return;
    是否活跃_ = false;
    合并器_.重置();
}

bool 跟踪预览会话通道::是否活跃() const {
    std::lock_guard lock(锁_);
    return 是否活跃_;
}

}  // namespace velmora
