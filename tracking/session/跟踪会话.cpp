/*
 * Runs tracking on an engine, one run at a time, and turns the engine's events into state that is
 * changed on the main thread. An event goes from the engine's thread into the channel of its run;
 * a main-thread task then takes batches out, updates the session, tells the observer and posts
 * itself again until the channel has nothing left. Channel, cancel token and weak self-reference
 * together decide whether a posted task still belongs to the current run.
 */
#include "tracking/session/跟踪会话.h"

#include <chrono>

#include <QCoreApplication>
#include <QTimer>

#include "platform/main_thread.h"
#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora {

namespace 日志 = 跟踪启动诊断日志;

namespace {

// Tasks are posted to the application object, which outlives every session;
// each task finds its session through a weak reference, so a task of a
// destroyed session does nothing.
QObject* 主线程() { return QCoreApplication::instance(); }

// Compares identity only, so that a preview which is also the newest frame is delivered once.
bool 同一帧事件(const 跟踪帧事件& a, const 跟踪帧事件& b) {
    return a.会话ID == b.会话ID && a.媒体ID == b.媒体ID && a.媒体代 == b.媒体代 && a.预览序列 == b.预览序列 &&
           a.结果.帧编号 == b.结果.帧编号;
}

bool 是终止状态(const 跟踪事件& e) {
    const auto* s = e.运行状态();
    return s && (*s == 跟踪运行状态::已完成 || *s == 跟踪运行状态::已取消 || *s == 跟踪运行状态::失败);
}

}  // namespace

任务进度模型 跟踪会话::初始进度() {
    return 任务进度模型(0, std::nullopt, 0, std::nullopt, 0, 任务状态::notConfigured, std::nullopt);
}

// 自身_ owns a cell with the session's address, not the session; posted tasks hold it weakly.
跟踪会话::跟踪会话(std::shared_ptr<跟踪引擎> 引擎)
    : 引擎_(std::move(引擎)),
      自身_(std::make_shared<跟踪会话*>(this)),
      当前进度_(初始进度()),
      预览链路诊断_(std::make_shared<跟踪预览链路诊断>()) {}

跟踪会话::~跟踪会话() {
    // Events still coming from the engine now close the channel and are refused.
    自身_.reset();
    关闭当前通道();
    停止用时刷新();
}

// Stores before it notifies, so a listener reads the new value; an equal value notifies nobody.
template <class T>
void 跟踪会话::设置(字段 f, T& 成员, T 值) {
    if (成员 == 值) return;
    成员 = std::move(值);
    通知(f);
}

// Cancelling the token stops a consuming task that is already posted. 当前预览通道_ itself stays set; 重置
// drops it separately.
void 跟踪会话::关闭当前通道() {
    if (当前预览通道_) {
        当前预览通道_->标记消费者取消();
        当前预览通道_->关闭();
    }
    实时事件消费任务_.cancel();
    实时事件消费任务_ = CancelToken();
}

// --- Operations ----------------------------------------------------------------

