#pragma once
// The producer side shared by the bench states: one run at a time on its own thread, its events
// passed through a bounded queue (the producer waits while the window catches up) and folded on
// the main thread. A stopped run is cancelled and its thread joined later, once it has ended, so
// stopping never waits on a frame in progress.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QObject>

#include "platform/core/bounded_queue.h"
#include "platform/core/cancel_token.h"
#include "platform/main_thread.h"

namespace velmora {

// Where a run's events go. `送出` may block while the consumer catches up and answers false once
// the consumer no longer wants events; `结束` is called exactly once, last.
template <class E>
struct 实验事件出口 {
    std::function<bool(E)> 送出;
    std::function<void()> 结束;
};

template <class E>
class 实验运行器 {
public:
    using 出口 = 实验事件出口<E>;
    using 运行体 = std::function<void(const 出口&, const CancelToken&)>;

    explicit 实验运行器(std::ptrdiff_t 在途事件上限) : 上限_(在途事件上限) {}
    ~实验运行器() {
        停止();
        for (auto& run : 结束中_) {
            if (run->线程.joinable()) run->线程.join();
        }
    }
    实验运行器(const 实验运行器&) = delete;
    实验运行器& operator=(const 实验运行器&) = delete;

    // Stops any current run and starts `体` on a new thread. Each event is handed to `处理` on the
    // main thread, in order, while `守卫` lives.
    void 启动(QObject* 守卫, std::function<void(const E&)> 处理, 运行体 体) {
        停止();
        收回();
        auto run = std::make_shared<运行>(上限_);
        当前_ = run;
        出口 out;
        out.送出 = [run, 守卫, 处理 = std::move(处理)](E event) {
            if (!run->队列.送入(std::move(event))) return false;
            runOnMainThread(守卫, [run, 处理] {
                while (auto e = run->队列.尝试取出()) 处理(*e);
            });
            return true;
        };
        out.结束 = [run] { run->已结束.store(true); };
        run->线程 = std::thread([体 = std::move(体), out, token = run->取消] { 体(out, token); });
    }

    // Cancels the current run; its thread is joined once it has ended.
    void 停止() {
        if (!当前_) return;
        当前_->取消.cancel();
        当前_->队列.停止();
        结束中_.push_back(std::move(当前_));
        当前_.reset();
    }

    bool 有运行() const { return 当前_ != nullptr; }

private:
    struct 运行 {
        explicit 运行(std::ptrdiff_t n) : 队列(n) {}
        有界队列<E> 队列;
        CancelToken 取消 = CancelToken::create();
        std::atomic<bool> 已结束{false};
        std::thread 线程;
    };

    void 收回() {
        std::erase_if(结束中_, [](const std::shared_ptr<运行>& run) {
            if (!run->已结束.load()) return false;
            if (run->线程.joinable()) run->线程.join();
            return true;
        });
    }

    std::ptrdiff_t 上限_;
    std::shared_ptr<运行> 当前_;
    std::vector<std::shared_ptr<运行>> 结束中_;
};

}  // namespace velmora
