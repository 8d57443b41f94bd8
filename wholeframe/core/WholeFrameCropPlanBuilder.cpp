// Strength search per shot and assembly of the render plan.

#include "wholeframe/core/WholeFrameCropPlanBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "platform/core/parallel_for.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameCropPlanError.h"

namespace velmora::WholeFrameCropPlanBuilder {
namespace {


// Below this many frame evaluations a grid is walked on the calling thread.
constexpr int64_t kParallelEvaluations = 1 << 16;

// Metrics at each strength, indexed like `alphas`.
std::vector<CandidateMetrics> metricsAt(const PreparedShot& shot, int64_t width, int64_t height,
                                        const std::vector<double>& alphas, double guard, const CancelToken& cancel) {
    // Sized up front so that each task writes only its own slot. The tasks need no lock, and the
    // order of the results does not depend on which strength finishes first.
    std::vector<CandidateMetrics> out(alphas.size());
    const auto one = [&](int64_t k) {
        const auto i = static_cast<size_t>(k);
        out[i] = candidateMetrics(shot, width, height, false, alphas[i], guard, cancel);
    };
    const auto count = static_cast<int64_t>(alphas.size());
    // The work is strengths times frames against 65536: 33 strengths over 2000 frames (66000) run
    // in parallel, 32 strengths (64000) stay on this thread.
    if (count * static_cast<int64_t>(shot.size()) >= kParallelEvaluations) {
        parallelFor(count, one);
    } else {
        for (int64_t k = 0; k < count; ++k) one(k);
    }
    return out;
}

// The caps of a scan: non-empty, finite, >= 1, strictly increasing.
void validateCaps(const std::vector<double>& caps, int64_t coarseSteps, int64_t refinementSteps, double guard) {
    // A throwaway policy lends its validate() to the step counts, the guard and the first cap. The
    // 1.0 only avoids calling front() on an empty list, which is rejected right after.
    WholeFrameCropPolicy policy;
    policy.maxAutoScale = caps.empty() ? 1.0 : caps.front();
    policy.samplingGuardPixels = guard;
    policy.coarseSteps = coarseSteps;
    policy.refinementSteps = refinementSteps;
    policy.coverageEpsilon = 1e-7;
    policy.validate();
    if (caps.empty()) throw WholeFrameCropPlanError::invalidPolicy();
    for (size_t i = 0; i < caps.size(); ++i) {
        // The last test is negated so that equal neighbours fail as well as falling ones: 1.1, 1.1
        // is refused.
        if (!std::isfinite(caps[i]) || !(caps[i] >= 1) || (i > 0 && !(caps[i] > caps[i - 1])))
            throw WholeFrameCropPlanError::invalidPolicy();
    }
}

// Runs the search for prepared shots. Each shot gets one coarse pass, then every cap picks its own
// best strength from it, so lists[c] ends up with one candidate per shot, in shot order. Throws as
// soon as one shot has no usable strength under one cap; no partial report is returned.
WholeFrameCropScanReport scanPrepared(const WholeFrameTrajectoryResult& trajectory,
                                      const std::vector<PreparedShot>& shots, const std::vector<double>& caps,
                                      int64_t coarseSteps, int64_t refinementSteps, double guard,
                                      WholeFrameClock::time_point start, const CancelToken& cancel) {
    const int64_t w = trajectory.displaySize.width, h = trajectory.displaySize.height;
    std::vector<std::vector<WholeFrameCropCandidateShot>> lists(caps.size());
    // One more point than steps, because both ends belong to the grid: 4 steps give 0, 0.25, 0.5,
    // 0.75 and 1. The last value is exactly 1, which checkedCorrectionAt needs to hand back the
    // stored correction.
    std::vector<double> coarseAlphas(static_cast<size_t>(coarseSteps) + 1);
    for (int64_t k = 0; k <= coarseSteps; ++k)
        coarseAlphas[static_cast<size_t>(k)] = static_cast<double>(k) / static_cast<double>(coarseSteps);

    for (const PreparedShot& shot : shots) {
        cancel.throwIfCancelled();
        // The coarse grid is shared by every cap; refinement is per cap.
        const std::vector<CandidateMetrics> coarse = metricsAt(shot, w, h, coarseAlphas, guard, cancel);
        for (size_t c = 0; c < caps.size(); ++c) {
            const double cap = caps[c];
            // Walking down from full strength makes the first hit the largest feasible coarse
            // strength, even where feasibility is not monotonic in alpha. A strength with an
            // infinite maximum never passes, since caps are finite.
            int64_t k = coarseSteps;
            while (k >= 0 && !(coarse[static_cast<size_t>(k)].guardedMaximum <= cap)) --k;
            // Even strength 0 did not fit. This can happen with an almost unchanged frame: a
            // positive guard already asks for a scale above 1, so a cap of exactly 1 leaves no
            // room.
            if (k < 0) throw WholeFrameCropPlanError::noFeasibleStrength();
            double bestAlpha = coarse[static_cast<size_t>(k)].alpha;
            double bestScale = coarse[static_cast<size_t>(k)].guardedMaximum;
            // If full strength fits there is nothing above it to try. Otherwise k + 1 is known to
            // exceed this cap, and only the interval between k and k + 1 is refined.
            if (k < coarseSteps) {
                const double lo = static_cast<double>(k) / static_cast<double>(coarseSteps);
                const double hi = static_cast<double>(k + 1) / static_cast<double>(coarseSteps);
                // With 10 coarse steps, 5 refinement steps and k = 6, the fine strengths are 0.62,
                // 0.64, 0.66, 0.68 and 0.70. The lower end is left out because it already holds
                // the best result so far.
                std::vector<double> fine(static_cast<size_t>(refinementSteps));
                for (int64_t j = 1; j <= refinementSteps; ++j)
                    fine[static_cast<size_t>(j - 1)] =
                        lo + ((hi - lo) * static_cast<double>(j)) / static_cast<double>(refinementSteps);
                // Every step counts: a feasible step after an infeasible one still wins.
                for (const CandidateMetrics& m : metricsAt(shot, w, h, fine, guard, cancel)) {
                    if (m.guardedMaximum <= cap && m.alpha > bestAlpha) {
                        bestAlpha = m.alpha;
                        bestScale = m.guardedMaximum;
                    }
                }
            }
            // The search skips the pixel differences to save work, so candidateShot evaluates the
            // winning strength once more and collects them. The fixed scale is the guarded maximum
            // found at that strength, not the cap.
            lists[c].push_back(candidateShot(shot, w, h, bestAlpha, bestScale, cap, guard, cancel));
        }
    }

    WholeFrameCropScanReport report;
    report.displaySize = trajectory.displaySize;
    report.samplingGuardPixels = guard;
    report.alphaCoarseResolution = 1.0 / static_cast<double>(coarseSteps);
    // The spacing of the fine grid: 10 coarse and 5 refinement steps give 0.02.
    report.alphaRefinementResolution = 1.0 / static_cast<double>(coarseSteps * refinementSteps);
    int64_t candidates = 0;
    // Counted before the lists are moved into the report, which leaves them empty.
    for (const auto& list : lists) candidates += static_cast<int64_t>(list.size());
    report.caps = capScans(caps, std::move(lists));
    report.elapsedSeconds = secondsSince(start);
    // An estimate from fixed weights, not a measured size: 1000 frames and 3 candidates give
    // 528576.
    report.estimatedCompactBytes = 528 * static_cast<int64_t>(trajectory.frames.size()) + 192 * candidates;
    return report;
}

// Median, 95th percentile and maximum of the full-strength scales. One frame without a scale makes
// the whole result absent, so the figures never describe just a part of the shot.
std::optional<WholeFrameCropScaleStatistics> statistics(const PreparedShot& shot, FullStrengthScale which) {
    std::vector<double> values;
    values.reserve(shot.size());
    for (const PreparedFrame& f : shot) {
        const auto& v = which == FullStrengthScale::geometry ? f.fullGeometryScale : f.fullGuardedScale;
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    const double maximum = values.empty() ? 1.0 : *std::max_element(values.begin(), values.end());
    return WholeFrameCropScaleStatistics{percentile(values, 0.5), percentile(values, 0.95), maximum};
}

}  // namespace

// Finds the zoom a whole shot needs at one strength: the worst frame decides, so guarded scales of
// 1.02, 1.08 and 1.05 give 1.08. The maxima start at 1, so the result never asks for a zoom below
// 1, and an empty shot needs exactly 1.
CandidateMetrics candidateMetrics(const PreparedShot& shot, int64_t width, int64_t height, bool collectDifferences,
                                  double alpha, double guard, const CancelToken& cancel) {
    CandidateMetrics out{alpha, 1, 1, {}};
    if (shot.empty()) return out;
    const double right = static_cast<double>(width) - 1, bottom = static_cast<double>(height) - 1;
    // The four corners and the centre in pixel-centre coordinates, where the last column is width
    // - 1.
    const std::array<WholeFramePixelPoint, 5> probes{
        {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}, {right / 2, bottom / 2}}};
    if (collectDifferences) out.correctionDifferences.reserve(shot.size());
    for (size_t i = 0; i < shot.size(); ++i) {
        // Polled on the first frame and then once every 256 frames, which keeps cancellation
        // responsive without a check per frame.
        if (i % 256 == 0) cancel.throwIfCancelled();
        const PreparedFrame& frame = shot[i];
        const CheckedCorrection c = checkedCorrectionAt(frame, alpha);
        const RequiredScales scales = requiredScales(c, width, height, guard);
        // One frame that no zoom can cover rules out the strength for the whole shot. Infinity
        // fails the comparison with any finite cap, so callers need no separate flag, and the
        // differences gathered so far are dropped.
        if (!scales.geometric || !scales.guarded) return CandidateMetrics{alpha, INFINITY, INFINITY, {}};
        out.geometryMaximum = std::max(out.geometryMaximum, *scales.geometric);
        out.guardedMaximum = std::max(out.guardedMaximum, *scales.guarded);
        if (collectDifferences) {
            double largest = 0;
            for (const WholeFramePixelPoint& p : probes) {
                // The distance in pixels between where full and applied correction put the same
                // point; the largest of the five stands for the frame. At alpha 1 both matrices
                // are the stored one, so the difference is 0 for finite points.
                const WholeFramePixelPoint full = frame.fullCorrection.apply(p);
                const WholeFramePixelPoint applied = c.correction.apply(p);
                largest = std::max(largest, std::hypot(full.x - applied.x, full.y - applied.y));
            }
            out.correctionDifferences.push_back(largest);
        }
    }
    return out;
}

// Describes a shot at an already chosen strength. It trusts fixedScale as given and checks only
// that the strength's guarded maximum fits the cap, so a caller must pass a scale that belongs to
// this alpha.
WholeFrameCropCandidateShot candidateShot(const PreparedShot& shot, int64_t width, int64_t height, double alpha,
                                          double fixedScale, double cap, double guard, const CancelToken& cancel) {
    const CandidateMetrics m = candidateMetrics(shot, width, height, true, alpha, guard, cancel);
    // Also catches a strength at which some frame has no scale, because its maximum is infinite.
    // The negated form refuses a NaN cap too.
    if (!(cap >= m.guardedMaximum)) throw WholeFrameCropPlanError::noFeasibleStrength();
    WholeFrameCropCandidateShot out;
    out.shotID = shot.empty() ? 0 : shot.front().g3.raw.shotID;
    out.frameCount = static_cast<int64_t>(shot.size());
    std::set<int64_t> segments;
    for (const PreparedFrame& f : shot) {
        segments.insert(f.g3.raw.qualitySegment);
        if (f.g3.raw.source == WholeFramePathSource::qualityGap) ++out.qualityGapFrameCount;
        // Counts the frames that make the full-strength guarded figures below absent; any count
        // above 0 means they have no value.
        if (!f.fullGuardedScale) ++out.fullStrengthNoFiniteCoverageFrameCount;
    }
    out.qualitySegmentCount = static_cast<int64_t>(segments.size());
    out.fullStrengthGeometryRequiredScale = maximumScale(shot, FullStrengthScale::geometry);
    out.fullStrengthGeometryScaleStatistics = statistics(shot, FullStrengthScale::geometry);
    out.fullStrengthRequiredScale = maximumScale(shot, FullStrengthScale::guarded);
    out.fullStrengthScaleStatistics = statistics(shot, FullStrengthScale::guarded);
    out.appliedStrengthAlpha = alpha;
    out.fixedScale = fixedScale;
    // A scale of 1.25 shows 1 / 1.25 of each side, a linear loss of 0.2, and 0.64 of the area, a
    // loss of 0.36. The scale must not be 0.
    out.linearFOVLoss = 1 - 1 / fixedScale;
    out.areaLoss = 1 - 1 / (fixedScale * fixedScale);
    const auto& d = m.correctionDifferences;
    out.correctionDifferenceP50Pixels = percentile(d, 0.5);
    out.correctionDifferenceP95Pixels = percentile(d, 0.95);
    out.correctionDifferenceMaximumPixels = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    return out;
}

WholeFrameCropCapScan capScan(double cap, std::vector<WholeFrameCropCandidateShot> shots) {
    WholeFrameCropCapScan scan;
    scan.maxAutoScale = cap;
    // Counting has to come before the move on the next line, which empties the parameter.
    for (const auto& s : shots) ++(s.appliedStrengthAlpha >= 1 ? scan.fullStrengthShotCount : scan.reducedStrengthShotCount);
    scan.shots = std::move(shots);
    return scan;
}

// Pairs caps and lists by position and stops at the shorter one, so a surplus entry on either side
// is ignored. The lists are moved from.
std::vector<WholeFrameCropCapScan> capScans(const std::vector<double>& caps,
                                            std::vector<std::vector<WholeFrameCropCandidateShot>> shotsPerCap) {
    std::vector<WholeFrameCropCapScan> out;
    for (size_t i = 0; i < caps.size() && i < shotsPerCap.size(); ++i)
        out.push_back(capScan(caps[i], std::move(shotsPerCap[i])));
    return out;
}

// Takes the values by copy because it sorts them. For 1, 2, 3, 4 and q = 0.95 the rank is 2.85, so
// the result is 0.15 * 3 + 0.85 * 4 = 3.85. q must lie within 0 and 1, or the ranks leave the
// vector.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double x = q * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(x));
    const auto hi = static_cast<size_t>(std::ceil(x));
    if (lo == hi) return values[lo];
    const double f = x - static_cast<double>(lo);
    return (1 - f) * values[lo] + f * values[hi];
}

