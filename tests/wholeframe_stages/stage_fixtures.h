/*
 * Builds synthetic input for the trajectory and crop-plan tests and wraps the calls they repeat. A
 * test describes a clip as MotionStep values, by hand or with shake; motionRecords turns them into
 * consistent records, and optimize runs the trajectory optimizer on those. The error helpers turn
 * a thrown error into its case, so that a test can compare it like a value.
 */
#pragma once
// Motion series and trajectories for the camera-path and crop-planning tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "wholeframe/core/WholeFrameCropPlanError.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameMotionRecord.h"
#include "wholeframe/core/WholeFrameSimilarity.h"
#include "wholeframe/core/WholeFrameTrajectoryError.h"
#include "wholeframe/core/WholeFrameTrajectoryOptimizer.h"

namespace velmora::stagetest {

// The motion into one frame (absent for none) and how G2 judged it.
struct MotionStep {
    // Defaults to a present, still motion. Resetting it leaves an estimate whose matrix is unset,
    // which differs from having no estimate.
    std::optional<WholeFrameSimilarity> motion = WholeFrameSimilarity{};
    WholeFrameConfidenceState confidence = WholeFrameConfidenceState::reliable;
    int64_t shotID = 0;
    WholeFrameCutState cut = WholeFrameCutState::none;
};

// Frame k at k * frameValue / timescale seconds (30 fps by default).
inline WholeFrameTime frameTime(int64_t k, int64_t frameValue = 1, int32_t timescale = 30) {
    return WholeFrameTime(MediaTime(k * frameValue, timescale));
}

// One record per step; step 0's motion is ignored (the first frame has none).
inline std::vector<WholeFrameMotionRecord> motionRecords(const std::vector<MotionStep>& steps, int64_t frameValue = 1,
                                                         int32_t timescale = 30, int64_t firstIndex = 0) {
    std::vector<WholeFrameMotionRecord> records;
    for (size_t z = 0; z < steps.size(); ++z) {
        const MotionStep& s = steps[z];
        WholeFrameMotionRecord r;
        r.sourceSampleIndex = firstIndex + static_cast<int64_t>(z);
        r.pts = frameTime(static_cast<int64_t>(z), frameValue, timescale);
        r.shotID = s.shotID;
        r.quality.cutState = s.cut;
        r.quality.confidenceState = s.confidence;
        // The first record and one at an explicit boundary carry no estimate, as there is no
        // earlier frame to measure from.
        if (z > 0 && s.cut != WholeFrameCutState::explicitBoundary) {
            WholeFrameMotionEstimate e;
            e.previousSampleIndex = r.sourceSampleIndex - 1;
            e.currentSampleIndex = r.sourceSampleIndex;
            e.shotID = s.shotID;
            // The current record is not yet appended, so back() is still the previous frame;
            // pushing earlier would make the estimate start at its own time.
            e.previousPTS = records.back().pts;
            e.currentPTS = r.pts;
            if (s.motion) e.previousToCurrentDisplay = s.motion->matrix();
            r.estimate = e;
        }
        records.push_back(std::move(r));
    }
    return records;
}

inline WholeFrameSimilarity shift(double tx, double ty = 0) { return {tx, ty, 0, 0}; }

// A horizontal sinusoidal shake of `amplitude` pixels at `hz`, sampled at 30 fps.
inline std::vector<MotionStep> shake(size_t length, double amplitude, double hz, int64_t shotID = 0) {
    // x gives positions, while a step holds the change since the frame before. Since x(0) is 0,
    // the steps add up to x(k) again. With amplitude 4 at 5 Hz a cycle takes 6 frames, and the
    // first motions are 3.46, 0, -3.46 and -3.46 pixels.
    const auto x = [&](size_t k) { return amplitude * std::sin(2 * 3.141592653589793 * hz * static_cast<double>(k) / 30); };
    std::vector<MotionStep> steps(length);
    for (size_t k = 0; k < length; ++k) {
        steps[k].shotID = shotID;
        if (k > 0) steps[k].motion = shift(x(k) - x(k - 1));
    }
    return steps;
}

// Shot IDs are kept as given, so parts meant as separate shots need different IDs. The first step
// of a later part does get an estimate once joined, with whatever motion it holds.
inline std::vector<MotionStep> concatenated(std::vector<std::vector<MotionStep>> parts) {
    std::vector<MotionStep> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline WholeFrameTrajectoryResult optimize(const std::vector<WholeFrameMotionRecord>& records, int64_t width = 1920,
                                           int64_t height = 1080,
                                           const WholeFrameTrajectoryParameters& parameters = {}) {
    return WholeFrameTrajectoryOptimizer::optimize(records, width, height, parameters, std::nullopt);
}

// Empty means that f threw nothing. An exception of another type is not caught here and fails the
// calling test.
template <class Error>
std::optional<typename Error::Case> errorCase(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    return std::nullopt;
}

inline std::optional<WholeFrameTrajectoryError::Case> trajectoryError(const std::function<void()>& f) {
    return errorCase<WholeFrameTrajectoryError>(f);
}
inline std::optional<WholeFrameCropPlanError::Case> cropError(const std::function<void()>& f) {
    return errorCase<WholeFrameCropPlanError>(f);
}

inline void expectMatrixNear(const WholeFrameMatrix& a, const WholeFrameMatrix& b, double tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

}  // namespace velmora::stagetest
