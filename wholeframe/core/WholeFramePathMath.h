#pragma once
// Numerical routines for camera paths, shared by the camera-path stage (G3)
// and crop planning (G4): similarity decomposition, the robust smoother with
// its banded solver and difference stencils, a Gaussian reference smoother,
// the crop scale a correction needs, and interpolation of similarities.
// Stateless; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/cancel_token.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameSimilarity.h"
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"

namespace velmora::WholeFramePathMath {

// Symmetric band matrix with lower half-bandwidth 3: row r holds the elements
// (r, r), (r, r - 1), (r, r - 2), (r, r - 3) in that order.
using BandMatrix = std::vector<std::array<double, 4>>;

struct DifferenceRow {
    int64_t start = 0;
    std::vector<double> coefficients;
    double weight = 0;  // time span per step of the row

    friend bool operator==(const DifferenceRow&, const DifferenceRow&) = default;
};

// Throws WholeFrameTrajectoryError.invalidSimilarity unless `m` is a finite,
// non-reflecting rotation with uniform scale and translation (bottom row
// 0, 0, 1). Does not try the inverse.
void requireSimilarityForm(const WholeFrameMatrix& m);

// Decomposes a similarity matrix. With a reference angle the rotation is the
// one congruent angle nearest the reference; without, it lies in [-pi, pi].
// Throws invalidSimilarity, or WholeFrameError.invalidMatrix when the matrix
// cannot be inverted.
WholeFrameSimilarity similarity(const WholeFrameMatrix& m, std::optional<double> referenceAngle = std::nullopt);

// Huber-robust smoothing of one path component over non-uniform times, with
// acceleration and jerk penalties, by iteratively reweighted least squares.
// Throws invalidParameters, invalidInput, solverFailure or CancelledError.
std::vector<double> robustSmooth(const std::vector<double>& values, const std::vector<double>& times,
                                 const std::vector<double>& weights, const WholeFrameTrajectoryParameters& parameters,
                                 double huberThreshold, const CancelToken& cancel = {});

// Solves band · x = rhs by banded Cholesky. Throws solverFailure when the
// matrix is not positive definite or a solution is not finite.
std::vector<double> solveBanded(const std::vector<double>& rhs, BandMatrix band, const CancelToken& cancel = {});

// Rows of the order-n difference operator over `times` (none unless 1 <= n < count).
std::vector<DifferenceRow> differenceRows(const std::vector<double>& times, int order);
// n! times the divided difference over times[start ... start + order].
std::vector<double> differenceCoefficients(int64_t start, int order, const std::vector<double>& times);

// Gaussian-weighted mean within 3 sigma (and 64 samples) either side; times ascend.
std::vector<double> gaussianSmooth(const std::vector<double>& values, const std::vector<double>& times, double sigma);

// Smallest zoom >= 1 about the frame centre ((width - 1) / 2, (height - 1) / 2)
// that keeps the corrected frame free of empty borders; absent when no finite
// zoom does. Passes on WholeFrameError.invalidMatrix.
std::optional<double> requiredCropScale(const WholeFrameMatrix& correction, int64_t width, int64_t height);

// The zoom >= 1 about the output centre (halfWidth, halfHeight) that keeps the
// four output corners, mapped by the linear part of `inverseCorrection` about
// the source position (mappedX, mappedY) of that centre, inside
// [guard, 2 halfWidth - guard] x [guard, 2 halfHeight - guard]. Absent when
// the centre itself is outside or no finite zoom fits. Never throws.
std::optional<double> scaleKeepingCornersInside(const WholeFrameMatrix& inverseCorrection, double guard,
                                                double mappedX, double mappedY, double halfWidth,
                                                double halfHeight);

// a + (b - a) * t, component by component.
WholeFrameSimilarity interpolate(const WholeFrameSimilarity& a, const WholeFrameSimilarity& b, double t);

}  // namespace velmora::WholeFramePathMath
