// Feature detection and forward-backward point tracking for the parity tracker.
#include "native/bridge_support.h"
#include "native/vlm_native.h"

#include <opencv2/core/version.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

using velmora::native_bridge::buildFlowPyramid;
using velmora::native_bridge::FlowPass;
using velmora::native_bridge::FlowPyramid;
using velmora::native_bridge::guarded;
using velmora::native_bridge::isFinitePoint;
using velmora::native_bridge::runFlowPass;
using velmora::native_bridge::wrapGray;

namespace {

// Two jobs behind a C interface: picking well-spread corners in one gray image, and following
// given points from one image to another and back. The entries that do the work check their
// arguments first and give 0 or null when these are refused, then run inside guarded. Detection
// goes from a pixel mask through corner finding, subpixel refinement and a per-cell quota to
// output in raster order. Tracking runs a forward pass, then a backward pass from its results, and
// accepts a point when both passes and the round trip agree. Prepared frames keep a pyramid so
// that several tracking calls can share it.
constexpr int kMinDetectionSide = 8;
constexpr int kMinTrackingSide = 16;

// Refinement may move the position, but the response stays the one read at the unrefined corner.
struct Candidate {
    cv::Point2f position;
    float response;
};

// Pixel span [begin, end) of a region along one side: at least one pixel, inside the frame.
// Worked in doubles so that a NaN or huge region bound never reaches an integer conversion.
struct Span {
    int begin;
    int end;
};

// Rounds outward so that partly covered pixels count: origin 2.5 and length 3 on a side of 10 give
// [2, 6). A region wholly left of the frame, such as origin -4 and length 2, still gives [0, 1).
Span regionSpan(double origin, double length, int side) {
    double begin = std::floor(origin);
    // Negated so that a NaN start also becomes 0.
    if (!(begin >= 0.0)) begin = 0.0;
    if (begin > side - 1) begin = side - 1;
    const double last = std::ceil(origin + length);
    // A NaN end fails the comparison and yields one pixel. As begin is at most side - 1, begin + 1
    // still lies inside the frame.
    const double end = last > begin ? std::fmin(static_cast<double>(side), last) : begin + 1.0;
    return Span{static_cast<int>(begin), static_cast<int>(end)};
}

// Higher response first; ties (within tolerance) in raster order.
bool strongerThenRaster(const Candidate& a, const Candidate& b) {
    if (std::fabs(static_cast<double>(a.response) - b.response) > 1e-12) return a.response > b.response;
    if (std::fabs(static_cast<double>(a.position.y) - b.position.y) > 1e-6) return a.position.y < b.position.y;
    return a.position.x < b.position.x;
}

bool rasterOrder(const cv::Point2f& a, const cv::Point2f& b) {
    if (std::fabs(static_cast<double>(a.y) - b.y) > 1e-6) return a.y < b.y;
    return a.x < b.x;
}

// The entry has checked these before filling them: counts, radius and iterations are at least 1,
// qualityLevel is in (0, 1], minDistance is finite and not negative. The selection relies on this
// when it divides by the number of cells.
struct DetectionSettings {
    int maxFeatures;
    int gridRows;
    int gridColumns;
    int subpixelRadius;
    int subpixelIterations;
    double qualityLevel;
    double minDistance;
    double subpixelEpsilon;
};

// Optional outputs: a null pointer means the caller does not want that count. Each is written as
// soon as its stage ends, so an early return leaves the later ones at the 0 set by the entry.
struct DetectionCounters {
    int* detected;
    int* afterGrid;
    int* afterSubpixel;

