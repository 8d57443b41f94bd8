/*
 * Tracks one analysis slot per material and decides whether a finishing pass may still write into
 * it. Both runs go the same way: begin replaces the current job and hands out a token, runJob
 * sends the reader to a worker, and the completion ends in a publish or in fail. Everything rests
 * on the token test, because the generation, the source revision and the active job must all still
 * match. The slots and the two task maps change together, so a path that ends a job also removes
 * its cancel token.
 */
#include "wholeframe/session/WholeFrameAnalysisRegistry.h"

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/session/WholeFrameErrorText.h"

namespace velmora {

WholeFrameAnalysisRegistry::WholeFrameAnalysisRegistry(WholeFrameSourceReaders readers)
    : readers_(std::move(readers)) {}

// Only signals the passes. The work closures hold their own copies of reader, token and source, so
// a worker still winding down does not touch the registry's members.
WholeFrameAnalysisRegistry::~WholeFrameAnalysisRegistry() {
    for (auto& [id, task] : motionTasks_) task.cancel();
    for (auto& [id, task] : tasks_) task.cancel();
}

// Each call for an unknown material generates another random source revision, so two such copies
// do not compare equal.
WholeFrameAnalysisSlot WholeFrameAnalysisRegistry::slot(const Uuid& mediaID) const {
    auto it = slots_.find(mediaID);
    return it != slots_.end() ? it->second : WholeFrameAnalysisSlot::fresh();
}

// The returned reference stays valid while other materials are added, since std::map does not move
// its elements.
WholeFrameAnalysisSlot& WholeFrameAnalysisRegistry::storedOrFresh(const Uuid& mediaID) {
    auto it = slots_.find(mediaID);
    if (it == slots_.end()) it = slots_.emplace(mediaID, WholeFrameAnalysisSlot::fresh()).first;
    return it->second;
}

// Covers both kinds, so a material has at most one pass in flight. The token is copied and its
// entry erased before cancel runs, so the map no longer lists the pass by the time it is
// signalled.
void WholeFrameAnalysisRegistry::cancelTasks(const Uuid& mediaID) {
    for (auto* tasks : {&tasks_, &motionTasks_}) {
        auto it = tasks->find(mediaID);
        if (it == tasks->end()) continue;
        CancelToken task = it->second;
        tasks->erase(it);
        task.cancel();
    }
}

WholeFrameAnalysisJob WholeFrameAnalysisRegistry::begin(const Uuid& mediaID, const WholeFramePreparedSource& source,
                                                        const WholeFrameAnalysisConfig& config,
                                                        std::optional<Uuid> analysisRangeRevision,
                                                        std::optional<WholeFrameAnalysisSampleRange> sampleRange) {
    cancelTasks(mediaID);
    WholeFrameAnalysisSlot& slot = storedOrFresh(mediaID);

    // The fingerprint last seen comes from the job in flight if there is one, otherwise from a
    // stored result. With none of these left, the source counts as new and gets a new revision.
    std::optional<WholeFrameSourceFingerprint> previous;
    if (slot.activeJob) {
        previous = slot.activeJob->sourceFingerprint;
    } else if (slot.result) {
        previous = slot.result->job.sourceFingerprint;
    } else if (slot.motionResult) {
        previous = slot.motionResult->job.sourceFingerprint;
    }
    // With an unchanged fingerprint the earlier results stay readable while the new pass runs, and
    // are replaced only by an accepted publish.
    if (!previous || *previous != source.fingerprint) {
        slot.sourceRevision = Uuid::generate();
        slot.result.reset();
        slot.motionResult.reset();
    }
    slot.generation += 1;  // unsigned: wraps to 0 at the top

    WholeFrameAnalysisJob token{mediaID,
                                source.fingerprint,
                                Uuid::generate(),
                                slot.generation,
                                slot.sourceRevision,
                                config,
                                std::move(analysisRangeRevision),
                                std::move(sampleRange)};
    // The slot keeps its own copy of the token, which isCurrent later compares as a whole. The
    // job's freshly generated Uuid tells it apart from an older one even if the generation counter
    // has wrapped round to the same number.
    slot.activeJob = token;
    slot.state = WholeFrameJobState::analyzing;
    slot.error.reset();
    return token;
}

// Completion, failure, cancellation and invalidation each leave the analyzing state and clear the
// active job, so a token passes this test for one outcome at most.
bool WholeFrameAnalysisRegistry::isCurrent(const WholeFrameAnalysisJob& token) const {
    auto it = slots_.find(token.mediaID);
    if (it == slots_.end()) return false;
    const WholeFrameAnalysisSlot& slot = it->second;
    return slot.state == WholeFrameJobState::analyzing && slot.generation == token.generation &&
           slot.sourceRevision == token.sourceRevision && slot.activeJob && *slot.activeJob == token;
}

// Two separate tests: the prepared source must be the one the job was begun with, and the file at
// its location must still match the stamp recorded in the token.
bool WholeFrameAnalysisRegistry::sourceUnchanged(const WholeFrameAnalysisJob& token,
                                                 const WholeFramePreparedSource& source) {
    return source.fingerprint == token.sourceFingerprint &&
           wholeFrameFileUnchanged(source.url, token.sourceFingerprint.file);
}

// Requires a stored slot, as at() throws without one. Both publishes have passed isCurrent by
// then, which guarantees it.
void WholeFrameAnalysisRegistry::complete(TaskKind kind, const Uuid& mediaID) {
    WholeFrameAnalysisSlot& slot = slots_.at(mediaID);
    slot.activeJob.reset();
    slot.state = WholeFrameJobState::completed;
    slot.error.reset();
    // The pass has ended; its entry goes without being cancelled.
    taskMap(kind).erase(mediaID);
}

bool WholeFrameAnalysisRegistry::publishMotion(const WholeFrameMotionAnalysisResult& result) {
    const WholeFrameAnalysisJob& token = result.job;
    const WholeFramePreparedSource& source = result.source;
    std::vector<WholeFrameSampleTiming> expected;
    // The samples the pass should have covered are worked out again from the job itself. A range
    // that cannot be cut from this timeline refuses the result instead of throwing.
    try {
        expected = token.sampleRange ? WholeFrameAnalysisSampleRange::timelineSlice(source.timeline.samples(),
                                                                                    *token.sampleRange)
                                     : source.timeline.samples();
    } catch (const WholeFrameError&) {
        return false;
    }
    // The token is tested before the file, so a stale result is turned away without looking at the
    // disk.
    if (!isCurrent(token)) return false;
    if (!token.config.motionParameters) return false;
    if (!sourceUnchanged(token, source)) return false;
    if (result.records.size() != expected.size()) return false;
    // Records must follow the expected samples one for one. If the slice holds 60 samples, 60
    // records are needed, and record 0 must carry the slice's first source index and exactly its
    // time.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (result.records[i].sourceSampleIndex != expected[i].sourceSampleIndex) return false;
        if (!(result.records[i].pts == expected[i].pts)) return false;
    }

