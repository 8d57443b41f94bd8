#pragma once
// The tracking queue of a batch: runs the tracking jobs of one run strictly
// one at a time, first in first out, on the main thread. It hands each job to
// its executor, finalises every job exactly once, logs each step, keeps the
// material's status line current through the application state and reports
// every finalised job to its observer, whose answer decides whether the next
// job starts at once or waits for 请求继续.
//
// Re-entrant calls are part of the contract: an executor may complete a job
// inside its start call, and the observer may append jobs or ask to continue
// from inside a finalisation. Advancing never nests: a request to advance
// made while the queue is already advancing or finalising is remembered and
// carried out once that work returns, so a long chain of jobs that fail at
// once runs as a loop rather than as ever deeper calls.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/batch/跟踪任务执行器.h"
#include "pipeline/batch/队列推进.h"
#include "platform/notifier.h"

namespace velmora {

enum class 跟踪FIFO事件类型 { 收到继续请求, 从待处理转运行, 开始, 成功, 失败 };

template <>
struct EnumRaw<跟踪FIFO事件类型> {
    static constexpr std::array table{std::pair{跟踪FIFO事件类型::收到继续请求, std::string_view("收到继续请求")},
                                      std::pair{跟踪FIFO事件类型::从待处理转运行, std::string_view("从待处理转运行")},
                                      std::pair{跟踪FIFO事件类型::开始, std::string_view("开始")},
                                      std::pair{跟踪FIFO事件类型::成功, std::string_view("成功")},
                                      std::pair{跟踪FIFO事件类型::失败, std::string_view("失败")}};
};

using 跟踪FIFO生命周期事件 = FIFO生命周期事件<跟踪FIFO事件类型>;

inline constexpr std::string_view 素材已变化文本 = "素材已不存在或源媒体已变化";
inline constexpr std::string_view 跟踪无法启动文本 = "跟踪任务无法启动";

class 批量流水线调度器 {
public:
    // The published fields, as notifier() reports them.
    enum 字段 { 当前运行字段, 待处理字段, 正在运行字段, 已终结字段, 阶段完成字段, 生命周期事件字段 };
    // Told of every finalised job; true lets the queue advance at once.
    using 终结观察回调 = std::function<bool(const 跟踪任务快照&, const 跟踪任务完成结果&)>;

    // Without an executor the queue makes a 正式跟踪任务执行器 over `应用`,
    // which must outlive the queue.
    explicit 批量流水线调度器(批量流水线应用接口& 应用, std::unique_ptr<跟踪任务执行器> 执行器 = nullptr,
                             终结观察回调 终结观察 = {});
    ~批量流水线调度器();
    批量流水线调度器(const 批量流水线调度器&) = delete;
    批量流水线调度器& operator=(const 批量流水线调度器&) = delete;

    const std::optional<批量流水线运行快照>& 当前运行() const { return 当前运行_; }
    const std::vector<跟踪任务快照>& 待处理跟踪任务() const { return 待处理_; }
    const std::optional<跟踪任务快照>& 正在运行跟踪任务() const { return 正在运行_; }
    const std::vector<Uuid>& 已终结跟踪任务() const { return 已终结_; }
    bool 是否跟踪阶段完成() const { return 阶段完成_; }
    const std::vector<跟踪FIFO生命周期事件>& 生命周期事件() const { return 事件_; }
    bool 是否停止推进() const { return 停止推进_; }

    // Binds a whole run: freezes one job for every target material of the
    // store that still needs tracking, queues them and starts the first.
    // Does nothing while a run is bound.
    void 开始运行(const 批量流水线运行快照& 运行);
    // Logs 收到继续请求 for the head pending job, if any, then advances.
    void 请求继续();
    // Binds a run without jobs, for a mixed run; false while a run is bound or
    // a job runs or waits.
    bool 绑定混合运行(const 批量流水线运行快照& 运行);
    // Appends one job of the bound run without advancing; false for a job of
    // no or another run, while a job runs, or for a known job id.
    bool 追加跟踪任务(const 跟踪任务快照& 任务);
    // Unbinds a run whose tracking phase has finished.
    void 清除已完成运行();
    // Unbinds the run of a queue with nothing running or pending, clears the
    // stop and resumes every waiter.
    void 复位并唤醒等待者();
    // Stops the queue: pending jobs are dropped (their status lines removed),
    // the running job is cancelled, and `已停止` runs once that job has been
    // finalised and the observer told (at once when nothing runs). The queue
    // stays stopped until 清除已完成运行 or 复位并唤醒等待者.
    void 取消并等待(std::function<void()> 已停止);

    Notifier& notifier() { return notifier_; }

private:
    void 推进();
    void 推进一次();
    void 处理任务完成(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果);
    void 终结(const 跟踪任务快照& 任务, 跟踪任务终止状态 状态, std::optional<std::string> 错误信息,
              std::optional<分析任务完成回执> 回执);
    void 记录事件(const 跟踪任务快照& 任务, 跟踪FIFO事件类型 类型);
    void 摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID, 流水线业务状态 状态,
              std::optional<std::string> 错误 = std::nullopt);
    void 清空运行绑定();

    批量流水线应用接口& 应用_;
    std::unique_ptr<跟踪任务执行器> 执行器_;
    终结观察回调 终结观察_;

    std::optional<批量流水线运行快照> 当前运行_;
    std::vector<跟踪任务快照> 待处理_;
    std::optional<跟踪任务快照> 正在运行_;
    std::vector<Uuid> 已终结_;
    bool 阶段完成_ = false;
    std::vector<跟踪FIFO生命周期事件> 事件_;
    bool 停止推进_ = false;

    队列推进 推进_;
    Notifier notifier_;
};

}  // namespace velmora
