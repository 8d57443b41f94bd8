/*
 * Follows corner points from one gray frame to the next and back, keeps the pairs whose round trip
 * closes, and lets selectModel judge the camera motion from them. estimate drives it all:
 * forwardFlows supplies the flows, keptFeatures thins the survivors, and a top-up finds fresh
 * corners where cells ran empty. The state carried between calls is previous_, features_, nextID_,
 * shotOffset_ and aheads_, so one call's result rests on the calls before it. With a pool, the
 * decision runs beside the top-up and points are tracked early into the next frame; without one,
 * the same steps run in turn.
 */
#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/core/parallel_for.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameMotionBridge.h"

namespace velmora {
namespace {

using Clock = WholeFrameClock;

// Caps the tracks stored in a record when recordTracks is set. The first ones in feature order are
// kept, not the best ones.
constexpr size_t kSampledTrackLimit = 64;

}  // namespace

WholeFrameCameraMotionEstimator::WholeFrameCameraMotionEstimator(WholeFrameMotionParameters parameters,
                                                                 CancelToken cancel)
    : parameters_(std::move(parameters)), cancel_(std::move(cancel)) {
    // Checks the member, because the argument has already been moved from. A throw here leaves no
    // estimator behind.
    parameters_.validate();
}

void WholeFrameCameraMotionEstimator::checkCancellation() const {
    if (cancel_.isCancelled()) throw WholeFrameError::cancelled();
}

// Point i belongs to features_[i]. forwardFlows and estimate index both lists with the same i, so
// nothing may be filtered or reordered here.
std::vector<WholeFramePixelPoint> WholeFrameCameraMotionEstimator::featurePoints() const {
    std::vector<WholeFramePixelPoint> points;
    points.reserve(features_.size());
    for (const auto& f : features_) points.push_back(f.point);
    return points;
}

// Hands the present features to the detector along with the frame, then appends what it finds.
// Callers that want a fresh start must clear features_ first, or positions from the old picture go
// in as existing points.
int64_t WholeFrameCameraMotionEstimator::replenishFeatures(const WholeFrameGrayFrame& frame) {
    checkCancellation();
    const auto corners = WholeFrameMotionBridge::detectCorners(frame, parameters_, featurePoints());
    // nextID_ only counts up, across cuts and shots too. Flows made ahead are matched by id, so a
    // reused id could hand a new feature the flow of an old one.
    for (const auto& c : corners) features_.push_back({nextID_++, c.point, 0, c.response});
    return static_cast<int64_t>(corners.size());
}

bool WholeFrameCameraMotionEstimator::needsReplenishment(const std::vector<Feature>& features, int64_t width,
                                                         int64_t height) const {
    // Multiplies before dividing, so little is lost to integer division: a quota times cells of 10
    // gives 30 / 4 = 7, and 6 features ask for a top-up while 7 go on to the coverage test.
    const int64_t threeQuarters = (parameters_.perCellQuota * WholeFrameCoverage::kTotalCells * 3) / 4;
    if (static_cast<int64_t>(features.size()) < threeQuarters) return true;
    std::vector<WholeFramePixelPoint> points;
    points.reserve(features.size());
    for (const auto& f : features) points.push_back(f.point);
    const auto coverage = WholeFrameCoverage::measure(points, width, height);
    // Enough features may still crowd into a few cells. With 17 of 20 cells occupied the share is
    // 0.85 and passes; with 16 it is 0.80 and asks for more corners.
    return static_cast<double>(coverage.occupiedCells) / static_cast<double>(coverage.totalCells) < 0.85;
}

// passing[k] is a feature index and to[k] is where that feature arrived, so both lists must run in
// step. Works on copies and leaves features_ alone, since the pair may yet prove to be a cut.
std::vector<WholeFrameCameraMotionEstimator::Feature> WholeFrameCameraMotionEstimator::keptFeatures(
    const std::vector<size_t>& passing, const std::vector<WholeFramePixelPoint>& to, int64_t width,
    int64_t height) const {
    std::vector<Feature> survivors;
    survivors.reserve(passing.size());
    for (size_t k = 0; k < passing.size(); ++k) {
        Feature f = features_[passing[k]];
        // The feature now sits where it was found in the current frame, which is the previous
        // frame of the next pair.
        f.point = to[k];
        f.age += 1;
        survivors.push_back(f);
    }
    // Keep at most the quota per cell: strongest response first, the
    // older identity on ties; the kept features stay in their order.
    std::map<int, std::vector<size_t>> byCell;
    // Cells are taken from the new positions, so features that drifted together into one cell
    // compete there even if they started apart.
    for (size_t k = 0; k < survivors.size(); ++k)
        byCell[WholeFrameCoverage::cellID(width, height, survivors[k].point.x, survivors[k].point.y)].push_back(k);
    std::vector<bool> keep(survivors.size(), false);
    for (auto& [cell, members] : byCell) {
        // With a quota of 2 and responses 0.5 (id 7), 0.9 (id 9) and 0.5 (id 3), ids 9 and 3 stay.
        // The order needs comparable responses; estimate passes in finite ones only, as a NaN
        // would break the sort's rules.
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            if (survivors[a].response != survivors[b].response) return survivors[a].response > survivors[b].response;
            return survivors[a].id < survivors[b].id;
        });
        const size_t quota = static_cast<size_t>(parameters_.perCellQuota);
        for (size_t k = 0; k < members.size() && k < quota; ++k) keep[members[k]] = true;
    }
    std::vector<Feature> kept;
    kept.reserve(survivors.size());
    for (size_t k = 0; k < survivors.size(); ++k)
        if (keep[k]) kept.push_back(survivors[k]);
    return kept;
}

