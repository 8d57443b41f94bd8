#pragma once
// What both batch queues share: their log entry, the callers waiting for a
// stop, the token their executors' callbacks hold, and how advancing is kept
// from nesting. Finalising a job and
// advancing run as "queue work"; a request to advance made while queue work
// is under way (an executor completing inside its start call, an observer
// enqueueing from inside a finalisation) is remembered, and the outermost
// piece of work carries out every such request in a loop once its own steps
// are done. A chain of jobs that fail at once is thus a loop, not a recursion
// as deep as the chain.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/日期.h"
#include "platform/core/uuid.h"

namespace velmora {

// One entry of a queue's log: which job, which material, what happened, when.
template <class 类型枚举>
struct FIFO生命周期事件 {
    Uuid jobID;
    Uuid 素材ID;
    类型枚举 类型{};
    日期 时间;
    friend bool operator==(const FIFO生命周期事件&, const FIFO生命周期事件&) = default;
};

class 队列推进 {
public:
    // Asks for an advance; carried out at once unless queue work is under way.
    template <class Step>
    void 请求(Step&& 推进一次) {
        待推进_ = true;
        作为工作([] {}, std::forward<Step>(推进一次));
    }

    // Runs `body` as queue work; `body` may ask for an advance with 请求.
    template <class Body, class Step>
    void 作为工作(Body&& body, Step&& 推进一次) {
        const bool outer = !忙_;
        忙_ = true;
        struct Reset {
            bool outer;
            队列推进& self;
            ~Reset() {
                if (outer) self.忙_ = self.待推进_ = false;
            }
        } reset{outer, *this};
        body();
        if (!outer) return;
        while (待推进_) {
            待推进_ = false;
            推进一次();
        }
    }

    // Marks an advance to be carried out when the current work ends.
    void 稍后推进() { 待推进_ = true; }

    // The callers of a queue's cancel-and-wait, resumed together in the
    // order they arrived.
    void 登记等待者(std::function<void()> 等待者) { 等待者_.push_back(等待者 ? std::move(等待者) : [] {}); }
    void 唤醒等待者() {
        for (auto& waiter : std::exchange(等待者_, {})) waiter();
    }

    // What callbacks given to an executor hold: expired once the queue is gone.
    std::weak_ptr<int> 存活标记() const { return 存活_; }

private:
    std::shared_ptr<int> 存活_ = std::make_shared<int>(0);
    std::vector<std::function<void()>> 等待者_;
    bool 忙_ = false;
    bool 待推进_ = false;
};

}  // namespace velmora