    slots_.at(token.mediaID).motionResult = result;
    complete(TaskKind::motion, token.mediaID);
    return true;
}

// Counts against the whole timeline, not a range. With 300 samples and two configured resolutions,
// the result needs a decoded count of 300 and two entries in the configured order, each with 300
// frames.
bool WholeFrameAnalysisRegistry::publishDiagnostics(const WholeFrameAnalysisResult& result) {
    const WholeFrameAnalysisJob& token = result.job;
    const WholeFramePreparedSource& source = result.source;
    if (!isCurrent(token)) return false;
    if (!sourceUnchanged(token, source)) return false;
    if (result.decodedSampleCount != static_cast<int64_t>(source.timeline.samples().size())) return false;
    if (result.resolutions.size() != token.config.resolutions.size()) return false;
    for (size_t i = 0; i < result.resolutions.size(); ++i) {
        if (result.resolutions[i].resolution != token.config.resolutions[i]) return false;
        if (result.resolutions[i].frameCount != result.decodedSampleCount) return false;
    }

    slots_.at(token.mediaID).result = result;
    complete(TaskKind::diagnostics, token.mediaID);
    return true;
}

void WholeFrameAnalysisRegistry::invalidate(const Uuid& mediaID, WholeFrameInvalidationReason reason) {
    cancelTasks(mediaID);
    WholeFrameAnalysisSlot& slot = storedOrFresh(mediaID);
    slot.generation += 1;
    slot.activeJob.reset();
    slot.state = WholeFrameJobState::invalidated;
    slot.error.reset();
    // Results kept for a reanalysis also keep their fingerprint, from which the next begin
    // recognises the same source and leaves its revision alone.
    if (reason != WholeFrameInvalidationReason::reanalysis) {
        slot.result.reset();
        slot.motionResult.reset();
    }
    if (reason == WholeFrameInvalidationReason::removed || reason == WholeFrameInvalidationReason::sourceReplacement)
        slot.sourceRevision = Uuid::generate();
}

// Unlike invalidate, this leaves both stored results in place. The cancelled pass still reports to
// its caller, but its token is stale by then, so fail cannot overwrite this state.
void WholeFrameAnalysisRegistry::cancel(const Uuid& mediaID) {
    cancelTasks(mediaID);
    WholeFrameAnalysisSlot& slot = storedOrFresh(mediaID);
    slot.generation += 1;
    slot.activeJob.reset();
    slot.state = WholeFrameJobState::cancelled;
    slot.error.reset();
}

