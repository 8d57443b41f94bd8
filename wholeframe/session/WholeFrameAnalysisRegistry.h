#pragma once
// Per material, the results of the two source-reading stages (the G2 motion
// pass and the G1 diagnostic decode) and the bookkeeping that decides whether
// a finishing pass may still write back.
//
// A begin hands out a job token; a result is accepted only while that token
// is the material's current one and the file on disk is still the analysed
// file. Every newer begin, cancellation or invalidation makes older tokens
// stale. A refused publish answers false; only the two runs turn it into
// WholeFrameError.staleJob.
//
// Lives on the main thread, which serializes its operations; the passes run
// on worker threads and write back on the main thread, where whatever ran in
// between (a newer begin, an invalidation) is exactly what the token test
// catches.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>

#include <QObject>

#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "wholeframe/session/WholeFrameAnalysisSlot.h"
#include "platform/async_task.h"
#include "wholeframe/source/WholeFrameSourceReaders.h"

namespace velmora {

class WholeFrameAnalysisRegistry : public QObject {
public:
    explicit WholeFrameAnalysisRegistry(WholeFrameSourceReaders readers = WholeFrameSourceReaders::production());
    // Cancels the passes still running; their outcomes are dropped.
    ~WholeFrameAnalysisRegistry() override;

    // A copy of the material's slot, or a fresh one (not stored).
    WholeFrameAnalysisSlot slot(const Uuid& mediaID) const;

    // Cancels the material's running passes and returns the new current
    // token. A source whose fingerprint differs from the last one seen gets
    // a new source revision and loses both stored results.
    WholeFrameAnalysisJob begin(const Uuid& mediaID, const WholeFramePreparedSource& source,
                                const WholeFrameAnalysisConfig& config, std::optional<Uuid> analysisRangeRevision,
                                std::optional<WholeFrameAnalysisSampleRange> sampleRange);

    bool isCurrent(const WholeFrameAnalysisJob& token) const;

    // Stores a result of the current job whose source file is unchanged and
    // whose content matches the job; false, changing nothing, otherwise.
    bool publishMotion(const WholeFrameMotionAnalysisResult& result);
    bool publishDiagnostics(const WholeFrameAnalysisResult& result);

    void invalidate(const Uuid& mediaID, WholeFrameInvalidationReason reason);
    void cancel(const Uuid& mediaID);

    // Records a failure or cancellation of the current job; nothing for a stale one.
    void fail(const WholeFrameAnalysisJob& token, const std::exception_ptr& error);

    // Begins a job, runs the G2 pass on a worker and publishes its result.
    // `progress` is called on the worker. Cancelling `caller` cancels the
    // pass. `done` gets the result, the pass's error, the cancellation, or
    // staleJob for a refused publish.
    void runMotion(const Uuid& mediaID, WholeFramePreparedSource source, WholeFrameAnalysisConfig config,
                   std::optional<Uuid> analysisRangeRevision, std::optional<WholeFrameAnalysisSampleRange> sampleRange,
                   WholeFrameProgressHandler progress, CancelToken caller,
                   AsyncCompletion<WholeFrameMotionAnalysisResult> done);

    // The same for the diagnostic decode of the whole clip.
    void runDiagnostics(const Uuid& mediaID, WholeFramePreparedSource source, WholeFrameAnalysisConfig config,
                        WholeFrameProgressHandler progress, CancelToken caller,
                        AsyncCompletion<WholeFrameAnalysisResult> done);

    bool hasMotionTask(const Uuid& mediaID) const { return motionTasks_.count(mediaID) > 0; }
    bool hasDiagnosticTask(const Uuid& mediaID) const { return tasks_.count(mediaID) > 0; }

    // Sets a material's generation counter, creating its slot. Tests use it
    // to reach the counter's top.
    void seedGeneration(const Uuid& mediaID, uint64_t generation);

private:
    enum class TaskKind { motion, diagnostics };

    WholeFrameAnalysisSlot& storedOrFresh(const Uuid& mediaID);
    // The result's source is the token's and the file on disk is still that file.
    static bool sourceUnchanged(const WholeFrameAnalysisJob& token, const WholeFramePreparedSource& source);
    // Ends the current job of a publish that was accepted.
    void complete(TaskKind kind, const Uuid& mediaID);
    void cancelTasks(const Uuid& mediaID);
    std::map<Uuid, CancelToken>& taskMap(TaskKind kind) { return kind == TaskKind::motion ? motionTasks_ : tasks_; }

    template <class Result>
    void runJob(TaskKind kind, const WholeFrameAnalysisJob& token,
                std::function<Result(const CancelToken&)> work,
                bool (WholeFrameAnalysisRegistry::*publish)(const Result&), CancelToken caller,
                AsyncCompletion<Result> done);

    WholeFrameSourceReaders readers_;
    std::map<Uuid, WholeFrameAnalysisSlot> slots_;
    // Cancel tokens of the running passes, at most one of each kind per material.
    std::map<Uuid, CancelToken> motionTasks_;
    std::map<Uuid, CancelToken> tasks_;
};

}  // namespace velmora
