/*
 * Reduces a fast event stream to batches: frames and progress overwrite their slots, while control
 * events pile up until the next batch takes everything. A batch therefore does not tell how a
 * frame and a control event were ordered.
 */
#include "tracking/core/跟踪实时事件合并器.h"

namespace velmora {

bool 跟踪实时事件合并器::提交(const 跟踪事件& e) {
    std::lock_guard lock(锁_);
    switch (e.种类()) {
        case 跟踪事件::情形::帧结果:
            最新帧事件_ = *e.帧事件();
            // A separate slot keeps the last picture when a frame without one follows: preview
            // frame 1, then plain frame 2, gives newest 2 and preview 1.
            if (e.帧事件()->预览帧) 最新预览事件_ = *e.帧事件();
            break;
        case 跟踪事件::情形::进度: 最新进度_ = *e.进度值(); break;
        default: 控制事件_.push_back(e); break;
    }
    const bool answer = !已安排消费_;
    已安排消费_ = true;
    return answer;
}

bool 跟踪实时事件合并器::有待处理Locked() const {
    return 最新帧事件_ || 最新预览事件_ || 最新进度_ || !控制事件_.empty();
}

std::optional<跟踪实时事件合并器::批次> 跟踪实时事件合并器::取出批次() {
    std::lock_guard lock(锁_);
    if (!有待处理Locked()) return std::nullopt;
    批次 b;
    b.最新帧事件 = std::exchange(最新帧事件_, std::nullopt);
    b.最新预览事件 = std::exchange(最新预览事件_, std::nullopt);
    b.最新进度 = std::exchange(最新进度_, std::nullopt);
    // Swap rather than move, so the queue keeps its storage between batches.
    b.控制事件.reserve(控制事件_.size());
    b.控制事件.swap(控制事件_);
    return b;
}

bool 跟踪实时事件合并器::继续或结束消费() {
    std::lock_guard lock(锁_);
    if (有待处理Locked()) return true;
    已安排消费_ = false;
    return false;
}

void 跟踪实时事件合并器::重置() {
    std::lock_guard lock(锁_);
    最新帧事件_.reset();
    最新预览事件_.reset();
    最新进度_.reset();
    控制事件_.clear();
    // With the mark cleared, the next submission asks for a consumer again.
    已安排消费_ = false;
}

}  // namespace velmora