    static void set(int* counter, size_t value) {
        if (counter != nullptr) *counter = static_cast<int>(value);
    }
};

// Takes candidates under the per-cell quota first, then fills the remaining places without it.
std::vector<cv::Point2f> selectWithGridQuota(const std::vector<Candidate>& ordered, const DetectionSettings& s,
                                             int width, int height) {
    // Multiplied in 64 bits, since the grid sides have no upper limit.
    const int64_t cells = static_cast<int64_t>(s.gridRows) * s.gridColumns;
    // Rounded up so that the cells together can hold maxFeatures: 100 features over 12 cells give
    // (100 + 11) / 12 = 9 per cell, room for 108.
    const int64_t quota = std::max<int64_t>(1, (static_cast<int64_t>(s.maxFeatures) + cells - 1) / cells);
    // The small slack keeps a pair exactly minDistance apart: with 5 and an offset of (3, 4), d2
    // is 25 and not below 25 - 1e-9.
    const double minDistanceSquared = s.minDistance * s.minDistance - 1e-9;
    const bool distanceTest = s.minDistance > 0.0;

    std::vector<cv::Point2f> taken;
    std::vector<bool> isTaken(ordered.size(), false);
    // Holds just the cells that have a taken point, so a very fine grid costs no memory for its
    // empty cells.
    std::unordered_map<int64_t, int64_t> perCell;
    // Sees `taken` by reference, so each candidate is tested against all points accepted so far,
    // in neighbouring cells too.
    const auto farFromTaken = [&](const cv::Point2f& p) {
        if (!distanceTest) return true;
        for (const cv::Point2f& q : taken) {
            const float dx = p.x - q.x;
            const float dy = p.y - q.y;
            const double d2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
            if (d2 < minDistanceSquared) return false;
        }
        return true;
    };
    // The distance test holds in both passes, so the result can stay short of maxFeatures. With 4
    // features on a 2 x 2 grid the quota is 1: if all candidates share one cell, the first pass
    // takes one and the second up to three more.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < ordered.size(); ++i) {
            // Needed in the first pass as well, because the rounded-up quotas can add up to more
            // than maxFeatures.
            if (static_cast<int64_t>(taken.size()) >= s.maxFeatures) return taken;
            // A point already taken is never taken twice, even when no distance test would reject it.
            if (isTaken[i]) continue;
            const cv::Point2f p = ordered[i].position;
            const int64_t cell =
                velmora::native_bridge::gridCellIndex(p.x, p.y, s.gridColumns, s.gridRows, width, height);
            if (pass == 0) {
                const auto found = perCell.find(cell);
                if (found != perCell.end() && found->second >= quota) continue;
            }
            if (!farFromTaken(p)) continue;
            taken.push_back(p);
            isTaken[i] = true;
            // Counted on acceptance, so a candidate rejected for distance uses up none of its
            // cell's quota.
            ++perCell[cell];
        }
    }
    return taken;
}

