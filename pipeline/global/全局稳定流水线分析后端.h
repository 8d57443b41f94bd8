#pragma once
// How the batch pipeline runs whole-frame analyses: through the analysis
// session, which implements this on the main thread. A pipeline run and the
// interactive user interface share the session's state, and whichever starts
// last owns the material.

#include <optional>

#include "pipeline/global/全局稳定分析范围身份.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "pipeline/global/全局稳定流水线分析执行结果.h"
#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "platform/async_task.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

class 全局稳定流水线分析后端 {
public:
    virtual ~全局稳定流水线分析后端() = default;

    // Equal identities for as long as the user keeps the material's range.
    virtual 全局稳定分析范围身份 analysisRangeIdentity(const Uuid& 素材ID) = 0;

    // Analyses the snapshot and publishes its plan. `done` gets the result or
    // the failure on the main thread; cancelling `caller` while it waits
    // cancels the analysis. A refused snapshot fails with 快照身份不匹配 and
    // changes nothing.
    virtual void runPipelineAnalysis(const 全局稳定分析任务快照& snapshot, CancelToken caller,
                                     AsyncCompletion<全局稳定流水线分析执行结果> done) = 0;

    // The exportable plan of a current snapshot made for its range; nothing otherwise.
    virtual std::optional<WholeFrameRenderPlan> planForSnapshot(const 全局稳定分析任务快照& snapshot) = 0;

    virtual bool isSnapshotCurrent(const 全局稳定分析任务快照& snapshot) = 0;

    // Stops the snapshot's analysis while it still owns its material; safe
    // with any snapshot, and twice.
    virtual void cancelPipelineAnalysis(const 全局稳定分析任务快照& snapshot) = 0;
};

}  // namespace velmora
