// Whole-frame entries: grid corner top-up, forward optical flow, similarity fit, hull coverage.
#include "native/bridge_support.h"
#include "native/grid_corner_detection.h"
#include "native/vlm_native.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

using velmora::native_bridge::defaultGridCornerPath;
using velmora::native_bridge::computeGridCornerMaps;
using velmora::native_bridge::detectGridCorners;
using velmora::native_bridge::GridCornerRequest;
using velmora::native_bridge::guarded;
using velmora::native_bridge::isFinitePoint;
using velmora::native_bridge::wrapGray;

namespace {

// Least width and height, in pixels, that detection, plain tracking and frame preparation accept.
// Prepared tracking has no such check because its frames have already passed it in
// wf_prepare_frame.
constexpr int kMinWholeFrameSide = 16;

bool gridArgumentsValid(const uint8_t* gray, int width, int height, int gridColumns, int gridRows, int perCellQuota,
                        const WFPoint* existing, int existingCount, double qualityLevel, double minDistance,
                        double minResponse, const WFPoint* output, int outputCapacity) {
    if (gray == nullptr || width < kMinWholeFrameSide || height < kMinWholeFrameSide) return false;
    // Cells must average at least 4 pixels a side: a width of 18 allows 18 / 4 = 4 columns, and 5
    // are refused. Dividing the width, rather than multiplying the column count, cannot overflow.
    if (gridColumns < 1 || gridColumns > width / 4 || gridRows < 1 || gridRows > height / 4) return false;
    if (perCellQuota < 1) return false;
    if (existingCount < 0 || (existing == nullptr && existingCount != 0)) return false;
    if (output == nullptr || outputCapacity < 1) return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // bounds 0 and 1 themselves are also refused.
    if (!(qualityLevel > 0.0 && qualityLevel < 1.0)) return false;
    if (!(minDistance >= 1.0) || !std::isfinite(minDistance)) return false;
    return std::isfinite(minResponse);
}

// The grid corner top-up, validated, with the frame's response maps when they were made ahead.
int detectCorners(const uint8_t* gray, int width, int height, int gridColumns, int gridRows, int perCellQuota,
                  const WFPoint* existing, int existingCount, double qualityLevel, double minDistance,
                  double minResponse, WFPoint* output, int outputCapacity,
                  const velmora::native_bridge::GridCornerMaps* maps,
                  const velmora::native_bridge::GridRowDone& rowDone = {}) {
    if (!gridArgumentsValid(gray, width, height, gridColumns, gridRows, perCellQuota, existing, existingCount,
                            qualityLevel, minDistance, minResponse, output, outputCapacity)) {
        return -1;
    }
    return guarded(-1, [&] {
        const GridCornerRequest request{.gray = gray,
                                        .width = width,
                                        .height = height,
                                        .gridColumns = gridColumns,
                                        .gridRows = gridRows,
                                        .perCellQuota = perCellQuota,
                                        .existing = existing,
                                        .existingCount = existingCount,
                                        .qualityLevel = qualityLevel,
                                        .minDistance = minDistance,
                                        .minResponse = minResponse,
                                        .capacity = outputCapacity};
        const std::vector<WFPoint> accepted = detectGridCorners(request, defaultGridCornerPath(), maps, rowDone);
        // Written only once every cell has been searched, so a failure part-way leaves the caller's array alone.
        std::copy(accepted.begin(), accepted.end(), output);
        return static_cast<int>(accepted.size());
    });
}

// `previous` and `next` are gray images of width x height or the levels of their flow pyramids.
int trackPoints(cv::InputArray previous, cv::InputArray next, int width, int height, const WFPoint* points,
                          int count, WFFlow* output) {
    std::vector<cv::Point2f> start(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!isFinitePoint(points[i].x, points[i].y)) return -1;
        start[static_cast<size_t>(i)] = cv::Point2f(points[i].x, points[i].y);
    }
    const velmora::native_bridge::FlowPass pass = velmora::native_bridge::runFlowPass(previous, next, start, {});

