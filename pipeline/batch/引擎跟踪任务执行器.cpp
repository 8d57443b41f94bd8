/*
 * Runs one tracking job at a time, giving each segment in turn to an engine of its own. Engine
 * callbacks are filtered where they arrive and then passed to the main thread, where the run
 * advances, fails or ends. 当前_ is set before the first segment starts and marks the executor busy;
 * an event counts only if it belongs to that run and its current segment. Results are written back
 * only once the last segment has succeeded.
 */
#include "pipeline/batch/引擎跟踪任务执行器.h"

#include <algorithm>

#include <QPointer>

#include "platform/async_task.h"

namespace velmora {

struct 引擎跟踪任务执行器::运行 {
    跟踪任务快照 任务;
    素材模型 素材;
    跟踪任务完成回调 完成;
    std::unique_ptr<跟踪引擎> 引擎;
    size_t 片段序号 = 0;
    std::vector<跟踪结果> 结果;
};

引擎跟踪任务执行器::引擎跟踪任务执行器(批量流水线应用接口& 应用, 引擎工厂 工厂, 结果写回 写回, 进度回调 进度)
    : 应用_(应用), 工厂_(std::move(工厂)), 写回_(std::move(写回)), 进度_(std::move(进度)) {}

引擎跟踪任务执行器::~引擎跟踪任务执行器() {
    // 当前_ is emptied first, so an event that still reaches 处理事件 during teardown matches no run.
    if (auto run = std::exchange(当前_, nullptr)) run->引擎.reset();
}

跟踪启动结果 引擎跟踪任务执行器::开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) {
    if (当前_) return 跟踪启动结果::已在跟踪();
    auto material = 应用_.查找素材(任务.素材ID);
    // Refusals are given by the return value alone; `完成` is not called for them.
    if (!material || material->文件URL != 任务.源URL || 任务.片段数组.empty())
        return 跟踪启动结果::失败(跟踪引擎错误::素材文件不存在());
    auto engine = 工厂_ ? 工厂_() : nullptr;
    if (!engine) return 跟踪启动结果::失败(跟踪引擎错误::未知("没有可用的跟踪引擎"));
    当前_ = std::make_shared<运行>(运行{任务, std::move(*material), std::move(完成), std::move(engine), 0, {}});
    启动片段(当前_);
    return 跟踪启动结果::成功();
}

void 引擎跟踪任务执行器::取消跟踪任务() {
    if (当前_) 当前_->引擎->取消();
}

void 引擎跟踪任务执行器::启动片段(const std::shared_ptr<运行>& run) {
    const auto& segment = run->任务.片段数组[run->片段序号];
    const 跟踪请求 request{segment.片段ID, run->素材, 视频时间范围(segment.开始时间, segment.结束时间),
                          segment.初始化时间, segment.目标框, Uuid::generate(), 0, nullptr};
    // Events may come on any thread; they are handled on the main thread, in
    // order, and only while this executor and this run still exist.
    QPointer<QObject> guard(&上下文_);
    std::weak_ptr<运行> weak = run;
    const size_t index = run->片段序号;
    run->引擎->开始跟踪(request, [this, guard, weak, index](const 跟踪事件& event) {
        switch (event.种类()) {
        case 跟踪事件::情形::帧结果: return;
        case 跟踪事件::情形::状态:
            // Cancelled is the one state passed on, so 处理事件 can treat a state event as the end of
            // the job.
            if (*event.运行状态() != 跟踪运行状态::已取消) return;
            break;
        default: break;
        }
        deliverOnMainThread(guard, [this, weak, index, event] {
            if (auto r = weak.lock()) 处理事件(r, index, event);
        });
    });
}

void 引擎跟踪任务执行器::处理事件(const std::shared_ptr<运行>& run, size_t 片段序号, const 跟踪事件& 事件) {
    // Once segment 0 has finished the index is 1, so a late event tagged 0 is dropped here.
    if (run != 当前_ || 片段序号 != run->片段序号) return;
    const double segments = double(run->任务.片段数组.size());
    switch (事件.种类()) {
    case 跟踪事件::情形::进度:
        // Segments weigh the same whatever their length: halfway through the second of four gives
        // (1 + 0.5) / 4 = 0.375.
        if (进度_) 进度_(run->任务, std::clamp((片段序号 + 事件.进度值()->百分比) / segments, 0.0, 1.0));
        return;
    case 跟踪事件::情形::完成:
        run->结果.push_back(*事件.结果());
        if (++run->片段序号 < run->任务.片段数组.size()) {
            // A fresh engine per segment: the finished one may not have left
            // its running state yet when its ending reaches this thread.
            run->引擎.reset();
            run->引擎 = 工厂_();
            // The results of the segments already done go with the run, since 结束 writes back on
            // success only.
            if (!run->引擎) {
                结束(run, 跟踪任务终止状态::失败, 跟踪引擎错误::未知("没有可用的跟踪引擎").显示消息());
                return;
            }
            启动片段(run);
            return;
        }
        结束(run, 跟踪任务终止状态::成功, std::nullopt);
        return;
    case 跟踪事件::情形::失败: 结束(run, 跟踪任务终止状态::失败, 事件.错误()->显示消息()); return;
    case 跟踪事件::情形::状态: 结束(run, 跟踪任务终止状态::已取消, std::nullopt); return;
    case 跟踪事件::情形::帧结果: return;
    }
}

void 引擎跟踪任务执行器::结束(const std::shared_ptr<运行>& run, 跟踪任务终止状态 状态, std::optional<std::string> 错误) {
    // Idle before anyone hears of the end, so the completion may start the next job.
    当前_.reset();
    std::optional<分析任务完成回执> receipt;
    if (状态 == 跟踪任务终止状态::成功 && 写回_) receipt = 写回_(run->任务, run->结果);
    const bool ok = 状态 == 跟踪任务终止状态::成功;
    // The write-back also runs for a job without 运行ID, but its receipt is then not passed on.
    if (run->完成)
        run->完成(跟踪任务完成结果{run->任务.JobID, run->任务.素材ID, 状态, ok, std::move(错误),
                                   run->任务.运行ID ? std::move(receipt) : std::nullopt});
}

}  // namespace velmora
