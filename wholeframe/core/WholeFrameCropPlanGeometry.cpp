// Per-frame geometry of crop planning: input validation, the correction at a
// strength, required scales, the zoom and the four-corner coverage proof.

#include <algorithm>
#include <cmath>
#include <set>

#include "wholeframe/core/WholeFrameCropPlanBuilder.h"
#include "wholeframe/core/WholeFrameCropPlanError.h"
#include "wholeframe/core/WholeFramePathMath.h"

namespace velmora::WholeFrameCropPlanBuilder {
namespace {

// Bounds the scale itself strictly between 1/100 and 100.
constexpr double kLogScaleLimit = 4.605170185988092;  // ln 100
// The smoother preset whose corrections G4 is tuned for.
constexpr double kPresetAcceleration = 0.00008;
constexpr double kPresetJerk = 3.2e-7;

[[noreturn]] void invalid() { throw WholeFrameCropPlanError::invalidInput(); }

bool saneParameters(const WholeFrameSimilarity& p) {
    return std::isfinite(p.tx) && std::isfinite(p.ty) && std::isfinite(p.rotation) && std::isfinite(p.logScale) &&
           std::fabs(p.logScale) < kLogScaleLimit;
}

// Compares element by element with an absolute tolerance. The test is negated so that a NaN counts
// as a mismatch.
bool withinTolerance(const WholeFrameMatrix& a, const WholeFrameMatrix& b, double tolerance) {
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}

}  // namespace

// Checks each frame before using it and stores its inverses and full-strength scales, so the
// strength search need not repeat that work. Any bad frame rejects the whole trajectory.
std::vector<PreparedShot> prepareFrames(const WholeFrameTrajectoryResult& trajectory, double samplingGuardPixels,
                                        const CancelToken& cancel) {
    const auto& frames = trajectory.frames;
    // The doubles are compared exactly, so even a slightly rounded copy of the preset is refused.
    if (frames.empty() || trajectory.parameters.acceleration != kPresetAcceleration ||
        trajectory.parameters.jerk != kPresetJerk)
        invalid();
    const int64_t width = trajectory.displaySize.width, height = trajectory.displaySize.height;
    const int64_t firstIndex = frames.front().raw.sourceSampleIndex;
    std::vector<PreparedShot> shots;
    std::set<int64_t> finishedShots;
    double previousSeconds = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        cancel.throwIfCancelled();
        const WholeFrameCorrectionFrame& g3 = frames[i];
        const WholeFrameCameraPathSample& raw = g3.raw;
        // With a first index of 40, the third frame must carry 42; gaps and repeats both fail.
        if (raw.sourceSampleIndex != firstIndex + static_cast<int64_t>(i) || raw.shotID < 0 || raw.qualitySegment < 0)
            invalid();
        const double seconds = raw.pts.seconds();
        if (!std::isfinite(seconds) || (i > 0 && !(seconds > previousSeconds))) invalid();
        previousSeconds = seconds;
        if (!std::isfinite(raw.measurementWeight) || !(raw.measurementWeight >= 0)) invalid();

        // A change of ID closes the current shot. The sequence 0, 0, 1, 0 fails at the fourth
        // frame, because 0 is already among the finished shots.
        if (shots.empty() || raw.shotID != shots.back().front().g3.raw.shotID) {
            if (!shots.empty()) finishedShots.insert(shots.back().front().g3.raw.shotID);
            if (finishedShots.contains(raw.shotID)) invalid();  // a shot may not resume
            shots.emplace_back();
        }

        if (!saneParameters(raw.parameters) || !saneParameters(g3.desired)) invalid();
        // Intermediate strengths are built from the parameters but multiplied by the inverse of
        // the matrix, so the two descriptions of the raw pose must agree.
        if (!withinTolerance(raw.parameters.matrix(), raw.matrix, 2e-5)) invalid();
        PreparedFrame f;
        f.rawInverse = raw.matrix.inverse();
        // Ties the stored correction, used at alpha 1, to the product that checkedCorrectionAt
        // forms for other strengths. Without this the result could jump near full strength.
        if (!withinTolerance(g3.desired.matrix().multiplied(f.rawInverse), g3.correction, 2e-6)) invalid();
        // The return value is dropped; the call matters only for what it throws.
        WholeFramePathMath::similarity(g3.correction);
        f.fullCorrection = g3.correction;
        f.fullInverse = g3.correction.inverse();
        const CheckedCorrection full{f.fullCorrection, f.fullInverse};
        const RequiredScales scales = requiredScales(full, width, height, samplingGuardPixels);
        f.fullGeometryScale = scales.geometric;
        f.fullGuardedScale = scales.guarded;
        f.g3 = g3;
        shots.back().push_back(std::move(f));
    }
    return shots;
}