    // Record i belongs to points[i]. Each starts as lost, so a point that fails a test below, or
    // for which the flow pass returned nothing, stays all zeros with status 0.
    std::vector<WFFlow> flows(static_cast<size_t>(count), WFFlow{0.0f, 0.0f, 0.0f, 0});
    const size_t produced = std::min({pass.points.size(), pass.status.size(), pass.error.size(), flows.size()});
    for (size_t i = 0; i < produced; ++i) {
        const cv::Point2f p = pass.points[i];
        const float error = pass.error[i];
        // The frame is half-open: at width 640 a column of 639.5 is inside and 640.0 is outside.
        const bool inside = isFinitePoint(p.x, p.y) && p.x >= 0.0f && p.x < static_cast<float>(width) &&
                            p.y >= 0.0f && p.y < static_cast<float>(height);
        if (pass.status[i] != 0 && inside && std::isfinite(error) && error >= 0.0f) {
            // A negative zero error is reported as plain zero.
            flows[i] = WFFlow{p.x, p.y, error == 0.0f ? 0.0f : error, 1};
        }
    }
    std::copy(flows.begin(), flows.end(), output);
    // Counts the records written, lost points included, so callers must read status to learn how
    // many were tracked.
    return count;
}

// Lets RANSAC fit a 2x3 matrix of rotation, uniform scale and shift, then rechecks the result
// before widening it to a row-major 3x3. A refusal returns 0 with both outputs untouched.
int estimateSimilarity(const WFPoint* source, const WFPoint* destination, int count, double* matrix9,
                       uint8_t* inlierMask, double reprojectionThreshold) {
    std::vector<cv::Point2f> from(static_cast<size_t>(count));
    std::vector<cv::Point2f> to(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!isFinitePoint(source[i].x, source[i].y) || !isFinitePoint(destination[i].x, destination[i].y)) return 0;
        from[static_cast<size_t>(i)] = cv::Point2f(source[i].x, source[i].y);
        to[static_cast<size_t>(i)] = cv::Point2f(destination[i].x, destination[i].y);
    }
    std::vector<uint8_t> inliers;
    // The trailing numbers are at most 2000 RANSAC rounds, 0.995 confidence and 10 refinement
    // rounds on the inliers. OpenCV returns an empty matrix when it finds no model.
    const cv::Mat estimate =
        cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, reprojectionThreshold, 2000, 0.995, 10);
    if (estimate.empty() || estimate.rows != 2 || estimate.cols != 3) return 0;
    if (inliers.size() != static_cast<size_t>(count)) return 0;

    cv::Mat model;
    estimate.convertTo(model, CV_64F);
    double m[9];
    for (int k = 0; k < 6; ++k) {
        m[k] = model.at<double>(k / 3, k % 3);
        if (!std::isfinite(m[k])) return 0;
    }
    m[6] = 0.0;
    m[7] = 0.0;
    m[8] = 1.0;
    // A similarity has the form [a, -b; b, a], whose determinant a*a + b*b is the square of the
    // scale. The limit of 1e-8 therefore refuses scales of 0.0001 and below, as well as mirrored
    // fits, whose determinant is negative.
    const double determinant = m[0] * m[4] - m[1] * m[3];
    if (!std::isfinite(determinant) || !(determinant > 1e-8)) return 0;
    // Confirms that form: equal diagonal entries and opposite off-diagonal ones, each to within
    // 1e-6.
    if (!(std::fabs(m[0] - m[4]) <= 1e-6) || !(std::fabs(m[1] + m[3]) <= 1e-6)) return 0;

    // Both outputs are written only for an accepted fit, never half-way.
    std::copy(m, m + 9, matrix9);
    for (int i = 0; i < count; ++i) inlierMask[i] = inliers[static_cast<size_t>(i)] != 0 ? 1 : 0;
    return 1;
}

// Divides the area of the points' convex hull by that of the frame. In a 640 x 480 frame, points
// at the corners of a 320 x 240 rectangle give 76800 / 307200 = 0.25.
double hullCoverage(const WFPoint* points, int count, int width, int height) {
    std::vector<cv::Point2f> cloud(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!isFinitePoint(points[i].x, points[i].y)) return 0.0;
        cloud[static_cast<size_t>(i)] = cv::Point2f(points[i].x, points[i].y);
    }
    std::vector<cv::Point2f> hull;
    cv::convexHull(cloud, hull, false, true);
    const double area = std::fabs(cv::contourArea(hull, false));
    const double coverage = area / (static_cast<double>(width) * static_cast<double>(height));
    // Points may lie outside the frame, so the hull can be larger than the frame itself.
    return coverage > 1.0 ? 1.0 : coverage;
}

}  // namespace