// Says whether points of this pair can be tracked early into the next frame. A planned shot change
// rules it out because the features are dropped there. The pool test also lets callers dereference
// pool_ and next once this is true.
bool WholeFrameCameraMotionEstimator::tracksInto(const WholeFrameGrayFrame& current,
                                                 const WholeFrameGrayFrame* next) const {
    return pool_ != nullptr && next != nullptr && current.prepared && next->prepared &&
           next->frame.sourceSampleIndex == current.frame.sourceSampleIndex + 1 &&
           next->frame.shotID == current.frame.shotID && next->width() == current.width() &&
           next->height() == current.height();
}

// Leaves features_ and nextID_ untouched, because it may run while the decision is still open. Ids
// are given out in estimate once the pair is known to be no cut, so the result can simply be
// dropped.
WholeFrameCameraMotionEstimator::TopUp WholeFrameCameraMotionEstimator::topUp(const WholeFrameGrayFrame& current,
                                                                            const WholeFrameGrayFrame* next,
                                                                            const std::vector<Feature>& kept,
                                                                            Clock::time_point start) {
    const std::shared_ptr<const WFPreparedFrame> onwardTo = tracksInto(current, next) ? next->prepared : nullptr;
    TopUp made;
    made.needed = true;
    std::vector<WholeFramePixelPoint> existing;
    existing.reserve(kept.size());
    for (const auto& f : kept) existing.push_back(f.point);
    // No usable next frame: the corners are found in one go and onward stays empty, so the next
    // pair tracks them itself.
    if (!onwardTo) {
        made.corners = WholeFrameMotionBridge::detectCorners(current, parameters_, existing);
        made.seconds = secondsSince(start);
        return made;
    }
    // Each row's corners are tracked on into the next frame by the flow
    // threads while the rows below are searched and the next frame is read;
    // the next pair takes their flows. Every point is tracked on its own, so
    // the rows' flows in order are those of the whole list.
    made.corners = WholeFrameMotionBridge::detectCorners(
        current, parameters_, existing, [&](std::vector<WholeFrameCorner> found) {
            std::vector<WholeFramePixelPoint> starts;
            starts.reserve(found.size());
            for (const auto& c : found) starts.push_back(c.point);
            // The count is stored because the track alone does not say which corners it covers;
            // estimate uses it to slice the corner list row by row.
            made.onward.push_back(
                {found.size(), WholeFrameMotionBridge::startTrackPrepared(current.prepared, onwardTo, starts, *pool_)});
        });
    // Counts from the moment the need was checked, so the coverage test is part of the detection
    // time.
    made.seconds = secondsSince(start);
    return made;
}