// Expects spans that are non-empty and inside the frame, a margin whose double is below both
// sides, and room in `output` for maxFeatures points. Returns how many were written.
int detectFeatures(const uint8_t* gray, int width, int height, const DetectionSettings& s, Span xs, Span ys,
                   int margin, VLMParityPoint* output, const DetectionCounters& counters) {
    const cv::Mat image = wrapGray(gray, width, height);
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    mask(cv::Rect(xs.begin, ys.begin, xs.end - xs.begin, ys.end - ys.begin)).setTo(255);
    // Cleared after the region is filled, so a region reaching into the border loses those pixels;
    // if none remain, no corner is found.
    if (margin >= 1) {
        mask.rowRange(0, margin).setTo(0);
        mask.rowRange(height - margin, height).setTo(0);
        mask.colRange(0, margin).setTo(0);
        mask.colRange(width - margin, width).setTo(0);
    }

    // Asks for eight times the wanted number because the margin, quota and distance tests discard
    // some: 200 features ask for 1600 corners. When the product would not fit an int, maxFeatures
    // itself is used.
    const int64_t asked = static_cast<int64_t>(s.maxFeatures) * 8;
    const int maxCorners = asked > INT_MAX ? s.maxFeatures : static_cast<int>(asked);
    std::vector<cv::Point2f> corners;
    // With Harris off, corners are rated by their smaller eigenvalue and the final 0.04 has no
    // effect.
    cv::goodFeaturesToTrack(image, corners, maxCorners, s.qualityLevel,
                            velmora::native_bridge::boundedMinDistance(s.minDistance, width, height), mask, 3, 3,
                            false, 0.04);
    DetectionCounters::set(counters.detected, corners.size());

    cv::Mat response;
    // goodFeaturesToTrack hands back positions only, so the strengths are computed here with the
    // same block size and aperture, which keeps the ranking on the same measure.
    cv::cornerMinEigenVal(image, response, 3, 3, cv::BORDER_REFLECT_101);

    const float low = static_cast<float>(margin);
    const float highX = static_cast<float>(width - margin);
    const float highY = static_cast<float>(height - margin);
    // Half-open like the mask: width 100 and margin 10 accept x = 89.7 but not 90.
    const auto insideMargin = [&](const cv::Point2f& p) {
        return isFinitePoint(p.x, p.y) && p.x >= low && p.x < highX && p.y >= low && p.y < highY;
    };
    std::vector<Candidate> candidates;
    for (const cv::Point2f& corner : corners) {
        if (!insideMargin(corner)) continue;
        // With margin 0 a column of 99.6 passes insideMargin on a width of 100 and rounds to 100;
        // the clamp keeps the index at 99.
        const int row = std::clamp(static_cast<int>(std::round(corner.y)), 0, height - 1);
        const int column = std::clamp(static_cast<int>(std::round(corner.x)), 0, width - 1);
        float strength = response.at<float>(row, column);
        // A NaN would break the ordering used by the sort; as 0 the candidate stays but ranks at
        // the bottom.
        if (!std::isfinite(strength) || strength < 0.0f) strength = 0.0f;
        candidates.push_back(Candidate{corner, strength});
    }

    if (!candidates.empty()) {
        // OpenCV refuses a window that does not fit the image; checked here in 64 bits because its own
        // check overflows for a huge radius.
        const int64_t needed = 2 * static_cast<int64_t>(s.subpixelRadius) + 5;
        // Radius 5 needs both sides to be at least 15. Returning here leaves the detected count
        // set and the other two at 0.
        if (needed > width || needed > height) return 0;
        std::vector<cv::Point2f> refined;
        refined.reserve(candidates.size());
        for (const Candidate& c : candidates) refined.push_back(c.position);
        // The radius is half a window, so 5 searches 11 x 11 pixels; Size(-1, -1) means no
        // excluded centre. Whichever of the iteration and epsilon limits is met first stops a
        // point.
        cv::cornerSubPix(image, refined, cv::Size(s.subpixelRadius, s.subpixelRadius), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, s.subpixelIterations,
                                          s.subpixelEpsilon));
        // A point refined out of the allowed area keeps its old position instead of being dropped,
        // so the count does not change here.
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (insideMargin(refined[i])) candidates[i].position = refined[i];
        }
    }
    DetectionCounters::set(counters.afterSubpixel, candidates.size());

    // Must come before the selection, which is greedy: a stronger corner claims its place and
    // pushes out weaker ones nearby. It follows refinement because ties are settled by the final
    // position.
    std::stable_sort(candidates.begin(), candidates.end(), strongerThenRaster);
    std::vector<cv::Point2f> taken = selectWithGridQuota(candidates, s, width, height);
    DetectionCounters::set(counters.afterGrid, taken.size());

    // Strength order has served its purpose; callers receive the points top to bottom, then left
    // to right. The selection's cap on `taken` bounds the writes to `output`.
    std::stable_sort(taken.begin(), taken.end(), rasterOrder);
    for (size_t i = 0; i < taken.size(); ++i) output[i] = VLMParityPoint{taken[i].x, taken[i].y};
    return static_cast<int>(taken.size());
}

// The round-trip threshold is in pixels. The error limit applies to each pass separately, and both
// limits are inclusive.
struct TrackingSettings {
    velmora::native_bridge::FlowSettings flow;
    double forwardBackwardThreshold;
    double maxLucasKanadeError;
};

