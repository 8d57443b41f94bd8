#pragma once
// The camera-path stage (G3): from the frame-to-frame camera motions of one
// material to a smoothed path and a per-frame correction onto it.
//
// The records are cut into shots; untrusted motions are dropped, outliers
// rejected, short gaps bridged; what stays broken splits a shot into quality
// segments, each with its own raw path from identity. The four similarity
// components of each segment's path are smoothed robustly, and each frame's
// correction moves it from the raw path onto the smoothed one, faded in over
// a segment's first 0.2 s and out before a gap. Pure; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameMotionRecord.h"
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"
#include "wholeframe/core/WholeFrameTrajectoryResult.h"

namespace velmora::WholeFrameTrajectoryOptimizer {

// Throws WholeFrameTrajectoryError (invalidParameters before reading any
// record; invalidInput for inconsistent records or a display size below 1;
// invalidSimilarity, solverFailure), WholeFrameError.invalidMatrix from the
// matrix operations, or CancelledError. Returns nothing partial.
WholeFrameTrajectoryResult optimize(const std::vector<WholeFrameMotionRecord>& records, int64_t width,
                                    int64_t height, const WholeFrameTrajectoryParameters& parameters,
                                    std::optional<Uuid> analysisRangeRevision, const CancelToken& cancel = {});

}  // namespace velmora::WholeFrameTrajectoryOptimizer
