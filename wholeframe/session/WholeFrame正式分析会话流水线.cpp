// The pipeline face of the analysis session and the result queries built on
// its current plan.

#include <QPointer>

#include "pipeline/global/全局稳定分析身份摘要.h"
#include "pipeline/global/全局稳定流水线分析后端错误.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora {

// Checks the snapshot, takes the material over for its run and task IDs, then starts the run chain
// through runAnalysis. The outcome reaches done whether or not this run still holds the material
// by then.
void WholeFrame正式分析会话::runPipelineAnalysis(const 全局稳定分析任务快照& snapshot, CancelToken caller,
                                                 AsyncCompletion<全局稳定流水线分析执行结果> done) {
    using Result = 全局稳定流水线分析执行结果;
    const Uuid material = snapshot.素材ID;
    // A mismatch is reported before any state is touched, so a stale snapshot can't cancel or
    // relabel an analysis already running for the material.
    if (snapshot.稳定算法 != 稳定算法类型::全局稳定 || snapshot.分析配置版本 != 全局稳定流水线分析参数::分析配置版本 ||
        !(snapshot.范围身份 == analysisRangeIdentity(material))) {
        deliverLater(this, std::move(done),
                               AsyncOutcome<Result>::failure(全局稳定流水线分析后端错误::快照身份不匹配()));
        return;
    }

    // Earlier work is stopped before the new IDs are written. From the two assignments on,
    // isSnapshotCurrent turns down snapshots that carry other IDs, and the completion below uses
    // the task ID to tell whether it still owns the material.
    cancelTasks(material);
    runIDs_[material] = snapshot.运行ID;
    pipelineTaskIDs_[material] = snapshot.任务ID;
    eraseProgress(material);
    eraseErrorMessage(material);
    setStatus(material, WholeFrame正式分析状态::分析中);

    // The inner task is cancelled with its caller while the caller waits,
    // or on its own when something takes the material over.
    auto inner = std::make_shared<AsyncTaskHandle>(caller.child());
    // The map and the completion share this handle: the session can cancel the run through it, and
    // the completion marks it ended.
    pipelineTasks_[material] = inner;
    deliverOnMainThread(QPointer<QObject>(this), [this, snapshot, caller, inner, done = std::move(done)] {
        const Uuid material = snapshot.素材ID;
        runAnalysis(material, snapshot.源URL, snapshot.运行ID, snapshot.任务ID, snapshot.范围身份, snapshot.源文件指纹,
                    inner->token(),
                    [this, snapshot, caller, inner, done](AsyncOutcome<Result> outcome) {
                        const Uuid material = snapshot.素材ID;
                        auto job = pipelineTaskIDs_.find(material);
                        // A newer run overwrites the task ID. Without this test a late outcome of
                        // the old run would erase the newer run's handle and show its own error
                        // over the newer state.
                        const bool owner = job != pipelineTaskIDs_.end() && job->second == snapshot.任务ID;
                        if (owner) pipelineTasks_.erase(material);
                        if (!outcome.ok() && owner &&
                            isCurrentRun(material, snapshot.运行ID, snapshot.任务ID, caller))
                            handleFailure(outcome.error(), material);
                        inner->markEnded();
                        done(std::move(outcome));
                    });
    });
}

// Returns a plan only when the snapshot is current, the plan may be exported and the plan was made
// for the snapshot's range revision.
std::optional<WholeFrameRenderPlan> WholeFrame正式分析会话::planForSnapshot(const 全局稳定分析任务快照& snapshot) {
    if (!isSnapshotCurrent(snapshot)) return std::nullopt;
    auto plan = exportablePlan(snapshot.素材ID, snapshot.源URL);
    if (!plan) return std::nullopt;
    // The plan's revision is optional. Wrapping the snapshot's one makes a plan without a revision
    // compare unequal, so it is refused too.
    if (plan->identity.analysisRangeRevision != std::optional<Uuid>(snapshot.范围修订ID())) return std::nullopt;
    return plan;
}

