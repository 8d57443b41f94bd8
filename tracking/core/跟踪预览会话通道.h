#pragma once
// The per-run road of engine events towards the tracking session: refuses
// everything once the run is closed, drops frame events of another run,
// material or media generation, counts what it accepts and drops in the
// run's preview diagnostics, and feeds a merger (跟踪实时事件合并器).
//
// Safe from any thread. Lock order: the channel's lock, then the merger's or
// the diagnostics' lock; neither of those ever takes the channel's. The
// diagnostics counters that need no ordering against a close (drops,
// refusals, consumer marks) are written after the channel's lock is released.

#include <memory>
#include <mutex>
#include <optional>

#include "tracking/core/跟踪实时事件合并器.h"
#include "tracking/core/跟踪预览会话身份.h"
#include "tracking/core/跟踪预览链路诊断.h"

namespace velmora {

class 跟踪预览会话通道 {
public:
    跟踪预览会话通道(跟踪预览会话身份 身份, std::shared_ptr<跟踪预览链路诊断> 诊断);
    跟踪预览会话通道(const 跟踪预览会话通道&) = delete;
    跟踪预览会话通道& operator=(const 跟踪预览会话通道&) = delete;

    // True when the caller must schedule a consumer; false when the event was
    // refused (closed channel), dropped (another run) or a consumer is
    // already pending.
    bool 提交(const 跟踪事件& e);
    std::optional<跟踪实时事件合并器::批次> 取出批次() { return 合并器_.取出批次(); }
    bool 继续或结束消费() { return 合并器_.继续或结束消费(); }

    void 标记消费者启动();
    // The first of 取消 and 完成 wins; the other changes nothing.
    void 标记消费者取消();
    void 标记消费者完成();

    // For good; a second close does nothing. Pending events are dropped.
    void 关闭();

    const 跟踪预览会话身份& 身份() const { return 身份_; }
    bool 是否活跃() const;

private:
    const 跟踪预览会话身份 身份_;
    mutable std::mutex 锁_;
    跟踪实时事件合并器 合并器_;
    const std::shared_ptr<跟踪预览链路诊断> 诊断_;
    bool 是否活跃_ = true;
    bool 消费者已启动_ = false;
    bool 消费者已结束_ = false;
};

}  // namespace velmora
