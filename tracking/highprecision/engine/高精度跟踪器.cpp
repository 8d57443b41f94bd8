/*
 * Starts, pauses, resumes and cancels a tracking run, and hands it to the backup engine when
 * set-up fails. 开始跟踪 records the run under 运行_.锁 with a fresh id and cancel token and leaves the
 * work to a worker thread, which compares its own id with the recorded one to learn that it is
 * stale. The control methods change the state and copy what they need under that lock, then call
 * the reader, the backup and the handler after releasing it, so that a handler can call back into
 * the engine.
 */
#include "tracking/highprecision/engine/高精度跟踪器.h"

#include "tracking/basic/Vision基础跟踪器.h"
#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/highprecision/engine/高精度跟踪器运行上下文.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {
namespace 日志 = 跟踪启动诊断日志;
}  // namespace

// The wrapping handler of the backup outlives nothing: it reaches the engine
// only through this, which the destructor clears first.
struct 高精度跟踪器::生命 {
    std::mutex 锁;
    // Null once the engine is being destroyed; 跟随备用状态 holds 锁 for as long as it uses the pointer.
    高精度跟踪器* 引擎 = nullptr;
};

高精度跟踪器::高精度跟踪器() : 高精度跟踪器(高精度跟踪配置::默认(), std::make_shared<Vision基础跟踪器>()) {}

高精度跟踪器::高精度跟踪器(高精度跟踪配置 配置, std::shared_ptr<跟踪引擎> 备用)
    : 配置_(std::move(配置)), 备用_(std::move(备用)), 生命_(std::make_shared<生命>()) {
    生命_->引擎 = this;
}

高精度跟踪器::~高精度跟踪器() {
    {
        // Taking the lock waits for a backup event already inside 跟随备用状态; later ones find null and
        // leave the engine alone.
        std::lock_guard lock(生命_->锁);
        生命_->引擎 = nullptr;
    }
    std::shared_ptr<视频帧读取器> reader;
    std::shared_ptr<std::counting_semaphore<>> pause;
    bool handedOver = false;
    {
        std::lock_guard lock(运行_.锁);
        handedOver = 已转交_;
        if (是否进行中(运行_.状态)) 运行_.状态 = 跟踪运行状态::已取消;
        当前任务_.cancel();
        运行_.当前任务ID.reset();
        reader = 运行_.当前读取器;
        pause = 运行_.暂停信号;
    }
    if (reader) reader->取消读取();
    // A worker held in a pause has to wake up, or the wait for the workers below would not end.
    if (pause) pause->release();
    if (handedOver && 备用_) 备用_->取消();
    工作线程_.全部等待结束();
}

跟踪运行状态 高精度跟踪器::状态() const {
    std::lock_guard lock(运行_.锁);
    return 运行_.状态;
}

bool 高精度跟踪器::已转交备用() const {
    std::lock_guard lock(运行_.锁);
    return 已转交_;
}

void 高精度跟踪器::开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
    auto r = std::make_shared<运行上下文>(请求);
    r->处理器 = 处理器;
    {
        std::unique_lock lock(运行_.锁);
        if (运行_.拒绝并发开始(lock, 处理器)) return;
        运行_.状态 = 跟踪运行状态::运行中;
        运行_.当前处理器 = 处理器;
        运行_.当前任务ID = Uuid::generate();
        当前任务_ = CancelToken::create();
        已产出帧_ = false;
        已转交_ = false;
        运行_.当前读取器.reset();
        // Each run gets its own semaphore: 取消 releases it even when nothing is paused, and a
        // release left over from an earlier run would let this one through its first pause.
        运行_.暂停信号 = std::make_shared<std::counting_semaphore<>>(0);
        r->id = *运行_.当前任务ID;
        r->任务 = 当前任务_;
    }
    if (处理器) 处理器(跟踪事件::状态(跟踪运行状态::运行中));

    日志::高精度跟踪器已启动();
    const bool available = OpenCV跟踪后端::是否可用();
    const std::string version = OpenCV跟踪后端::版本();
    统计_.记录请求(跟踪算法后端::openCV, version, available);
    const auto requested = available ? 跟踪算法后端::openCV : 跟踪算法后端::builtinFallback;
    日志::算法后端(available, available ? 后端名称 : 回退后端名称, version);
    性能聚合器_.重置(requested, requested);
    if (!available) 性能聚合器_.设置实际后端(跟踪算法后端::builtinFallback, std::string("OpenCV核心不可用"));

    // The lambda shares ownership of the context, so that it outlives this call; `this` stays
    // valid because the destructor waits for the workers.
    工作线程_.启动([this, r] { 运行(r); });
}

void 高精度跟踪器::暂停() {
    跟踪事件处理器 h;
    bool handedOver = false;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::运行中) return;
        运行_.状态 = 跟踪运行状态::已暂停;
        handedOver = 已转交_;
        h = 运行_.当前处理器;
    }
    if (handedOver && 备用_) 备用_->暂停();
    if (h) h(跟踪事件::状态(跟踪运行状态::已暂停));
}

