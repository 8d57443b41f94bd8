#pragma once
// What the batch queues use of the application state: the material store,
// the per-material status lines, the current material, and the tracking job
// of the tracking session. The application state implements it; tests give
// the queues a small fake. Every call is made on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/素材模型.h"
#include "model/跟踪引擎错误.h"
#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/batch/流水线业务状态.h"
#include "pipeline/batch/跟踪任务快照.h"
#include "platform/core/uuid.h"

namespace velmora {

// Called once, on the main thread, with the end of a tracking job.
using 跟踪任务完成回调 = std::function<void(const 跟踪任务完成结果&)>;

class 批量流水线应用接口 {
public:
    virtual ~批量流水线应用接口() = default;

    // The material store in display order, and one material by id.
    virtual std::vector<素材模型> 素材列表() const = 0;
    virtual std::optional<素材模型> 查找素材(const Uuid& 素材ID) const = 0;
    virtual void 切换当前素材(const Uuid& 素材ID) = 0;

    // Replaces the material's status line (see 流水线摘要状态::更新).
    virtual void 更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                                流水线业务状态 状态, std::optional<std::string> 最后错误) = 0;
    virtual void 更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) = 0;
    // Drops the material's status line when it still reports on this job: a
    // job dropped by a stop no longer says it waits.
    virtual void 移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) = 0;

    // Tracks the job's segments one after another with the tracking session;
    // 成功 means started, and `完成` then follows once. Any other answer
    // means the job did not start and `完成` is never called.
    virtual 跟踪启动结果 启动跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) = 0;
    // Asks the tracking session to cancel; the job's end then arrives as 已取消.
    virtual void 取消跟踪() = 0;
};

}  // namespace velmora