// Needs previous_ to be set. After sample 41 only sample 42 with a later pts is accepted. A
// differing shot ID is no mismatch: estimate treats that as a planned boundary.
bool WholeFrameCameraMotionEstimator::continues(const WholeFrameGrayFrame& current) const {
    const auto& p = previous_->frame;
    const auto& c = current.frame;
    return p.mediaID == c.mediaID && p.mediaGeneration == c.mediaGeneration && p.sourceRevision == c.sourceRevision &&
           p.geometry == c.geometry && p.orientation == c.orientation &&
           c.sourceSampleIndex == p.sourceSampleIndex + 1 && WholeFrameTime::compare(c.pts, p.pts) > 0;
}

// Returns one entry per feature, in feature order. A flow made ahead is used when frames, id and
// start all match; the others are tracked now, so early work changes the time spent but not which
// points get a flow.
WholeFrameCameraMotionEstimator::PairFlows WholeFrameCameraMotionEstimator::forwardFlows(
    const WholeFrameGrayFrame& current, const std::vector<WholeFramePixelPoint>& points) {
    PairFlows flows;
    flows.forward.resize(points.size());
    flows.backward.resize(points.size());
    flows.backwardKnown.assign(points.size(), false);
    std::vector<size_t> missing;
    missing.reserve(points.size());
    // Flows made ahead, by feature: the round trip and the start it was made from.
    struct Early {
        const WholeFrameRoundTrip* trip;
        size_t index;
        const WholeFramePixelPoint* start;
    };
    // Takes the list out whole, so the early flows are used at most once even if something below
    // throws. The local list must outlive `early`, which points into its starts.
    std::vector<ForwardAhead> aheads = std::move(aheads_);
    aheads_.clear();
    // Sized once and not grown afterwards, because `early` keeps pointers to its elements.
    std::vector<WholeFrameRoundTrip> trips(aheads.size());
    std::unordered_map<uint64_t, Early> early;
    for (size_t a = 0; a < aheads.size(); ++a) {
        auto& ahead = aheads[a];
        bool usable = ahead.from == previous_->prepared && ahead.to == current.prepared &&
                      ahead.fromSample == previous_->frame.sourceSampleIndex &&
                      ahead.toSample == current.frame.sourceSampleIndex;
        try {
            // Taken even when the frames do not match, so the pending work is finished before its
            // entry goes away.
            trips[a] = ahead.take();
        } catch (...) {
            usable = false;  // tracked again below, where a failure counts
        }
        const auto& tracked = trips[a];
        // The size test guards the indexing below: a result shorter than its id list is ignored as
        // a whole, and its features count as missing.
        if (usable && tracked.forward.size() == ahead.ids.size() && tracked.backward.size() == ahead.ids.size())
            for (size_t j = 0; j < ahead.ids.size(); ++j) early.emplace(ahead.ids[j], Early{&tracked, j, &ahead.starts[j]});
    }
    for (size_t i = 0; i < features_.size(); ++i) {
        const auto found = early.find(features_[i].id);
        // The start must be exactly equal, not merely near, since a flow belongs to the point it
        // was tracked from.
        if (found != early.end() && *found->second.start == points[i]) {
            flows.forward[i] = found->second.trip->forward[found->second.index];
            flows.backward[i] = found->second.trip->backward[found->second.index];
            flows.backwardKnown[i] = true;
        } else {
            missing.push_back(i);
        }
    }
    if (missing.empty()) return flows;
    std::vector<WholeFramePixelPoint> rest;
    rest.reserve(missing.size());
    for (size_t i : missing) rest.push_back(points[i]);
    if (pool_ != nullptr && previous_->prepared && current.prepared) {
        // Each point's way there and back in one go: the backward flow of a
        // point depends only on where its forward flow arrived.
        const auto trip =
            WholeFrameMotionBridge::trackPrepared(previous_->prepared.get(), current.prepared.get(), rest, pool_, true);
        for (size_t k = 0; k < missing.size() && k < trip.forward.size(); ++k) {
            flows.forward[missing[k]] = trip.forward[k];
            // A point lost on the way forward has no place to track back from. Its backward flow
            // stays unknown, and estimate does not ask for it.
            if (k < trip.backward.size() && trip.forward[k].valid) {
                flows.backward[missing[k]] = trip.backward[k];
                flows.backwardKnown[missing[k]] = true;
            }
        }
        return flows;
    }
    // Without a pool or prepared frames only the forward way is made here; backwardKnown stays
    // false and estimate tracks these points back itself.
    const auto restFlows = WholeFrameMotionBridge::trackPoints(*previous_, current, rest, pool_);
    for (size_t k = 0; k < missing.size() && k < restFlows.size(); ++k) flows.forward[missing[k]] = restFlows[k];
    return flows;
}

