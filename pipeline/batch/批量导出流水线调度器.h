#pragma once
// The export queue of a batch: runs export jobs strictly one at a time, first
// in first out, on the main thread. It refuses a job whose key it already
// accepted, checks before each start that the material still has the same
// source, hands the job to its executor, keeps the material's status line
// current, logs every step, and when a job ends tells its owner and everyone
// who asked about that job. It also answers which output files queued and
// running jobs will write, so that new names avoid them.
//
// Like the tracking queue it never nests advancing: a job accepted or
// finalised inside a finalisation starts once that finalisation is done.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/batch/导出任务执行器.h"
#include "pipeline/batch/批量流水线应用接口.h"
#include "pipeline/batch/队列推进.h"
#include "platform/notifier.h"

namespace velmora {

enum class 导出FIFO事件类型 { 开始, 收到终结, 清空运行槽, 更新终结集合, 通知协调器, 成功, 失败 };

template <>
struct EnumRaw<导出FIFO事件类型> {
    static constexpr std::array table{std::pair{导出FIFO事件类型::开始, std::string_view("开始")},
                                      std::pair{导出FIFO事件类型::收到终结, std::string_view("收到终结")},
                                      std::pair{导出FIFO事件类型::清空运行槽, std::string_view("清空运行槽")},
                                      std::pair{导出FIFO事件类型::更新终结集合, std::string_view("更新终结集合")},
                                      std::pair{导出FIFO事件类型::通知协调器, std::string_view("通知协调器")},
                                      std::pair{导出FIFO事件类型::成功, std::string_view("成功")},
                                      std::pair{导出FIFO事件类型::失败, std::string_view("失败")}};
};

using 导出FIFO生命周期事件 = FIFO生命周期事件<导出FIFO事件类型>;

class 批量导出流水线调度器 {
public:
    enum 字段 { 待处理字段, 正在运行字段, 已终结字段, 阶段完成字段, 生命周期事件字段 };
    using 终结观察回调 = std::function<void(const 流水线导出任务&, bool 成功)>;

    // Without an executor the queue makes a 正式导出任务执行器. `应用` must
    // outlive the queue.
    explicit 批量导出流水线调度器(批量流水线应用接口& 应用, std::unique_ptr<导出任务执行器> 执行器 = nullptr,
                                 终结观察回调 终结观察 = {});
    ~批量导出流水线调度器();
    批量导出流水线调度器(const 批量导出流水线调度器&) = delete;
    批量导出流水线调度器& operator=(const 批量导出流水线调度器&) = delete;

    const std::vector<流水线导出任务>& 待处理导出任务() const { return 待处理_; }
    const std::optional<流水线导出任务>& 正在运行导出任务() const { return 正在运行_; }
    const std::vector<Uuid>& 已终结导出任务() const { return 已终结_; }
    bool 是否导出阶段完成() const { return 阶段完成_; }
    const std::vector<导出FIFO生命周期事件>& 生命周期事件() const { return 事件_; }
    bool 是否停止推进() const { return 停止推进_; }

    // Accepts the job unless its key was accepted since the last reset, then
    // advances. A job that cannot start is finalised before this returns.
    void 入队(const 流水线导出任务& 任务);
    // Accepts each job in order by the same rule, then advances once.
    void 批量入队(const std::vector<流水线导出任务>& 任务);
    // Snapshot forms: each snapshot becomes a job (snapshots that give none
    // are skipped) and is enqueued; the list form advances after each.
    void 入队快照(const 批量导出任务快照& 快照);
    void 批量入队快照(const std::vector<批量导出任务快照>& 快照);

    // The outputs of the pending jobs and of the running one.
    输出URL集合 占用中的输出URL() const;

    // `观察者` is called once with the job's result: at once when the job has
    // already ended, else when it ends (never for a job dropped by a stop;
    // such observers go at the next reset). Returns the registration's token.
    Uuid 观察任务终结(const Uuid& 导出任务ID, std::function<void(bool)> 观察者);

    // Forget every finished job, key, result and observer, and clear the
    // stop; only while nothing runs or waits. The second also resumes the
    // callers of 取消并等待.
    void 复位空闲队列();
    void 复位并唤醒等待者();

    // Stops the queue: pending jobs are dropped (their keys forgotten and
    // their status lines removed), the running export is cancelled, and
    // `已停止` runs once it has been finalised and its observers told (at
    // once when nothing runs). The queue stays stopped until a reset.
    void 取消并等待(std::function<void()> 已停止);

    Notifier& notifier() { return notifier_; }

private:
    bool 接受(const 流水线导出任务& 任务);
    void 推进();
    void 推进一次();
    void 处理进度(const 流水线导出任务& 任务, const 导出进度& 进度);
    void 终结(const 流水线导出任务& 任务, bool 成功, std::optional<std::string> 错误);
    void 记录事件(const 流水线导出任务& 任务, 导出FIFO事件类型 类型);
    bool 清空记忆();

    批量流水线应用接口& 应用_;
    std::unique_ptr<导出任务执行器> 执行器_;
    终结观察回调 终结观察_;

    std::vector<流水线导出任务> 待处理_;
    std::optional<流水线导出任务> 正在运行_;
    std::vector<Uuid> 已终结_;
    bool 阶段完成_ = false;
    std::vector<导出FIFO生命周期事件> 事件_;
    std::set<std::string> 已入队键_;
    std::map<Uuid, bool> 终结结果_;
    std::map<Uuid, std::map<Uuid, std::function<void(bool)>>> 特定任务终结观察者_;
    bool 停止推进_ = false;

    队列推进 推进_;
    Notifier notifier_;
};

}  // namespace velmora
