/*
 * Keeps one run's record consistent between the worker and whoever starts, pauses or cancels it.
 * The calls that take an id compare it with the current one under the mutex first, so a late
 * worker cannot disturb its successor. Handler calls, reader cancels and semaphore waits happen
 * after the mutex is released.
 */
#include "tracking/basic/跟踪引擎运行记录.h"

#include "tracking/reader/视频帧读取器.h"

namespace velmora {

bool 跟踪引擎运行记录::拒绝并发开始(std::unique_lock<std::mutex>& lock, const 跟踪事件处理器& 处理器) {
    if (!是否进行中(状态)) return false;
    // The mutex is not recursive, so it is released before the handler runs; a handler that calls
    // back into the record would otherwise deadlock.
    lock.unlock();
    if (处理器) 处理器(跟踪事件::失败(跟踪引擎错误::未知(std::string(跟踪引擎错误::已有任务正在运行文本))));
    return true;
}

bool 跟踪引擎运行记录::是否当前运行(const Uuid& id) {
    std::lock_guard lock(锁);
    return 当前任务ID == id && 是否进行中(状态);
}

bool 跟踪引擎运行记录::是否已取消或过期(const Uuid& id) {
    std::lock_guard lock(锁);
    return 当前任务ID != id || 状态 == 跟踪运行状态::已取消;
}

void 跟踪引擎运行记录::设置读取器(std::shared_ptr<视频帧读取器> reader, const Uuid& id) {
    bool cancelled = false;
    {
        std::lock_guard lock(锁);
        if (当前任务ID != id) return;
        当前读取器 = reader;
        cancelled = 状态 == 跟踪运行状态::已取消;
    }
    if (cancelled) reader->取消读取();
}

void 跟踪引擎运行记录::清除读取器(const Uuid& id) {
    std::lock_guard lock(锁);
    if (当前任务ID == id) 当前读取器.reset();
}

bool 跟踪引擎运行记录::设置运行状态(跟踪运行状态 s, const Uuid& id) {
    std::lock_guard lock(锁);
    if (当前任务ID != id || !是否进行中(状态)) return false;
    状态 = s;
    return true;
}

void 跟踪引擎运行记录::结束运行(const Uuid& id) {
    std::lock_guard lock(锁);
    if (当前任务ID != id) return;
    当前读取器.reset();
    当前处理器 = nullptr;
    当前任务ID.reset();
}

bool 跟踪引擎运行记录::等待继续(const Uuid& id, const std::function<bool()>& 已中止) {
    for (;;) {
        std::shared_ptr<std::counting_semaphore<>> pause;
        {
            std::lock_guard lock(锁);
            if (当前任务ID != id || (已中止 && 已中止())) return false;
            if (状态 == 跟踪运行状态::运行中) return true;
            if (状态 != 跟踪运行状态::已暂停) return false;
            pause = 暂停信号;
        }
        // The local shared pointer keeps the semaphore alive even if the record drops it during
        // the wait. Waking proves nothing by itself, so the loop checks id and state again.
        pause->acquire();
    }
}

}  // namespace velmora