// Leaves ids, starts and pending to the caller. The shared pointers keep both prepared frames
// alive while the tracking runs.
WholeFrameCameraMotionEstimator::ForwardAhead WholeFrameCameraMotionEstimator::ForwardAhead::between(
    const WholeFrameGrayFrame& current, const WholeFrameGrayFrame& next) {
    ForwardAhead ahead;
    ahead.from = current.prepared;
    ahead.to = next.prepared;
    ahead.fromSample = current.frame.sourceSampleIndex;
    ahead.toSample = next.frame.sourceSampleIndex;
    return ahead;
}

// Starts the kept features' round trips before the decision is known. If the pair turns out to be
// a cut, the entry remains in aheads_ but matches nothing later, since the new features carry new
// ids.
void WholeFrameCameraMotionEstimator::trackAhead(const WholeFrameGrayFrame& current, const WholeFrameGrayFrame* next,
                                                 const std::vector<Feature>& kept) {
    if (kept.empty() || !tracksInto(current, next)) return;
    ForwardAhead ahead = ForwardAhead::between(current, *next);
    ahead.ids.reserve(kept.size());
    ahead.starts.reserve(kept.size());
    for (const auto& f : kept) {
        ahead.ids.push_back(f.id);
        ahead.starts.push_back(f.point);
    }
    // In the background: the top-up's own tracking goes first.
    ahead.pending = WholeFrameMotionBridge::startTrackPrepared(ahead.from, ahead.to, ahead.starts, *pool_, true);
    aheads_.push_back(std::move(ahead));
}