void 高精度跟踪器::继续() {
    跟踪事件处理器 h;
    bool handedOver = false;
    std::shared_ptr<std::counting_semaphore<>> pause;
    {
        std::lock_guard lock(运行_.锁);
        if (运行_.状态 != 跟踪运行状态::已暂停) return;
        // The state changes before the semaphore is released, so the woken worker finds the run
        // going again.
        运行_.状态 = 跟踪运行状态::运行中;
        handedOver = 已转交_;
        pause = 运行_.暂停信号;
        h = 运行_.当前处理器;
    }
    if (handedOver && 备用_) 备用_->继续();
    if (pause) pause->release();
    if (h) h(跟踪事件::状态(跟踪运行状态::运行中));
}

void 高精度跟踪器::取消() {
    跟踪事件处理器 h;
    bool handedOver = false;
    std::shared_ptr<std::counting_semaphore<>> pause;
    std::shared_ptr<视频帧读取器> reader;
    {
        std::lock_guard lock(运行_.锁);
        if (!是否进行中(运行_.状态)) return;
        运行_.状态 = 跟踪运行状态::已取消;
        handedOver = 已转交_;
        pause = 运行_.暂停信号;
        reader = 运行_.当前读取器;
        h = 运行_.当前处理器;
    }
    if (pause) pause->release();
    if (reader) reader->取消读取();
    if (handedOver && 备用_) 备用_->取消();
    if (h) h(跟踪事件::状态(跟踪运行状态::已取消));
}

// --- Run guards --------------------------------------------------------------------

bool 高精度跟踪器::是否当前运行(const 运行上下文& r) { return 运行_.是否当前运行(r.id) && !r.任务.isCancelled(); }

bool 高精度跟踪器::已取消(const 运行上下文& r) { return 运行_.是否已取消或过期(r.id) || r.任务.isCancelled(); }

bool 高精度跟踪器::等待继续(const 运行上下文& r) {
    return 运行_.等待继续(r.id, [&r] { return r.任务.isCancelled(); });
}

void 高精度跟踪器::发送(运行上下文& r, const 跟踪事件& e) {
    if (r.处理器) r.处理器(e);
}

// --- Set-up failures -----------------------------------------------------------------

void 高精度跟踪器::初始化失败(运行上下文& r, const 跟踪引擎错误& e) {
    日志::管线失败(e.失败阶段(), e.诊断原因());
    if (已取消(r)) {
        运行_.结束运行(r.id);
        return;
    }
    // A box or picture too small to follow is refused here: the backup could
    // not follow it either.
    const bool refused = e.种类() == 跟踪引擎错误::情形::目标框无效;
    // After a handover the run is not ended here: it stays current until the backup's final event
    // ends it in 跟随备用状态.
    if (!refused && 转交备用(r)) return;
    // A pipeline failure or a refused box is reported as it is; another kind is wrapped as a
    // pipeline failure that keeps its stage and reason.
    const 跟踪引擎错误 failure = e.种类() == 跟踪引擎错误::情形::管线失败 || refused
                                   ? e
                                   : 跟踪引擎错误::管线失败(e.失败阶段(), e.诊断原因());
    if (!运行_.设置运行状态(跟踪运行状态::失败, r.id)) {
        运行_.结束运行(r.id);
        return;
    }
    运行_.结束运行(r.id);
    发送(r, 跟踪事件::失败(failure));
    发送(r, 跟踪事件::状态(跟踪运行状态::失败));
}

bool 高精度跟踪器::转交备用(运行上下文& r) {
    {
        std::lock_guard lock(运行_.锁);
        // Tested and marked under one lock, so a run that was cancelled first is not handed over,
        // and none is handed over twice.
        if (运行_.当前任务ID != r.id || !是否进行中(运行_.状态) || 已转交_ || !备用_) return false;
        已转交_ = true;
    }
    日志::切换Vision备用();
    std::weak_ptr<生命> life = 生命_;
    const Uuid id = r.id;
    auto outer = r.处理器;
    备用_->开始跟踪(r.请求, [life, id, outer](const 跟踪事件& event) {
        // The state is taken over before the event is passed on, so a handler that asks for 状态()
        // on the final event already gets the final one.
        跟随备用状态(life, id, event);
        if (outer) outer(event);
    });
    return true;
}

// The backup's state becomes this engine's. Its 完成 or 失败 already ends the
// run here, before the terminal state that follows it: a pause in between
// would otherwise be taken by this engine and reported after the ending.
void 高精度跟踪器::跟随备用状态(const std::weak_ptr<生命>& life, const Uuid& id, const 跟踪事件& event) {
    std::optional<跟踪运行状态> s;
    if (event.运行状态()) s = *event.运行状态();
    if (event.种类() == 跟踪事件::情形::完成) s = 跟踪运行状态::已完成;
    if (event.种类() == 跟踪事件::情形::失败) s = 跟踪运行状态::失败;
    if (!s) return;
    auto l = life.lock();
    if (!l) return;
    std::lock_guard guard(l->锁);
    高精度跟踪器* engine = l->引擎;
    if (!engine) return;
    std::lock_guard lock(engine->运行_.锁);
    if (engine->运行_.当前任务ID != id || !engine->已转交_) return;
    engine->运行_.状态 = *s;
    // Clearing the id makes the check above drop the 状态 event that follows 完成 or 失败, so it cannot
    // overwrite a run started in between.
    if (!是否进行中(*s)) {
        engine->运行_.当前处理器 = nullptr;
        engine->运行_.当前任务ID.reset();
        engine->已转交_ = false;
    }
}

}  // namespace velmora