// Stored results survive a failure. A cancellation that arrives as an error ends in the cancelled
// state, yet still leaves its message in the slot.
void WholeFrameAnalysisRegistry::fail(const WholeFrameAnalysisJob& token, const std::exception_ptr& error) {
    if (!isCurrent(token)) return;
    WholeFrameAnalysisSlot& slot = slots_.at(token.mediaID);
    slot.state = wholeFrameIsCancellation(error) ? WholeFrameJobState::cancelled : WholeFrameJobState::failed;
    slot.error = wholeFrameErrorDescription(error);
    slot.activeJob.reset();
    // The pass has ended; its entries go without being cancelled.
    tasks_.erase(token.mediaID);
    // The kind is not known here, so both maps are cleared; erasing an absent entry does nothing.
    motionTasks_.erase(token.mediaID);
}

// A job in flight becomes stale if the number differs from the one in its token.
void WholeFrameAnalysisRegistry::seedGeneration(const Uuid& mediaID, uint64_t generation) {
    storedOrFresh(mediaID).generation = generation;
}

// Shared by both runs, which differ only in the reader they call and the publish they pass in. The
// token must come from a begin just made, since that has already emptied this material's task
// entries.
template <class Result>
void WholeFrameAnalysisRegistry::runJob(TaskKind kind, const WholeFrameAnalysisJob& token,
                                        std::function<Result(const CancelToken&)> work,
                                        bool (WholeFrameAnalysisRegistry::*publish)(const Result&),
                                        CancelToken caller, AsyncCompletion<Result> done) {
    // Cancelled with its caller, or on its own by a newer begin, a
    // cancellation or an invalidation of the material.
    CancelToken task = caller.child();
    taskMap(kind)[token.mediaID] = task;
    runOnWorker<Result>(
        this, [work = std::move(work), task] { return work(task); },
        [this, token, publish, caller, done = std::move(done)](AsyncOutcome<Result> outcome) {
            // The slot is settled before done is called, so the callback sees the final state. For
            // a superseded job fail changes nothing and only the caller hears of the error.
            if (!outcome.ok()) {
                fail(token, outcome.error());
                done(std::move(outcome));
                return;
            }
            // A pass may finish successfully just as its caller cancels. Its result is then
            // dropped and reported as a cancellation.
            if (caller.isCancelled()) {
                auto error = std::make_exception_ptr(CancelledError());
                fail(token, error);
                done(AsyncOutcome<Result>::failure(error));
                return;
            }
            if ((this->*publish)(outcome.value())) {
                done(std::move(outcome));
                return;
            }
            // A refusal has two effects. If a newer job took over, the slot is left alone; if the
            // token is still current but the file or the content did not match, the slot becomes
            // failed.
            auto error = std::make_exception_ptr(WholeFrameError::staleJob());
            fail(token, error);
            done(AsyncOutcome<Result>::failure(error));
        });
}

void WholeFrameAnalysisRegistry::runMotion(const Uuid& mediaID, WholeFramePreparedSource source,
                                           WholeFrameAnalysisConfig config, std::optional<Uuid> analysisRangeRevision,
                                           std::optional<WholeFrameAnalysisSampleRange> sampleRange,
                                           WholeFrameProgressHandler progress, CancelToken caller,
                                           AsyncCompletion<WholeFrameMotionAnalysisResult> done) {
    // Begin reads the source before it is moved into the closure below, and runs at once, so an
    // earlier pass is already stale when this call returns.
    WholeFrameAnalysisJob token = begin(mediaID, source, config, std::move(analysisRangeRevision), std::move(sampleRange));
    // Copied out so that the worker does not reach into the registry.
    auto analyze = readers_.analyzeMotion;
    runJob<WholeFrameMotionAnalysisResult>(
        TaskKind::motion, token,
        [analyze, token, source = std::move(source), progress = std::move(progress)](const CancelToken& cancel) {
            return analyze(token, source, progress, cancel);
        },
        &WholeFrameAnalysisRegistry::publishMotion, std::move(caller), std::move(done));
}

// Beginning a diagnostic decode also cancels a motion pass running on the same material. A motion
// result already stored survives if the fingerprint is unchanged.
void WholeFrameAnalysisRegistry::runDiagnostics(const Uuid& mediaID, WholeFramePreparedSource source,
                                                WholeFrameAnalysisConfig config, WholeFrameProgressHandler progress,
                                                CancelToken caller, AsyncCompletion<WholeFrameAnalysisResult> done) {
    WholeFrameAnalysisJob token = begin(mediaID, source, config, std::nullopt, std::nullopt);
    auto analyze = readers_.analyzeDiagnostics;
    runJob<WholeFrameAnalysisResult>(
        TaskKind::diagnostics, token,
        [analyze, token, source = std::move(source), progress = std::move(progress)](const CancelToken& cancel) {
            return analyze(token, source, progress, cancel);
        },
        &WholeFrameAnalysisRegistry::publishDiagnostics, std::move(caller), std::move(done));
}

}  // namespace velmora
