/*
 * Runs the camera-path optimizer for a material and decides whether its result may still be
 * stored. run checks the motion input, takes a token from begin and sends the records to a worker;
 * finishRun takes the outcome back on the main thread and ends in publish or a failure. Maps keyed
 * by material hold the generation, the active token and the stored result. begin replaces the
 * token and publish retires it, so a superseded run cannot store anything.
 */
#include "wholeframe/session/WholeFrameTrajectoryRegistry.h"

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/source/WholeFrameFileStamp.h"
#include "wholeframe/core/WholeFrameTrajectoryOptimizer.h"

namespace velmora {

WholeFrameTrajectoryRegistry::Token WholeFrameTrajectoryRegistry::begin(const Uuid& mediaID,
                                                                        const Uuid& sourceRevision,
                                                                        std::optional<Uuid> analysisRangeRevision) {
    // Has to come first: it creates the generation entry that at() reads below, which would throw
    // for a new material. Such a material goes from 0 to 1, and its token carries 1.
    invalidate(mediaID);
    Token token{mediaID, Uuid::generate(), generations_.at(mediaID), sourceRevision, std::move(analysisRangeRevision)};
    active_[mediaID] = token;
    return token;
}

void WholeFrameTrajectoryRegistry::invalidate(const Uuid& mediaID) {
    generations_[mediaID] += 1;  // a missing entry starts at 0; unsigned, so the top wraps to 0
    active_.erase(mediaID);
    results_.erase(mediaID);
}

std::optional<WholeFrameTrajectoryResult> WholeFrameTrajectoryRegistry::result(const Uuid& mediaID) const {
    auto it = results_.find(mediaID);
    if (it == results_.end()) return std::nullopt;
    return it->second;
}

std::optional<WholeFrameTrajectoryRegistry::Token> WholeFrameTrajectoryRegistry::activeToken(const Uuid& mediaID) const {
    auto it = active_.find(mediaID);
    if (it == active_.end()) return std::nullopt;
    return it->second;
}

uint64_t WholeFrameTrajectoryRegistry::generation(const Uuid& mediaID) const {
    auto it = generations_.find(mediaID);
    return it == generations_.end() ? 0 : it->second;
}

void WholeFrameTrajectoryRegistry::publish(const WholeFrameTrajectoryResult& result, const Token& token,
                                           const CancelToken& caller) {
    caller.throwIfCancelled();
    auto active = active_.find(token.mediaID);
    auto generation = generations_.find(token.mediaID);
    // Token equality includes the job identifier, so an earlier run over the same revisions fails
    // here. The counter is compared as well because seedGeneration can move it while the token
    // stays active.
    if (active == active_.end() || !(active->second == token) || generation == generations_.end() ||
        generation->second != token.generation)
        throw WholeFrameError::staleJob();
    results_[token.mediaID] = result;
    // With the token retired, a second publish under it throws staleJob.
    active_.erase(active);
}

void WholeFrameTrajectoryRegistry::checkMotion(const WholeFrameMotionAnalysisResult& motion) {
    const WholeFrameAnalysisJob& job = motion.job;
    const WholeFramePreparedSource& source = motion.source;
    std::vector<WholeFrameSampleTiming> expected;
    if (job.sampleRange) {
        try {
            expected = WholeFrameAnalysisSampleRange::timelineSlice(source.timeline.samples(), *job.sampleRange);
        } catch (const WholeFrameError&) {
            // A range that cannot be cut from this timeline is reported as a mismatch at the
            // range's first sample.
            throw WholeFrameError::sampleMismatch(job.sampleRange->firstSourceSampleIndex);
        }
    } else {
        expected = source.timeline.samples();
    }
    if (source.fingerprint != job.sourceFingerprint) throw WholeFrameError::sourceChanged();
    // Has to precede the loop, which indexes records by the position in expected: 299 records
    // against 300 expected samples stop here.
    if (motion.records.size() != expected.size()) throw WholeFrameError::sourceChanged();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (motion.records[i].sourceSampleIndex != expected[i].sourceSampleIndex ||
            !(motion.records[i].pts == expected[i].pts))
            throw WholeFrameError::sourceChanged();
    }
    if (WholeFrameFileStamp::current(source.url) != job.sourceFingerprint.file) throw WholeFrameError::sourceChanged();
}

void WholeFrameTrajectoryRegistry::run(WholeFrameMotionAnalysisResult motion, WholeFrameTrajectoryParameters parameters,
                                       CancelToken caller, AsyncCompletion<WholeFrameTrajectoryResult> done) {
    try {
        // A failure in these checks leaves the active token and the stored result as they were,
        // since begin has not run yet.
        caller.throwIfCancelled();
        checkMotion(motion);
    } catch (...) {
        deliverLater(this, std::move(done),
                               AsyncOutcome<WholeFrameTrajectoryResult>::failure(std::current_exception()));
        return;
    }

    // A reference into motion, so only motion.records may be moved out below; the worker's
    // revision is still read through job.
    const WholeFrameAnalysisJob& job = motion.job;
    const Token token = begin(job.mediaID, job.sourceRevision, job.analysisRangeRevision);
    const std::filesystem::path url = motion.source.url;
    const WholeFrameFileStamp stamp = job.sourceFingerprint.file;
    const WholeFrameSize size = motion.geometry.displaySize;
    // Only the optimizer's own token reaches the worker: an invalidation of
    // the material does not stop it, a cancelled caller does.
    CancelToken task = caller.child();
    runOnWorker<WholeFrameTrajectoryResult>(
        this,
        [records = std::move(motion.records), size, parameters, revision = job.analysisRangeRevision, task] {
            return WholeFrameTrajectoryOptimizer::optimize(records, size.width, size.height, parameters, revision,
                                                           task);
        },
        [this, token, url, stamp, caller, done = std::move(done)](AsyncOutcome<WholeFrameTrajectoryResult> outcome) {
            finishRun(token, url, stamp, caller, std::move(outcome), done);
        });
}

void WholeFrameTrajectoryRegistry::finishRun(const Token& token, const std::filesystem::path& url,
                                             const WholeFrameFileStamp& stamp, const CancelToken& caller,
                                             AsyncOutcome<WholeFrameTrajectoryResult> outcome,
                                             const AsyncCompletion<WholeFrameTrajectoryResult>& done) {
    try {
        WholeFrameTrajectoryResult& result = outcome.value();
        caller.throwIfCancelled();
        if (WholeFrameFileStamp::current(url) != stamp) throw WholeFrameError::sourceChanged();
        if (result.analysisRangeRevision != token.analysisRangeRevision) throw WholeFrameError::staleJob();
        publish(result, token, caller);
    } catch (...) {
        auto active = active_.find(token.mediaID);
        // A run that was replaced must not harm its successor. If run A holds generation 1 and run
        // B has since begun with 2, A fails with staleJob, but the active token is B's and stays.
        if (active != active_.end() && active->second == token) invalidate(token.mediaID);
        done(AsyncOutcome<WholeFrameTrajectoryResult>::failure(std::current_exception()));
        return;
    }
    // Stands outside the try block so that an exception thrown by done is not taken for a failed
    // run and answered with a second call.
    done(std::move(outcome));
}

}  // namespace velmora
