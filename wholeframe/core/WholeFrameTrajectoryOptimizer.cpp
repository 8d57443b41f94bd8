/*
 * Turns a list of motion records into per-frame corrections, one shot at a time. optimize checks
 * its input, lists the record times in t and shares both through Context. Within a shot,
 * ShotMotions is filled by trustedMotions, thinned by rejectOutliers and patched by fillShortGaps,
 * in that order, before qualitySegments cuts it where motions are still missing. Each segment then
 * passes through rawPath, smoothComponents and correctSegment, which appends to the result's
 * frames. Positions named k, p or q count from the start of the shot and i from the start of the
 * segment; t and the records count over the whole input.
 */
#include "wholeframe/core/WholeFrameTrajectoryOptimizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/core/parallel_for.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFramePathMath.h"
#include "wholeframe/core/WholeFrameTrajectoryError.h"

namespace velmora::WholeFrameTrajectoryOptimizer {
namespace {

using Source = WholeFramePathSource;

// Bounds the correction's scale strictly between 1/100 and 100.
constexpr double kLogScaleLimit = 4.605170185988092;  // ln 100
constexpr double kEdgeRampSeconds = 0.2;
constexpr double kGaussianSigmaSeconds = 0.15;
constexpr double kOutlierVelocityFloor = 0.8;
// Segments shorter than this are smoothed on the calling thread: spreading
// four short solves over the pool costs more than it saves.
constexpr size_t kParallelSegmentLength = 1024;

// Establishes what the later steps index and divide by: at least one record, sample indices
// without holes, strictly rising times, and estimates that link a record to its direct
// predecessor. t must hold one entry per record.
void validateRecords(const std::vector<WholeFrameMotionRecord>& records, const std::vector<double>& t) {
    const auto fail = [] { throw WholeFrameTrajectoryError::invalidInput(); };
    if (records.empty()) fail();
    const int64_t firstIndex = records.front().sourceSampleIndex;
    for (size_t z = 0; z < records.size(); ++z) {
        const WholeFrameMotionRecord& r = records[z];
        if (r.sourceSampleIndex != firstIndex + static_cast<int64_t>(z)) fail();
        // Written as a negated comparison so that a NaN time fails too. Equal times would give a
        // zero dt in the velocity divisions.
        if (z > 0 && !(t[z - 1] < t[z])) fail();
        // A record without an estimate is valid; it becomes a missing motion in its shot.
        if (!r.estimate) continue;
        const WholeFrameMotionEstimate& e = *r.estimate;
        // The first record has no predecessor and so may not carry an estimate. Testing z == 0
        // first also keeps records[z - 1] in range.
        if (z == 0 || e.currentSampleIndex != r.sourceSampleIndex ||
            e.previousSampleIndex != r.sourceSampleIndex - 1 || !(e.currentPTS == r.pts) ||
            !(e.previousPTS == records[z - 1].pts) || e.shotID != r.shotID)
            fail();
    }
}

// Consecutive records of one shot: [first, first + count).
struct Shot {
    size_t first = 0;
    size_t count = 0;
};

// Needs at least one record, because the list starts with a shot at index 0. The shots come out in
// order and cover every record once: shot IDs 5, 5, 6 without cut marks give {0, 2} and {2, 1}.
std::vector<Shot> splitShots(const std::vector<WholeFrameMotionRecord>& records) {
    std::vector<Shot> shots{{0, 0}};
    for (size_t j = 0; j < records.size(); ++j) {
        const auto cut = records[j].quality.cutState;
        // A cut state starts a new shot even if the shot ID stays the same. Record 0 is exempt, as
        // it already belongs to the initial entry and would leave that one empty.
        const bool starts = j > 0 && (records[j].shotID != records[shots.back().first].shotID ||
                                      cut == WholeFrameCutState::confirmedCut ||
                                      cut == WholeFrameCutState::explicitBoundary);
        if (starts) shots.push_back({j, 0});
        ++shots.back().count;
    }
    return shots;
}

// The frame-to-frame motions of one shot: W(k) into position k, and where it came from.
struct ShotMotions {
    // motion[0] stays empty in every shot, since the motion into its first frame would come from
    // before the shot. Later loops therefore start at 1 or treat position 0 separately.
    std::vector<std::optional<WholeFrameMatrix>> motion;
    std::vector<Source> source;
};

// Keeps a motion only if its confidence is reliable or weak and a display matrix is present.
// Everything else stays empty with source qualityGap.
ShotMotions trustedMotions(const std::vector<WholeFrameMotionRecord>& records, const Shot& shot) {
    ShotMotions m{std::vector<std::optional<WholeFrameMatrix>>(shot.count),
                  std::vector<Source>(shot.count, Source::qualityGap)};
    for (size_t k = 1; k < shot.count; ++k) {
        const WholeFrameMotionRecord& r = records[shot.first + k];
        const auto confidence = r.quality.confidenceState;
        const bool usable = confidence == WholeFrameConfidenceState::reliable ||
                            confidence == WholeFrameConfidenceState::weak;
        if (!usable || !r.estimate || !r.estimate->previousToCurrentDisplay) continue;
        // The returned value is dropped, so the call matters only when it throws. That ends the
        // whole run instead of leaving a gap here.
        WholeFramePathMath::similarity(*r.estimate->previousToCurrentDisplay);
        m.motion[k] = *r.estimate->previousToCurrentDisplay;
        m.source[k] = confidence == WholeFrameConfidenceState::reliable ? Source::measured : Source::weak;
    }
    return m;
}

using Velocity = std::array<double, 4>;  // diagonals/s, diagonals/s, rad/s, log-scale/s

// A measured motion far faster than its measured neighbours (robust median
// and MAD per component, with an absolute floor) is dropped.
void rejectOutliers(const Shot& shot, const std::vector<double>& t, double diagonal, ShotMotions& m,
                    std::vector<int64_t>& rejected, const std::vector<WholeFrameMotionRecord>& records,
                    const CancelToken& cancel) {
    const size_t n = shot.count;
    // A tested position needs three positions on either side, so the first one is 3 and a shot
    // needs at least 7.
    if (n < 7) return;
    // Weak motions are neither tested nor used as neighbours, so they can't shift the median.
    const auto tested = [&](size_t q) { return m.source[q] == Source::measured && m.motion[q].has_value(); };
    // Untested positions keep zeros, which are not read because neighbours pass the same test.
    std::vector<Velocity> velocity(n);
    for (size_t q = 1; q < n; ++q) {
        if (!tested(q)) continue;
        const WholeFrameSimilarity s = WholeFramePathMath::similarity(*m.motion[q]);
        const double dt = t[shot.first + q] - t[shot.first + q - 1];
        // Dividing by dt makes motions comparable across uneven frame intervals, and dividing by
        // the diagonal makes the floor independent of resolution.
        velocity[q] = {s.tx / diagonal / dt, s.ty / diagonal / dt, s.rotation / dt, s.logScale / dt};
    }
    std::vector<size_t> outliers;
    std::vector<double> values, deviations;
    // The bound p + 4 <= n keeps p + 3 inside the shot. Positions 1, 2 and the last three are
    // therefore not tested themselves and serve only as neighbours.
    for (size_t p = 3; p + 4 <= n; ++p) {
        if ((p - 3) % 256 == 0) cancel.throwIfCancelled();
        if (!tested(p)) continue;
        std::vector<size_t> neighbours;
        for (size_t q = p - 3; q <= p + 3; ++q)
            if (q != p && tested(q)) neighbours.push_back(q);
        if (neighbours.size() < 4) continue;
        // For an even count this picks the upper of the two middle values, for example the fourth
        // of six.
        const size_t middle = neighbours.size() / 2;
        for (size_t c = 0; c < 4; ++c) {
            values.clear();
            for (size_t q : neighbours) values.push_back(velocity[q][c]);
            std::sort(values.begin(), values.end());
            const double median = values[middle];
            deviations.clear();
            for (double v : values) deviations.push_back(std::fabs(v - median));
            std::sort(deviations.begin(), deviations.end());
            const double mad = deviations[middle];
            // With neighbour velocities 0.1, 0.1, 0.1, 0.2, 0.2, 0.2 the median is 0.2 and the MAD
            // 0.1, so the limit is 1.2 and a velocity above 1.4 or below -1.0 is dropped. If all
            // neighbours agree, the MAD is 0 and the floor of 0.8 applies.
            if (std::fabs(velocity[p][c] - median) > std::max(12 * mad, kOutlierVelocityFloor)) {
                outliers.push_back(p);
                // One failing component is enough; stopping here also keeps p from being listed
                // twice.
                break;
            }
        }
    }
    // Every test above saw the sources as they were before any rejection.
    for (size_t p : outliers) {
        m.motion[p].reset();
        m.source[p] = Source::qualityGap;
        // The index stays listed even if fillShortGaps later bridges this position.
        rejected.push_back(records[shot.first + p].sourceSampleIndex);
    }
}

// Bridges a run of at most `limit` missing motions between two measured ones
// with the per-second motion interpolated linearly in time.
void fillShortGaps(const Shot& shot, const std::vector<double>& t, int64_t limit, ShotMotions& m) {
    const size_t n = shot.count;
    const auto time = [&](size_t k) { return t[shot.first + k]; };
    size_t k = 1;
    while (k < n) {
        if (m.motion[k]) {
            ++k;
            continue;
        }
        const size_t a = k;
        size_t b = a;
        while (b < n && !m.motion[b]) ++b;
        if (b == n) break;  // a gap that reaches the end of the shot stays open
        const auto gap = static_cast<int64_t>(b - a);
        // a >= 2 guarantees a motion before the gap and the time a - 2 it started from. A weak
        // motion on either side leaves the gap open, and a limit of 0 leaves every gap open.
        if (a >= 2 && gap <= limit && m.source[a - 1] == Source::measured && m.source[b] == Source::measured) {
            const WholeFrameSimilarity before = WholeFramePathMath::similarity(*m.motion[a - 1]);
            const WholeFrameSimilarity after = WholeFramePathMath::similarity(*m.motion[b]);
            const double dtBefore = time(a - 1) - time(a - 2);
            const double dtAfter = time(b) - time(b - 1);
            const double span = time(b) - time(a - 1);
            for (size_t q = a; q < b; ++q) {
                const double f = (time(q) - time(a - 1)) / span;
                const double dt = time(q) - time(q - 1);
                // Each side is turned into a rate, blended by f and scaled to this frame's own
                // interval. With even 0.04 s steps and one missing motion between 4 px and 8 px, f
                // is 0.5 and the result 0.04 * (4 * 0.5 / 0.04 + 8 * 0.5 / 0.04) = 6 px.
                const auto blend = [&](double x, double y) { return dt * (x * (1 - f) / dtBefore + y * f / dtAfter); };
                const WholeFrameSimilarity filled{blend(before.tx, after.tx), blend(before.ty, after.ty),
                                                  blend(before.rotation, after.rotation),
                                                  blend(before.logScale, after.logScale)};
                m.motion[q] = filled.matrix();
                m.source[q] = Source::interpolated;
            }
        }
        // b holds a motion, so the scan moves on whether or not the gap was filled.
        k = b;
    }
}

// Quality segments of a shot as [first, first + count) positions. A segment
// goes on from k to k + 1 only while the motions into both are present, so a
// gap position stands alone and the motion out of a gap is not used.
std::vector<Shot> qualitySegments(const ShotMotions& m) {
    // With six positions and only the motion into 3 missing, the segments are {0, 3}, {3, 1} and
    // {4, 2}. Together they cover each position once, in order.
    std::vector<Shot> segments{{0, 1}};
    for (size_t k = 0; k + 1 < m.motion.size(); ++k) {
        // Position 0 never has a motion into it, so k == 0 must not count as a gap.
        const bool continues = m.motion[k + 1].has_value() && (k == 0 || m.motion[k].has_value());
        if (continues)
            ++segments.back().count;
        else
            segments.push_back({k + 1, 1});
    }
    return segments;
}

// Interpolated motions carry the path forward but get weight zero, as they are not evidence of
// their own. A shot's first frame counts fully: its identity matrix is exact by definition.
double measurementWeight(Source source, const WholeFrameTrajectoryParameters& p) {
    switch (source) {
    case Source::measured:
    case Source::cut: return 1.0;
    case Source::weak: return p.weakWeight;
    case Source::interpolated:
    case Source::qualityGap: return 0.0;
    }
    return 0.0;
}

// Holds references to the arguments and the local time list of optimize, so it must not outlive
// that call.
struct Context {
    const std::vector<WholeFrameMotionRecord>& records;
    const std::vector<double>& t;
    int64_t width;
    int64_t height;
    double diagonal;
    const WholeFrameTrajectoryParameters& parameters;
    const CancelToken& cancel;
};

// Accumulates the segment's motions into one matrix per frame and records where each came from.
std::vector<WholeFrameCameraPathSample> rawPath(const Context& c, const Shot& shot, const ShotMotions& m,
                                                const Shot& segment, int64_t segmentNumber) {
    std::vector<WholeFrameCameraPathSample> samples;
    samples.reserve(segment.count);
    WholeFrameMatrix path = WholeFrameMatrix::identity();
    double previousRotation = 0;
    for (size_t i = 0; i < segment.count; ++i) {
        const size_t k = segment.first + i;
        // The new motion goes on the left, so it acts after the path so far. qualitySegments
        // guarantees that motion[k] is present for every i > 0.
        if (i > 0) path = m.motion[k]->multiplied(path);
        const WholeFrameMotionRecord& r = c.records[shot.first + k];
        WholeFrameCameraPathSample s;
        s.sourceSampleIndex = r.sourceSampleIndex;
        s.pts = r.pts;
        s.shotID = r.shotID;
        s.qualitySegment = segmentNumber;
        s.matrix = path;
        // Passing the previous angle keeps rotation continuous: 3.1 rad followed by 3.2 rad stays
        // 3.2 and doesn't jump to about -3.08, which the smoother would see as a sudden turn.
        s.parameters = WholeFramePathMath::similarity(path, previousRotation);
        previousRotation = s.parameters.rotation;
        // The first frame of a later segment is marked qualityGap even when a motion into it
        // exists, because that motion isn't part of the path. Its weight is then zero.
        s.source = k == 0 ? Source::cut : i == 0 ? Source::qualityGap : m.source[k];
        s.measurementWeight = measurementWeight(s.source, c.parameters);
        samples.push_back(std::move(s));
    }
    return samples;
}

// Both arrays are ordered tx, ty, rotation, log-scale, with the translations in display diagonals.
struct SmoothedComponents {
    std::array<std::vector<double>, 4> robust;
    std::array<std::vector<double>, 4> gaussian;
};

SmoothedComponents smoothComponents(const Context& c, const std::vector<WholeFrameCameraPathSample>& samples,
                                    const std::vector<double>& tau) {
    const size_t n = samples.size();
    std::array<std::vector<double>, 4> raw;
    for (auto& list : raw) list.resize(n);
    std::vector<double> weights(n);
    for (size_t i = 0; i < n; ++i) {
        const WholeFrameSimilarity& p = samples[i].parameters;
        // Translation is scaled to diagonals to match the unit of huberTranslation; correctSegment
        // scales it back to pixels.
        raw[0][i] = p.tx / c.diagonal;
        raw[1][i] = p.ty / c.diagonal;
        raw[2][i] = p.rotation;
        raw[3][i] = p.logScale;
        weights[i] = samples[i].measurementWeight;
    }
    const WholeFrameTrajectoryParameters& p = c.parameters;
    const std::array<double, 4> thresholds{p.huberTranslation, p.huberTranslation, p.huberRotation, p.huberLogScale};
    SmoothedComponents out;
    // Each call writes only its own component's two lists and otherwise reads shared input, so the
    // four can run at once without a lock.
    const auto smoothOne = [&](int64_t component) {
        const auto i = static_cast<size_t>(component);
        out.robust[i] = WholeFramePathMath::robustSmooth(raw[i], tau, weights, p, thresholds[i], c.cancel);
        out.gaussian[i] = WholeFramePathMath::gaussianSmooth(raw[i], tau, kGaussianSigmaSeconds);
    };
    if (n >= kParallelSegmentLength) {
        parallelFor(4, smoothOne);
    } else {
        for (int64_t i = 0; i < 4; ++i) smoothOne(i);
    }
    return out;
}

std::string_view solverStatus(const std::vector<WholeFrameCameraPathSample>& samples) {
    // Tested before the weights, so a gap position standing alone is reported as a short segment.
    if (samples.size() <= 2) return kWholeFrameSolverShortSegment;
    const bool anyWeight = std::any_of(samples.begin(), samples.end(),
                                       [](const auto& s) { return s.measurementWeight != 0; });
    return anyWeight ? kWholeFrameSolverRobust : kWholeFrameSolverQualityGap;
}

// Blends raw and smoothed path per frame and derives the correction. It moves the samples into the
// frames, so the caller must not read them afterwards.
void correctSegment(const Context& c, std::vector<WholeFrameCameraPathSample>& samples,
                    const std::vector<double>& tau, const SmoothedComponents& smoothed, bool fadesOut,
                    std::vector<WholeFrameCorrectionFrame>& frames) {
    const size_t n = samples.size();
    const std::string status(solverStatus(samples));
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const auto at = [&](const std::array<std::vector<double>, 4>& lists, size_t i) {
        return WholeFrameSimilarity{c.diagonal * lists[0][i], c.diagonal * lists[1][i], lists[2][i], lists[3][i]};
    };
    for (size_t i = 0; i < n; ++i) {
        if (i % 256 == 0) c.cancel.throwIfCancelled();
        WholeFrameCorrectionFrame f;
        f.optimized = at(smoothed.robust, i);
        f.gaussian = at(smoothed.gaussian, i);
        // The ramp starts at 0, so a segment's first frame, and with it any one-frame segment,
        // gets strength 0. At 0.05 s the factor is 0.25.
        const double fadeIn = clamp01(tau[i] / kEdgeRampSeconds);
        const double fadeOut = fadesOut ? clamp01((tau[n - 1] - tau[i]) / kEdgeRampSeconds) : 1.0;
        // Taking the smaller ramp lets short segments peak below full strength: one lasting 0.3 s
        // before a gap reaches at most 0.15 / 0.2 = 0.75 of alpha.
        const double strength = std::min(fadeIn, fadeOut) * c.parameters.alpha;
        f.desired = WholeFramePathMath::interpolate(samples[i].parameters, f.optimized, strength);
        f.correction = f.desired.matrix().multiplied(samples[i].matrix.inverse());
        f.correctionParameters = WholeFramePathMath::similarity(f.correction);
        // The negated form also rejects NaN. One frame out of range, such as log-scale 4.7 (a zoom
        // of about 110), fails the whole run.
        if (!(std::fabs(f.correctionParameters.logScale) < kLogScaleLimit) ||
            !(std::fabs(f.correctionParameters.rotation) < std::numbers::pi))
            throw WholeFrameTrajectoryError::solverFailure();
        f.requiredCropScale = WholeFramePathMath::requiredCropScale(f.correction, c.width, c.height);
        f.solverStatus = status;
        // Must come after the last use of samples[i] above, since the move empties it.
        f.raw = std::move(samples[i]);
        frames.push_back(std::move(f));
    }
}

}  // namespace

WholeFrameTrajectoryResult optimize(const std::vector<WholeFrameMotionRecord>& records, int64_t width,
                                    int64_t height, const WholeFrameTrajectoryParameters& parameters,
                                    std::optional<Uuid> analysisRangeRevision, const CancelToken& cancel) {
    parameters.validate();
    cancel.throwIfCancelled();
    // A display size below one pixel would make every translation infinite
    // in diagonals.
    if (width < 1 || height < 1) throw WholeFrameTrajectoryError::invalidInput();
    std::vector<double> t(records.size());
    // The times are converted before validation, so the strict order is checked on the same
    // doubles that the steps below subtract.
    for (size_t z = 0; z < records.size(); ++z) t[z] = records[z].pts.seconds();
    // Has to run before splitShots, which relies on a non-empty list.
    validateRecords(records, t);

    const double w = static_cast<double>(width), h = static_cast<double>(height);
    // For 1920 x 1080 the diagonal is about 2203 px, which makes a translation threshold of 0.002
    // about 4.4 px.
    const Context c{records, t, width, height, std::sqrt(w * w + h * h), parameters, cancel};
    WholeFrameTrajectoryResult result;
    result.parameters = parameters;
    result.displaySize = WholeFrameSize{width, height};
    result.frames.reserve(records.size());
    result.analysisRangeRevision = analysisRangeRevision;
    int64_t segmentNumber = 0;

    for (const Shot& shot : splitShots(records)) {
        cancel.throwIfCancelled();
        ShotMotions motions = trustedMotions(records, shot);
        // Rejection comes before filling so that a dropped outlier can be bridged, and so that
        // interpolated motions don't act as neighbours in the test.
        rejectOutliers(shot, t, c.diagonal, motions, result.rejectedMotionIndices, records, cancel);
        fillShortGaps(shot, t, parameters.shortGapLimit, motions);
        const std::vector<Shot> segments = qualitySegments(motions);
        for (size_t s = 0; s < segments.size(); ++s) {
            const WholeFrameClock::time_point buildStart = WholeFrameClock::now();
            std::vector<WholeFrameCameraPathSample> samples = rawPath(c, shot, motions, segments[s], segmentNumber);
            const double pathBuildSeconds = secondsSince(buildStart);

            const WholeFrameClock::time_point optimizeStart = WholeFrameClock::now();
            std::vector<double> tau(samples.size());
            const double origin = samples.front().pts.seconds();
            // Times count from the segment's first frame, which is what the fade-in in
            // correctSegment measures against.
            for (size_t i = 0; i < samples.size(); ++i) tau[i] = samples[i].pts.seconds() - origin;
            const SmoothedComponents smoothed = smoothComponents(c, samples, tau);
            const double optimizerSeconds = secondsSince(optimizeStart);

            const WholeFrameClock::time_point correctionStart = WholeFrameClock::now();
            // Only a segment followed by another in the same shot fades out. The last one keeps
            // its strength up to the end of the shot, where no continuous picture follows.
            const bool fadesOut = s + 1 < segments.size();
            correctSegment(c, samples, tau, smoothed, fadesOut, result.frames);
            result.timings.push_back({records[shot.first].shotID, segmentNumber,
                                      static_cast<int64_t>(segments[s].count), pathBuildSeconds, optimizerSeconds,
                                      secondsSince(correctionStart)});
            ++segmentNumber;
        }
    }
    cancel.throwIfCancelled();
    // 100 frames in 2 segments give 416 * 100 + 48 * 2 = 41696 bytes.
    result.estimatedCompactBytes = WholeFrameTrajectoryResult::compactBytes(
        static_cast<int64_t>(result.frames.size()), static_cast<int64_t>(result.timings.size()));
    return result;
}

}  // namespace velmora::WholeFrameTrajectoryOptimizer
