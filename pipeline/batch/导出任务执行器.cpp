/*
 * Runs one export at a time on a worker and reports progress and outcome through callbacks. The
 * stored job ID and engine mark the executor as busy; a second start is refused at once through
 * its completion callback. Cancelling asks the engine to stop but leaves both in place until the
 * outcome arrives and clears them.
 */
#include "pipeline/batch/导出任务执行器.h"

#include <QPointer>

#include "export/Stage62正式导出引擎.h"
#include "export/导出错误.h"
#include "export/稳定视频流式写入会话.h"
#include "platform/core/cancel_token.h"
#include "platform/async_task.h"

namespace velmora {

namespace {

// The text a status line shows for a failed export.
std::string 失败文本(const std::exception_ptr& error) {
    // Rethrowing lets the handlers sort the error by type. The specific ones must stay ahead of
    // std::exception, which would otherwise catch whatever derives from it.
    try {
        std::rethrow_exception(error);
    } catch (const 导出异常& e) {
        return std::string(消息(e.错误()));
    } catch (const CancelledError&) {
        return std::string(消息(导出错误::用户取消));
    } catch (const MediaError& e) {
        return std::string(消息(写入阶段错误(e)));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace

正式导出任务执行器::正式导出任务执行器() = default;

正式导出任务执行器::~正式导出任务执行器() {
    if (当前引擎_) 当前引擎_->取消();
}

void 正式导出任务执行器::开始导出任务(const 流水线导出任务& 任务, 导出进度回调 进度, 导出完成回调 完成) {
    if (当前任务ID_) {
        if (完成) 完成(false, std::string(已有导出任务文本));
        return;
    }
    QPointer<QObject> guard(&上下文_);
    // The engine reports on its job's thread, at most every 0.1 s; each report
    // goes to the main thread on its own.
    auto engine = std::make_shared<Stage62正式导出引擎>([guard, 进度](const 导出进度& p) {
        if (进度) deliverOnMainThread(guard, [进度, p] { 进度(p); });
    });
    当前任务ID_ = 任务.导出任务ID;
    当前引擎_ = engine;
    const Uuid id = 任务.导出任务ID;
    // The job's closure shares ownership of the engine, so the engine outlives this executor if
    // the job is still running.
    runOnWorker<bool>(
        &上下文_,
        [engine, task = 任务.stage6任务] {
            engine->导出(task);
            return true;
        },
        [this, id, 完成](AsyncOutcome<bool> outcome) {
            if (当前任务ID_ != id) return;
            // Cleared before the callback runs, so that it can start the next export.
            当前任务ID_.reset();
            当前引擎_.reset();
            if (!完成) return;
            if (outcome.ok())
                完成(true, std::nullopt);
            else
                完成(false, 失败文本(outcome.error()));
        });
}

void 正式导出任务执行器::取消导出任务(const Uuid& 导出任务ID) {
    if (当前任务ID_ == 导出任务ID && 当前引擎_) 当前引擎_->取消();
}

}  // namespace velmora