WholeFrameMotionRecord WholeFrameCameraMotionEstimator::estimate(WholeFrameGrayFrame current, bool recordTracks,
                                                                 const WholeFrameGrayFrame* next) {
    checkCancellation();
    const auto start = Clock::now();
    const auto& size = current.frame.geometry.analysisSize;
    // The sign test comes first because a negative side would turn into a huge number in the
    // unsigned cast. Nothing has been changed yet when this throws.
    if (size.width < 1 || size.height < 1 ||
        static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) != current.pixels.size())
        throw WholeFrameError::invalidSize();
    // Copies, because `size` refers into `current`, which is moved into previous_ before the last
    // use of these values on the first-frame path.
    const int64_t width = size.width, height = size.height;

    WholeFrameMotionRecord record;
    record.sourceSampleIndex = current.frame.sourceSampleIndex;
    record.pts = current.frame.pts;
    // The plan's shot number plus the cuts found so far: planned shot 2 after one found cut is
    // recorded as 3.
    record.shotID = current.frame.shotID + shotOffset_;

    // Path 1: the first frame only seeds features.
    if (!previous_) {
        aheads_.clear();
        features_.clear();
        const auto detectionStart = Clock::now();
        record.replenishedCount = replenishFeatures(current);
        record.timings.detection = secondsSince(detectionStart);
        previous_ = std::move(current);
        record.inputCoverage = WholeFrameCoverage::measure(featurePoints(), width, height);
        const auto count = static_cast<int64_t>(features_.size());
        record.quality.detectedFeatureCount = count;
        record.quality.lowTexture = count < parameters_.minTranslationPoints;
        record.quality.failureReason = "首帧仅建立参考，不估计运动";
        record.activeFeatureCount = count;
        record.timings.total = secondsSince(start);
        return record;
    }

    if (!continues(current)) throw WholeFrameError::sampleMismatch(current.frame.sourceSampleIndex);

    // Path 2: the shot plan starts a new shot here; no motion across it.
    if (current.frame.shotID != previous_->frame.shotID) {
        aheads_.clear();
        // Cleared before detection, so that positions from the old shot are not passed to the
        // detector as existing points.
        features_.clear();
        const auto detectionStart = Clock::now();
        record.replenishedCount = replenishFeatures(current);
        record.timings.detection = secondsSince(detectionStart);
        previous_ = std::move(current);
        record.quality.cutState = WholeFrameCutState::explicitBoundary;
        record.quality.confidenceState = WholeFrameConfidenceState::unmeasured;
        record.quality.failureReason = "显式镜头边界，不生成跨镜头运动";
        record.activeFeatureCount = static_cast<int64_t>(features_.size());
        record.timings.total = secondsSince(start);
        return record;
    }

    // Path 3: a tracked frame pair.
    auto& quality = record.quality;
    // Taken before features_ is replaced; it is the base of the survival rate at the end.
    const auto n = static_cast<int64_t>(features_.size());
    quality.detectedFeatureCount = n;
    const auto points = featurePoints();

    auto stepStart = Clock::now();
    const auto pairFlows = forwardFlows(current, points);
    const auto& forward = pairFlows.forward;
    record.timings.forwardLK = secondsSince(stepStart);

    std::vector<WholeFramePixelPoint> forwardPoints;
    std::vector<size_t> forwardOwners;  // feature index of each forward success
    for (size_t i = 0; i < forward.size(); ++i) {
        if (forward[i].valid) {
            forwardPoints.push_back(*forward[i].point);
            forwardOwners.push_back(i);
        }
    }
    const auto forwardSuccesses = static_cast<int64_t>(forwardPoints.size());
    quality.trackedForwardCount = forwardSuccesses;

    stepStart = Clock::now();
    // Runs parallel to forwardPoints, not to the features; forwardOwners leads from one to the
    // other.
    std::vector<WholeFrameFlow> backward(forwardPoints.size());
    {
        std::vector<size_t> missing;
        std::vector<WholeFramePixelPoint> rest;
        for (size_t j = 0; j < forwardOwners.size(); ++j) {
            if (pairFlows.backwardKnown[forwardOwners[j]]) {
                backward[j] = pairFlows.backward[forwardOwners[j]];
            } else {
                missing.push_back(j);
                rest.push_back(forwardPoints[j]);
            }
        }
        const auto restFlows = WholeFrameMotionBridge::trackPoints(current, *previous_, rest, pool_);
        for (size_t k = 0; k < missing.size() && k < restFlows.size(); ++k) backward[missing[k]] = restFlows[k];
    }
    record.timings.backwardLK = secondsSince(stepStart);

    stepStart = Clock::now();
    // Maps back to feature indexes, with null where the forward way failed. The pointers go into
    // `backward`, which must not be resized from here on.
    std::vector<const WholeFrameFlow*> backwardOf(features_.size(), nullptr);
    for (size_t j = 0; j < forwardOwners.size() && j < backward.size(); ++j) backwardOf[forwardOwners[j]] = &backward[j];

    std::vector<WholeFrameFeatureTrack> tracks;
    tracks.reserve(features_.size());
    std::vector<WholeFramePixelPoint> from, to;
    std::vector<size_t> passing;  // feature index of each passing pair
    auto usable = [](const std::optional<double>& e) { return e && std::isfinite(*e) && *e >= 0; };
    for (size_t i = 0; i < features_.size(); ++i) {
        const auto& feature = features_[i];
        const auto& fw = forward[i];
        const WholeFrameFlow* bw = backwardOf[i];
        std::optional<double> fbError;
        // The distance between the start and where the round trip ended: from (10, 20) back to
        // (10.3, 20.4) it is 0.5.
        if (bw && bw->point) fbError = std::hypot(bw->point->x - feature.point.x, bw->point->y - feature.point.y);
        // The usable checks stand before the comparisons because these dereference the optional
        // errors. An absent, negative or non-finite error fails the pair.
        const bool passed = fw.valid && bw && bw->valid && usable(fw.error) && usable(bw->error) && usable(fbError) &&
                            *fw.error <= parameters_.maxLKError && *bw->error <= parameters_.maxLKError &&
                            *fbError <= parameters_.fbThreshold && std::isfinite(feature.response) &&
                            feature.response >= parameters_.minCornerResponse;
        WholeFrameFeatureTrack track;
        track.id = feature.id;
        track.previousPoint = feature.point;
        track.currentPoint = fw.point;
        // The cell of the start point, whereas keptFeatures sorts by the arrival point, so the two
        // can differ for one feature.
        track.cellID = WholeFrameCoverage::cellID(width, height, feature.point.x, feature.point.y);
        track.age = feature.age;
        track.cornerResponse = feature.response;
        track.forwardStatus = fw.valid;
        track.backwardStatus = bw && bw->valid;
        track.forwardError = fw.error;
        if (bw) track.backwardError = bw->error;
        track.fbError = fbError;
        track.enteredRANSAC = passed;
        tracks.push_back(std::move(track));
        if (passed) {
            from.push_back(feature.point);
            to.push_back(*fw.point);
            passing.push_back(i);
        }
    }
    record.timings.filtering = secondsSince(stepStart);
    const auto p = static_cast<int64_t>(from.size());
    quality.validFeatures = p;
    quality.forwardBackwardPassed = p;

    // The features this pair keeps unless it is a cut. With helper threads
    // they are tracked on into the next frame, and topped up, beside the
    // model decision.
    std::vector<Feature> kept = keptFeatures(passing, to, width, height);
    // Holds references, so these lists, previous_ and `current` must stay unchanged until the
    // decision is done. That is why features_ and previous_ are replaced further down.
    const SelectionInput selectionInput{from, to, n, *previous_, current, points, width, height,
                                        current.frame.geometry.displayToAnalysis};
    const auto decide = [&] {
        auto decision = selectModel(selectionInput, quality);
        // Stamped where the decision ends, so waiting for a longer top-up is not counted as
        // decision time.
        decision.decidedAt = Clock::now();
        return decision;
    };
    std::optional<TopUp> madeAhead;
    std::exception_ptr topUpError;
    Selection selection;
    if (pool_ != nullptr) {
        trackAhead(current, next, kept);
        const auto checkStart = Clock::now();
        if (needsReplenishment(kept, width, height)) {
            // The decision on a helper, the top-up (the longer of the two) on
            // this thread; when no helper was free, the decision follows.
            auto deciding = pool_->start(1, [&](int64_t) { selection = decide(); });
            // The helper writes to `selection` and `quality`, which live in this call. The error
            // is held back so that finish() runs before anything leaves the function.
            try {
                madeAhead = topUp(current, next, kept, checkStart);
            } catch (...) {
                topUpError = std::current_exception();  // reported below unless a cut makes the top-up void
            }
            // Before this returns, `selection` and `quality` may still be changing and must not be
            // read.
            deciding.finish();
        } else {
            // Nothing to top up: no other thread is worth starting for the decision.
            madeAhead.emplace();
            madeAhead->seconds = secondsSince(checkStart);
            selection = decide();
        }
    } else {
        selection = decide();
    }

    // There is one track per feature, so a feature index is also a track index. Flags shorter than
    // the pair list leave the remaining tracks as they were.
    for (size_t k = 0; k < passing.size() && k < selection.inlierFlags.size(); ++k)
        tracks[passing[k]].finalInlier = selection.inlierFlags[k];

    const bool cut = quality.cutState == WholeFrameCutState::confirmedCut;
    if (cut) {
        // Raises the shot number of this frame and of those after it. The emptied feature list
        // then fails needsReplenishment below, so the new shot is seeded from this frame.
        shotOffset_ += 1;
        features_.clear();
    } else {
        features_ = std::move(kept);
    }

    // Set again because a cut has just raised the offset: planned shot 2 with the offset going
    // from 0 to 1 becomes 3.
    record.shotID = current.frame.shotID + shotOffset_;
    record.estimate = WholeFrameMotionEstimate{previous_->frame.sourceSampleIndex,
                                               current.frame.sourceSampleIndex,
                                               record.shotID,
                                               previous_->frame.pts,
                                               current.frame.pts,
                                               selection.previousToCurrentDisplay,
                                               selection.similarity,
                                               quality};
    record.timings.ransac = selection.ransacSeconds;
    // What remains of the time after the fit once the second group's share is taken off: 12 ms
    // less 5 ms gives 7 ms. Held at zero or above.
    record.timings.quality =
        std::max(0.0, std::chrono::duration<double>(selection.decidedAt - selection.fitEnd).count() -
                          selection.secondGroupSeconds);

    stepStart = Clock::now();
    if (pool_ != nullptr && !cut) {
        // Must come before madeAhead is dereferenced, which is empty after a failed top-up. On a
        // cut this branch is skipped, and the error goes with the unused corners.
        if (topUpError) std::rethrow_exception(topUpError);
        auto& made = *madeAhead;
        if (made.needed) {
            checkCancellation();
            std::vector<uint64_t> ids;
            for (const auto& c : made.corners) {
                // Ids follow corner order, as in replenishFeatures, so the numbering does not
                // depend on which branch adds the corners.
                ids.push_back(nextID_);
                features_.push_back({nextID_++, c.point, 0, c.response});
            }
            record.replenishedCount = static_cast<int64_t>(made.corners.size());
            size_t first = 0;
            // Rows are consecutive slices of the corners: counts of 3 and 2 cover corners 0 to 2
            // and 3 to 4. `next` is not null here, because topUp fills onward only when tracksInto
            // holds.
            for (auto& row : made.onward) {
                if (first + row.count > made.corners.size()) break;
                ForwardAhead ahead = ForwardAhead::between(current, *next);
                for (size_t k = first; k < first + row.count; ++k) {
                    ahead.ids.push_back(ids[k]);
                    ahead.starts.push_back(made.corners[k].point);
                }
                ahead.pending = std::move(row.track);
                aheads_.push_back(std::move(ahead));
                first += row.count;
            }
        }
        // The time measured inside the top-up; the clock restarted above covers only the merging.
        record.timings.detection = made.seconds;
    } else {
        // Reached without a pool or after a cut. Any corners made ahead for a cut were chosen
        // around features that no longer exist, so detection starts over.
        if (needsReplenishment(features_, width, height)) record.replenishedCount = replenishFeatures(current);
        record.timings.detection = secondsSince(stepStart);
    }

    // Comes after the estimate and the top-up, which still need both frames. `current` must not be
    // read from here on.
    previous_ = std::move(current);
    record.activeFeatureCount = static_cast<int64_t>(features_.size());
    if (recordTracks) {
        tracks.resize(std::min(tracks.size(), kSampledTrackLimit));
        record.sampledTracks = std::move(tracks);
    }
    record.inputCoverage = selection.inputCoverage;
    record.imageDifference = selection.imageDifference;
    record.histogramDifference = selection.histogramDifference;
    // The floor of 1 avoids dividing by zero: no features gives 0, while 150 of 200 gives 0.75. It
    // counts forward successes, before the round-trip filter.
    record.forwardSurvival = static_cast<double>(forwardSuccesses) / static_cast<double>(std::max<int64_t>(1, n));
    record.timings.total = secondsSince(start);
    return record;
}

}  // namespace velmora
