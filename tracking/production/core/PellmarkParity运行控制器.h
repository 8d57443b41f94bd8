#pragma once
// Pause, resume and cancel of one parity run, shared by the engine that
// controls the run and the run stream's producer. Both block their threads
// in 等待继续 while the run is paused; a resume or a cancel releases every
// thread blocked there at that moment.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora {

class PellmarkParity运行控制器 {
public:
    PellmarkParity运行控制器() = default;
    PellmarkParity运行控制器(const PellmarkParity运行控制器&) = delete;
    PellmarkParity运行控制器& operator=(const PellmarkParity运行控制器&) = delete;

    void 暂停();
    // Wakes nobody once cancelled.
    void 继续();
    // Final: the controller stays cancelled (and not paused) from now on.
    void 取消();

    // False once cancelled; true at once while running; blocks while paused.
    bool 等待继续();

    bool 是否暂停() const;
    bool 是否取消() const;

private:
    mutable std::mutex 锁_;
    std::condition_variable 唤醒_;
    bool 暂停_ = false;
    bool 取消_ = false;
};

}  // namespace velmora