void 跟踪会话::开始跟踪(const 跟踪请求& 请求, bool 重置用时, 观察器 观察) {
    // A refused start is told to its own observer alone and leaves the state of the run in
    // progress as it is.
    if (是否进行中(状态_)) {
        if (观察) 观察(跟踪事件::失败(跟踪引擎错误::未知(std::string(跟踪引擎错误::已有任务正在运行文本))));
        return;
    }
    设置(字段::状态, 状态_, 跟踪运行状态::运行中);
    关闭当前通道();

    设置(字段::当前帧结果, 当前帧结果_, std::optional<跟踪帧结果>());
    设置(字段::当前显示帧结果, 当前显示帧结果_, std::optional<跟踪帧结果>());
    设置(字段::当前预览帧, 当前预览帧_, std::shared_ptr<const 跟踪预览帧>());
    设置(字段::已显示跟踪预览, 已显示跟踪预览_, false);
    启动时间_ = 当前日期();
    已记录首个预览显示_ = false;
    设置(字段::当前结果, 当前结果_, std::optional<跟踪结果>());
    设置(字段::当前后端, 当前后端_, 跟踪算法后端::未知);
    当前时间线起点_ = 请求.素材.起始时间.value_or(0.0);
    设置(字段::当前结束时间, 当前结束时间_, std::optional<double>(请求.时间范围.结束时间));

    当前会话ID_ = 请求.会话ID;
    当前媒体ID_ = 请求.素材.id;
    当前媒体代_ = 请求.媒体代;
    ++预览代_;
    // 处理帧事件 refuses sequences up to this number, so the first numbered preview of a run must be 1
    // or higher.
    已接受预览序列_ = 0;
    已记录预览总结_ = false;
    // Has to come before the channel is made, which is handed these diagnostics.
    if (请求.预览链路诊断) 预览链路诊断_ = 请求.预览链路诊断;

    const 跟踪预览会话身份 身份{请求.素材.id, 请求.会话ID, 请求.媒体代, 预览代_, Uuid::generate(), Uuid::generate()};
    auto 通道 = std::make_shared<跟踪预览会话通道>(身份, 预览链路诊断_);
    当前预览通道_ = 通道;
    预览链路诊断_->设置会话身份(身份);
    通道->标记消费者启动();

    // With 初始化时间 4 and an end of 10 the span is 6; an end of 3 gives 0, not -1.
    const double 结束 = 请求.时间范围.结束时间;
    设置(字段::当前进度, 当前进度_,
         任务进度模型(0, std::nullopt, 请求.初始化时间, std::max(结束 - 请求.初始化时间, 0.0), 0, 任务状态::tracking,
                      std::nullopt));
    设置(字段::错误, 错误_, std::optional<跟踪引擎错误>());

    if (重置用时) {
        用时计时器_ = {};
        设置(字段::实际用时, 实际用时_, 0.0);
    }
    用时计时器_.开始();
    启动用时刷新();

    // The callback keeps the channel of its own run, so a late event of an earlier run cannot
    // enter the channel of a newer one.
    auto 观察指针值 = std::make_shared<const 观察器>(std::move(观察));
    弱自身 weak = 自身_;
    引擎_->开始跟踪(请求, [weak, 通道, 观察指针值](const 跟踪事件& e) { 转交引擎事件(weak, 通道, 观察指针值, e); });
}

// Only the clock stops here; 状态_ changes when a state event arrives.
void 跟踪会话::暂停() {
    if (状态_ != 跟踪运行状态::运行中) return;
    停止计时并发布();
    停止用时刷新();
    引擎_->暂停();
}

void 跟踪会话::继续() {
    if (状态_ != 跟踪运行状态::已暂停) return;
    用时计时器_.开始();
    启动用时刷新();
    引擎_->继续();
}

// The channel stays open, unlike in 重置, so the engine's closing events still reach the session and
// the observer.
void 跟踪会话::取消() {
    if (!是否进行中(状态_)) return;
    停止计时并发布();
    停止用时刷新();
    引擎_->取消();
}

void 跟踪会话::重新开始(const 跟踪请求& 请求, 观察器 观察) {
    设置(字段::当前结果, 当前结果_, std::optional<跟踪结果>());
    开始跟踪(请求, true, std::move(观察));
}

