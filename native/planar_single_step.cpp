// The planar single step: one homography from a reference region to a current frame, fitted by our
// own fixed-seed RANSAC over a four-point least-squares solver.
#include "native/bridge_support.h"
#include "native/planar_geometry.h"
#include "native/vlm_native.h"
#include "trackcore/velmoratrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace velmora::native_bridge::planar;
using velmora::native_bridge::guarded;

namespace {

constexpr float kInfinityF = std::numeric_limits<float>::infinity();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Codes placed in failure_code, where 0 means success. The numbering is separate from the
// session's Failure enum: too few inliers is 4 here and 5 there, so the two cannot share one
// lookup table.
enum SingleStepFailure : int32_t {
    kInvalidInput = 1,
    kTooFewFeatures = 2,
    kTooFewPairs = 3,
    kTooFewInliers = 4,
    kNonFiniteHomography = 5,
    kBadQuadrilateral = 6,
    kBackendUnavailable = 10,
};

// The call's arguments bundled together. It is filled positionally by the exported function, so
// reordering fields here without reordering that list would swap values silently. The image
// pointers are borrowed, not copied.
struct Arguments {
    const uint8_t* reference;
    const uint8_t* current;
    int width;
    int height;
    int maxFeatures;
    int perCellMax;
    int gridRows;
    int gridColumns;
    Region region;
    double minDistance;
    float forwardBackwardThreshold;
    float ransacThreshold;
    float minArea;
    int windowRadius;
    int pyramidLevels;
    int iterations;
    int minInliers;
};

// The bounds of the reference-plane session; larger requests are refused, as
// every feature is held (and compared with every other) in memory.
constexpr int kMaxFeatures = VLM_REFERENCE_PLANAR_MAX_FEATURES;

// The finiteness tests come first because a NaN makes a comparison such as r.width < 8.0 false and
// would slip past the range checks. The region must lie wholly inside the image: in a 640-wide
// image, x = 600 with width 40 passes and width 41 is refused.
bool valid(const Arguments& a, const double* homography, const float* quad) {
    const Region& r = a.region;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return false;
    if (r.width < 8.0 || r.height < 8.0) return false;
    if (!std::isfinite(a.minDistance) || !std::isfinite(a.forwardBackwardThreshold) ||
        !std::isfinite(a.ransacThreshold) || !std::isfinite(a.minArea))
        return false;
    // Four is the smallest feature count that can give the four pairs a homography needs. The
    // upper limits on the next line bound the cell loops and the pairwise distance checks.
    if (a.gridRows < 1 || a.gridColumns < 1 || a.perCellMax < 1 || a.maxFeatures < 4) return false;
    if (a.gridRows > kMaxGridSide || a.gridColumns > kMaxGridSide || a.maxFeatures > kMaxFeatures) return false;
    if (a.width < 32 || a.height < 32) return false;
    if (a.reference == nullptr || a.current == nullptr || homography == nullptr || quad == nullptr) return false;
    if (r.x < 0.0 || r.y < 0.0) return false;
    return r.x + r.width <= a.width && r.y + r.height <= a.height;
}

// Corners of the region cell by cell, each at least half the minimum distance from those before.
std::vector<VLMOpenCVPoint> referenceFeatures(const Arguments& a) {
    std::vector<VLMOpenCVPoint> collected;
    collected.reserve(static_cast<size_t>(a.maxFeatures));
    const double cellWidth = a.region.width / a.gridColumns;
    const double cellHeight = a.region.height / a.gridRows;
    // Half the minimum distance, kept squared so that no square root is needed per comparison. A
    // minDistance of 8 gives 64 / 4 = 16, that is 4 pixels.
    const double limit = a.minDistance * a.minDistance / 4.0;
    std::vector<VLMOpenCVPoint> found;
    for (int row = 0; row < a.gridRows; ++row) {
        for (int column = 0; column < a.gridColumns; ++column) {
            if (static_cast<int>(collected.size()) >= a.maxFeatures) return collected;
            const double x0 = a.region.x + cellWidth * column;
            const double y0 = a.region.y + cellHeight * row;
            // The last column and row end on the region's own edge instead of on a sum of cell
            // sizes, so rounding in the division cannot shift the outer border.
            const double x1 = column == a.gridColumns - 1 ? a.region.x + a.region.width : x0 + cellWidth;
            const double y1 = row == a.gridRows - 1 ? a.region.y + a.region.height : y0 + cellHeight;
            // Asks for no more than there is room for: with perCellMax 8 and three places left,
            // the request is 3. The buffer is resized to match, since the detector writes into it.
            const int request = std::min(a.perCellMax, a.maxFeatures - static_cast<int>(collected.size()));
            found.assign(static_cast<size_t>(request), VLMOpenCVPoint{});
            const int n = vlm_opencv_detect_features(a.reference, a.width, a.height, request, found.data(), x0, y0,
                                                     x1 - x0, y1 - y0, a.minDistance);
            // A zero or negative count adds nothing from this cell, and the scan goes on to the
            // next one.
            for (int i = 0; i < n; ++i) {
                if (static_cast<int>(collected.size()) >= a.maxFeatures) break;
                const VLMOpenCVPoint p = found[static_cast<size_t>(i)];
                const bool tooClose = std::any_of(collected.begin(), collected.end(), [&](const VLMOpenCVPoint& q) {
                    const float dx = p.x - q.x;
                    const float dy = p.y - q.y;
                    return static_cast<double>(dx * dx + dy * dy) < limit;
                });
                if (!tooClose) collected.push_back(p);
            }
        }
    }
    return collected;
}

// Requires sides of at least one pixel, an area of at least one square pixel even if minArea is
// lower, and a strictly convex outline. The side test is written as a negated >= so that a NaN
// length is refused as well.
bool acceptableQuad(const Quad& q, double minArea) {
    for (int i = 0; i < 4; ++i) {
        const Point& a = q[i];
        const Point& b = q[(i + 1) % 4];
        if (!(std::hypot(b.x - a.x, b.y - a.y) >= 1.0)) return false;
    }
    const double area = quadArea(q);
    if (!std::isfinite(area) || area < std::max(minArea, 1.0)) return false;
    return strictlyConvex(q) && !firstAndThirdSidesCross(q);
}

// Returns 1 on success and 0 on failure. The homography and quad buffers are written only after
// the last check has passed, so a failed call leaves them as they were.
int singleStep(const Arguments& a, double* homographyOut, float* quadOut, VLMOpenCVPlanarDiagnostics* diagnostics) {
    VLMOpenCVPlanarDiagnostics d{};
    d.reprojection_error = kInfinityF;
    // Each return goes through here, so the counts gathered up to the point of failure reach the
    // caller together with the code.
    auto finish = [&](int32_t code) {
        d.failure_code = code;
        if (diagnostics) *diagnostics = d;
        return code == 0 ? 1 : 0;
    };
    // Tested before the arguments, so a call with bad arguments and no backend reports
    // kBackendUnavailable rather than kInvalidInput.
    if (vlm_opencv_backend_available() != 1) return finish(kBackendUnavailable);
    if (!valid(a, homographyOut, quadOut)) return finish(kInvalidInput);

    const std::vector<VLMOpenCVPoint> features = referenceFeatures(a);
    d.detected_feature_count = static_cast<int32_t>(features.size());
    if (features.size() < 4) return finish(kTooFewFeatures);

    const int n = static_cast<int>(features.size());
    std::vector<VLMOpenCVPoint> tracked(features.size());
    std::vector<uint8_t> status(features.size(), 0);
    std::vector<float> error(features.size(), kInfinityF);
    const int trackedCount = vlm_opencv_track_points(a.reference, a.current, a.width, a.height, features.data(), n,
                                                     a.windowRadius, a.pyramidLevels, a.forwardBackwardThreshold,
                                                     a.iterations, tracked.data(), status.data(), error.data());
    d.tracked_count = std::max(trackedCount, 0);
    std::vector<Correspondence> pairs;
    for (int i = 0; i < n; ++i) {
        // The error array was filled with infinity and the status array with 0 beforehand, so a
        // point the tracker did not report on is dropped here.
        if (status[static_cast<size_t>(i)] != 1 || !std::isfinite(error[static_cast<size_t>(i)])) continue;
        pairs.push_back({{features[static_cast<size_t>(i)].x, features[static_cast<size_t>(i)].y},
                         {tracked[static_cast<size_t>(i)].x, tracked[static_cast<size_t>(i)].y}});
    }
    d.fb_valid_count = static_cast<int32_t>(pairs.size());
    d.homography_pairs = static_cast<int32_t>(pairs.size());
    if (pairs.size() < 4) return finish(kTooFewPairs);

    const double threshold = std::max(static_cast<double>(a.ransacThreshold), 0.5);
    const int count = static_cast<int>(pairs.size());
    // Eight draws per pair, up to 320: 20 pairs give 160 iterations, and 40 or more give the full
    // 320.
    const int iterations = std::min(8 * std::max(count, 4), 320);
    // The seed is set anew in each call, so identical pairs lead to identical samples and the same
    // homography.
    Lcg random{0x9E3779B9u};
    Homography best{};
    InlierScore bestScore{0, kInfinity};
    // The sampling loop below rejects repeated reference positions and has no other way out, so
    // with fewer than four distinct positions it would never end.
    const bool samplesPossible = hasFourDistinctReferencePoints(pairs);
    for (int iteration = 0; samplesPossible && iteration < iterations; ++iteration) {
        int chosen[4];
        int held = 0;
        while (held < 4) {
            const int pick = static_cast<int>(random.next() % static_cast<uint32_t>(count));
            const Point& p = pairs[static_cast<size_t>(pick)].reference;
            // Compares positions, not just indices, since two different pairs may share one
            // reference point and would add no constraint to the solve.
            const bool repeated = std::any_of(chosen, chosen + held, [&](int k) {
                const Point& q = pairs[static_cast<size_t>(k)].reference;
                return q.x == p.x && q.y == p.y;
            });
            if (!repeated) chosen[held++] = pick;
        }
        const Point& p0 = pairs[static_cast<size_t>(chosen[0])].reference;
        const Point& p1 = pairs[static_cast<size_t>(chosen[1])].reference;
        const Point& p2 = pairs[static_cast<size_t>(chosen[2])].reference;
        const Point& p3 = pairs[static_cast<size_t>(chosen[3])].reference;
        // A degenerate sample uses up its iteration and is not redrawn, which keeps the total work
        // bounded.
        if (degenerateSample(p0, p1, p2, p3)) continue;
        std::vector<Correspondence> sample;
        for (int k : chosen) sample.push_back(pairs[static_cast<size_t>(k)]);
        Homography h;
        if (!solveHomographyPlain(sample, h)) continue;
        const InlierScore s = scoreInliers(h, pairs, threshold);
        // More inliers win first, then the smaller error sum. Thirteen inliers with sum 20 beat
        // twelve with sum 7.5, and twelve with 7.5 beat twelve with 9. On a full tie the earlier
        // sample stays.
        if (s.inliers > bestScore.inliers || (s.inliers == bestScore.inliers && s.errorSum < bestScore.errorSum)) {
            best = h;
            bestScore = s;
        }
    }
    // Also covers the case where no sample could be drawn or solved, as bestScore then still holds
    // 0 inliers.
    if (bestScore.inliers < std::max(a.minInliers, 4)) return finish(kTooFewInliers);

    std::vector<Correspondence> inliers;
    scoreInliers(best, pairs, threshold, &inliers);
    Homography result = best;
    // The winner was fitted to four pairs only. Solving again over all its inliers spreads the
    // measurement noise, and if that solve fails the sampled homography is kept.
    if (inliers.size() >= 4) {
        Homography refit;
        if (solveHomographyPlain(inliers, refit)) result = refit;
    }
    if (!allFinite(result)) return finish(kNonFiniteHomography);

    Quad quad;
    if (!mapQuad(result, regionQuad(a.region), quad) || !acceptableQuad(quad, a.minArea)) return finish(kBadQuadrilateral);

    // Scored again because the refit can gain or lose inliers against the sampled homography. The
    // reported figures thus describe the matrix that is returned.
    const InlierScore final = scoreInliers(result, pairs, threshold);
    d.inlier_count = final.inliers;
    d.inlier_ratio = static_cast<float>(static_cast<double>(final.inliers) / count);
    // An error sum of 18 over 8 inliers gives 2.25, reported as 1.5. With no inliers the value is
    // infinity, which avoids a division by zero.
    d.reprojection_error =
        final.inliers > 0 ? static_cast<float>(std::sqrt(final.errorSum / final.inliers)) : kInfinityF;
    std::copy(result.begin(), result.end(), homographyOut);
    for (int i = 0; i < 4; ++i) {
        // Corners are flattened as x, y pairs, so corner 2 lands in quadOut[4] and quadOut[5]; the
        // caller's buffer needs eight floats, and the homography buffer nine doubles.
        quadOut[2 * i] = static_cast<float>(quad[static_cast<size_t>(i)].x);
        quadOut[2 * i + 1] = static_cast<float>(quad[static_cast<size_t>(i)].y);
    }
    return finish(0);
}

}  // namespace

