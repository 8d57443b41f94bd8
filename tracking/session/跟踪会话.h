#pragma once
// The one object through which the application runs a tracking engine and
// shows what it does. Lives on the Qt main thread; its published values
// announce each change through `通知器()` with a 字段 value.
//
// A run: 开始跟踪 opens a per-run channel (跟踪预览会话通道) and starts the
// injected engine with a handler that only submits to that channel and,
// when the channel asks for a consumer, posts one task to the main thread;
// it never waits for the main thread. The consumer takes batches from the
// channel and applies, per batch, at most the newest frame result, the
// newest preview and the newest progress, then every control event in
// order, each first to the session and then to the caller's observer, and
// yields to the event loop between batches, so a fast engine cannot starve
// the user interface. A start or reset closes the old channel, so nothing
// of an old run reaches the new one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/日期.h"
#include "model/跟踪引擎.h"
#include "platform/core/cancel_token.h"
#include "platform/notifier.h"
#include "tracking/core/跟踪实际用时计时器.h"
#include "tracking/core/跟踪预览会话通道.h"

class QTimer;

namespace velmora {

class 跟踪会话 {
public:
    // The published values, as passed to Notifier::changed.
    enum class 字段 : int {
        状态,
        当前帧结果,
        当前显示帧结果,
        当前预览帧,
        已显示跟踪预览,
        当前进度,
        当前结束时间,
        当前结果,
        错误,
        当前后端,
        实际用时,
    };
    using 观察器 = std::function<void(const 跟踪事件&)>;

    // How the consumer has worked so far (diagnostics and tests).
    struct 消费统计 {
        int64_t 批次数 = 0;
        int64_t 单批最多帧结果 = 0;
        int64_t 单批最多预览 = 0;
        int64_t 单批最多进度 = 0;
    };

    explicit 跟踪会话(std::shared_ptr<跟踪引擎> 引擎);
    // A session with its default engine: the high-precision engine with the
    // default configuration and a basic engine as its backup. Defined in
    // vlm_tracking_session_default, so that the session itself links no
    // engine; the application always passes its own engine.
    跟踪会话();
    ~跟踪会话();
    跟踪会话(const 跟踪会话&) = delete;
    跟踪会话& operator=(const 跟踪会话&) = delete;

    // Starts a run. A start while a run is active (running or paused) is
    // refused: the observer alone gets 失败(未知("已有跟踪任务正在运行"))
    // before this returns. 重置用时 clears the elapsed time first; false lets
    // it add up over the segments of one job.
    void 开始跟踪(const 跟踪请求& 请求, bool 重置用时, 观察器 观察);
    // Forwarded to the engine when the state allows; the engine's state
    // events change 状态.
    void 暂停();
    void 继续();
    void 取消();
    void 重新开始(const 跟踪请求& 请求, 观察器 观察);
    // Ends everything of the given material's run and returns to the idle values.
    void 重置(const Uuid& 媒体ID);
    // A fresh diagnostics object for the next request.
    std::shared_ptr<跟踪预览链路诊断> 重置预览链路诊断();

    跟踪运行状态 状态() const { return 状态_; }
    const std::optional<跟踪帧结果>& 当前帧结果() const { return 当前帧结果_; }
    const std::optional<跟踪帧结果>& 当前显示帧结果() const { return 当前显示帧结果_; }
    const std::shared_ptr<const 跟踪预览帧>& 当前预览帧() const { return 当前预览帧_; }
    bool 已显示跟踪预览() const { return 已显示跟踪预览_; }
    const 任务进度模型& 当前进度() const { return 当前进度_; }
    std::optional<double> 当前结束时间() const { return 当前结束时间_; }
    // Stored time of the tracked clip's first picture, from which the times
    // the badge shows count.
    double 当前时间线起点() const { return 当前时间线起点_; }
    const std::optional<跟踪结果>& 当前结果() const { return 当前结果_; }
    const std::optional<跟踪引擎错误>& 错误() const { return 错误_; }
    跟踪算法后端 当前后端() const { return 当前后端_; }
    double 实际用时() const { return 实际用时_; }
    bool 正在显示跟踪预览() const { return 是否进行中(状态_) && 已显示跟踪预览_; }
    std::string 实际用时文本() const { return velmora::实际用时文本(实际用时_); }
    const std::shared_ptr<跟踪预览链路诊断>& 预览链路诊断() const { return 预览链路诊断_; }
    const 消费统计& 统计() const { return 统计_; }
    跟踪引擎& 引擎() { return *引擎_; }

    Notifier& 通知器() { return 通知器_; }

private:
    using 通道指针 = std::shared_ptr<跟踪预览会话通道>;
    using 观察指针 = std::shared_ptr<const 观察器>;
    using 弱自身 = std::weak_ptr<跟踪会话*>;

    static void 转交引擎事件(const 弱自身& 会话, const 通道指针& 通道, const 观察指针& 观察, const 跟踪事件& e);
    void 安排实时事件消费(const 通道指针& 通道, const 观察指针& 观察);
    static void 消费实时事件(const 弱自身& 会话, const 通道指针& 通道, const 观察指针& 观察, CancelToken 任务);
    void 结束消费(const 通道指针& 通道, const 观察指针& 观察, const CancelToken& 任务);
    void 交付(const 跟踪事件& e, const 观察器& 观察);
    void 处理跟踪事件(const 跟踪事件& e);
    void 处理帧事件(const 跟踪帧事件& fe);
    void 运行总结();
    void 启动用时刷新();
    void 停止用时刷新();
    void 同步用时计时器(跟踪运行状态 s);
    void 停止计时并发布();
    void 关闭当前通道();

    template <class T>
    void 设置(字段 f, T& 成员, T 值);
    void 通知(字段 f) { 通知器_.notify(static_cast<int>(f)); }

    static 任务进度模型 初始进度();

    const std::shared_ptr<跟踪引擎> 引擎_;
    Notifier 通知器_;
    std::shared_ptr<跟踪会话*> 自身_;

    跟踪运行状态 状态_ = 跟踪运行状态::空闲;
    std::optional<跟踪帧结果> 当前帧结果_;
    std::optional<跟踪帧结果> 当前显示帧结果_;
    std::shared_ptr<const 跟踪预览帧> 当前预览帧_;
    bool 已显示跟踪预览_ = false;
    任务进度模型 当前进度_;
    std::optional<double> 当前结束时间_;
    double 当前时间线起点_ = 0;
    std::optional<跟踪结果> 当前结果_;
    std::optional<跟踪引擎错误> 错误_;
    跟踪算法后端 当前后端_ = 跟踪算法后端::未知;
    double 实际用时_ = 0;

    std::optional<日期> 启动时间_;
    bool 已记录首个预览显示_ = false;
    std::optional<Uuid> 当前会话ID_;
    std::optional<Uuid> 当前媒体ID_;
    uint64_t 当前媒体代_ = 0;
    uint64_t 预览代_ = 0;
    int64_t 已接受预览序列_ = 0;
    bool 已记录预览总结_ = false;
    通道指针 当前预览通道_;
    std::shared_ptr<跟踪预览链路诊断> 预览链路诊断_;
    CancelToken 实时事件消费任务_;
    std::unique_ptr<QTimer> 用时刷新任务_;
    跟踪实际用时计时器 用时计时器_;
    消费统计 统计_;
};

}  // namespace velmora
