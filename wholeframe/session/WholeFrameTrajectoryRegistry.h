#pragma once
// Per material, the current camera-path result (G3), and the stage run that
// makes it. A run's result is stored only while its token is still the
// material's active token and the generation has not moved on, so a result
// of a superseded job, an invalidated material or a changed source file is
// never kept.
//
// Lives on the main thread; the optimizer runs on a worker and the write-back
// happens on the main thread. An invalidation does not stop a running
// optimizer: its late result is refused at publish.

#include <cstdint>
#include <map>
#include <optional>

#include <QObject>

#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "platform/async_task.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"
#include "wholeframe/core/WholeFrameTrajectoryResult.h"

namespace velmora {

class WholeFrameTrajectoryRegistry : public QObject {
public:
    struct Token {
        Uuid mediaID;
        Uuid jobID;  // new for every run
        uint64_t generation = 0;
        Uuid sourceRevision;
        std::optional<Uuid> analysisRangeRevision;

        friend bool operator==(const Token&, const Token&) = default;
    };

    WholeFrameTrajectoryRegistry() = default;

    // Invalidates the material, then makes its new active token.
    Token begin(const Uuid& mediaID, const Uuid& sourceRevision, std::optional<Uuid> analysisRangeRevision);

    // Raises the generation (wrapping) and drops the active token and the result.
    void invalidate(const Uuid& mediaID);

    std::optional<WholeFrameTrajectoryResult> result(const Uuid& mediaID) const;

    // Stores the result and retires the token. Throws CancelledError when
    // `caller` is cancelled and WholeFrameError.staleJob when the token is
    // no longer the active one; nothing is stored then.
    void publish(const WholeFrameTrajectoryResult& result, const Token& token, const CancelToken& caller = {});

    // The stage run: checks that the motion result still matches its job,
    // its sample range and the file on disk (WholeFrameError.sampleMismatch,
    // sourceChanged, before any token exists), begins, optimizes on a worker
    // and publishes. Cancelling `caller` cancels the optimizer. A failure of
    // a run whose token is still active invalidates the material first.
    void run(WholeFrameMotionAnalysisResult motion, WholeFrameTrajectoryParameters parameters, CancelToken caller,
             AsyncCompletion<WholeFrameTrajectoryResult> done);

    std::optional<Token> activeToken(const Uuid& mediaID) const;
    // 0 for a material never seen.
    uint64_t generation(const Uuid& mediaID) const;
    // Tests use it to reach the counter's top.
    void seedGeneration(const Uuid& mediaID, uint64_t generation) { generations_[mediaID] = generation; }

private:
    // Steps before the token; throws the checks' errors.
    static void checkMotion(const WholeFrameMotionAnalysisResult& motion);
    void finishRun(const Token& token, const std::filesystem::path& url, const WholeFrameFileStamp& stamp,
                   const CancelToken& caller, AsyncOutcome<WholeFrameTrajectoryResult> outcome,
                   const AsyncCompletion<WholeFrameTrajectoryResult>& done);

    std::map<Uuid, uint64_t> generations_;
    std::map<Uuid, Token> active_;
    std::map<Uuid, WholeFrameTrajectoryResult> results_;
};

}  // namespace velmora
