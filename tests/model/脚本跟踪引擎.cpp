/*
 * Plays a scripted tracking run on a worker thread and reports it through the caller's handler,
 * with optional faults that make the engine break its own rules. Starting creates a numbered run
 * and reports it as running before the thread begins; the worker then delivers frame and progress
 * events until it finishes, fails or is cancelled. The engine's mutex guards the state and the
 * current run, while each run has its own lock for pausing. Handlers are called with neither lock
 * held, so they can call back into the engine.
 */
#include "脚本跟踪引擎.h"

#include <cmath>

namespace velmora::testing {

struct 脚本跟踪引擎::Run {
    Run(uint64_t t, 跟踪请求 r, 跟踪事件处理器 h, 脚本 s)
        : task(t), request(std::move(r)), handler(std::move(h)), script(std::move(s)) {}

    const uint64_t task;
    const 跟踪请求 request;
    const 跟踪事件处理器 handler;
    const 脚本 script;
    CancelToken cancel = CancelToken::create();
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool held = false;
    bool finished = false;
    bool started = false;  // guarded by the engine's mutex

    void markFinished() {
        {
            // The flag changes under the same lock the waiter uses to test it, so the wake-up
            // cannot slip in between that test and the wait.
            std::lock_guard lock(holdMutex);
            finished = true;
        }
        holdChanged.notify_all();
    }
    // Waits until the worker has delivered everything it is going to deliver.
    void awaitFinished() {
        std::unique_lock lock(holdMutex);
        holdChanged.wait(lock, [&] { return finished; });
    }

    // Blocks while paused; false once the run is cancelled.
    bool checkpoint() {
        std::unique_lock lock(holdMutex);
        // Cancelling the token does not signal this condition by itself. Callers therefore follow
        // it with setHeld(false), whose notification makes a paused worker look again.
        holdChanged.wait(lock, [&] { return !held || cancel.isCancelled(); });
        return !cancel.isCancelled();
    }
    void setHeld(bool value) {
        {
            std::lock_guard lock(holdMutex);
            held = value;
        }
        holdChanged.notify_all();
    }
};

namespace {
// The run whose worker this thread is, if any.
thread_local const void* workerRun = nullptr;
}  // namespace

脚本跟踪引擎::脚本跟踪引擎(脚本来源 来源, 故障 故障) : 来源_(std::move(来源)), 故障_(故障) {}

脚本跟踪引擎::~脚本跟踪引擎() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        if (current_) {
            current_->cancel.cancel();
            current_->setHeld(false);
        }
        // Task numbers start at 1, so 0 matches no run and a worker that is just ending can no
        // longer change the state.
        currentTask_ = 0;
        workers.swap(workers_);
    }
    // Joining happens after the mutex is released, because a worker may still need it in finish
    // before it can exit.
    for (auto& t : workers) t.join();
}

脚本跟踪引擎::脚本 脚本跟踪引擎::默认脚本(const 跟踪请求& 请求) {
    脚本 s;
    const double fps = 请求.素材.帧率.value_or(30.0);
    const double span = 请求.时间范围.结束时间 - 请求.时间范围.开始时间;
    // A 2 s range at 30 fps gives 60 frames. A range that rounds to zero still yields one, so a
    // run has at least one frame to deliver.
    s.帧数 = std::max(1, static_cast<int>(std::lround(span * fps)));
    if (请求.初始跟踪框.width <= 0 || 请求.初始跟踪框.height <= 0) s.失败错误 = 跟踪引擎错误::目标框无效();
    return s;
}

跟踪运行状态 脚本跟踪引擎::当前状态() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void 脚本跟踪引擎::开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        if (是否进行中(state_)) {
            if (故障_ == 故障::不拒绝重复开始) return;
        } else {
            // The script is chosen while the engine's mutex is held, unlike the handler calls,
            // which come after it is released.
            run = std::make_shared<Run>(++currentTask_, 请求, 处理器, 来源_ ? 来源_(请求) : 默认脚本(请求));
            current_ = run;
            state_ = 跟踪运行状态::运行中;
        }
    }
    if (!run) {
        处理器(跟踪事件::失败(跟踪引擎错误::未知(std::string(跟踪引擎错误::已有任务正在运行文本))));
        return;
    }
    处理器(跟踪事件::状态(跟踪运行状态::运行中));
    // The worker starts only after 运行中 has been delivered, so that it is
    // always the run's first event, even when the handler paused or cancelled.
    std::lock_guard lock(mutex_);
    run->started = true;
    workers_.emplace_back([this, run] { work(run); });
}