// All four must hold: run ID, task ID, range identity and file. A material with no recorded ID
// counts as not current, and the file is looked at last, after the checks on the session's own
// state.
bool WholeFrame正式分析会话::isSnapshotCurrent(const 全局稳定分析任务快照& snapshot) {
    const Uuid& material = snapshot.素材ID;
    auto run = runIDs_.find(material);
    if (run == runIDs_.end() || run->second != snapshot.运行ID) return false;
    auto job = pipelineTaskIDs_.find(material);
    if (job == pipelineTaskIDs_.end() || job->second != snapshot.任务ID) return false;
    if (!(analysisRangeIdentity(material) == snapshot.范围身份)) return false;
    return wholeFrameFileUnchanged(snapshot.源URL, snapshot.源文件指纹.file);
}

// Does nothing unless both IDs still match, so a late cancel for an old snapshot leaves the newer
// run alone.
void WholeFrame正式分析会话::cancelPipelineAnalysis(const 全局稳定分析任务快照& snapshot) {
    const Uuid& material = snapshot.素材ID;
    auto run = runIDs_.find(material);
    auto job = pipelineTaskIDs_.find(material);
    if (run == runIDs_.end() || run->second != snapshot.运行ID || job == pipelineTaskIDs_.end() ||
        job->second != snapshot.任务ID)
        return;
    // The snapshot still owns its material: stop it as the user's cancel does.
    cancel(material);
}

std::optional<WholeFrameRenderPlan> WholeFrame正式分析会话::exportablePlan(const Uuid& material,
                                                                          const std::filesystem::path& url) {
    // The source is checked again before the plan is read, so the plan returned is the one the
    // session still has afterwards.
    revalidateSource(material, url);
    auto plan = currentPlan(material, url);
    if (!WholeFrame正式导出资格::是否合格(稳定模式::global, material, plan)) return std::nullopt;
    return plan;
}

// Builds the plan together with an identity of digests. Each missing or outdated part gives
// nullopt: plan, range revision, fingerprint, unchanged file, eligibility or snapshot.
std::optional<WholeFrame正式结果> WholeFrame正式分析会话::formalResult(const Uuid& material,
                                                                     const std::filesystem::path& url) {
    auto plan = currentPlan(material, url);
    if (!plan) return std::nullopt;
    if (!plan->identity.analysisRangeRevision) return std::nullopt;
    const Uuid rangeRevision = *plan->identity.analysisRangeRevision;
    auto fingerprint = sourceFingerprints_.find(material);
    if (fingerprint == sourceFingerprints_.end()) return std::nullopt;
    if (!wholeFrameFileUnchanged(url, fingerprint->second.file)) return std::nullopt;
    if (!WholeFrame正式导出资格::是否合格(稳定模式::global, material, plan)) return std::nullopt;

    // When the session holds no run or task ID for the material, the plan's own job ID stands in,
    // so a snapshot can still be built for the digest.
    const auto run = runID(material).value_or(plan->identity.jobID);
    const auto job = pipelineTaskID(material).value_or(plan->identity.jobID);
    auto snapshot = 全局稳定分析任务快照::创建(run, job, material, url, fingerprint->second, analysisRangeIdentity(material),
                                              稳定算法类型::全局稳定, std::string(全局稳定流水线分析参数::分析配置版本),
                                              当前日期());
    if (!snapshot) return std::nullopt;

    const std::string fingerprintDigest = 计算源文件指纹摘要(fingerprint->second);
    // The digest reads the plan, so it has to be computed before the plan is moved into the result
    // below.
    const std::string planDigest = 计算RenderPlan身份摘要(*plan, *snapshot, fingerprintDigest);
    return WholeFrame正式结果{std::move(*plan), 全局稳定正式结果身份{material, fingerprintDigest, rangeRevision, planDigest}};
}

}  // namespace velmora
