#pragma once
// Stage G2's per-clip worker: fed one gray analysis frame after the other in
// sample order, it tracks sparse corner features from frame to frame and
// returns, per frame, the camera motion from the previous frame and how far
// it can be trusted. One estimator serves one pass; it is not thread-safe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/cancel_token.h"
#include "wholeframe/core/WholeFrameCoverage.h"
#include "wholeframe/core/WholeFrameGrayFrame.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameMotionBridge.h"
#include "wholeframe/core/WholeFrameMotionParameters.h"
#include "wholeframe/core/WholeFrameMotionRecord.h"
#include "wholeframe/core/WholeFramePixelPoint.h"
#include "wholeframe/core/WholeFrameSimilarity.h"

namespace velmora {

class WorkerPool;

class WholeFrameCameraMotionEstimator {
public:
    struct Feature {
        uint64_t id = 0;
        WholeFramePixelPoint point;  // position in the previous frame, analysis pixels
        int64_t age = 0;             // frame pairs survived
        double response = 0;         // corner response at detection
    };

    // Throws WholeFrameError.invalidMatrix for invalid parameters. The token is
    // checked at the start of every call, before every top-up and before the
    // second-motion-group fit; a cancel throws WholeFrameError.cancelled.
    explicit WholeFrameCameraMotionEstimator(WholeFrameMotionParameters parameters, CancelToken cancel = {});

    // Frames must come in sample order without gaps. Throws invalidSize for a
    // frame whose pixels do not match its analysis size and sampleMismatch for
    // one that does not continue the previous frame (state unchanged in both
    // cases); errors of the bridge and the matrix math pass through and leave
    // the estimator unusable.
    //
    // `next`, the frame that will follow `current` (when the caller already
    // holds it), lets the estimator track the points of this pair into it
    // while it finishes this pair; the records are the same without it.
    WholeFrameMotionRecord estimate(WholeFrameGrayFrame current, bool recordTracks,
                                    const WholeFrameGrayFrame* next = nullptr);

    const std::optional<WholeFrameGrayFrame>& previous() const { return previous_; }
    const std::vector<Feature>& features() const { return features_; }
    uint64_t nextID() const { return nextID_; }
    int64_t shotOffset() const { return shotOffset_; }
    const WholeFrameMotionParameters& parameters() const { return parameters_; }

    // Threads that share each pair's point tracking (not owned; outlives the
    // estimator's use of it). The records are the same with or without it.
    // Waits for work still running on the previous pool.
    void setThreadPool(WorkerPool* pool) {
        aheads_.clear();
        pool_ = pool;
    }

    // --- Pieces of the model decision, exposed for their own tests -----------
    struct FrameDifference {
        double imageDifference = 0;
        double histogramDifference = 0;
        double previousGradient = 0;
        double currentGradient = 0;
    };
    static double median(std::vector<double> values);
    // Median absolute deviation about the median.
    static double mad(const std::vector<double>& values);
    static FrameDifference frameDifference(const WholeFrameGrayFrame& previous, const WholeFrameGrayFrame& current);
    static bool isPlausibleSimilarity(const WholeFrameMatrix& m, int64_t width, int64_t height,
                                      const WholeFrameMotionParameters& parameters);
    static std::vector<double> residuals(const std::vector<WholeFramePixelPoint>& from,
                                         const std::vector<WholeFramePixelPoint>& to, const WholeFrameMatrix& m);

