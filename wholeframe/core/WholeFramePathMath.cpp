/*
 * Provides the stateless numerics for smoothing a camera path and keeping the corrected picture
 * filled. Similarity matrices are split into shift, rotation and log scale, which can be smoothed
 * or interpolated as plain numbers. The robust smoother builds a banded penalty from divided
 * differences of the sample times, then repeatedly reweights the data and solves the system. A
 * separate Gaussian filter offers a simpler smoothing, and the crop functions find the zoom that
 * hides the borders a correction would expose.
 */
#include "wholeframe/core/WholeFramePathMath.h"

#include <algorithm>
#include <cmath>

#include "wholeframe/core/WholeFrameTrajectoryError.h"

namespace velmora::WholeFramePathMath {

void requireSimilarityForm(const WholeFrameMatrix& matrix) {
    const auto& m = matrix.elements();
    // A WholeFrameMatrix is finite by construction; the checks below are
    // written so that a NaN would fail them anyway.
    const double s = std::sqrt(m[0] * m[0] + m[3] * m[3]);
    // The tolerance grows with scales above 1, as rounding errors do, and stays at 1e-7 below
    // that.
    const double tolerance = std::max(s, 1.0) * 1e-7;
    // The first test requires a positive determinant, which excludes mirrored matrices.
    const bool ok = m[0] * m[4] > m[3] * m[1] &&
                    s > 1e-8 &&
                    std::fabs(m[0] - m[4]) < tolerance && std::fabs(m[1] + m[3]) < tolerance &&
                    std::fabs(m[6]) < 1e-10 && std::fabs(m[7]) < 1e-10 && std::fabs(m[8] - 1) < 1e-10;
    if (!ok) throw WholeFrameTrajectoryError::invalidSimilarity();
}

WholeFrameSimilarity similarity(const WholeFrameMatrix& matrix, std::optional<double> referenceAngle) {
    requireSimilarityForm(matrix);
    (void)matrix.inverse();  // a similarity must be invertible; its error passes on
    const auto& m = matrix.elements();
    WholeFrameSimilarity out;
    out.tx = m[2];
    out.ty = m[5];
    out.logScale = std::log(std::sqrt(m[0] * m[0] + m[3] * m[3]));
    out.rotation = std::atan2(m[3], m[0]);
    // atan2 stays within one turn and jumps at ±π; a neighbouring angle as reference lets a path
    // cross that limit without a false full turn.
    if (referenceAngle) out.rotation = unwrapAngleNear(out.rotation, *referenceAngle);
    return out;
}

// Builds the row recursively from two rows of the next lower order. Times 0, 1, 2 with order 2
// give {1, -2, 1}. There is no bounds check: start + order must be a valid index, and the times
// must increase so that h is not 0.
std::vector<double> differenceCoefficients(int64_t start, int order, const std::vector<double>& times) {
    if (order <= 0) return {1.0};
    const auto i = static_cast<size_t>(start);
    const double h = (times[i + static_cast<size_t>(order)] - times[i]) / order;
    const std::vector<double> later = differenceCoefficients(start + 1, order - 1, times);
    const std::vector<double> earlier = differenceCoefficients(start, order - 1, times);
    std::vector<double> c(static_cast<size_t>(order) + 1);
    for (size_t k = 0; k < c.size(); ++k) {
        // The later row begins one sample further on, hence the shifted index; outside either row
        // the coefficient is 0.
        const double fromLater = k >= 1 ? later[k - 1] : 0.0;
        const double fromEarlier = k < earlier.size() ? earlier[k] : 0.0;
        c[k] = (fromLater - fromEarlier) / h;
    }
    return c;
}

// Yields no rows when there are too few samples, so a three-sample path has acceleration rows but
// no jerk rows.
std::vector<DifferenceRow> differenceRows(const std::vector<double>& times, int order) {
    std::vector<DifferenceRow> rows;
    const auto count = static_cast<int64_t>(times.size());
    if (order < 1 || order >= count) return rows;
    rows.reserve(static_cast<size_t>(count - order));
    for (int64_t i = 0; i + order < count; ++i) {
        const auto at = static_cast<size_t>(i);
        // The last value is the mean time step of the row; weighting by it makes the sum of
        // squares approximate an integral over time, even with uneven sampling.
        rows.push_back({i, differenceCoefficients(i, order, times),
                        (times[at + static_cast<size_t>(order)] - times[at]) / order});
    }
    return rows;
}

// Solves a symmetric positive definite system by Cholesky factorisation. band[i][d] holds element
// (i, i - d) for d from 0 to 3, and the by-value copy is overwritten with the factor.
std::vector<double> solveBanded(const std::vector<double>& rhs, BandMatrix band, const CancelToken& cancel) {
    const size_t n = band.size();
    if (rhs.size() != n) throw WholeFrameTrajectoryError::invalidInput();
    // L(i, j) is stored where element (i, j) was: band[i][i - j].
    const auto L = [&band](size_t i, size_t j) -> double& { return band[i][i - j]; };
    for (size_t i = 0; i < n; ++i) {
        if (i % 256 == 0) cancel.throwIfCancelled();
        // Elements more than three columns left of the diagonal are zero and stay zero in the
        // factor, so the work grows linearly with n.
        const size_t first = i >= 3 ? i - 3 : 0;
        for (size_t j = first; j <= i; ++j) {
            double s = L(i, j);
            for (size_t k = first; k < j; ++k) s -= L(i, k) * L(j, k);
            if (j < i) {
                L(i, j) = s / L(j, j);
            } else {
                // A pivot that is zero, negative or not finite means the matrix is not positive
                // definite; going on would divide by zero or spread NaN.
                if (!std::isfinite(s) || !(s > 0)) throw WholeFrameTrajectoryError::solverFailure();
                L(i, i) = std::sqrt(s);
            }
        }
    }
    std::vector<double> z(n);
    // Forward substitution with the lower factor.
    for (size_t i = 0; i < n; ++i) {
        const size_t first = i >= 3 ? i - 3 : 0;
        double s = rhs[i];
        for (size_t k = first; k < i; ++k) s -= L(i, k) * z[k];
        z[i] = s / L(i, i);
    }
    std::vector<double> x(n);
    // Back substitution with the transpose, hence L(k, r). The decrement inside the condition lets
    // the unsigned index reach 0 without wrapping.
    for (size_t r = n; r-- > 0;) {
        double s = z[r];
        for (size_t k = r + 1; k <= std::min(r + 3, n - 1); ++k) s -= L(k, r) * x[k];
        x[r] = s / L(r, r);
    }
    for (double v : x)
        if (!std::isfinite(v)) throw WholeFrameTrajectoryError::solverFailure();
    return x;
}

namespace {

void checkSmootherInput(const std::vector<double>& y, const std::vector<double>& t, const std::vector<double>& w,
                        double delta) {
    bool ok = y.size() == t.size() && y.size() == w.size() && std::isfinite(delta) && delta > 0;
    // Zero weights are allowed, but times must strictly increase because their differences become
    // divisors.
    for (size_t i = 0; ok && i < y.size(); ++i) {
        ok = std::isfinite(y[i]) && std::isfinite(t[i]) && std::isfinite(w[i]) && w[i] >= 0 &&
             (i == 0 || t[i - 1] < t[i]);
    }
    if (!ok) throw WholeFrameTrajectoryError::invalidInput();
}

// λ2 · Σ e (acceleration)² + λ3 · Σ e (jerk)², as a band matrix.
BandMatrix penaltyMatrix(const std::vector<double>& t, const WholeFrameTrajectoryParameters& p) {
    BandMatrix band(t.size(), {0, 0, 0, 0});
    for (const auto& [order, lambda] : {std::pair{2, p.acceleration}, std::pair{3, p.jerk}}) {
        for (const DifferenceRow& row : differenceRows(t, order)) {
            const auto i = static_cast<size_t>(row.start);
            const auto& c = row.coefficients;
            // Only the lower triangle is stored. A row {1, -2, 1} adds 4 times lambda and weight
            // to the middle diagonal element and -2 times to the one beside it.
            for (size_t j = 0; j < c.size(); ++j)
                for (size_t k = 0; k <= j; ++k) band[i + j][j - k] += lambda * row.weight * c[j] * c[k];
        }
    }
    return band;
}

}  // namespace

// Minimises a Huber-type data error plus the acceleration and jerk penalties by iteratively
// reweighted least squares. Only the data weights change between passes.
std::vector<double> robustSmooth(const std::vector<double>& y, const std::vector<double>& t,
                                 const std::vector<double>& w, const WholeFrameTrajectoryParameters& parameters,
                                 double delta, const CancelToken& cancel) {
    parameters.validate();
    checkSmootherInput(y, t, w, delta);
    const size_t n = y.size();
    // Two points define no acceleration, so after validation the input is returned as it is.
    if (n <= 2) return y;

    const BandMatrix penalty = penaltyMatrix(t, parameters);
    // Trapezoid weights: each sample stands for the time around it.
    std::vector<double> q(n);
    // For times 0, 1, 3 the weights are 0.5, 1.5 and 1, which add up to the full span of 3.
    q[0] = (t[1] - t[0]) / 2;
    for (size_t i = 1; i + 1 < n; ++i) q[i] = (t[i + 1] - t[i - 1]) / 2;
    q[n - 1] = (t[n - 1] - t[n - 2]) / 2;

    // The 1e-12 ridge holds the path weakly to y where every weight is 0, so
    // the system stays positive definite.
    std::vector<double> x = y;
    std::vector<double> next;
    std::vector<double> b(n);
    for (int64_t pass = 1; pass <= parameters.iterations; ++pass) {
        cancel.throwIfCancelled();
        // A fresh copy each pass, because the data weights are added to it and the solver consumes
        // it.
        BandMatrix system = penalty;
        for (size_t j = 0; j < n; ++j) {
            const double r = std::fabs(x[j] - y[j]);
            // Samples further than delta from the path lose influence: with delta 2, a distance of
            // 8 gives 0.25. The first pass starts from y itself, so every factor is 1.
            const double g = r <= delta ? 1.0 : delta / r;
            const double dataWeight = q[j] * w[j] * g;
            system[j][0] += dataWeight + 1e-12;
            b[j] = y[j] * 1e-12 + y[j] * dataWeight;
        }
        next = solveBanded(b, std::move(system), cancel);
        double largestStep = 0;
        for (size_t j = 0; j < n; ++j) largestStep = std::max(largestStep, std::fabs(next[j] - x[j]));
        // Leaving before the swap keeps the newest solution in next, which is what gets returned.
        if (largestStep < 1e-9 || pass == parameters.iterations) break;
        x.swap(next);
    }
    return next;
}

// Times must be in ascending order and sigma positive. The window spans three sigma, capped at 64
// samples on each side; dividing by the weight sum keeps the ends from being pulled towards 0.
std::vector<double> gaussianSmooth(const std::vector<double>& values, const std::vector<double>& times, double sigma) {
    const size_t n = values.size();
    std::vector<double> out(n);
    size_t first = 0;  // window bounds only move forward
    size_t last = 0;
    for (size_t i = 0; i < n; ++i) {
        while (times[first] < times[i] - 3 * sigma) ++first;
        if (last < i) last = i;
        while (last + 1 < n && times[last + 1] <= times[i] + 3 * sigma) ++last;
        const size_t from = std::max(first, i >= 64 ? i - 64 : 0);
        const size_t to = std::min(last, i + 64);
        double sum = 0;
        double weightSum = 0;
        for (size_t j = from; j <= to; ++j) {
            const double z = (times[j] - times[i]) / sigma;
            const double weight = std::exp(-0.5 * z * z);
            sum += weight * values[j];
            weightSum += weight;
        }
        out[i] = sum / weightSum;
    }
    return out;
}

// Returns the smallest zoom of at least 1 that brings all four mapped output corners within the
// guard margin, or nothing if the mapped centre is outside it or no finite zoom will do.
std::optional<double> scaleKeepingCornersInside(const WholeFrameMatrix& inverseCorrection, double guard,
                                                double mappedX, double mappedY, double halfWidth,
                                                double halfHeight) {
    const double maxX = 2 * halfWidth - guard;
    const double maxY = 2 * halfHeight - guard;
    // Also makes the four rooms below non-negative, and a NaN fails it.
    if (!(guard < maxX && guard < maxY && guard <= mappedX && mappedX <= maxX && guard <= mappedY &&
          mappedY <= maxY))
        return std::nullopt;
    const double left = mappedX - guard, right = maxX - mappedX;
    const double top = mappedY - guard, bottom = maxY - mappedY;
    const auto& q = inverseCorrection.elements();
    // Zooming by s about the output centre shrinks every corner offset by 1/s;
    // the inverse correction carries that offset linearly around the mapped centre.
    const auto ratio = [](double offset, double roomBelow, double roomAbove) -> std::optional<double> {
        // The zoom needed is offset over room: an offset of 110 with 100 available needs 1.1. With
        // no room, no zoom can help.
        if (offset > 0) return roomAbove > 0 ? std::optional(offset / roomAbove) : std::nullopt;
        if (offset < 0) return roomBelow > 0 ? std::optional(-offset / roomBelow) : std::nullopt;
        return 1.0;
    };
    double s = 1;
    for (double sx : {-1.0, 1.0}) {
        for (double sy : {-1.0, 1.0}) {
            const double ox = sx * halfWidth, oy = sy * halfHeight;
            const auto horizontal = ratio(q[0] * ox + q[1] * oy, left, right);
            const auto vertical = ratio(q[3] * ox + q[4] * oy, top, bottom);
            if (!horizontal || !vertical) return std::nullopt;
            // A single zoom serves both axes, so the most demanding corner decides.
            s = std::max({s, *horizontal, *vertical});
        }
    }
    if (!std::isfinite(s)) return std::nullopt;
    return std::max(s, 1.0);
}

// Sizes are taken between pixel centres: a width of 1920 gives 959.5, for positions 0 to 1919. A
// width or height of 1 leaves no extent and gives no result.
std::optional<double> requiredCropScale(const WholeFrameMatrix& correction, int64_t width, int64_t height) {
    const double hx = (static_cast<double>(width) - 1) / 2;
    const double hy = (static_cast<double>(height) - 1) / 2;
    if (!(hx > 0) || !(hy > 0)) return std::nullopt;
    const WholeFrameMatrix inverse = correction.inverse();
    const WholeFramePixelPoint centre = inverse.apply(hx, hy);
    // Strictly inside, so there is room on every side to divide by.
    if (!(0 < centre.x && centre.x < 2 * hx && 0 < centre.y && centre.y < 2 * hy)) return std::nullopt;
    return scaleKeepingCornersInside(inverse, 0, centre.x, centre.y, hx, hy);
}

// Rotation is blended as a plain number, so both angles must already be unwrapped. Blending the
// log scale makes zoom geometric: halfway between 1 and 4 is 2. t is not clamped, so values
// outside 0 to 1 extrapolate.
WholeFrameSimilarity interpolate(const WholeFrameSimilarity& a, const WholeFrameSimilarity& b, double t) {
    return {a.tx + (b.tx - a.tx) * t, a.ty + (b.ty - a.ty) * t, a.rotation + (b.rotation - a.rotation) * t,
            a.logScale + (b.logScale - a.logScale) * t};
}

}  // namespace velmora::WholeFramePathMath
