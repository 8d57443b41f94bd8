#pragma once
// A hand-driven engine and event-loop helpers for the tracking session tests.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "model/跟踪引擎.h"
#include "tracking/跟踪测试事件.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::test {

// Runs the event loop until `done` holds or the (stretched) timeout passes.
inline bool 处理事件直到(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return pumpUntil(done, int(timeout.count()));
}

// Runs the event loop for a while, so that anything queued is delivered.
inline void 处理事件(std::chrono::milliseconds span = std::chrono::milliseconds(50)) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Keeps every handler it was started with; the test emits events through
// them, from any thread, like an engine's worker would (also late ones).
// State events answer 暂停, 继续 and 取消 on the calling thread.
class 手动引擎 : public 跟踪引擎 {
public:
    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override {
        std::lock_guard lock(mutex_);
        请求们.push_back(请求);
        处理器们.push_back(std::move(处理器));
    }
    void 暂停() override { 发出状态(跟踪运行状态::已暂停, ++暂停次数); }
    void 继续() override { 发出状态(跟踪运行状态::运行中, ++继续次数); }
    void 取消() override { 发出状态(跟踪运行状态::已取消, ++取消次数); }

    // Emits through the handler of the start numbered `run` (0 for the first).
    void 发出(size_t run, const 跟踪事件& e) {
        跟踪事件处理器 h;
        {
            std::lock_guard lock(mutex_);
            h = 处理器们.at(run);
        }
        h(e);
    }
    void 发出(const 跟踪事件& e) { 发出(开始次数() - 1, e); }
    size_t 开始次数() const {
        std::lock_guard lock(mutex_);
        return 处理器们.size();
    }

    std::vector<跟踪请求> 请求们;
    int 暂停次数 = 0, 继续次数 = 0, 取消次数 = 0;

private:
    void 发出状态(跟踪运行状态 s, int) {
        if (开始次数() > 0) 发出(跟踪事件::状态(s));
    }
    mutable std::mutex mutex_;
    std::vector<跟踪事件处理器> 处理器们;
};

inline 跟踪请求 请求(double 开始 = 0, double 结束 = 10, double 初始化 = 0) {
    return 跟踪请求{Uuid::generate(), 素材模型("/clips/a.mp4"), 视频时间范围(开始, 结束), 初始化,
                    归一化跟踪框(0.4, 0.4, 0.2, 0.2), Uuid::generate(), 5, nullptr};
}

// A frame event stamped for `r`.
inline 跟踪帧事件 本运行帧(const 跟踪请求& r, int64_t 帧, bool 有预览 = false, std::optional<int64_t> 序列 = std::nullopt) {
    return 帧事件(帧, r.会话ID, r.素材.id, r.媒体代, 有预览, 序列);
}

inline 跟踪结果 结果(const 跟踪请求& r, int frames) {
    std::vector<跟踪帧结果> list;
    for (int i = 0; i < frames; ++i) list.push_back(帧结果(i));
    return 跟踪结果(r.片段ID, r.素材.id, list, "test", "1", true, 0, 0, (frames - 1) / 30.0, 0.1);
}

// Everything an observer heard, in order.
struct 观察记录 {
    std::vector<跟踪事件> 事件;
    std::function<void(const 跟踪事件&)> 观察器() {
        return [this](const 跟踪事件& e) { 事件.push_back(e); };
    }
    std::vector<跟踪运行状态> 状态们() const {
        std::vector<跟踪运行状态> out;
        for (const auto& e : 事件)
            if (e.运行状态()) out.push_back(*e.运行状态());
        return out;
    }
    size_t 数(跟踪事件::情形 k) const {
        size_t n = 0;
        for (const auto& e : 事件) n += e.种类() == k;
        return n;
    }
};

}  // namespace velmora::test