extern "C" int vlm_opencv_planar_single_step(const uint8_t* reference_gray, const uint8_t* current_gray, int width,
                                             int height, int max_features, int per_cell_max, int grid_rows,
                                             int grid_columns, double region_x, double region_y, double region_width,
                                             double region_height, double min_distance,
                                             float forward_backward_threshold, float ransac_threshold, float min_area,
                                             int window_radius, int pyramid_levels, int iterations, int min_inliers,
                                             double* homography, float* quad,
                                             VLMOpenCVPlanarDiagnostics* diagnostics) {
    const Arguments arguments{reference_gray,
                              current_gray,
                              width,
                              height,
                              max_features,
                              per_cell_max,
                              grid_rows,
                              grid_columns,
                              Region{region_x, region_y, region_width, region_height},
                              min_distance,
                              forward_backward_threshold,
                              ransac_threshold,
                              min_area,
                              window_radius,
                              pyramid_levels,
                              iterations,
                              min_inliers};
    return guarded(0, [&] {
        // An allocation failure part-way is reported as invalid input; the outputs are untouched.
        if (diagnostics) {
            *diagnostics = VLMOpenCVPlanarDiagnostics{};
            // Done before the work starts, because singleStep fills the caller's struct only when
            // it returns. After an exception the caller therefore sees zero counts rather than
            // stale ones from an earlier call.
            diagnostics->reprojection_error = kInfinityF;
        }
        try {
            return singleStep(arguments, homography, quad, diagnostics);
        } catch (...) {
            if (diagnostics) diagnostics->failure_code = kInvalidInput;
            return 0;
        }
    });
}
