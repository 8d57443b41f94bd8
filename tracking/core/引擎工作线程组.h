#pragma once
// The worker threads of an engine's runs. A run's thread is kept until it
// has returned: finished ones are joined when the next one starts (so a long
// session does not pile up finished threads), the rest when the engine ends.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class 引擎工作线程组 {
public:
    引擎工作线程组() = default;
    // Waits for every thread still running.
    ~引擎工作线程组() { 全部等待结束(); }
    引擎工作线程组(const 引擎工作线程组&) = delete;
    引擎工作线程组& operator=(const 引擎工作线程组&) = delete;

    // Joins the threads that have returned, then runs 工作 on a new one.
    void 启动(std::function<void()> 工作);
    // Joins every thread; the engine has told their runs to end first.
    void 全部等待结束();

private:
    struct 线程 {
        std::thread 句柄;
        std::shared_ptr<std::atomic<bool>> 已结束;
    };
    std::vector<线程> 取出(bool 仅已结束);

    std::mutex 锁_;
    std::vector<线程> 线程_;
};

}  // namespace velmora