void 脚本跟踪引擎::暂停() {
    跟踪事件处理器 handler;
    {
        std::lock_guard lock(mutex_);
        if (state_ != 跟踪运行状态::运行中 || !current_) return;
        state_ = 跟踪运行状态::已暂停;
        current_->setHeld(true);
        // The handler is copied under the lock and called after it, so it stays valid even if
        // another run takes over in between.
        handler = current_->handler;
    }
    handler(跟踪事件::状态(跟踪运行状态::已暂停));
}

void 脚本跟踪引擎::继续() {
    跟踪事件处理器 handler;
    {
        std::lock_guard lock(mutex_);
        if (state_ != 跟踪运行状态::已暂停 || !current_) return;
        state_ = 跟踪运行状态::运行中;
        current_->setHeld(false);
        handler = current_->handler;
    }
    handler(跟踪事件::状态(跟踪运行状态::运行中));
}

void 脚本跟踪引擎::取消() {
    跟踪事件处理器 handler;
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        if (!是否进行中(state_) || !current_) return;
        state_ = 跟踪运行状态::已取消;
        current_->cancel.cancel();
        current_->setHeld(false);
        handler = current_->handler;
        // A run cancelled from its very first event has no worker yet, and nothing would mark it
        // finished. Leaving the pointer empty skips the wait below.
        if (current_->started) run = current_;
    }
    handler(跟踪事件::状态(跟踪运行状态::已取消));
    // The faulty engine reports its stray ending before the cancel returns, so
    // the checks see it however late the worker thread gets to run.
    if (故障_ == 故障::取消后仍结束 && run && workerRun != run.get()) run->awaitFinished();
}

bool 脚本跟踪引擎::finish(const std::shared_ptr<Run>& run, 跟踪运行状态 ending) {
    std::lock_guard lock(mutex_);
    // Testing and changing the state under one lock settles a race with a cancel: whichever takes
    // the mutex first decides the ending.
    const bool current = currentTask_ == run->task && !run->cancel.isCancelled();
    if (!current && 故障_ != 故障::取消后仍结束) return false;
    if (currentTask_ == run->task) state_ = ending;
    return true;
}

void 脚本跟踪引擎::work(std::shared_ptr<Run> run) {
    workerRun = run.get();
    // The destructor marks the run finished on every way out of this function, so a waiting cancel
    // is released after early returns too.
    struct Finished {
        Run& run;
        ~Finished() { run.markFinished(); }
    } finishedOnExit{*run};
    const 跟踪请求& request = run->request;
    const int frames = run->script.失败错误 ? run->script.失败前帧数 : run->script.帧数;
    const double fps = request.素材.帧率.value_or(30.0);
    std::vector<跟踪帧结果> results;
    bool cancelled = false;
    for (int i = 0; i < frames; ++i) {
        if (!run->checkpoint()) {
            cancelled = true;
            break;
        }
        std::this_thread::sleep_for(run->script.每帧耗时);
        跟踪帧结果参数 p;
        p.片段ID = request.片段ID;
        p.帧编号 = i;
        // Times count from the start of the range: from 2 s at 30 fps, frame 3 lies at 2.1 s.
        p.当前时间 = request.时间范围.开始时间 + i / fps;
        p.目标位置 = request.初始跟踪框;
        p.跟踪置信度 = 0.9;
        p.处理进度 = 任务进度模型(i + 1, frames, p.当前时间, request.时间范围.结束时间,
                                  static_cast<double>(i + 1) / frames, 任务状态::tracking, 跟踪处理阶段::forward);
        results.push_back(跟踪帧结果::创建(p));
        // The second check catches a cancel that arrived during the sleep, so that frame is not
        // delivered.
        if (run->cancel.isCancelled()) {
            cancelled = true;
            break;
        }
        run->handler(跟踪事件::帧结果(跟踪帧事件(results.back(), nullptr, request.会话ID, i + 1, request.素材.id,
                                                 request.媒体代)));
        run->handler(跟踪事件::进度(results.back().处理进度));
    }
    if (cancelled && 故障_ != 故障::取消后仍结束) return;
    if (run->script.失败错误) {
        // The state is final before the events go out, so a handler that asks for it already sees
        // the ending.
        if (finish(run, 跟踪运行状态::失败)) {
            run->handler(跟踪事件::失败(*run->script.失败错误));
            run->handler(跟踪事件::状态(跟踪运行状态::失败));
        }
        return;
    }
    if (finish(run, 跟踪运行状态::已完成)) {
        run->handler(跟踪事件::完成(跟踪结果(request.片段ID, request.素材.id, std::move(results), "scriptedTest", "1",
                                            true, request.初始化时间, request.时间范围.开始时间,
                                            request.时间范围.结束时间, 0)));
        run->handler(跟踪事件::状态(跟踪运行状态::已完成));
    }
}

}  // namespace velmora::testing
