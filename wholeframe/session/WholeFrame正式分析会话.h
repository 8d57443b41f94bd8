#pragma once
// WholeFrame正式分析会话: the formal whole-frame analysis of materials (G1 to
// G4) and the one place where the user interface and the batch pipeline
// learn its outcome.
//
// Per material it starts, cancels and invalidates analyses, guards every
// write-back with a run identifier, keeps the last successful render plan
// with the fingerprint of the source it was made from, keeps the user's
// global-stabilization range and its revisions, and publishes status,
// progress, error message, range selection and a success token that is
// renewed by every successful analysis. The pipeline's five operations are a
// second face of the same object and share its state: whichever starts last
// owns the material.
//
// Main thread only. The stages run on worker threads inside the three
// registries; every step of a run re-checks on the main thread that the run
// is still the material's current one and drops what it would write when not.
// Registry invalidations reach the registries at once, in the order they are
// asked for, because the registries live on the main thread too.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "pipeline/global/全局稳定分析范围身份.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "pipeline/global/全局稳定正式结果身份.h"
#include "pipeline/global/全局稳定流水线分析后端.h"
#include "pipeline/global/全局稳定流水线分析执行结果.h"
#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "wholeframe/session/WholeFrameAnalysisRegistry.h"
#include "platform/async_task.h"
#include "wholeframe/session/WholeFrameCropPlanRegistry.h"
#include "wholeframe/source/WholeFrameSourceReaders.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"
#include "wholeframe/session/WholeFrameTrajectoryRegistry.h"
#include "wholeframe/session/WholeFrame正式分析状态.h"

namespace velmora {

// A plan with the identity that batch runs compare.
struct WholeFrame正式结果 {
    WholeFrameRenderPlan plan;
    全局稳定正式结果身份 identity;
};

class WholeFrame正式分析会话 : public QObject, public 全局稳定流水线分析后端 {
public:
    // The published values; notifier().changed carries one of these on every write.
    enum class 字段 : int { statuses, progress, errorMessages, rangeSelections, 成功分析令牌 };

    explicit WholeFrame正式分析会话(WholeFrameSourceReaders readers = WholeFrameSourceReaders::production());
    // Cancels every running analysis; nothing it would still write arrives.
    ~WholeFrame正式分析会话() override;

    Notifier& notifier() { return notifier_; }

    // --- Published values ---------------------------------------------------
    const std::map<Uuid, WholeFrame正式分析状态>& statuses() const { return statuses_; }
    const std::map<Uuid, WholeFrame正式分析进度>& progress() const { return progress_; }
    const std::map<Uuid, std::string>& errorMessages() const { return errorMessages_; }
    const std::map<Uuid, WholeFrameStabilityRangeSelection>& rangeSelections() const { return rangeSelections_; }
    const std::map<Uuid, Uuid>& 成功分析令牌() const { return 成功分析令牌_; }

    // --- Queries ---------------------------------------------------------------
    // 未分析 for a material without an entry.
    WholeFrame正式分析状态 status(const Uuid& material) const;
    std::optional<WholeFrameStabilityRangeSelection> rangeSelection(const Uuid& material) const;
    // The selection's revision, else the whole clip's revision, made and
    // stored on first use.
    Uuid effectiveRangeRevision(const Uuid& material);
    全局稳定分析范围身份 analysisRangeIdentity(const Uuid& material) override;
    // The last successful plan while it belongs to the material, the current
    // range revision and the source at `url` (compared by canonical path; the
    // file's attributes are not read).
    std::optional<WholeFrameRenderPlan> currentPlan(const Uuid& material, const std::filesystem::path& url);
    bool hasCurrentPlan(const Uuid& material, const std::filesystem::path& url);
    // The current plan when a formal export may use it. Revalidates the
    // source first: a replaced or unreadable file invalidates the material.
    std::optional<WholeFrameRenderPlan> exportablePlan(const Uuid& material, const std::filesystem::path& url);
    // The current, exportable plan with its formal identity while the file
    // is unchanged; nothing otherwise. Invalidates nothing.
    std::optional<WholeFrame正式结果> formalResult(const Uuid& material, const std::filesystem::path& url);

