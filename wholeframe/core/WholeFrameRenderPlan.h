#pragma once
// The crop-planning result of one material: per shot one strength and one
// fixed crop scale, per frame the correction and the forward transform that
// preview and export apply. Matrices act on display pixels of `displaySize`,
// frame centre ((width - 1) / 2, (height - 1) / 2). A plan is a value and is
// never changed after it is built.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/media_time.h"
#include "wholeframe/core/WholeFrameCropPlanIdentity.h"
#include "wholeframe/core/WholeFrameCropPolicy.h"
#include "wholeframe/core/WholeFrameCropScanReport.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameSize.h"
#include "wholeframe/core/WholeFrameTime.h"
#include "wholeframe/core/WholeFrameTrajectoryResult.h"

namespace velmora {

struct WholeFrameShotCropPlan {
    int64_t shotID = 0;
    WholeFrameSize displaySize;
    int64_t frameCount = 0;
    int64_t qualitySegmentCount = 0;
    int64_t qualityGapFrameCount = 0;
    std::optional<double> fullStrengthGeometryRequiredScale;
    std::optional<WholeFrameCropScaleStatistics> fullStrengthGeometryScaleStatistics;
    std::optional<double> fullStrengthRequiredScale;
    std::optional<WholeFrameCropScaleStatistics> fullStrengthScaleStatistics;
    int64_t fullStrengthNoFiniteCoverageFrameCount = 0;
    double chosenMaxCropScale = 1;
    double appliedStrengthAlpha = 1;
    double fixedScale = 1;
    double linearFOVLoss = 0;
    double areaLoss = 0;
    double coverageMargin = 0;       // smallest over the shot's frames
    double samplingGuardMargin = 0;  // smallest over the shot's frames
    double correctionDifferenceP50Pixels = 0;
    double correctionDifferenceP95Pixels = 0;
    double correctionDifferenceMaximumPixels = 0;

    friend bool operator==(const WholeFrameShotCropPlan&, const WholeFrameShotCropPlan&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("shotID", s.shotID);
        f("displaySize", s.displaySize);
        f("frameCount", s.frameCount);
        f("qualitySegmentCount", s.qualitySegmentCount);
        f("qualityGapFrameCount", s.qualityGapFrameCount);
        f("fullStrengthGeometryRequiredScale", s.fullStrengthGeometryRequiredScale);
        f("fullStrengthGeometryScaleStatistics", s.fullStrengthGeometryScaleStatistics);
        f("fullStrengthRequiredScale", s.fullStrengthRequiredScale);
        f("fullStrengthScaleStatistics", s.fullStrengthScaleStatistics);
        f("fullStrengthNoFiniteCoverageFrameCount", s.fullStrengthNoFiniteCoverageFrameCount);
        f("chosenMaxCropScale", s.chosenMaxCropScale);
        f("appliedStrengthAlpha", s.appliedStrengthAlpha);
        f("fixedScale", s.fixedScale);
        f("linearFOVLoss", s.linearFOVLoss);
        f("areaLoss", s.areaLoss);
        f("coverageMargin", s.coverageMargin);
        f("samplingGuardMargin", s.samplingGuardMargin);
        f("correctionDifferenceP50Pixels", s.correctionDifferenceP50Pixels);
        f("correctionDifferenceP95Pixels", s.correctionDifferenceP95Pixels);
        f("correctionDifferenceMaximumPixels", s.correctionDifferenceMaximumPixels);
    }
};

struct WholeFrameCropFramePlan {
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
    int64_t shotID = 0;
    int64_t qualitySegment = 0;
    WholeFramePathSource qualitySource = WholeFramePathSource::measured;
    double appliedStrengthAlpha = 1;
    double geometryRequiredScale = 1;
    double guardedRequiredScale = 1;
    WholeFrameMatrix finalCorrection = WholeFrameMatrix::identity();
    // The zoom about the frame centre by the shot's fixed scale, applied after
    // finalCorrection. A renderer samples the source at its inverse.
    WholeFrameMatrix finalForwardTransform = WholeFrameMatrix::identity();
    // Smallest distance from the source positions of the output corners to the source edges.
    double coverageMargin = 0;
    double samplingGuardMargin = 0;

    friend bool operator==(const WholeFrameCropFramePlan&, const WholeFrameCropFramePlan&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("sourceSampleIndex", s.sourceSampleIndex);
        f("pts", s.pts);
        f("shotID", s.shotID);
        f("qualitySegment", s.qualitySegment);
        f("qualitySource", s.qualitySource);
        f("appliedStrengthAlpha", s.appliedStrengthAlpha);
        f("geometryRequiredScale", s.geometryRequiredScale);
        f("guardedRequiredScale", s.guardedRequiredScale);
        f("finalCorrection", s.finalCorrection);
        f("finalForwardTransform", s.finalForwardTransform);
        f("coverageMargin", s.coverageMargin);
        f("samplingGuardMargin", s.samplingGuardMargin);
    }
};

struct WholeFrameRenderPlan {
    WholeFrameCropPlanIdentity identity;
    WholeFrameSize displaySize;
    WholeFrameCropPolicy policy;
    std::vector<WholeFrameShotCropPlan> shots;   // in order of first appearance
    std::vector<WholeFrameCropFramePlan> frames;  // strictly increasing presentation time
    double elapsedSeconds = 0;
    int64_t estimatedCompactBytes = 0;

    static int64_t compactBytes(int64_t shotCount, int64_t frameCount) { return 232 * shotCount + 256 * frameCount; }

    // The frame plan whose time is the same instant as `time` in the same
    // epoch (1/30 finds the frame at 2/60); nothing for a time between
    // frames, outside the plan, or not numeric. Never interpolates.
    std::optional<WholeFrameCropFramePlan> frameForPresentationTime(const MediaTime& time) const;

    friend bool operator==(const WholeFrameRenderPlan&, const WholeFrameRenderPlan&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("identity", s.identity);
        f("displaySize", s.displaySize);
        f("policy", s.policy);
        f("shots", s.shots);
        f("frames", s.frames);
        f("elapsedSeconds", s.elapsedSeconds);
        f("estimatedCompactBytes", s.estimatedCompactBytes);
    }
};

VELMORA_RECORD_CODEC(WholeFrameShotCropPlan);
VELMORA_RECORD_CODEC(WholeFrameCropFramePlan);
VELMORA_RECORD_CODEC(WholeFrameRenderPlan);

}  // namespace velmora