// Filled by wf_prepare_frame, then read by the tracking and detection entries through const
// pointers. The size doubles as the key by which a released frame is found again.
struct WFPreparedFrame {
    int width = 0;
    int height = 0;
    cv::Mat gray;  // a packed copy of the caller's pixels
    // Each level is followed by its derivatives.
    velmora::native_bridge::FlowPyramid pyramid;
    velmora::native_bridge::GridCornerMaps corners;  // empty on the reference path
};

namespace {

// Released prepared frames, kept for the next ones of their size. A 1080p
// frame's copy, pyramid and maps are about 30 MB: fresh memory for them is
// faulted in and zeroed page by page and handed back to the system when
// freed, which costs about as much as making them. A pass holds a dozen
// frames at a time; spares are kept only while a pass runs.
class SpareFrames {
public:
    void beginPass() {
        std::lock_guard lock(mutex_);
        ++passes_;
    }

    // Passes are counted so that overlapping ones share the spares: with two running, the first
    // end leaves the count at 1 and the spares in place, and the second brings it to 0 and empties
    // the store.
    void endPass() {
        std::vector<std::unique_ptr<WFPreparedFrame>> dropped;  // freed after the lock
        std::lock_guard lock(mutex_);
        // An end without a begin must not take the count to -1, or the next begin would only bring
        // it back to 0 and give would keep nothing.
        if (passes_ > 0) --passes_;
        if (passes_ == 0) dropped.swap(spare_);
    }

    // Hands over the first spare of exactly this size, or null when there is none. The frame still
    // holds its previous pixels, pyramid and maps, so the caller has to refill it.
    std::unique_ptr<WFPreparedFrame> take(int width, int height) {
        std::lock_guard lock(mutex_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if ((*it)->width == width && (*it)->height == height) {
                auto frame = std::move(*it);
                spare_.erase(it);
                return frame;
            }
        }
        return nullptr;
    }

    void give(WFPreparedFrame* frame) {
        std::unique_ptr<WFPreparedFrame> owned(frame);  // deleted here unless kept
        std::lock_guard lock(mutex_);
        if (passes_ == 0 || spare_.size() >= kKept) return;
        // Growing the vector can run out of memory. In that case push_back leaves owned holding
        // the frame, which is then deleted, and the exception does not reach
        // wf_release_prepared_frame, which has no guard of its own.
        try {
            spare_.push_back(std::move(owned));
        } catch (...) {
        }
    }

private:
    // At about 30 MB for a 1080p frame, sixteen spares come to roughly 480 MB.
    static constexpr size_t kKept = 16;
    std::mutex mutex_;
    int passes_ = 0;
    std::vector<std::unique_ptr<WFPreparedFrame>> spare_;
};

SpareFrames& spareFrames() {
    static SpareFrames* const spares = new SpareFrames();  // never destroyed: frames may be released at exit
    return *spares;
}

}  // namespace