// Run clearTracking first: entries without a flow result are not written here. The pyramids must
// match in size, window and levels. Returns the number of points with status 1.
int trackPoints(const FlowPyramid& previousPyramid, const FlowPyramid& currentPyramid, int width, int height,
                const VLMParityPoint* points, int count, const TrackingSettings& settings, VLMParityPoint* tracked,
                uint8_t* status, float* forwardBackwardError, float* forwardError, float* backwardError) {
    // Copied before any output is written, so `tracked` may be the same array as `points`.
    std::vector<cv::Point2f> start(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) start[static_cast<size_t>(i)] = cv::Point2f(points[i].x, points[i].y);

    const FlowPass forward = runFlowPass(previousPyramid.levels, currentPyramid.levels, start, settings.flow);
    // Starts from every forward result, lost ones included, so that index i means the same point
    // in both passes.
    const FlowPass backward = runFlowPass(currentPyramid.levels, previousPyramid.levels, forward.points, settings.flow);

    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const size_t paired = std::min({forward.points.size(), backward.points.size(), start.size()});
    int valid = 0;
    for (size_t i = 0; i < paired; ++i) {
        const cv::Point2f f = forward.points[i];
        const cv::Point2f b = backward.points[i];
        // A missing error becomes infinity, which the finite test below rejects.
        const float errorForward = i < forward.error.size() ? forward.error[i] : kInfinity;
        const float errorBackward = i < backward.error.size() ? backward.error[i] : kInfinity;
        // Distance between the start and where the backward pass ends: from (10, 10) back to (13,
        // 14) is 5 pixels, rejected under a threshold of 1.
        const double roundTrip = std::hypot(static_cast<double>(b.x) - static_cast<double>(start[i].x),
                                            static_cast<double>(b.y) - static_cast<double>(start[i].y));
        const bool statuses = i < forward.status.size() && forward.status[i] != 0 && i < backward.status.size() &&
                              backward.status[i] != 0;
        const bool inside = isFinitePoint(f.x, f.y) && f.x >= 0.0f && f.x < static_cast<float>(width) &&
                            f.y >= 0.0f && f.y < static_cast<float>(height);
        const bool finite = isFinitePoint(b.x, b.y) && std::isfinite(roundTrip) && std::isfinite(errorForward) &&
                            std::isfinite(errorBackward);
        // A NaN limit makes its comparison false, so every point is then rejected.
        const bool ok = statuses && inside && finite && roundTrip <= settings.forwardBackwardThreshold &&
                        errorForward <= settings.maxLucasKanadeError && errorBackward <= settings.maxLucasKanadeError;
        // Position and errors are written for rejected points too, and may be outside the frame or
        // not finite; only status tells whether to use them.
        tracked[i] = VLMParityPoint{f.x, f.y};
        forwardError[i] = errorForward;
        backwardError[i] = errorBackward;
        forwardBackwardError[i] = static_cast<float>(roundTrip);
        status[i] = ok ? 1 : 0;
        valid += ok ? 1 : 0;
    }
    return valid;
}

// The checks and settings shared by both tracking entries; false when the call is refused.
bool trackingSettings(int width, int height, int windowRadius, int maxPyramidLevel, double epsilon,
                      double minEigenThreshold, double forwardBackwardThreshold, double maxLucasKanadeError,
                      int iterations, TrackingSettings& settings) {
    if (height < kMinTrackingSide || width < kMinTrackingSide) return false;
    // OpenCV refuses a side below 3; a window far larger than the frame is refused here as well,
    // since its padded pyramid would overflow OpenCV's sizes or exhaust memory.
    if (windowRadius < 1 || windowRadius > std::max(width, height)) return false;
    // Radius 10 gives a side of 21, always odd so that the window has a centre pixel.
    settings.flow.windowSide = 2 * windowRadius + 1;
    // Low values are raised rather than refused: level -1 becomes 0, the full-size image alone,
    // and 0 iterations become 1.
    settings.flow.maxLevel = std::max(maxPyramidLevel, 0);
    settings.flow.iterations = std::max(iterations, 1);
    // A NaN epsilon fails the comparison and becomes 1e-9 as well.
    settings.flow.epsilon = epsilon > 1e-9 ? epsilon : 1e-9;
    settings.flow.minEigenThreshold = minEigenThreshold;
    settings.forwardBackwardThreshold = forwardBackwardThreshold;
    settings.maxLucasKanadeError = maxLucasKanadeError;
    return true;
}

// Every point untracked until the flow says otherwise.
void clearTracking(const VLMParityPoint* points, int count, VLMParityPoint* tracked, uint8_t* status,
                   float* forwardBackwardError, float* forwardError, float* backwardError) {
    // Infinity marks an error that was never measured; it exceeds any finite limit a caller
    // compares it with.
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i) {
        tracked[i] = points[i];
        status[i] = 0;
        forwardBackwardError[i] = kInfinity;
        forwardError[i] = kInfinity;
        backwardError[i] = kInfinity;
    }
}

}  // namespace

