// State, queries and commands of the analysis session. The run chain is in
// WholeFrame正式分析会话运行.cpp, the pipeline face and the result queries in
// WholeFrame正式分析会话流水线.cpp.

#include "wholeframe/session/WholeFrame正式分析会话.h"

#include <cstdio>

#include "platform/file_stamp.h"
#include "wholeframe/session/WholeFrameErrorText.h"

namespace velmora {
namespace {

// Returns a copy, so the value stays usable when the caller changes the map afterwards.
template <class Map>
std::optional<typename Map::mapped_type> lookup(const Map& map, const Uuid& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Reasons without a case of their own become reset. A range change therefore reaches the crop-plan
// registry as reanalysis, while the reanalysis reason that cancel passes arrives as reset.
WholeFrameCropPlanInvalidationReason cropPlanReason(WholeFrameInvalidationReason reason) {
    switch (reason) {
    case WholeFrameInvalidationReason::removed: return WholeFrameCropPlanInvalidationReason::removed;
    case WholeFrameInvalidationReason::rangeChanged: return WholeFrameCropPlanInvalidationReason::reanalysis;
    default: return WholeFrameCropPlanInvalidationReason::reset;
    }
}

}  // namespace

WholeFrame正式分析会话::WholeFrame正式分析会话(WholeFrameSourceReaders readers)
    : g2_(readers), readers_(std::move(readers)) {}

WholeFrame正式分析会话::~WholeFrame正式分析会话() {
    for (auto& [id, task] : tasks_) task->cancel();
    for (auto& [id, task] : pipelineTasks_) task->cancel();
}

// --- Queries ---------------------------------------------------------------------

WholeFrame正式分析状态 WholeFrame正式分析会话::status(const Uuid& material) const {
    return lookup(statuses_, material).value_or(WholeFrame正式分析状态::未分析);
}

std::optional<WholeFrameStabilityRangeSelection> WholeFrame正式分析会话::rangeSelection(const Uuid& material) const {
    return lookup(rangeSelections_, material);
}

// The generated revision has to be stored: with a fresh one on every call, no plan for the whole
// clip would ever compare equal in currentPlan.
Uuid WholeFrame正式分析会话::effectiveRangeRevision(const Uuid& material) {
    if (auto selection = lookup(rangeSelections_, material)) return selection->revision;
    if (auto revision = lookup(fullRangeRevisions_, material)) return *revision;
    const Uuid revision = Uuid::generate();
    fullRangeRevisions_[material] = revision;
    return revision;
}

全局稳定分析范围身份 WholeFrame正式分析会话::analysisRangeIdentity(const Uuid& material) {
    if (auto selection = lookup(rangeSelections_, material)) return 全局稳定分析范围身份::选定范围(*selection);
    return 全局稳定分析范围身份::全片(effectiveRangeRevision(material));
}

std::optional<WholeFrameRenderPlan> WholeFrame正式分析会话::currentPlan(const Uuid& material,
                                                                       const std::filesystem::path& url) {
    auto plan = plans_.find(material);
    if (plan == plans_.end()) return std::nullopt;
    const WholeFrameCropPlanIdentity& identity = plan->second.identity;
    if (identity.mediaID != material) return std::nullopt;
    // A plan without a range revision is never current. Changing the range changes the effective
    // revision, so a plan made for the old range fails here even if it is still in the map.
    if (!identity.analysisRangeRevision || *identity.analysisRangeRevision != effectiveRangeRevision(material))
        return std::nullopt;
    auto fingerprint = sourceFingerprints_.find(material);
    if (fingerprint == sourceFingerprints_.end()) return std::nullopt;
    try {
        if (canonicalFileUrl(url) != fingerprint->second.file.canonicalURL) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // a path that no longer resolves names no analysed file
    }
    return plan->second;
}

bool WholeFrame正式分析会话::hasCurrentPlan(const Uuid& material, const std::filesystem::path& url) {
    return currentPlan(material, url).has_value();
}

// A run can lose the material in two ways, and both are tested. A newer start, cancel or
// invalidate replaces the run identifier; cancelAndWait leaves the identifier alone and only
// cancels the token. Interactive runs pass no pipelineJob, and the pipeline identifier is then
// ignored.
bool WholeFrame正式分析会话::isCurrentRun(const Uuid& material, const Uuid& run,
                                          const std::optional<Uuid>& pipelineJob, const CancelToken& task) const {
    auto id = runIDs_.find(material);
    if (id == runIDs_.end() || id->second != run) return false;
    if (pipelineJob) {
        auto job = pipelineTaskIDs_.find(material);
        if (job == pipelineTaskIDs_.end() || job->second != *pipelineJob) return false;
    }
    return !task.isCancelled();
}

std::optional<Uuid> WholeFrame正式分析会话::runID(const Uuid& material) const { return lookup(runIDs_, material); }

std::optional<Uuid> WholeFrame正式分析会话::pipelineTaskID(const Uuid& material) const {
    return lookup(pipelineTaskIDs_, material);
}

// --- Commands ----------------------------------------------------------------------

void WholeFrame正式分析会话::startAnalysis(const Uuid& material, const std::filesystem::path& url) {
    // Needed before the plan check, because hasCurrentPlan compares paths only: a file overwritten
    // in place would otherwise keep its old plan and be marked as finished.
    revalidateSource(material, url);
    if (hasCurrentPlan(material, url)) {
        setStatus(material, WholeFrame正式分析状态::已完成);
        return;
    }
    cancelTasks(material);
    pipelineTaskIDs_.erase(material);
    const Uuid run = Uuid::generate();
    runIDs_[material] = run;
    eraseProgress(material);
    eraseErrorMessage(material);
    setStatus(material, WholeFrame正式分析状态::分析中);

    auto task = std::make_shared<AsyncTaskHandle>(CancelToken::create());
    // Stored before the run begins, so a cancel that arrives ahead of the later turn already finds
    // the handle.
    tasks_[material] = task;
    // The task begins in a later turn of the event loop, like every task the
    // session starts; by then the session may be gone, and then it does nothing.
    deliverOnMainThread(QPointer<QObject>(this), [this, material, url, run, task] {
        runAnalysis(material, url, run, std::nullopt, std::nullopt, std::nullopt, task->token(),
                    [this, material, run, task](AsyncOutcome<全局稳定流水线分析执行结果> outcome) {
                        // A success counts as settled even when the run is stale, which is why the
                        // run identifier is compared again before erasing. If run B replaced run
                        // A, the entry in tasks_ is B's and A's late outcome must leave it there.
                        bool settled = outcome.ok();
                        if (!outcome.ok() && isCurrentRun(material, run, std::nullopt, task->token())) {
                            handleFailure(outcome.error(), material);
                            settled = true;
                        }
                        // A stale or cancelled run's failure is dropped.
                        if (settled) {
                            auto id = runIDs_.find(material);
                            if (id != runIDs_.end() && id->second == run) tasks_.erase(material);
                        }
                        // Reached for stale and cancelled runs too, because cancelAndWait may be
                        // waiting on this handle. It comes last, so a failure's status and message
                        // are already written when the waiter is released.
                        task->markEnded();
                    });
    });
}

void WholeFrame正式分析会话::cancel(const Uuid& material) {
    cancelTasks(material);
    pipelineTaskIDs_.erase(material);
    // An identifier that belongs to no run: whatever the stopped run still delivers fails
    // isCurrentRun.
    runIDs_[material] = Uuid::generate();
    eraseProgress(material);
    setStatus(material, WholeFrame正式分析状态::已取消);
    invalidateRegistries(material, WholeFrameInvalidationReason::reanalysis, true);
}

void WholeFrame正式分析会话::cancelAndWait(const Uuid& material, std::function<void()> done) {
    // The handles leave the maps first, so hasTask and hasPipelineTask are false at once, while
    // these shared pointers keep the handles alive for the wait.
    TaskPointer interactive;
    TaskPointer pipeline;
    if (auto it = tasks_.find(material); it != tasks_.end()) {
        interactive = it->second;
        tasks_.erase(it);
    }
    if (auto it = pipelineTasks_.find(material); it != pipelineTasks_.end()) {
        pipeline = it->second;
        pipelineTasks_.erase(it);
    }
    if (interactive) interactive->cancel();
    if (pipeline) pipeline->cancel();
    // Answered in a later turn even when nothing runs, so callers never see
    // their continuation run inside this call.
    if (!done) done = [] {};
    auto finish = [guard = QPointer<QObject>(this), done = std::move(done)] { deliverOnMainThread(guard, done); };
    // Both tasks are cancelled by now, so waiting for one after the other costs nothing: done
    // follows whichever ends last.
    auto afterInteractive = [pipeline, finish] {
        if (pipeline) {
            pipeline->whenEnded(finish);
        } else {
            finish();
        }
    };
    if (interactive) {
        interactive->whenEnded(afterInteractive);
    } else {
        afterInteractive();
    }
}

void WholeFrame正式分析会话::invalidate(const Uuid& material, WholeFrameInvalidationReason reason) {
    cancelTasks(material);
    pipelineTaskIDs_.erase(material);
    runIDs_[material] = Uuid::generate();
    plans_.erase(material);
    sourceFingerprints_.erase(material);
    eraseProgress(material);
    eraseErrorMessage(material);
    setStatus(material, WholeFrame正式分析状态::未分析);
    // The other reasons keep the range. For rangeChanged this is essential, since
    // setRangeSelection has stored the new selection just before calling here and it would be
    // lost.
    if (reason == WholeFrameInvalidationReason::reset || reason == WholeFrameInvalidationReason::removed) {
        rangeSelections_.erase(material);
        notify(字段::rangeSelections);
        fullRangeRevisions_.erase(material);
    }
    invalidateRegistries(material, reason, false);
}

bool WholeFrame正式分析会话::setRangeSelection(const Uuid& material,
                                               std::optional<WholeFrameStabilityRangeSelection> selection) {
    auto stored = rangeSelections_.find(material);
    if (!selection) {
        if (stored == rangeSelections_.end()) return false;
        rangeSelections_.erase(stored);
        notify(字段::rangeSelections);
        // The whole clip gets a revision that no earlier plan carries.
        fullRangeRevisions_[material] = Uuid::generate();
    } else {
        // The stored revision wins over the new one. With 2.0 to 5.0 stored under revision A, the
        // same bounds under revision B return false, A stays, and a plan made for A remains
        // current.
        if (stored != rangeSelections_.end() && stored->second.startSeconds == selection->startSeconds &&
            stored->second.endSeconds == selection->endSeconds)
            return false;
        rangeSelections_[material] = *selection;
        notify(字段::rangeSelections);
    }
    invalidate(material, WholeFrameInvalidationReason::rangeChanged);
    return true;
}

void WholeFrame正式分析会话::revalidateSource(const Uuid& material, const std::filesystem::path& url) {
    auto fingerprint = sourceFingerprints_.find(material);
    if (fingerprint == sourceFingerprints_.end()) return;
    // The invalidation erases the fingerprint, so the iterator must not be used afterwards, and a
    // further call returns early until a new fingerprint is stored.
    if (!wholeFrameFileUnchanged(url, fingerprint->second.file))
        invalidate(material, WholeFrameInvalidationReason::sourceReplacement);
}

// --- Bookkeeping ----------------------------------------------------------------------

void WholeFrame正式分析会话::handleFailure(const std::exception_ptr& error, const Uuid& material) {
    // Writes without checking ownership, so the caller must have confirmed with isCurrentRun that
    // the run still owns the material. A cancellation ends early and leaves the error message
    // untouched.
    eraseProgress(material);
    if (wholeFrameIsCancellation(error)) {
        setStatus(material, WholeFrame正式分析状态::已取消);
        return;
    }
    const std::string description = wholeFrameErrorDescription(error);
    setStatus(material, WholeFrame正式分析状态::失败);
    errorMessages_[material] = description;
    notify(字段::errorMessages);
    const std::string line = "[WholeFrame G5] mediaID=" + material.text() + " error=" + description + "\n";
    std::fputs(line.c_str(), stdout);
    // Flushed at once because stdout may be buffered when it is not a terminal, and the line would
    // then appear late.
    std::fflush(stdout);
}

void WholeFrame正式分析会话::reportProgress(const WholeFrameAnalysisProgress& report, const Uuid& material,
                                            const Uuid& run, const std::optional<Uuid>& pipelineJob,
                                            const CancelToken& task) {
    // Without this check a late report would bring back the progress entry that cancel or a new
    // start has just erased.
    if (!isCurrentRun(material, run, pipelineJob, task)) return;
    progress_[material] = WholeFrame正式分析进度{report.processedSamples, report.totalSamples};
    notify(字段::progress);
}

void WholeFrame正式分析会话::invalidateRegistries(const Uuid& material, WholeFrameInvalidationReason reason,
                                                  bool cancelling) {
    if (cancelling) {
        g2_.cancel(material);  // keeps its results
    } else {
        g2_.invalidate(material, reason);
    }
    // Drops the stored trajectory in both cases but does not stop a running optimizer; that takes
    // the task's token, which cancel and invalidate cancel through cancelTasks beforehand.
    g3_.invalidate(material);
    g4_.invalidate(material, cropPlanReason(reason));
}

void WholeFrame正式分析会话::cancelTasks(const Uuid& material) {
    for (auto* tasks : {&tasks_, &pipelineTasks_}) {
        auto it = tasks->find(material);
        if (it == tasks->end()) continue;
        // The copy keeps the handle alive past the erase. Erasing first means that anything
        // cancel() sets off finds the map already without this task.
        TaskPointer task = it->second;
        tasks->erase(it);
        task->cancel();
    }
}

void WholeFrame正式分析会话::setStatus(const Uuid& material, WholeFrame正式分析状态 status) {
    // The map is written before the notice, so a listener that reads statuses() in response gets
    // the new value. The notice goes out even when the status is the same as before.
    statuses_[material] = status;
    notify(字段::statuses);
}

void WholeFrame正式分析会话::eraseProgress(const Uuid& material) {
    progress_.erase(material);
    notify(字段::progress);
}

void WholeFrame正式分析会话::eraseErrorMessage(const Uuid& material) {
    errorMessages_.erase(material);
    notify(字段::errorMessages);
}

}  // namespace velmora
