#pragma once
// What an engine of this layer keeps of its current run, under one lock: the
// engine's state, the run's id, handler, reader and pause semaphore; and the
// guards through which a worker makes sure that its run is still the current
// one before it changes anything. A superseded run (another id) changes
// nothing and ends without events.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include "model/跟踪引擎.h"

namespace velmora {

class 视频帧读取器;

struct 跟踪引擎运行记录 {
    std::mutex 锁;
    跟踪运行状态 状态 = 跟踪运行状态::空闲;
    跟踪事件处理器 当前处理器;
    std::optional<Uuid> 当前任务ID;
    std::shared_ptr<视频帧读取器> 当前读取器;
    std::shared_ptr<std::counting_semaphore<>> 暂停信号;

    // With `lock` held on 锁: when a run is going, releases the lock, answers the handler with the
    // refusal of a second start and returns true; otherwise returns false with the lock still held.
    bool 拒绝并发开始(std::unique_lock<std::mutex>& lock, const 跟踪事件处理器& 处理器);
    // The id is the current run's and the run is running or paused.
    bool 是否当前运行(const Uuid& id);
    // Another run is current (or none), or the run was cancelled.
    bool 是否已取消或过期(const Uuid& id);
    // Keeps the run's reader so that a cancel can stop it; a cancel that came
    // while it was opening stops it at once.
    void 设置读取器(std::shared_ptr<视频帧读取器> reader, const Uuid& id);
    void 清除读取器(const Uuid& id);
    // Only a run that is still going may end: a cancel already had its say.
    bool 设置运行状态(跟踪运行状态 s, const Uuid& id);
    // Drops the reader, handler and id of the run; the state stays.
    void 结束运行(const Uuid& id);
    // Holds while paused; true while the run is the running one, false once
    // it is not (or 已中止 answers true).
    bool 等待继续(const Uuid& id, const std::function<bool()>& 已中止 = nullptr);
};

}  // namespace velmora