extern "C" {

// Adds the user and system time of all the process's threads, so over an interval it can grow by
// more than the time on the clock. A failed query gives 0.0.
double wf_process_cpu_seconds(void) {
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    // The microsecond parts need no carry: 700000 + 600000 divides to 1.3 s.
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000000.0;
}

int wf_detect_grid_corners(const uint8_t* gray, int width, int height, int grid_columns, int grid_rows,
                           int per_cell_quota, const WFPoint* existing, int existing_count, double quality_level,
                           double min_distance, double min_response, WFPoint* output, int output_capacity) {
    return detectCorners(gray, width, height, grid_columns, grid_rows, per_cell_quota, existing, existing_count,
                         quality_level, min_distance, min_response, output, output_capacity, nullptr);
}

int wf_track_points(const uint8_t* previous_gray, const uint8_t* next_gray, int width, int height,
                    const WFPoint* points, int count, WFFlow* output) {
    if (count < 1 || width < kMinWholeFrameSide || height < kMinWholeFrameSide) return -1;
    if (previous_gray == nullptr || next_gray == nullptr || points == nullptr || output == nullptr) return -1;
    return guarded(-1, [&] {
        return trackPoints(wrapGray(previous_gray, width, height),
                                                             wrapGray(next_gray, width, height), width, height,
                                                             points, count, output);
    });
}

int wf_estimate_similarity(const WFPoint* source, const WFPoint* destination, int count, double* matrix9,
                           uint8_t* inlier_mask, double reprojection_threshold) {
    if (count < 3 || source == nullptr || destination == nullptr || matrix9 == nullptr || inlier_mask == nullptr) {
        return 0;
    }
    if (!(reprojection_threshold > 0.0) || !std::isfinite(reprojection_threshold)) return 0;
    return guarded(0, [&] {
        return estimateSimilarity(source, destination, count, matrix9, inlier_mask, reprojection_threshold);
    });
}

double wf_hull_coverage(const WFPoint* points, int count, int width, int height) {
    // Fewer than three points span no area. Bad arguments and failures give 0.0 as well, so the
    // value alone does not tell these cases apart.
    if (points == nullptr || count < 3 || width < 1 || height < 1) return 0.0;
    return guarded(0.0, [&] { return hullCoverage(points, count, width, height); });
}

WFPreparedFrame* wf_prepare_frame(const uint8_t* gray, int width, int height, int grid_columns, int grid_rows) {
    if (gray == nullptr || width < kMinWholeFrameSide || height < kMinWholeFrameSide) return nullptr;
    // Same limits as in gridArgumentsValid, so a grid accepted here is accepted again when corners
    // are detected on the frame.
    if (grid_columns < 1 || grid_columns > width / 4 || grid_rows < 1 || grid_rows > height / 4) return nullptr;
    return guarded(static_cast<WFPreparedFrame*>(nullptr), [&] {
        // A recycled frame carries old content, so it is written again below. copyTo reuses the
        // pixel buffer when size and type already match, which is why spares are looked up by
        // size.
        auto frame = spareFrames().take(width, height);
        if (!frame) frame = std::make_unique<WFPreparedFrame>();
        frame->width = width;
        frame->height = height;
        wrapGray(gray, width, height).copyTo(frame->gray);
        velmora::native_bridge::buildFlowPyramid(frame->gray, {}, true, frame->pyramid);
        if (frame->pyramid.levels.empty()) return static_cast<WFPreparedFrame*>(nullptr);
        if (defaultGridCornerPath() == velmora::native_bridge::GridCornerPath::fast)
            computeGridCornerMaps(frame->gray, grid_columns, grid_rows, frame->corners);
        // Until this point the unique_ptr frees the frame on an early return or an exception. From
        // here the caller owns it and must hand it to wf_release_prepared_frame.
        return frame.release();
    });
}

void wf_release_prepared_frame(WFPreparedFrame* frame) {
    if (frame == nullptr) return;
    // The caller must not use the pointer after this: the frame may be deleted, or handed out
    // again by the next wf_prepare_frame of its size.
    spareFrames().give(frame);
}

void wf_begin_prepared_frame_reuse(void) { spareFrames().beginPass(); }

void wf_end_prepared_frame_reuse(void) { spareFrames().endPass(); }

int wf_track_prepared_points(const WFPreparedFrame* previous, const WFPreparedFrame* next, const WFPoint* points,
                             int count, WFFlow* output) {
    if (count < 1 || previous == nullptr || next == nullptr || points == nullptr || output == nullptr) return -1;
    // trackPoints takes a single width and height for its bounds test, so both frames must share
    // them.
    if (previous->width != next->width || previous->height != next->height) return -1;
    return guarded(-1, [&] {
        return trackPoints(previous->pyramid.levels, next->pyramid.levels, previous->width, previous->height, points,
                           count, output);
    });
}

int wf_detect_prepared_grid_corners(const WFPreparedFrame* frame, int grid_columns, int grid_rows,
                                    int per_cell_quota, const WFPoint* existing, int existing_count,
                                    double quality_level, double min_distance, double min_response, WFPoint* output,
                                    int output_capacity, WFRowDone row_done, void* row_context) {
    if (frame == nullptr) return -1;
    velmora::native_bridge::GridRowDone rows;
    if (row_done != nullptr) {
        // The array passed on belongs to the detector, so the callback must copy what it wants to
        // keep.
        rows = [row_done, row_context](const std::vector<WFPoint>& accepted) {
            row_done(row_context, accepted.data(), static_cast<int>(accepted.size()));
        };
    }
    // output is filled after the last cell has been searched, so a row callback finds the corners
    // in the array it is given, not yet in output.
    return detectCorners(frame->gray.data, frame->width, frame->height, grid_columns, grid_rows, per_cell_quota,
                         existing, existing_count, quality_level, min_distance, min_response, output, output_capacity,
                         frame->corners.cells.empty() ? nullptr : &frame->corners, rows);
}

}  // extern "C"