CheckedCorrection checkedCorrectionAt(const PreparedFrame& frame, double alpha) {
    // Returns the stored pair untouched, which avoids rounding and a second inversion. Only an
    // exact 1 takes this path.
    if (alpha == 1) return {frame.fullCorrection, frame.fullInverse};
    const WholeFrameSimilarity p = WholeFramePathMath::interpolate(frame.g3.raw.parameters, frame.g3.desired, alpha);
    // At alpha 0 this is the raw pose times its own inverse, so the identity within the tolerance
    // checked in prepareFrames.
    const WholeFrameMatrix c = p.matrix().multiplied(frame.rawInverse);
    WholeFramePathMath::requireSimilarityForm(c);
    return {c, c.inverse()};
}

WholeFrameMatrix correctionAt(const PreparedFrame& frame, double alpha) {
    return checkedCorrectionAt(frame, alpha).correction;
}

RequiredScales requiredScales(const CheckedCorrection& c, int64_t width, int64_t height, double guard) {
    if (!std::isfinite(guard) || !(guard >= 0)) throw WholeFrameCropPlanError::invalidPolicy();
    const double cx = (static_cast<double>(width) - 1) / 2;
    const double cy = (static_cast<double>(height) - 1) / 2;
    // A frame one pixel wide or high has no extent between its pixel centres. Both scales stay
    // absent, which candidateMetrics treats as infeasible.
    if (!(cx > 0) || !(cy > 0)) return {};
    const WholeFramePixelPoint m = c.inverse.apply(cx, cy);  // where the output centre samples the source
    RequiredScales r;
    r.geometric = WholeFramePathMath::scaleKeepingCornersInside(c.inverse, 0, m.x, m.y, cx, cy);
    r.guarded = guard == 0 ? r.geometric
                           : WholeFramePathMath::scaleKeepingCornersInside(c.inverse, guard, m.x, m.y, cx, cy);
    return r;
}

RequiredScales requiredScales(const WholeFrameMatrix& correction, int64_t width, int64_t height, double guard) {
    // Checked here as well so that a bad guard is reported before the inversion can throw.
    if (!std::isfinite(guard) || !(guard >= 0)) throw WholeFrameCropPlanError::invalidPolicy();
    const WholeFrameMatrix inverse = correction.inverse();
    WholeFramePathMath::requireSimilarityForm(correction);
    return requiredScales(CheckedCorrection{correction, inverse}, width, height, guard);
}

WholeFrameMatrix zoomMatrix(int64_t width, int64_t height, double scale) {
    if (!std::isfinite(scale) || !(scale >= 1)) throw WholeFrameCropPlanError::invalidPolicy();
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    // The offsets keep the centre fixed: at width 101 and scale 1.2 the x offset is -10, so x = 50
    // maps to 60 - 10 = 50.
    return WholeFrameMatrix(std::array<double, 9>{scale, 0, (w - 1) * 0.5 * (1 - scale),  //
                                                  0, scale, (h - 1) * 0.5 * (1 - scale),  //
                                                  0, 0, 1});
}

// Checking the corners is enough, because a similarity maps the output rectangle to a rectangle
// that lies inside the source when its corners do.
std::optional<CoverageProof> coverageProof(const WholeFrameMatrix& forwardTransform, int64_t width, int64_t height,
                                           double guard, double epsilon) {
    const WholeFrameMatrix inverse = forwardTransform.inverse();
    WholeFramePathMath::requireSimilarityForm(forwardTransform);
    const double right = static_cast<double>(width) - 1, bottom = static_cast<double>(height) - 1;
    double smallest = INFINITY;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{0.0, bottom}, std::pair{right, 0.0},
                               std::pair{right, bottom}}) {
        const WholeFramePixelPoint s = inverse.apply(x, y);
        // Distance to the nearest source edge, negative outside: at width 101, s.x = 98 leaves 2
        // pixels on the right.
        const double margin = std::min({s.x, right - s.x, s.y, bottom - s.y});
        if (!(guard - epsilon <= margin)) return std::nullopt;
        smallest = std::min(smallest, margin);
    }
    if (!std::isfinite(smallest)) return std::nullopt;
    // The second value can fall slightly below 0, down to -epsilon, for a corner accepted only
    // through the tolerance.
    return CoverageProof{smallest, smallest - guard};
}

std::optional<double> coverageMargin(const WholeFrameMatrix& forwardTransform, int64_t width, int64_t height,
                                     double guard, double epsilon) {
    const auto proof = coverageProof(forwardTransform, width, height, guard, epsilon);
    if (!proof) return std::nullopt;
    return proof->coverageMargin;
}

}  // namespace velmora::WholeFrameCropPlanBuilder
