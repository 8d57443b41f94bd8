#pragma once
// Between a tracking engine's worker and the session's main-thread consumer:
// keeps only the newest frame result, the newest frame result that carries a
// preview and the newest progress value, queues every control event (state,
// completion, failure) in order, and tells each submitter whether a consumer
// must be scheduled, so that at most one consumer is pending per burst.
//
// The handshake: a submission that finds no consumer pending marks one and
// answers true; the consumer takes batches until there is none, then asks
// 继续或结束消费, which clears the mark only when it finds the merger empty.
// The emptiness test, the clearing and every submission's test-and-set
// happen under one lock, so no event is left without a consumer.

#include <mutex>
#include <optional>
#include <vector>

#include "model/跟踪引擎.h"

namespace velmora {

class 跟踪实时事件合并器 {
public:
    struct 批次 {
        std::optional<跟踪帧事件> 最新帧事件;
        std::optional<跟踪帧事件> 最新预览事件;
        std::optional<任务进度模型> 最新进度;
        std::vector<跟踪事件> 控制事件;
    };

    跟踪实时事件合并器() = default;
    跟踪实时事件合并器(const 跟踪实时事件合并器&) = delete;
    跟踪实时事件合并器& operator=(const 跟踪实时事件合并器&) = delete;

    // True when the caller must schedule a consumer.
    bool 提交(const 跟踪事件& e);
    // Everything pending since the last batch, or nothing. Leaves the
    // consumer mark as it is.
    std::optional<批次> 取出批次();
    // True when events arrived after the last batch (the consumer goes on);
    // otherwise clears the consumer mark and answers false.
    bool 继续或结束消费();
    void 重置();

private:
    bool 有待处理Locked() const;

    std::mutex 锁_;
    std::optional<跟踪帧事件> 最新帧事件_;
    std::optional<跟踪帧事件> 最新预览事件_;
    std::optional<任务进度模型> 最新进度_;
    std::vector<跟踪事件> 控制事件_;
    bool 已安排消费_ = false;
};

}  // namespace velmora