// Absent for an empty shot as well, whereas statistics() reports a maximum of 1 there.
std::optional<double> maximumScale(const PreparedShot& shot, FullStrengthScale which) {
    std::optional<double> largest;
    for (const PreparedFrame& f : shot) {
        const auto& v = which == FullStrengthScale::geometry ? f.fullGeometryScale : f.fullGuardedScale;
        if (!v) return std::nullopt;
        largest = largest ? std::max(*largest, *v) : *v;
    }
    return largest;
}

WholeFrameCropScanReport scanReport(const WholeFrameTrajectoryResult& trajectory, const std::vector<double>& caps,
                                    int64_t coarseSteps, int64_t refinementSteps, double samplingGuardPixels,
                                    const CancelToken& cancel) {
    // Taken before validation and preparation, so the reported time covers both as well as the
    // search.
    const WholeFrameClock::time_point start = WholeFrameClock::now();
    validateCaps(caps, coarseSteps, refinementSteps, samplingGuardPixels);
    const std::vector<PreparedShot> shots = prepareFrames(trajectory, samplingGuardPixels, cancel);
    return scanPrepared(trajectory, shots, caps, coarseSteps, refinementSteps, samplingGuardPixels, start, cancel);
}

// Works in two stages: the scan picks strength and scale per shot, then each frame is recomputed
// at that choice and proved. Every failure throws, so the local plan never reaches the caller half
// filled.
WholeFrameRenderPlan build(const WholeFrameTrajectoryResult& trajectory, const WholeFrameCropPlanIdentity& identity,
                           const WholeFrameCropPolicy& policy, const CancelToken& cancel) {
    policy.validate();
    // Refused before any geometry is computed, as a plan for another range revision could not be
    // used.
    if (identity.analysisRangeRevision != trajectory.analysisRangeRevision)
        throw WholeFrameCropPlanError::stalePlan();
    const WholeFrameClock::time_point start = WholeFrameClock::now();
    const int64_t w = trajectory.displaySize.width, h = trajectory.displaySize.height;
    const double guard = policy.samplingGuardPixels;
    const std::vector<PreparedShot> shots = prepareFrames(trajectory, guard, cancel);
    // The same search as scanReport with a single cap, so report.caps has one entry. The clock
    // value passed here affects only the report's own time; the plan is timed from start.
    const WholeFrameCropScanReport report =
        scanPrepared(trajectory, shots, {policy.maxAutoScale}, policy.coarseSteps, policy.refinementSteps, guard,
                     WholeFrameClock::now(), cancel);

    WholeFrameRenderPlan plan;
    plan.identity = identity;
    plan.displaySize = trajectory.displaySize;
    plan.policy = policy;
    plan.frames.reserve(trajectory.frames.size());
    for (const PreparedShot& shot : shots) {
        cancel.throwIfCancelled();
        // front() is valid because prepareFrames opens a shot only for a frame that it then adds.
        const int64_t shotID = shot.front().g3.raw.shotID;
        // Matching by ID is unambiguous, since prepareFrames rejects a shot ID that comes back
        // after another shot.
        const WholeFrameCropCandidateShot* candidate = nullptr;
        if (!report.caps.empty())
            for (const auto& c : report.caps.front().shots)
                if (c.shotID == shotID) {
                    candidate = &c;
                    break;
                }
        if (!candidate) throw WholeFrameCropPlanError::noFeasibleStrength();
        const WholeFrameMatrix zoom = zoomMatrix(w, h, candidate->fixedScale);

        // Held back until the whole shot has passed, because the shot record needs the smallest
        // margins over all its frames.
        std::vector<FinalGeometry> geometry;
        geometry.reserve(shot.size());
        double smallestCoverage = INFINITY, smallestGuardMargin = INFINITY;
        for (size_t j = 0; j < shot.size(); ++j) {
            if (j % 256 == 0) cancel.throwIfCancelled();
            const CheckedCorrection c = checkedCorrectionAt(shot[j], candidate->appliedStrengthAlpha);
            const RequiredScales scales = requiredScales(c, w, h, guard);
            if (!scales.geometric || !scales.guarded) throw WholeFrameCropPlanError::noFiniteCoverage();
            // The correction acts first and the zoom second, about the centre of the output frame.
            // Swapping the factors would scale the correction's shift differently and invalidate
            // the searched scale.
            const WholeFrameMatrix transform = zoom.multiplied(c.correction);
            const auto proof = coverageProof(transform, w, h, guard, policy.coverageEpsilon);
            // Checks the final matrix itself instead of relying on the searched scale, with
            // coverageEpsilon absorbing rounding. The error names the first frame that fails.
            if (!proof) throw WholeFrameCropPlanError::coverageProofFailed(shot[j].g3.raw.sourceSampleIndex);
            geometry.push_back({c.correction, transform, *scales.geometric, *scales.guarded, proof->coverageMargin,
                                proof->samplingGuardMargin});
            smallestCoverage = std::min(smallestCoverage, proof->coverageMargin);
            smallestGuardMargin = std::min(smallestGuardMargin, proof->samplingGuardMargin);
        }

        WholeFrameShotCropPlan s;
        s.shotID = candidate->shotID;
        s.displaySize = trajectory.displaySize;
        s.frameCount = static_cast<int64_t>(shot.size());
        s.qualitySegmentCount = candidate->qualitySegmentCount;
        s.qualityGapFrameCount = candidate->qualityGapFrameCount;
        s.fullStrengthGeometryRequiredScale = candidate->fullStrengthGeometryRequiredScale;
        s.fullStrengthGeometryScaleStatistics = candidate->fullStrengthGeometryScaleStatistics;
        s.fullStrengthRequiredScale = candidate->fullStrengthRequiredScale;
        s.fullStrengthScaleStatistics = candidate->fullStrengthScaleStatistics;
        s.fullStrengthNoFiniteCoverageFrameCount = candidate->fullStrengthNoFiniteCoverageFrameCount;
        // The cap and the zoom in use are separate values: under a cap of 1.2 a shot may need only
        // a fixedScale of 1.08.
        s.chosenMaxCropScale = policy.maxAutoScale;
        s.appliedStrengthAlpha = candidate->appliedStrengthAlpha;
        s.fixedScale = candidate->fixedScale;
        s.linearFOVLoss = candidate->linearFOVLoss;
        s.areaLoss = candidate->areaLoss;
        s.coverageMargin = smallestCoverage;
        s.samplingGuardMargin = smallestGuardMargin;
        s.correctionDifferenceP50Pixels = candidate->correctionDifferenceP50Pixels;
        s.correctionDifferenceP95Pixels = candidate->correctionDifferenceP95Pixels;
        s.correctionDifferenceMaximumPixels = candidate->correctionDifferenceMaximumPixels;
        plan.shots.push_back(std::move(s));

        // geometry[j] belongs to shot[j], and shots keep trajectory order, so the plan's frames
        // come out in the order of the trajectory's frames.
        for (size_t j = 0; j < shot.size(); ++j) {
            const WholeFrameCameraPathSample& raw = shot[j].g3.raw;
            const FinalGeometry& g = geometry[j];
            plan.frames.push_back({raw.sourceSampleIndex, raw.pts, raw.shotID, raw.qualitySegment, raw.source,
                                   candidate->appliedStrengthAlpha, g.geometryScale, g.guardedScale, g.correction,
                                   g.transform, g.coverageMargin, g.samplingGuardMargin});
        }
    }
    plan.elapsedSeconds = secondsSince(start);
    // Read after the loop, when both vectors are complete.
    plan.estimatedCompactBytes = WholeFrameRenderPlan::compactBytes(static_cast<int64_t>(plan.shots.size()),
                                                                    static_cast<int64_t>(plan.frames.size()));
    return plan;
}

}  // namespace velmora::WholeFrameCropPlanBuilder
