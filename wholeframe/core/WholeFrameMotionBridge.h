#pragma once
// The estimator's only way to the native whole-frame entries: converts
// between the engine's double-precision values and the flat C records.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "wholeframe/core/WholeFrameGrayFrame.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameMotionParameters.h"
#include "wholeframe/core/WholeFramePixelPoint.h"

namespace velmora {

class WorkerPool;

struct WholeFrameCorner {
    WholeFramePixelPoint point;
    double response = 0;

    friend bool operator==(const WholeFrameCorner&, const WholeFrameCorner&) = default;
};

// `point` and `error` are present exactly when `valid` is true.
struct WholeFrameFlow {
    std::optional<WholeFramePixelPoint> point;
    std::optional<double> error;
    bool valid = false;
};

// Forward flows of a list of points, and (when asked for) the backward flow of
// each point whose forward flow is valid; backward is empty otherwise.
struct WholeFrameRoundTrip {
    std::vector<WholeFrameFlow> forward;
    std::vector<WholeFrameFlow> backward;
};

struct WholeFrameFit {
    WholeFrameMatrix matrix;
    std::vector<bool> mask;  // one entry per point pair, true for RANSAC inliers
};

// Round trips being tracked on a pool's helpers while their caller goes on;
// finish() tracks what no helper has started yet and returns the flows.
class WholeFramePendingTrack {
public:
    WholeFramePendingTrack();
    WholeFramePendingTrack(WholeFramePendingTrack&&) noexcept;
    WholeFramePendingTrack& operator=(WholeFramePendingTrack&&) noexcept;
    ~WholeFramePendingTrack();   // finishes an unfinished track, its errors dropped
    // Throws readerFailure("独立整画面光流失败") when a point could not be tracked.
    WholeFrameRoundTrip finish();

private:
    friend struct WholeFrameMotionBridge;
    struct Work;
    std::unique_ptr<Work> work_;
};

struct WholeFrameMotionBridge {
    // Told of corners as they become final, in order: the cells are searched
    // a row at a time, and a later row only adds corners.
    using CornersFound = std::function<void(std::vector<WholeFrameCorner> found)>;
    // New corners on the 48-cell grid, away from the tracked points; with
    // `found`, each row's new corners are handed over as soon as the row is
    // searched (all the corners, unless the detection failed).
    // Throws readerFailure("独立整画面角点检测失败") when the native call
    // fails, and what `found` threw.
    static std::vector<WholeFrameCorner> detectCorners(const WholeFrameGrayFrame& frame,
                                                       const WholeFrameMotionParameters& parameters,
                                                       const std::vector<WholeFramePixelPoint>& tracked,
                                                       const CornersFound& found = {});
    // One flow per point, in order. Throws readerFailure("独立整画面光流失败").
    // With a pool and two prepared frames the points are tracked in groups on
    // the pool's threads; each point's flow is the same either way.
    static std::vector<WholeFrameFlow> trackPoints(const WholeFrameGrayFrame& previous, const WholeFrameGrayFrame& next,
                                                   const std::vector<WholeFramePixelPoint>& points,
                                                   WorkerPool* pool = nullptr);
    // The same between two prepared frames. With `andBack`, every point that reached
    // `next` is also tracked back to `previous` from where it arrived, as a
    // backward pass over the forward successes would track it.
    static WholeFrameRoundTrip trackPrepared(const WFPreparedFrame* previous, const WFPreparedFrame* next,
                                             const std::vector<WholeFramePixelPoint>& points,
                                             WorkerPool* pool, bool andBack = false);
    // trackPrepared with `andBack`, started on the pool's helpers while the
    // caller goes on; the frames stay alive until it is finished.
    static WholeFramePendingTrack startTrackPrepared(std::shared_ptr<const WFPreparedFrame> previous,
                                                     std::shared_ptr<const WFPreparedFrame> next,
                                                     const std::vector<WholeFramePixelPoint>& points, WorkerPool& pool,
                                                     bool background = false);
    // Robust similarity fit; nothing when there are fewer than three pairs,
    // the lists differ in length, or no fit is found.
    static std::optional<WholeFrameFit> estimateSimilarity(const std::vector<WholeFramePixelPoint>& from,
                                                           const std::vector<WholeFramePixelPoint>& to,
                                                           double threshold);
    // Share of the frame covered by the points' convex hull; 0 for every invalid case.
    static double hullCoverage(const std::vector<WholeFramePixelPoint>& points, int64_t width, int64_t height);
};

}  // namespace velmora