void 跟踪会话::重置(const Uuid& 媒体ID) {
    if (!当前媒体ID_ || *当前媒体ID_ != 媒体ID) return;
    const bool 进行中 = 是否进行中(状态_);
    // Closed and dropped before the engine is cancelled, so that events caused by the cancel
    // cannot overwrite the idle state set below.
    关闭当前通道();
    当前预览通道_.reset();
    停止用时刷新();
    当前会话ID_.reset();
    当前媒体ID_.reset();
    ++当前媒体代_;
    ++预览代_;
    if (进行中) 引擎_->取消();

    设置(字段::状态, 状态_, 跟踪运行状态::空闲);
    设置(字段::当前帧结果, 当前帧结果_, std::optional<跟踪帧结果>());
    设置(字段::当前显示帧结果, 当前显示帧结果_, std::optional<跟踪帧结果>());
    设置(字段::当前预览帧, 当前预览帧_, std::shared_ptr<const 跟踪预览帧>());
    设置(字段::已显示跟踪预览, 已显示跟踪预览_, false);
    设置(字段::当前进度, 当前进度_, 初始进度());
    设置(字段::当前结束时间, 当前结束时间_, std::optional<double>());
    设置(字段::当前结果, 当前结果_, std::optional<跟踪结果>());
    设置(字段::错误, 错误_, std::optional<跟踪引擎错误>());
    设置(字段::当前后端, 当前后端_, 跟踪算法后端::未知);
    设置(字段::实际用时, 实际用时_, 0.0);
    用时计时器_ = {};
}

std::shared_ptr<跟踪预览链路诊断> 跟踪会话::重置预览链路诊断() {
    预览链路诊断_ = std::make_shared<跟踪预览链路诊断>();
    return 预览链路诊断_;
}

// --- The event road ------------------------------------------------------------

void 跟踪会话::转交引擎事件(const 弱自身& 会话, const 通道指针& 通道, const 观察指针& 观察, const 跟踪事件& e) {
    // Any thread. Only the channel is touched here; the session is read on
    // the main thread alone.
    if (会话.expired()) {
        通道->关闭();
        通道->提交(e);  // refused and counted as a termination
        return;
    }
    if (!通道->提交(e)) return;
    // The session may have been reset or started anew before this task runs, so the channel is
    // compared again on the main thread.
    runOnMainThread(主线程(), [会话, 通道, 观察] {
        auto s = 会话.lock();
        if (s && (*s)->当前预览通道_ == 通道) (*s)->安排实时事件消费(通道, 观察);
        else 通道->标记消费者取消();
    });
}

void 跟踪会话::安排实时事件消费(const 通道指针& 通道, const 观察指针& 观察) {
    if (当前预览通道_ != 通道) {
        通道->标记消费者取消();
        return;
    }
    CancelToken 任务 = CancelToken::create();
    实时事件消费任务_ = 任务;
    弱自身 weak = 自身_;
    runOnMainThread(主线程(), [weak, 通道, 观察, 任务] { 消费实时事件(weak, 通道, 观察, 任务); });
}

void 跟踪会话::消费实时事件(const 弱自身& 会话, const 通道指针& 通道, const 观察指针& 观察, CancelToken 任务) {
    // s holds the cell, not the session, so an observer may destroy the session during this call.
    // The destructor cancels the token, which is why the check below asks the token before it
    // reads self.
    auto s = 会话.lock();
    if (!s) return;
    跟踪会话& self = **s;
    if (任务.isCancelled() || self.当前预览通道_ != 通道) return self.结束消费(通道, 观察, 任务);
    auto 批次 = 通道->取出批次();
    if (!批次) return self.结束消费(通道, 观察, 任务);

    // The observer may start, reset or release the session; nothing more of
    // this batch is delivered once it did.
    auto 仍是本运行 = [&] { return !会话.expired() && !任务.isCancelled() && self.当前预览通道_ == 通道; };
    auto& 统计 = self.统计_;
    ++统计.批次数;
    统计.单批最多帧结果 = std::max<int64_t>(统计.单批最多帧结果, 批次->最新帧事件 ? 1 : 0);
    // If frame 12 and a preview of frame 10 are waiting, both are delivered, 12 first; if both are
    // frame 12, it goes out once.
    const bool 另有预览 = 批次->最新预览事件 &&
                          !(批次->最新帧事件 && 同一帧事件(*批次->最新帧事件, *批次->最新预览事件));
    统计.单批最多预览 = std::max<int64_t>(统计.单批最多预览, 另有预览 ? 1 : 0);
    统计.单批最多进度 = std::max<int64_t>(统计.单批最多进度, 批次->最新进度 ? 1 : 0);

    bool 终止 = false;
    auto 交付 = [&](const 跟踪事件& e) {
        if (!仍是本运行()) return false;
        self.交付(e, *观察);
        return true;
    };
    bool 继续交付 = true;
    if (批次->最新帧事件) {
        // Must precede the delivery, which moves the event out of the batch.
        if (仍是本运行()) self.预览链路诊断_->记录接收(*批次->最新帧事件);
        继续交付 = 交付(跟踪事件::帧结果(std::move(*批次->最新帧事件)));
    }
    if (继续交付 && 另有预览) 继续交付 = 交付(跟踪事件::帧结果(std::move(*批次->最新预览事件)));
    if (继续交付 && 批次->最新进度) 继续交付 = 交付(跟踪事件::进度(std::move(*批次->最新进度)));
    // Control events come last, so a final state follows the frame and progress taken with it.
    for (const auto& e : 批次->控制事件) {
        if (!继续交付) break;
        继续交付 = 交付(e);
        终止 = 终止 || 是终止状态(e);
    }
    if (终止) 通道->关闭();
    if (会话.expired()) return;

    // Yield: the next batch is a new main-thread task, behind whatever is waiting.
    runOnMainThread(主线程(), [会话, 通道, 观察, 任务] { 消费实时事件(会话, 通道, 观察, 任务); });
}