// The four numbers are what two frames must share to be tracked together. The image is the frame's
// own copy, so the caller's buffer need not outlive the prepare call.
struct VLMParityPreparedFrame {
    int width = 0;
    int height = 0;
    int windowRadius = 0;
    // The level after raising negatives to 0, so frames prepared with -1 and 0 match.
    int maxLevel = 0;
    cv::Mat gray;
    FlowPyramid pyramid;
};

extern "C" {

int vlm_parity_backend_available(void) { return 1; }

// A string literal fixed when this was compiled against OpenCV's headers; the caller must not free
// it.
const char* vlm_parity_backend_version(void) { return CV_VERSION; }

// `output` needs room for max_features points. A result of 0 can mean refused arguments as well as
// no corners found.
int vlm_parity_detect_features(const uint8_t* gray, int width, int height, int max_features, int grid_rows,
                               int grid_columns, int subpixel_radius, int subpixel_iterations, double region_x,
                               double region_y, double region_width, double region_height, double quality_level,
                               double min_distance, double border_margin, double subpixel_epsilon,
                               VLMParityPoint* output, int* detected_count, int* after_grid_count,
                               int* after_subpixel_count) {
    const DetectionCounters counters{detected_count, after_grid_count, after_subpixel_count};
    // Zeroed before any check, so a refused call does not leave old counts behind.
    DetectionCounters::set(counters.detected, 0);
    DetectionCounters::set(counters.afterGrid, 0);
    DetectionCounters::set(counters.afterSubpixel, 0);

    if (max_features < 1 || height < kMinDetectionSide || width < kMinDetectionSide) return 0;
    if (gray == nullptr || output == nullptr) return 0;
    // The range is tested positively and then negated, so NaN is refused too.
    if (!(quality_level > 0.0 && quality_level <= 1.0)) return 0;
    if (!std::isfinite(min_distance) || !(min_distance >= 0.0)) return 0;
    if (!std::isfinite(border_margin) || !(border_margin >= 0.0)) return 0;
    if (grid_rows < 1 || grid_columns < 1 || subpixel_radius < 1 || subpixel_iterations < 1) return 0;
    if (!(subpixel_epsilon > 0.0) || !std::isfinite(subpixel_epsilon)) return 0;

    const Span xs = regionSpan(region_x, region_width, width);
    const Span ys = regionSpan(region_y, region_height, height);
    const double margin = std::fmax(std::ceil(border_margin), 0.0);
    // Tested in doubles before the cast to int below, so a huge margin never reaches the
    // conversion. On a side of 100, margin 50 is refused since no pixel remains, while 49 leaves
    // two.
    if (2.0 * margin >= width || 2.0 * margin >= height) return 0;

    // Filled by position: the order must follow the struct's fields, and two swapped ints would
    // still compile.
    const DetectionSettings settings{max_features,        grid_rows,     grid_columns, subpixel_radius,
                                     subpixel_iterations, quality_level, min_distance, subpixel_epsilon};
    return guarded(0, [&] {
        return detectFeatures(gray, width, height, settings, xs, ys, static_cast<int>(margin), output, counters);
    });
}

// Each output array needs `count` entries. Returns the number of accepted points.
int vlm_parity_track_points(const uint8_t* previous_gray, const uint8_t* current_gray, int width, int height,
                            const VLMParityPoint* points, int count, int window_radius, int max_pyramid_level,
                            double epsilon, double min_eigen_threshold, double forward_backward_threshold,
                            double max_lk_error, int iterations, VLMParityPoint* tracked, uint8_t* status,
                            float* forward_backward_error, float* forward_error, float* backward_error) {
    if (count < 1 || height < kMinTrackingSide || width < kMinTrackingSide) return 0;
    if (previous_gray == nullptr || current_gray == nullptr || points == nullptr || tracked == nullptr ||
        status == nullptr || forward_backward_error == nullptr || forward_error == nullptr ||
        backward_error == nullptr) {
        return 0;
    }
    // Comes after the null checks and before the window check: a call refused for its window still
    // leaves every point marked untracked, while one refused earlier leaves the arrays untouched.
    clearTracking(points, count, tracked, status, forward_backward_error, forward_error, backward_error);
    TrackingSettings settings{};
    if (!trackingSettings(width, height, window_radius, max_pyramid_level, epsilon, min_eigen_threshold,
                          forward_backward_threshold, max_lk_error, iterations, settings))
        return 0;

    return guarded(0, [&] {
        // Both pyramids are built on each call; in a sequence, where the current image becomes the
        // next previous one, prepared frames save that repeat.
        const FlowPyramid previous = buildFlowPyramid(wrapGray(previous_gray, width, height), settings.flow);
        const FlowPyramid current = buildFlowPyramid(wrapGray(current_gray, width, height), settings.flow);
        return trackPoints(previous, current, width, height, points, count, settings, tracked, status,
                           forward_backward_error, forward_error, backward_error);
    });
}

// The caller owns the returned frame and gives it back through vlm_parity_release_prepared_frame.
// Null means refused or failed.
VLMParityPreparedFrame* vlm_parity_prepare_frame(const uint8_t* gray, int width, int height, int window_radius,
                                                 int max_pyramid_level) {
    if (gray == nullptr) return nullptr;
    TrackingSettings settings{};
    // Epsilon, thresholds and iterations belong to the tracking call, which supplies its own; the
    // frame records only the size, window and level.
    if (!trackingSettings(width, height, window_radius, max_pyramid_level, 0, 0, 0, 0, 1, settings))
        return nullptr;
    return guarded(static_cast<VLMParityPreparedFrame*>(nullptr), [&] {
        // Owned by the unique_ptr until release(), so an exception or an empty pyramid frees the
        // half-built frame.
        auto frame = std::make_unique<VLMParityPreparedFrame>();
        frame->width = width;
        frame->height = height;
        frame->windowRadius = window_radius;
        frame->maxLevel = settings.flow.maxLevel;
        frame->gray = wrapGray(gray, width, height).clone();
        // With derivatives: the tracker then takes them instead of computing
        // them for the image it tracks from on every pass.
        frame->pyramid = buildFlowPyramid(frame->gray, settings.flow, true);
        if (frame->pyramid.levels.empty()) return static_cast<VLMParityPreparedFrame*>(nullptr);
        return frame.release();
    });
}

// Null is accepted, as delete ignores it. A frame must be released once, after the last tracking
// call that uses it.
void vlm_parity_release_prepared_frame(VLMParityPreparedFrame* frame) { delete frame; }

// Frames are taken as const and stay the caller's, so one can be `current` in this call and
// `previous` in the next.
int vlm_parity_track_prepared_points(const VLMParityPreparedFrame* previous, const VLMParityPreparedFrame* current,
                                     const VLMParityPoint* points, int count, double epsilon,
                                     double min_eigen_threshold, double forward_backward_threshold,
                                     double max_lk_error, int iterations, VLMParityPoint* tracked, uint8_t* status,
                                     float* forward_backward_error, float* forward_error, float* backward_error) {
    if (count < 1 || previous == nullptr || current == nullptr || points == nullptr || tracked == nullptr ||
        status == nullptr || forward_backward_error == nullptr || forward_error == nullptr ||
        backward_error == nullptr) {
        return 0;
    }
    clearTracking(points, count, tracked, status, forward_backward_error, forward_error, backward_error);
    // The flow pass needs pyramids of the same shape and padding: radius 7 against radius 10
    // returns 0 with all points left untracked.
    if (previous->width != current->width || previous->height != current->height ||
        previous->windowRadius != current->windowRadius || previous->maxLevel != current->maxLevel)
        return 0;
    TrackingSettings settings{};
    // The stored level is already non-negative, so it passes through unchanged and the settings
    // agree with those the pyramids were built with.
    if (!trackingSettings(previous->width, previous->height, previous->windowRadius, previous->maxLevel, epsilon,
                          min_eigen_threshold, forward_backward_threshold, max_lk_error, iterations, settings))
        return 0;
    return guarded(0, [&] {
        return trackPoints(previous->pyramid, current->pyramid, previous->width, previous->height, points, count,
                           settings, tracked, status, forward_backward_error, forward_error, backward_error);
    });
}

}  // extern "C"