    // --- Commands --------------------------------------------------------------
    // Starts a run, or marks the material 已完成 when a current plan exists.
    void startAnalysis(const Uuid& material, const std::filesystem::path& url);
    // Stops the material's analysis and marks it 已取消; the plan, the
    // fingerprint, the error message and the range stay.
    void cancel(const Uuid& material);
    // Cancels both tasks of the material and calls `done` on the main thread
    // once both have ended. Changes no published value and no run identifier.
    void cancelAndWait(const Uuid& material, std::function<void()> done);
    // Forgets the material's analysis and marks it 未分析; reset and removal
    // also drop its range selection and whole-clip revision.
    void invalidate(const Uuid& material, WholeFrameInvalidationReason reason);
    // Sets or clears (nullopt) the range; true when that changed anything,
    // which invalidates the material. Equal bounds under another revision
    // are no change.
    bool setRangeSelection(const Uuid& material, std::optional<WholeFrameStabilityRangeSelection> selection);
    // Invalidates the material when its analysed file is no longer the file
    // at `url` or cannot be read.
    void revalidateSource(const Uuid& material, const std::filesystem::path& url);

    // --- Pipeline backend --------------------------------------------------------
    void runPipelineAnalysis(const 全局稳定分析任务快照& snapshot, CancelToken caller,
                             AsyncCompletion<全局稳定流水线分析执行结果> done) override;
    std::optional<WholeFrameRenderPlan> planForSnapshot(const 全局稳定分析任务快照& snapshot) override;
    bool isSnapshotCurrent(const 全局稳定分析任务快照& snapshot) override;
    void cancelPipelineAnalysis(const 全局稳定分析任务快照& snapshot) override;

    // --- Run bookkeeping -----------------------------------------------------------
    // True while `run` (and `pipelineJob`, when given) owns the material and
    // `task` is not cancelled.
    bool isCurrentRun(const Uuid& material, const Uuid& run, const std::optional<Uuid>& pipelineJob,
                      const CancelToken& task) const;
    std::optional<Uuid> runID(const Uuid& material) const;
    std::optional<Uuid> pipelineTaskID(const Uuid& material) const;
    bool hasTask(const Uuid& material) const { return tasks_.count(material) > 0; }
    bool hasPipelineTask(const Uuid& material) const { return pipelineTasks_.count(material) > 0; }

    WholeFrameAnalysisRegistry& g2() { return g2_; }
    WholeFrameTrajectoryRegistry& g3() { return g3_; }
    WholeFrameCropPlanRegistry& g4() { return g4_; }

private:
    struct Run;
    using TaskPointer = std::shared_ptr<AsyncTaskHandle>;

    // The G1 to G4 chain; `done` gets the result or the first failure.
    void runAnalysis(const Uuid& material, const std::filesystem::path& url, const Uuid& run,
                     std::optional<Uuid> pipelineJob, std::optional<全局稳定分析范围身份> rangeIdentity,
                     std::optional<WholeFrameSourceFingerprint> expectedFingerprint, CancelToken task,
                     AsyncCompletion<全局稳定流水线分析执行结果> done);
    void handleFailure(const std::exception_ptr& error, const Uuid& material);
    void reportProgress(const WholeFrameAnalysisProgress& report, const Uuid& material, const Uuid& run,
                        const std::optional<Uuid>& pipelineJob, const CancelToken& task);
    void invalidateRegistries(const Uuid& material, WholeFrameInvalidationReason reason, bool cancelling);
    // Cancels and forgets both task handles of the material.
    void cancelTasks(const Uuid& material);

    void setStatus(const Uuid& material, WholeFrame正式分析状态 status);
    void eraseProgress(const Uuid& material);
    void eraseErrorMessage(const Uuid& material);
    void notify(字段 field) { notifier_.notify(static_cast<int>(field)); }

    Notifier notifier_;
    WholeFrameAnalysisRegistry g2_;
    WholeFrameTrajectoryRegistry g3_;
    WholeFrameCropPlanRegistry g4_;

    std::map<Uuid, WholeFrame正式分析状态> statuses_;
    std::map<Uuid, WholeFrame正式分析进度> progress_;
    std::map<Uuid, std::string> errorMessages_;
    std::map<Uuid, WholeFrameStabilityRangeSelection> rangeSelections_;
    std::map<Uuid, Uuid> 成功分析令牌_;

    WholeFrameSourceReaders readers_;
    std::map<Uuid, WholeFrameRenderPlan> plans_;
    std::map<Uuid, WholeFrameSourceFingerprint> sourceFingerprints_;
    std::map<Uuid, Uuid> fullRangeRevisions_;
    std::map<Uuid, Uuid> runIDs_;
    std::map<Uuid, TaskPointer> tasks_;
    std::map<Uuid, TaskPointer> pipelineTasks_;
    std::map<Uuid, Uuid> pipelineTaskIDs_;
};

}  // namespace velmora
