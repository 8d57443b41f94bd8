/*
 * Turns the target materials of a run into frozen tracking jobs and takes them through the
 * executor one by one. 推进一次 moves the head job into 正在运行_, 处理任务完成 checks the executor's answer
 * against the bound run and the running job, and 终结 records the end and asks the observer whether
 * to advance. 当前运行_ stays set after the last job, so a run must be cleared before another can be
 * bound. 已终结_ keeps a job from being reported twice.
 */
#include "pipeline/batch/批量流水线调度器.h"

namespace velmora {

批量流水线调度器::批量流水线调度器(批量流水线应用接口& 应用, std::unique_ptr<跟踪任务执行器> 执行器,
                                   终结观察回调 终结观察)
    : 应用_(应用),
      执行器_(执行器 ? std::move(执行器) : std::make_unique<正式跟踪任务执行器>(应用)),
      终结观察_(std::move(终结观察)) {}

批量流水线调度器::~批量流水线调度器() = default;

void 批量流水线调度器::开始运行(const 批量流水线运行快照& 运行) {
    if (当前运行_) return;
    const auto materials = 应用_.素材列表();
    当前运行_ = 运行;
    阶段完成_ = false;
    notifier_.notify(当前运行字段);
    notifier_.notify(阶段完成字段);

    std::vector<跟踪任务快照> jobs;
    // Say three target materials are already tracked, ready, and not eligible: the first is marked
    // 稳定完成, the second gets the only job and waits, and the third is marked 未设置目标已跳过 with the
    // reason as its error text.
    for (const auto& m : materials) {
        if (m.稳定模式 != 稳定模式::target) continue;
        if (目标跟踪已完成(m)) {
            摘要(m.id, 运行.运行ID, std::nullopt, 流水线业务状态::稳定完成);
            continue;
        }
        if (auto job = 跟踪任务快照::从素材创建(m, 跟踪任务快照::批量片段(m), 运行.运行ID, Uuid::generate())) {
            摘要(m.id, 运行.运行ID, job->JobID, 流水线业务状态::等待稳定);
            jobs.push_back(std::move(*job));
        } else {
            摘要(m.id, 运行.运行ID, std::nullopt, 流水线业务状态::未设置目标已跳过, std::string(批量跟踪资格文本(m)));
        }
    }
    待处理_ = std::move(jobs);
    notifier_.notify(待处理字段);
    // If no material gave a job, this marks the phase complete at once.
    推进();
}

void 批量流水线调度器::请求继续() {
    if (!待处理_.empty()) 记录事件(待处理_.front(), 跟踪FIFO事件类型::收到继续请求);
    推进();
}

bool 批量流水线调度器::绑定混合运行(const 批量流水线运行快照& 运行) {
    if (当前运行_ || 正在运行_ || !待处理_.empty()) return false;
    当前运行_ = 运行;
    已终结_.clear();
    事件_.clear();
    阶段完成_ = false;
    for (int f : {当前运行字段, 已终结字段, 生命周期事件字段, 阶段完成字段}) notifier_.notify(f);
    return true;
}

bool 批量流水线调度器::追加跟踪任务(const 跟踪任务快照& 任务) {
    // 终结 frees 正在运行_ before it calls the observer, so the observer can append here although a job
    // has only just ended.
    if (!任务.运行ID || !当前运行_ || *任务.运行ID != 当前运行_->运行ID || 正在运行_) return false;
    const auto same = [&](const auto& j) { return j.JobID == 任务.JobID; };
    if (std::any_of(待处理_.begin(), 待处理_.end(), same)) return false;
    if (std::find(已终结_.begin(), 已终结_.end(), 任务.JobID) != 已终结_.end()) return false;
    待处理_.push_back(任务);
    阶段完成_ = false;
    notifier_.notify(待处理字段);
    notifier_.notify(阶段完成字段);
    摘要(任务.素材ID, 任务.运行ID, 任务.JobID, 流水线业务状态::等待稳定);
    return true;
}

void 批量流水线调度器::清除已完成运行() {
    if (!阶段完成_ || 正在运行_ || !待处理_.empty()) return;
    清空运行绑定();
}

void 批量流水线调度器::复位并唤醒等待者() {
    // Unlike 清除已完成运行, this does not ask for a completed phase, which a queue stopped midway does
    // not reach.
    if (正在运行_ || !待处理_.empty()) return;
    清空运行绑定();
    推进_.唤醒等待者();
}

void 批量流水线调度器::取消并等待(std::function<void()> 已停止) {
    停止推进_ = true;
    const auto dropped = std::exchange(待处理_, {});
    if (!dropped.empty()) notifier_.notify(待处理字段);
    for (const auto& job : dropped) 应用_.移除流水线摘要(job.素材ID, job.JobID);
    if (!正在运行_) {
        if (已停止) 已停止();
        return;
    }
    // Registered before cancelling: a completion that arrives during the
    // cancel call must find this waiter.
    推进_.登记等待者(std::move(已停止));
    执行器_->取消跟踪任务();
}

void 批量流水线调度器::推进() {
    推进_.请求([this] { 推进一次(); });
}

void 批量流水线调度器::推进一次() {
    if (停止推进_ || 正在运行_) return;
    if (待处理_.empty()) {
        阶段完成_ = true;
        notifier_.notify(阶段完成字段);
        return;
    }
    const 跟踪任务快照 job = 待处理_.front();
    待处理_.erase(待处理_.begin());
    notifier_.notify(待处理字段);

    const auto material = 应用_.查找素材(job.素材ID);
    if (!material || material->文件URL != job.源URL) {
        // The slot is still empty, so the job fails without a 开始 event and without switching the
        // current material.
        终结(job, 跟踪任务终止状态::失败, std::string(素材已变化文本), std::nullopt);
        return;
    }
    正在运行_ = job;
    notifier_.notify(正在运行字段);
    记录事件(job, 跟踪FIFO事件类型::从待处理转运行);
    记录事件(job, 跟踪FIFO事件类型::开始);
    应用_.切换当前素材(job.素材ID);
    摘要(job.素材ID, job.运行ID, job.JobID, 流水线业务状态::正在跟踪);

    std::weak_ptr<int> alive = 推进_.存活标记();
    const auto started = 执行器_->开始跟踪任务(job, [this, alive, job](const 跟踪任务完成结果& r) {
        if (!alive.expired()) 处理任务完成(job, r);
    });
    // A job completed inside the start call is already finalised; finalising
    // it again below changes nothing.
    if (started.种类() != 跟踪启动结果::情形::成功)
        终结(job, 跟踪任务终止状态::失败, std::string(跟踪无法启动文本), std::nullopt);
}

void 批量流水线调度器::处理任务完成(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果) {
    // Run IDs are compared as optionals: a job without one passes only while no run is bound.
    const std::optional<Uuid> boundRun = 当前运行_ ? std::optional(当前运行_->运行ID) : std::nullopt;
    if (boundRun != 任务.运行ID) return;
    if (!正在运行_ || 正在运行_->JobID != 任务.JobID) return;
    if (结果.JobID != 任务.JobID || 结果.素材ID != 任务.素材ID) return;
    终结(任务, 结果.状态, 结果.错误信息, 结果.分析完成回执);
}

void 批量流水线调度器::终结(const 跟踪任务快照& 任务, 跟踪任务终止状态 状态, std::optional<std::string> 错误信息,
                            std::optional<分析任务完成回执> 回执) {
    推进_.作为工作(
        [&] {
            if (正在运行_ && 正在运行_->JobID == 任务.JobID) {
                正在运行_.reset();
                notifier_.notify(正在运行字段);
            }
            if (std::find(已终结_.begin(), 已终结_.end(), 任务.JobID) != 已终结_.end()) return;
            已终结_.push_back(任务.JobID);
            notifier_.notify(已终结字段);
            // A cancelled job is logged and shown as failed; only 状态 in the result tells the two
            // apart.
            const bool ok = 状态 == 跟踪任务终止状态::成功;
            记录事件(任务, ok ? 跟踪FIFO事件类型::成功 : 跟踪FIFO事件类型::失败);
            摘要(任务.素材ID, 任务.运行ID, 任务.JobID, ok ? 流水线业务状态::稳定完成 : 流水线业务状态::跟踪失败,
                 错误信息);
            const 跟踪任务完成结果 result{任务.JobID, 任务.素材ID, 状态, ok, 错误信息,
                                          ok ? std::move(回执) : std::nullopt};
            const bool advance = 终结观察_ ? 终结观察_(任务, result) : true;
            if (停止推进_ && !正在运行_) 推进_.唤醒等待者();
            // When the observer answers false, pending jobs stay queued until 请求继续. While the stop
            // is set, advancing does nothing, because 推进一次 returns at once.
            if (advance) 推进_.稍后推进();
        },
        [this] { 推进一次(); });
}

void 批量流水线调度器::记录事件(const 跟踪任务快照& 任务, 跟踪FIFO事件类型 类型) {
    事件_.push_back({任务.JobID, 任务.素材ID, 类型, 当前日期()});
    notifier_.notify(生命周期事件字段);
}

void 批量流水线调度器::摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                            流水线业务状态 状态, std::optional<std::string> 错误) {
    应用_.更新流水线摘要(素材ID, 运行ID, JobID, 状态, std::move(错误));
}

void 批量流水线调度器::清空运行绑定() {
    当前运行_.reset();
    已终结_.clear();
    事件_.clear();
    阶段完成_ = false;
    // Without this the next run would be bound, but 推进一次 would not start its jobs.
    停止推进_ = false;
    for (int f : {当前运行字段, 已终结字段, 生命周期事件字段, 阶段完成字段}) notifier_.notify(f);
}

}  // namespace velmora