    // What the model decision hands back to the per-frame step.
    struct Selection {
        std::optional<WholeFrameMatrix> model;  // analysis pixels
        std::vector<bool> inlierFlags;          // one per passing pair
        std::optional<WholeFrameMatrix> previousToCurrentDisplay;
        std::optional<WholeFrameSimilarity> similarity;
        WholeFrameCoverage inputCoverage;
        double imageDifference = 0;
        double histogramDifference = 0;
        double ransacSeconds = 0;
        double secondGroupSeconds = 0;
        std::chrono::steady_clock::time_point fitEnd;
        std::chrono::steady_clock::time_point decidedAt;  // set by the caller when the decision returns
    };
    struct SelectionInput {
        const std::vector<WholeFramePixelPoint>& from;
        const std::vector<WholeFramePixelPoint>& to;
        int64_t activeFeatures;  // n
        const WholeFrameGrayFrame& previous;
        const WholeFrameGrayFrame& current;
        const std::vector<WholeFramePixelPoint>& featurePoints;
        int64_t width;
        int64_t height;
        const WholeFrameMatrix& displayToAnalysis;
    };
    // Chooses and judges the motion of one tracked frame pair and fills the
    // rest of `quality`.
    Selection selectModel(const SelectionInput& input, WholeFrameMotionQuality& quality) const;

private:
    int64_t replenishFeatures(const WholeFrameGrayFrame& frame);
    bool needsReplenishment(const std::vector<Feature>& features, int64_t width, int64_t height) const;
    // The survivors of a pair that stay features: at most the quota per cell.
    std::vector<Feature> keptFeatures(const std::vector<size_t>& passing, const std::vector<WholeFramePixelPoint>& to,
                                      int64_t width, int64_t height) const;
    void checkCancellation() const;
    std::vector<WholeFramePixelPoint> featurePoints() const;
    bool continues(const WholeFrameGrayFrame& current) const;
    bool hasSecondMotionGroup(const std::vector<WholeFramePixelPoint>& from, const std::vector<WholeFramePixelPoint>& to,
                              const WholeFrameFit& fit, const std::vector<double>& residuals, int64_t width,
                              int64_t height, double& seconds) const;

    std::optional<WholeFrameGrayFrame> previous_;
    std::vector<Feature> features_;
    uint64_t nextID_ = 1;
    int64_t shotOffset_ = 0;
    WholeFrameMotionParameters parameters_;
    CancelToken cancel_;
    WorkerPool* pool_ = nullptr;

    // Each point's flows depend on its start and the two frames alone. The
    // features the last pair kept, and the corners that topped them up, are
    // tracked on into the next frame, and back, ahead of need, by the flow
    // threads in the background; the next pair takes their flows, tracking
    // itself whatever no helper has started yet, and tracks only the rest.
    struct ForwardAhead {
        std::shared_ptr<const WFPreparedFrame> from;
        std::shared_ptr<const WFPreparedFrame> to;
        int64_t fromSample = 0;
        int64_t toSample = 0;
        std::vector<uint64_t> ids;
        std::vector<WholeFramePixelPoint> starts;
        WholeFramePendingTrack pending;
        WholeFrameRoundTrip take() { return pending.finish(); }
        // An empty one for the pair from `current` into `next`.
        static ForwardAhead between(const WholeFrameGrayFrame& current, const WholeFrameGrayFrame& next);
    };
    std::vector<ForwardAhead> aheads_;
    // The corners a top-up adds to the kept features of a pair and, when the
    // next frame is at hand, their round trips into it, one track per row of
    // cells, still running (the next pair takes them). Worked out beside the
    // model decision on the guess that the pair is no cut (a cut drops every
    // feature), and used only when it is none.
    struct TopUp {
        struct Row {
            size_t count = 0;  // the row's corners, next in `corners`
            WholeFramePendingTrack track;
        };
        bool needed = false;
        std::vector<WholeFrameCorner> corners;
        double seconds = 0;     // the detection's
        std::vector<Row> onward;  // empty when the corners are not tracked on
    };
    // The top-up of kept features that need one; `start` is when the need was checked.
    TopUp topUp(const WholeFrameGrayFrame& current, const WholeFrameGrayFrame* next, const std::vector<Feature>& kept,
                std::chrono::steady_clock::time_point start);
    bool tracksInto(const WholeFrameGrayFrame& current, const WholeFrameGrayFrame* next) const;
    // Forward flows of the features, and the backward flows of those whose
    // round trip was made ahead (backwardKnown).
    struct PairFlows {
        std::vector<WholeFrameFlow> forward;
        std::vector<WholeFrameFlow> backward;
        std::vector<bool> backwardKnown;
    };
    PairFlows forwardFlows(const WholeFrameGrayFrame& current, const std::vector<WholeFramePixelPoint>& points);
    void trackAhead(const WholeFrameGrayFrame& current, const WholeFrameGrayFrame* next,
                    const std::vector<Feature>& kept);
};

}  // namespace velmora
