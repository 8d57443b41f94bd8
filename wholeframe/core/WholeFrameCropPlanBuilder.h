#pragma once
// Crop planning (G4): from a camera-path result to a render plan.
//
// Per shot it chooses one correction strength alpha (0 = raw path, 1 = the
// full correction) and one fixed crop scale: the largest alpha whose guarded
// required scale stays under the cap on every frame of the shot, searched on
// a coarse grid and refined inside the next interval. A shot whose full
// correction would need more zoom than the cap is corrected less instead, so
// its zoom never changes within the shot. Every planned frame then has to
// pass a four-corner coverage proof.
//
// The guarded required scale keeps every output corner `samplingGuardPixels`
// inside the source frame, so a sampling filter never reads past its edge.
// Pure; the strength search runs its candidate strengths in parallel and its
// result does not depend on the thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/cancel_token.h"
#include "wholeframe/core/WholeFrameCropPlanIdentity.h"
#include "wholeframe/core/WholeFrameCropPolicy.h"
#include "wholeframe/core/WholeFrameCropScanReport.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/core/WholeFrameTrajectoryResult.h"

namespace velmora::WholeFrameCropPlanBuilder {

// One validated frame of the camera-path result.
struct PreparedFrame {
    WholeFrameCorrectionFrame g3;
    WholeFrameMatrix rawInverse = WholeFrameMatrix::identity();
    WholeFrameMatrix fullCorrection = WholeFrameMatrix::identity();
    WholeFrameMatrix fullInverse = WholeFrameMatrix::identity();  // of fullCorrection
    std::optional<double> fullGeometryScale;
    std::optional<double> fullGuardedScale;
};

// A shot: a non-empty run of prepared frames in trajectory order.
using PreparedShot = std::vector<PreparedFrame>;

struct RequiredScales {
    std::optional<double> geometric;  // no guard
    std::optional<double> guarded;    // with the sampling guard; never below the geometric one
};

struct FinalGeometry {
    WholeFrameMatrix correction = WholeFrameMatrix::identity();
    WholeFrameMatrix transform = WholeFrameMatrix::identity();  // zoom · correction
    double geometryScale = 1;
    double guardedScale = 1;
    double coverageMargin = 0;
    double samplingGuardMargin = 0;
};

struct CoverageProof {
    double coverageMargin = 0;
    double samplingGuardMargin = 0;
};

// One shot evaluated at one strength. Where some frame has no required
// scale, both maxima are +inf and there are no differences.
struct CandidateMetrics {
    double alpha = 0;
    double geometryMaximum = 1;
    double guardedMaximum = 1;
    std::vector<double> correctionDifferences;
};

enum class FullStrengthScale { geometry, guarded };

// --- Geometry ---------------------------------------------------------------

// Validates the result (it must come from the smoother's A4-J16 preset, with
// contiguous indices and shots, increasing times and sane parameters) and
// groups its frames by shot. Throws WholeFrameCropPlanError.invalidInput,
// CancelledError, or what the matrix and similarity operations throw.
std::vector<PreparedShot> prepareFrames(const WholeFrameTrajectoryResult& trajectory, double samplingGuardPixels,
                                        const CancelToken& cancel = {});

// The correction at strength alpha: the similarity parameters interpolated
// from raw to desired, times raw⁻¹. Exactly the stored correction at alpha 1.
WholeFrameMatrix correctionAt(const PreparedFrame& frame, double alpha);

// Throws invalidPolicy for a guard that is negative or not finite.
RequiredScales requiredScales(const WholeFrameMatrix& correction, int64_t width, int64_t height, double guard);

// A correction at some strength with its inverse, checked once for what both
// correctionAt and requiredScales require of it.
struct CheckedCorrection {
    WholeFrameMatrix correction = WholeFrameMatrix::identity();
    WholeFrameMatrix inverse = WholeFrameMatrix::identity();
};
CheckedCorrection checkedCorrectionAt(const PreparedFrame& frame, double alpha);
// requiredScales of an already checked correction. The core of both scales is
// WholeFramePathMath::scaleKeepingCornersInside.
RequiredScales requiredScales(const CheckedCorrection& correction, int64_t width, int64_t height, double guard);

// Zoom by `scale` about the frame centre; throws invalidPolicy unless the
// scale is finite and >= 1.
WholeFrameMatrix zoomMatrix(int64_t width, int64_t height, double scale);

// Maps the output corners back into the source; absent when a corner comes
// closer than guard - epsilon to an edge.
std::optional<CoverageProof> coverageProof(const WholeFrameMatrix& forwardTransform, int64_t width, int64_t height,
                                           double guard, double epsilon);
std::optional<double> coverageMargin(const WholeFrameMatrix& forwardTransform, int64_t width, int64_t height,
                                     double guard, double epsilon);

// --- Strength search and assembly --------------------------------------------

CandidateMetrics candidateMetrics(const PreparedShot& shot, int64_t width, int64_t height, bool collectDifferences,
                                  double alpha, double guard, const CancelToken& cancel = {});

// Searches every shot under each cap (non-empty, finite, >= 1, strictly
// increasing). Throws invalidPolicy, noFeasibleStrength, invalidInput.
WholeFrameCropScanReport scanReport(const WholeFrameTrajectoryResult& trajectory, const std::vector<double>& caps,
                                    int64_t coarseSteps, int64_t refinementSteps, double samplingGuardPixels,
                                    const CancelToken& cancel = {});

WholeFrameCropCandidateShot candidateShot(const PreparedShot& shot, int64_t width, int64_t height, double alpha,
                                          double fixedScale, double cap, double guard,
                                          const CancelToken& cancel = {});

WholeFrameCropCapScan capScan(double cap, std::vector<WholeFrameCropCandidateShot> shots);
std::vector<WholeFrameCropCapScan> capScans(const std::vector<double>& caps,
                                            std::vector<std::vector<WholeFrameCropCandidateShot>> shotsPerCap);

// Linear interpolation between order statistics; 0 for no values.
double percentile(std::vector<double> values, double q);
// The largest full-strength scale of the shot; absent when any frame has none.
std::optional<double> maximumScale(const PreparedShot& shot, FullStrengthScale which);

// The render plan. The identity's range revision must be the trajectory's.
// Throws every WholeFrameCropPlanError case, CancelledError, and what the
// geometry throws; returns nothing partial.
WholeFrameRenderPlan build(const WholeFrameTrajectoryResult& trajectory, const WholeFrameCropPlanIdentity& identity,
                           const WholeFrameCropPolicy& policy, const CancelToken& cancel = {});

}  // namespace velmora::WholeFrameCropPlanBuilder
