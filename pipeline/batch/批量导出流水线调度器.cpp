/*
 * Queues export jobs, starts the oldest when the run slot is free, and turns each ending into log
 * entries, a status line and observer calls. A job goes from 接受 through 推进一次 to the executor,
 * whose answer comes back to 终结; a job whose material has changed goes to 终结 directly. Starts are
 * requested through 推进_, which is also told when a finalisation is under way. Keys outlive their
 * jobs, so a finished or failed export is refused again until a reset.
 */
#include "pipeline/batch/批量导出流水线调度器.h"

#include "pipeline/batch/批量流水线调度器.h"

namespace velmora {

批量导出流水线调度器::批量导出流水线调度器(批量流水线应用接口& 应用, std::unique_ptr<导出任务执行器> 执行器,
                                           终结观察回调 终结观察)
    : 应用_(应用),
      执行器_(执行器 ? std::move(执行器) : std::make_unique<正式导出任务执行器>()),
      终结观察_(std::move(终结观察)) {}

批量导出流水线调度器::~批量导出流水线调度器() = default;

bool 批量导出流水线调度器::接受(const 流水线导出任务& 任务) {
    if (!已入队键_.insert(任务.去重身份.键()).second) return false;
    待处理_.push_back(任务);
    阶段完成_ = false;
    notifier_.notify(待处理字段);
    notifier_.notify(阶段完成字段);
    return true;
}

void 批量导出流水线调度器::入队(const 流水线导出任务& 任务) {
    if (接受(任务)) 推进();
}

void 批量导出流水线调度器::批量入队(const std::vector<流水线导出任务>& 任务) {
    for (const auto& job : 任务) 接受(job);
    推进();
}

void 批量导出流水线调度器::入队快照(const 批量导出任务快照& 快照) {
    if (auto job = 流水线导出任务::从批量导出快照创建(快照)) 入队(*job);
}

void 批量导出流水线调度器::批量入队快照(const std::vector<批量导出任务快照>& 快照) {
    for (const auto& s : 快照)
        if (auto job = 流水线导出任务::从批量导出快照创建(s); job && 接受(*job)) 推进();
    // Needed even when no snapshot gave a job: advancing an idle, empty queue marks the phase
    // complete.
    推进();
}

输出URL集合 批量导出流水线调度器::占用中的输出URL() const {
    输出URL集合 urls;
    for (const auto& job : 待处理_) urls.insert(job.输出URL);
    if (正在运行_) urls.insert(正在运行_->输出URL);
    return urls;
}

Uuid 批量导出流水线调度器::观察任务终结(const Uuid& 导出任务ID, std::function<void(bool)> 观察者) {
    const Uuid token = Uuid::generate();
    // A job that has already ended is answered from 终结结果_ and its observer is not stored, since 终结
    // will not report that job again.
    if (auto it = 终结结果_.find(导出任务ID); it != 终结结果_.end()) {
        if (观察者) 观察者(it->second);
        return token;
    }
    特定任务终结观察者_[导出任务ID][token] = std::move(观察者);
    return token;
}

bool 批量导出流水线调度器::清空记忆() {
    if (正在运行_ || !待处理_.empty()) return false;
    已终结_.clear();
    事件_.clear();
    已入队键_.clear();
    终结结果_.clear();
    特定任务终结观察者_.clear();
    阶段完成_ = false;
    停止推进_ = false;
    for (int f : {已终结字段, 生命周期事件字段, 阶段完成字段}) notifier_.notify(f);
    return true;
}

void 批量导出流水线调度器::复位空闲队列() { 清空记忆(); }

void 批量导出流水线调度器::复位并唤醒等待者() {
    if (清空记忆()) 推进_.唤醒等待者();
}

void 批量导出流水线调度器::取消并等待(std::function<void()> 已停止) {
    停止推进_ = true;
    const auto dropped = std::exchange(待处理_, {});
    if (!dropped.empty()) notifier_.notify(待处理字段);
    // A dropped job was never run: it may be queued again, and its material
    // no longer says it waits.
    for (const auto& job : dropped) {
        已入队键_.erase(job.去重身份.键());
        应用_.移除流水线摘要(job.素材ID, job.导出任务ID);
    }
    if (!正在运行_) {
        if (已停止) 已停止();
        return;
    }
    // Registered before the cancel call: should the executor report the end inside it, 终结 must
    // already find this waiter.
    推进_.登记等待者(std::move(已停止));
    执行器_->取消导出任务(正在运行_->导出任务ID);
}

void 批量导出流水线调度器::推进() {
    推进_.请求([this] { 推进一次(); });
}

void 批量导出流水线调度器::推进一次() {
    // A stopped queue returns before the empty check, so dropping the pending jobs does not mark
    // the phase complete.
    if (停止推进_ || 正在运行_) return;
    if (待处理_.empty()) {
        阶段完成_ = true;
        notifier_.notify(阶段完成字段);
        return;
    }
    const 流水线导出任务 job = 待处理_.front();
    待处理_.erase(待处理_.begin());
    notifier_.notify(待处理字段);

    const auto material = 应用_.查找素材(job.素材ID);
    if (!material || material->文件URL != job.源URL) {
        // The run slot was not taken, so 终结 has nothing to clear there, and the log shows an
        // ending without a 开始 event.
        终结(job, false, std::string(素材已变化文本));
        return;
    }
    正在运行_ = job;
    notifier_.notify(正在运行字段);
    记录事件(job, 导出FIFO事件类型::开始);
    应用_.更新流水线摘要(job.素材ID, job.运行ID, job.导出任务ID, 流水线业务状态::正在导出, std::nullopt);

    std::weak_ptr<int> alive = 推进_.存活标记();
    执行器_->开始导出任务(
        job,
        [this, alive, job](const 导出进度& p) {
            if (!alive.expired()) 处理进度(job, p);
        },
        [this, alive, job](bool ok, std::optional<std::string> error) {
            if (!alive.expired()) 终结(job, ok, std::move(error));
        });
}

void 批量导出流水线调度器::处理进度(const 流水线导出任务& 任务, const 导出进度& 进度) {
    // Progress that arrives after the job ended, or while another one runs, must not set the
    // material back to exporting.
    if (!正在运行_ || 正在运行_->导出任务ID != 任务.导出任务ID) return;
    应用_.更新流水线摘要(任务.素材ID, 任务.运行ID, 任务.导出任务ID, 流水线业务状态::正在导出, std::nullopt);
    应用_.更新导出进度(任务.素材ID, 任务.导出任务ID, 进度.百分比);
}

void 批量导出流水线调度器::终结(const 流水线导出任务& 任务, bool 成功, std::optional<std::string> 错误) {
    推进_.作为工作(
        [&] {
            // A late ending of an earlier job must not free the slot of the one now running; with
            // the slot empty, the 已终结_ check below catches repeats.
            if (正在运行_ && 正在运行_->导出任务ID != 任务.导出任务ID) return;
            for (const auto& id : 已终结_)
                if (id == 任务.导出任务ID) return;
            记录事件(任务, 导出FIFO事件类型::收到终结);
            if (正在运行_) {
                正在运行_.reset();
                notifier_.notify(正在运行字段);
            }
            记录事件(任务, 导出FIFO事件类型::清空运行槽);
            已终结_.push_back(任务.导出任务ID);
            // Stored before the observers are called, so one that asks about this job again gets
            // its result at once.
            终结结果_[任务.导出任务ID] = 成功;
            notifier_.notify(已终结字段);
            记录事件(任务, 导出FIFO事件类型::更新终结集合);
            记录事件(任务, 成功 ? 导出FIFO事件类型::成功 : 导出FIFO事件类型::失败);
            应用_.更新流水线摘要(任务.素材ID, 任务.运行ID, 任务.导出任务ID,
                                 成功 ? 流水线业务状态::已完成 : 流水线业务状态::导出失败,
                                 成功 ? std::nullopt : std::move(错误));
            记录事件(任务, 导出FIFO事件类型::通知协调器);
            if (终结观察_) 终结观察_(任务, 成功);
            if (auto it = 特定任务终结观察者_.find(任务.导出任务ID); it != 特定任务终结观察者_.end()) {
                // Moved out and erased before the calls, so an observer that registers another one
                // for this job cannot change the map being walked.
                auto observers = std::move(it->second);
                特定任务终结观察者_.erase(it);
                for (auto& [token, observer] : observers)
                    if (observer) observer(成功);
            }
            if (停止推进_ && !正在运行_) 推进_.唤醒等待者();
            推进_.稍后推进();
        },
        [this] { 推进一次(); });
}

void 批量导出流水线调度器::记录事件(const 流水线导出任务& 任务, 导出FIFO事件类型 类型) {
    事件_.push_back({任务.导出任务ID, 任务.素材ID, 类型, 当前日期()});
    notifier_.notify(生命周期事件字段);
}

}  // namespace velmora