void 跟踪会话::结束消费(const 通道指针& 通道, const 观察指针& 观察, const CancelToken& 任务) {
    // Staleness is tested first, so that the channel of a replaced run is never scheduled again.
    if (任务.isCancelled() || 当前预览通道_ != 通道) {
        通道->标记消费者取消();
    } else if (通道->继续或结束消费()) {
        安排实时事件消费(通道, 观察);
    } else {
        通道->标记消费者完成();
    }
}

// The session is updated first, so the observer sees the new state. It also receives frame events
// that 处理帧事件 refuses.
void 跟踪会话::交付(const 跟踪事件& e, const 观察器& 观察) {
    处理跟踪事件(e);
    if (观察) 观察(e);
}

void 跟踪会话::处理跟踪事件(const 跟踪事件& e) {
    switch (e.种类()) {
        case 跟踪事件::情形::状态: {
            const 跟踪运行状态 s = *e.运行状态();
            设置(字段::状态, 状态_, s);
            同步用时计时器(s);
            if (s == 跟踪运行状态::已取消 || s == 跟踪运行状态::失败)
                设置(字段::当前结束时间, 当前结束时间_, std::optional<double>());
            break;
        }
        case 跟踪事件::情形::帧结果: 处理帧事件(*e.帧事件()); break;
        case 跟踪事件::情形::进度: 设置(字段::当前进度, 当前进度_, *e.进度值()); break;
        case 跟踪事件::情形::完成: {
            const 跟踪结果& r = *e.结果();
            停止计时并发布();
            停止用时刷新();
            设置(字段::当前结果, 当前结果_, std::optional<跟踪结果>(r));
            const auto& frames = r.帧结果数组();
            // Searched from the end for the last known backend; if there is none, 当前后端_ keeps its
            // value.
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
                if (it->实际后端 != 跟踪算法后端::未知) {
                    设置(字段::当前后端, 当前后端_, it->实际后端);
                    break;
                }
            }
            const auto n = static_cast<int64_t>(frames.size());
            设置(字段::当前进度, 当前进度_,
                 任务进度模型(n, n, r.结束跟踪时间(), std::max(r.结束跟踪时间() - r.初始化时间(), 0.0), 1,
                              任务状态::trackingCompleted, std::nullopt));
            运行总结();
            break;
        }
        case 跟踪事件::情形::失败:
            停止计时并发布();
            停止用时刷新();
            // Set before the state, so a listener woken by the failed state already finds the
            // error.
            设置(字段::错误, 错误_, std::optional<跟踪引擎错误>(*e.错误()));
            设置(字段::状态, 状态_, 跟踪运行状态::失败);
            运行总结();
            break;
    }
}

