#pragma once
// Who runs an export job for the export queue. The production executor runs
// one formal export at a time on the formal export engine, on a worker
// thread, and answers on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "export/导出进度.h"
#include "pipeline/batch/流水线导出任务.h"

namespace velmora {

class Stage62正式导出引擎;

using 导出进度回调 = std::function<void(const 导出进度&)>;
// Success, or failure with the error's user message.
using 导出完成回调 = std::function<void(bool 成功, std::optional<std::string> 错误)>;

class 导出任务执行器 {
public:
    virtual ~导出任务执行器() = default;
    // Every outcome, a refusal included, arrives through `完成`, on the main
    // thread; progress reports arrive there too, one at a time.
    virtual void 开始导出任务(const 流水线导出任务& 任务, 导出进度回调 进度, 导出完成回调 完成) = 0;
    // Stops the export of that job, if it is the running one; its end then
    // arrives through `完成` with the engine's error.
    virtual void 取消导出任务(const Uuid& 导出任务ID) = 0;
};

inline constexpr std::string_view 已有导出任务文本 = "已有导出任务正在运行";

class 正式导出任务执行器 final : public 导出任务执行器 {
public:
    正式导出任务执行器();
    // Cancels a running export; its end is no longer reported. The engine
    // removes its scratch file itself once it stops.
    ~正式导出任务执行器() override;

    // Refuses at once, through `完成`, with "已有导出任务正在运行" while an
    // export runs. A failure reports the error's user message (for example
    // "用户取消导出。"), never its case name.
    void 开始导出任务(const 流水线导出任务& 任务, 导出进度回调 进度, 导出完成回调 完成) override;
    void 取消导出任务(const Uuid& 导出任务ID) override;

    const std::optional<Uuid>& 当前任务ID() const { return 当前任务ID_; }

private:
    std::optional<Uuid> 当前任务ID_;
    std::shared_ptr<Stage62正式导出引擎> 当前引擎_;
    // Reports and ends are delivered only while this exists.
    QObject 上下文_;
};

}  // namespace velmora
