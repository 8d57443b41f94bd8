/*
 * Collects session-wide counters and a separate set for each tracking direction, all behind one
 * mutex. Starting a session clears both, and the two snapshots are copies, so readers never hold
 * references into live data. Snapshots taken one after the other may show different moments.
 */
#include "tracking/core/跟踪预览链路诊断.h"

namespace velmora {

// The caller must hold the mutex, which cannot be locked twice by one thread.
void 跟踪预览链路诊断::重置Locked() {
    会话_ = {};
    方向值_.clear();
}

void 跟踪预览链路诊断::设置会话身份(const 跟踪预览会话身份& 身份) {
    std::lock_guard lock(锁_);
    重置Locked();
    会话_.媒体ID = 身份.媒体ID;
    会话_.会话ID = 身份.会话ID;
    会话_.媒体代 = 身份.媒体代;
    会话_.预览代 = 身份.预览代;
    会话_.预览流ID = 身份.预览流ID;
    会话_.消费者ID = 身份.消费者ID;
}

void 跟踪预览链路诊断::开始会话(const Uuid& 会话ID) {
    std::lock_guard lock(锁_);
    重置Locked();
    会话_.会话ID = 会话ID;
}

void 跟踪预览链路诊断::记录解码帧(跟踪方向来源 方向) {
    std::lock_guard lock(锁_);
    ++方向值_[方向].解码帧数;
}

void 跟踪预览链路诊断::记录阶段(const 跟踪帧事件& e, 阶段 s) {
    std::lock_guard lock(锁_);
    // The first record of a direction creates its entry with all counters at zero.
    跟踪预览链路累计& d = 方向值_[e.结果.方向来源];
    if (s == 阶段::结果产生) {
        ++d.跟踪结果产生数;
        // Each result lands in one branch: a reused source picture counts as a preview and as a
        // full one, so previews equal the full and working counts together.
        switch (e.预览来源()) {
            case 跟踪预览来源::sourceFull:
            case 跟踪预览来源::reusedSource:
                ++d.有预览结果产生数;
                ++d.Source完整预览数;
                break;
            case 跟踪预览来源::workingROI:
                ++d.有预览结果产生数;
                ++d.Working预览数;
                break;
            case 跟踪预览来源::none: ++d.无预览结果数; break;
        }
    } else if (s == 阶段::产生) {
        ++d.预览事件产生数;
    }
    // Only events that carry a picture count for the later stages and the markers below; the two
    // producing stages were counted above regardless.
    if (!e.预览帧) return;
    if (s == 阶段::接收) ++d.事件接收数;
    if (s == 阶段::状态更新) ++d.状态更新数;
    if (s == 阶段::UI显示) ++d.UI显示数;
    // First and last follow the order of recording, not the size of the values: a backward run
    // recorded at 5.0 and then 4.0 has first time 5.0 and last 4.0.
    if (!d.首个序列) d.首个序列 = e.预览序列;
    d.最后序列 = e.预览序列;
    if (!d.首个视频时间) d.首个视频时间 = e.结果.当前时间;
    d.最后视频时间 = e.结果.当前时间;
}

void 跟踪预览链路诊断::记录入队() {
    std::lock_guard lock(锁_);
    ++会话_.入队数;
}
void 跟踪预览链路诊断::记录合并丢弃() {
    std::lock_guard lock(锁_);
    ++会话_.合并丢弃数;
}
void 跟踪预览链路诊断::记录通道终止() {
    std::lock_guard lock(锁_);
    ++会话_.通道终止数;
}
void 跟踪预览链路诊断::标记消费者已启动() {
    std::lock_guard lock(锁_);
    会话_.消费者已启动 = true;
}
void 跟踪预览链路诊断::标记消费者已取消() {
    std::lock_guard lock(锁_);
    会话_.消费者已取消 = true;
}
void 跟踪预览链路诊断::标记消费者已完成() {
    std::lock_guard lock(锁_);
    会话_.消费者已完成 = true;
}

跟踪预览会话快照 跟踪预览链路诊断::会话快照() const {
    std::lock_guard lock(锁_);
    return 会话_;
}

跟踪预览链路方向快照集 跟踪预览链路诊断::方向快照() const {
    std::lock_guard lock(锁_);
    跟踪预览链路方向快照集 out;
    out.会话ID = 会话_.会话ID;
    const std::array order{跟踪方向来源::forward, 跟踪方向来源::backward, 跟踪方向来源::initialization};
    for (size_t i = 0; i < order.size(); ++i) {
        auto it = 方向值_.find(order[i]);
        // The cast assigns only the inherited counters. The direction is set separately, so one
        // without records is still labelled.
        if (it != 方向值_.end()) static_cast<跟踪预览链路累计&>(out.方向[i]) = it->second;
        out.方向[i].方向 = order[i];
    }
    return out;
}

}  // namespace velmora