void 跟踪会话::处理帧事件(const 跟踪帧事件& fe) {
    // An identity the event does not carry is not checked. With sequence 7 accepted, 7 and 6 are
    // refused and 8 passes.
    if (fe.会话ID && fe.会话ID != 当前会话ID_) return;
    if (fe.媒体ID && fe.媒体ID != 当前媒体ID_) return;
    if (fe.媒体代 && *fe.媒体代 != 当前媒体代_) return;
    if (fe.预览序列 && *fe.预览序列 <= 已接受预览序列_) return;

    设置(字段::当前帧结果, 当前帧结果_, std::optional<跟踪帧结果>(fe.结果));
    // A result without a picture leaves 当前显示帧结果_ alone, so that field keeps matching the preview
    // on screen.
    if (const auto& p = fe.预览帧) {
        if (p->预览序列) 已接受预览序列_ = *p->预览序列;
        设置(字段::当前预览帧, 当前预览帧_, std::shared_ptr<const 跟踪预览帧>(p));
        设置(字段::当前显示帧结果, 当前显示帧结果_, std::optional<跟踪帧结果>(fe.结果));
        设置(字段::已显示跟踪预览, 已显示跟踪预览_, true);
        预览链路诊断_->记录状态更新(fe);
        预览链路诊断_->记录UI显示(fe);
        日志::主线程显示时序(fe.结果.方向来源, p->帧编号, p->当前时间, p->跟踪完成时间, p->结果发布时间,
                             日志::参考日期秒数());
        if (!已记录首个预览显示_) {
            已记录首个预览显示_ = true;
            const double 秒 =
                启动时间_ ? std::chrono::duration<double>(当前日期() - *启动时间_).count() : 0.0;
            日志::首帧预览显示(秒);
        }
    }
    设置(字段::当前进度, 当前进度_, fe.结果.处理进度);
    if (fe.结果.实际后端 != 跟踪算法后端::未知) 设置(字段::当前后端, 当前后端_, fe.结果.实际后端);
}

void 跟踪会话::运行总结() {
    // Both 完成 and 失败 lead here; the flag, cleared by 开始跟踪, limits the summary to one a run.
    if (已记录预览总结_) return;
    已记录预览总结_ = true;
    const auto 方向 = 预览链路诊断_->方向快照();
    日志::预览链路总结(方向.会话ID, 预览链路诊断_->会话快照(),
                       std::vector<跟踪预览链路方向快照>(方向.方向.begin(), 方向.方向.end()));
}

// --- Elapsed time ----------------------------------------------------------------

void 跟踪会话::停止计时并发布() {
    用时计时器_.停止();
    设置(字段::实际用时, 实际用时_, 用时计时器_.秒数());
}

void 跟踪会话::同步用时计时器(跟踪运行状态 s) {
    switch (s) {
        // Idle leaves the clock untouched; states other than idle and running stop it through the
        // default branch.
        case 跟踪运行状态::空闲: break;
        case 跟踪运行状态::运行中:
            用时计时器_.开始();
            启动用时刷新();
            break;
        default:
            停止计时并发布();
            停止用时刷新();
            break;
    }
}

void 跟踪会话::启动用时刷新() {
    // Both a start and the running state that follows call this, so an existing timer is kept.
    if (用时刷新任务_) return;
    用时刷新任务_ = std::make_unique<QTimer>();
    用时刷新任务_->setInterval(100);
    // Publishes the running time every 100 ms; the final value comes from 停止计时并发布.
    QObject::connect(用时刷新任务_.get(), &QTimer::timeout, &通知器_,
                     [this] { 设置(字段::实际用时, 实际用时_, 用时计时器_.秒数()); });
    用时刷新任务_->start();
}

void 跟踪会话::停止用时刷新() { 用时刷新任务_.reset(); }

}  // namespace velmora
